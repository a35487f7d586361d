/*
 * Answers message boxes and file questions from the TAMSOR_TEST_AUTOANSWER list, keeping the
 * parsed answers and a read cursor in file-level state that Take and Restart guard with one mutex,
 * and prints each question with its answer on the error output.
 */
#include "autoanswer.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <cstdio>

namespace autoanswer {

namespace {

QMutex g_mutex;
QByteArray g_value;
QStringList g_answers;
int g_next = 0;
bool g_loaded = false;

void Report(const char *kind, const QString &title, const QString &text, const QString &answer)
{
    // Newlines in the text become spaces, so each question stays on one line of the error output.
    QString line = QStringLiteral("autoanswer: %1: %2 | %3 -> %4\n")
                       .arg(QString::fromLatin1(kind), title, QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                            answer);
    const QByteArray bytes = line.toUtf8();
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    fflush(stderr);
}

} // namespace

void Restart()
{
    QMutexLocker lock(&g_mutex);
    g_loaded = false;
}

bool Active()
{
    return qEnvironmentVariableIsSet("TAMSOR_TEST_AUTOANSWER");
}

bool Take(QString *answer)
{
    QMutexLocker lock(&g_mutex);
    const QByteArray value = qgetenv("TAMSOR_TEST_AUTOANSWER");
    // The list is split again when it was never loaded since Restart or when the variable changed.
    // An empty value gives an empty list, so Take returns false.
    if (!g_loaded || value != g_value) {
        g_value = value;
        g_answers = value.isEmpty() ? QStringList() : QString::fromUtf8(value).split(QLatin1Char('|'));
        g_next = 0;
        g_loaded = true;
    }
    if (g_next >= g_answers.size())
        return false;
    *answer = g_answers.at(g_next++).trimmed();
    return true;
}

int AnswerBox(const char *kind, const QString &title, const QString &text, int buttons)
{
    QString answer;
    int result = 1;
    if (Take(&answer)) {
        const QString a = answer.toLower();
        // The answer is trimmed and compared without case: "Yes", "OK" or "1" give 1, and any
        // other answer gives 0.
        result = (a == QLatin1String("yes") || a == QLatin1String("ok") || a == QLatin1String("1")) ? 1 : 0;
    } else if (buttons & (0x10 | 0x1000)) { // No, Cancel
        result = 0;
        answer = QStringLiteral("(second button)");
    } else {
        answer = QStringLiteral("(first button)");
    }
    Report(kind, title, text, answer);
    return result;
}

QString AnswerFile(const QString &caption, const QString &expected)
{
    QString answer;
    if (!Take(&answer))
        answer.clear();
    Report("file", caption, expected, answer.isEmpty() ? QStringLiteral("(cancel)") : answer);
    return answer;
}

} // namespace autoanswer
