#include "wantedimage.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>

namespace {

// Questions are asked from job threads and read in the GUI thread.
QMutex s_mutex;
QHash<QString, WantedImage> s_notes;

} // namespace

QString WantedImageText(const WantedImage& wanted)
{
    if (wanted.time < 0)
        return QObject::tr("Wanted: %1 (level %2 of the chain)").arg(wanted.fileName).arg(wanted.level);
    const QString made =
        QDateTime::fromMSecsSinceEpoch(wanted.time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return QObject::tr("Wanted: %1 (level %2 of the chain, made %3)").arg(wanted.fileName).arg(wanted.level).arg(made);
}

QString WantedPlaceText(const WantedImage& wanted)
{
    QStringList lines;
    if (wanted.volume >= 1 && !wanted.image.isEmpty())
        lines << QObject::tr("It is volume %1 of the image %2.").arg(wanted.volume).arg(wanted.image);
    if (!wanted.folders.isEmpty())
        lines << QObject::tr("Looked for it in: %1").arg(wanted.folders.join(QStringLiteral(", ")));
    return lines.join(QLatin1Char('\n'));
}

// The note lives exactly as long as the question: the dialog that shows the
// question looks the details up by its text while it is open.
WantedImageNote::WantedImageNote(const QString& question, const WantedImage& wanted)
    : m_question(question)
{
    QMutexLocker lock(&s_mutex);
    s_notes.insert(question, wanted);
}

WantedImageNote::~WantedImageNote()
{
    QMutexLocker lock(&s_mutex);
    s_notes.remove(m_question);
}

bool FindWantedImage(const QString& question, WantedImage* wanted)
{
    QMutexLocker lock(&s_mutex);
    const auto it = s_notes.constFind(question);
    if (it == s_notes.constEnd())
        return false;
    if (wanted)
        *wanted = it.value();
    return true;
}
