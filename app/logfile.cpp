#include "logfile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QRegularExpression>
#include <QThread>

#include <cstdio>
#include <utility>

#include "appsettings.h"

void PrintLine(const QString &text)
{
    const QByteArray bytes = (QStringLiteral("tamsor: ") + text + QLatin1Char('\n')).toLocal8Bit();
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    fflush(stderr);
}

QString LogLevelText(int level)
{
    switch (level) {
    case LOG_WARNING:
        return QStringLiteral("Warrning");
    case LOG_ERROR:
        return QStringLiteral("Error");
    case LOG_CRITICAL:
        return QStringLiteral("Critical");
    default:
        return QStringLiteral("Notice");
    }
}

LogFile::LogFile() = default;

LogFile::~LogFile()
{
    if (m_file.isOpen()) {
        m_file.flush();
        m_file.close();
    }
}

LogFile *LogFile::Instance()
{
    static LogFile log;
    log.OpenStep();
    return &log;
}

void LogFile::OpenStep()
{
    // Start-up sets g_LogEnabled before its first call, so the file is opened
    // then or never.
    if (!m_bNeedOpen || g_LogEnabled != 1)
        return;
    OpenFile(g_AppSettings.LogFolder, QDateTime::currentDateTime());
    m_bNeedOpen = false;
}

QString LogFile::FileNameFor(const QString &folder, const QDateTime &time)
{
    return folder + QStringLiteral("/Log_") + time.toString(QStringLiteral("yyyy_MM_dd_HH_mm"))
        + QStringLiteral(".log");
}

bool LogFile::OpenFile(const QString &folder, const QDateTime &now)
{
    if (m_file.isOpen())
        m_file.close();
    m_file.setFileName(FileNameFor(folder, now));
    // Append: a second start within the same minute must not destroy the
    // earlier run's log.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // The start line ends in a line feed alone, as the log has always begun;
    // every later line ends in CR LF.
    WriteBytes(QStringLiteral("log start time: %1 \n")
                   .arg(now.toString(QStringLiteral("yyyy/dd/MM HH:mm:ss")))
                   .toUtf8());
    return true;
}

void LogFile::WriteLine(const QString &text)
{
    // CR LF, as in the saved log view: each line of a text with line breaks
    // of its own ends in it too.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QString line = text;
    line.replace(breaks, QStringLiteral("\r\n"));
    WriteBytes((line + QStringLiteral("\r\n")).toUtf8());
}

void LogFile::WriteBytes(const QByteArray &bytes)
{
    m_file.write(bytes);
    // Flushed per line: a crash or a killed process keeps everything logged so far.
    m_file.flush();
}

void LogFile::Write(const QString &text, int level)
{
    // The file and the view are touched by the GUI thread only: a line from
    // another thread is handed over and written there, in order.
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            app, [this, text, level] { Write(text, level); }, Qt::QueuedConnection);
        return;
    }
    if (m_file.isOpen())
        WriteLine(text);
    qDebug() << text;
    if (m_view) {
        m_view->AddLogLine(QDateTime::currentDateTime(), level, text);
    } else if (!m_bEarlyTaken) {
        if (m_early.size() >= kEarlyLines)
            m_early.removeFirst();
        m_early.append({QDateTime::currentDateTime(), level, text});
    }
}

void LogFile::ClearView()
{
    m_early.clear();
    if (m_view)
        m_view->ClearLogLines();
}

void LogFile::SetView(LogSink *view)
{
    m_view = view;
}

void LogFile::TakeEarlyLines(LogSink *sink)
{
    m_bEarlyTaken = true;
    const QList<EarlyLine> early = std::exchange(m_early, {});
    for (const EarlyLine &line : early)
        sink->AddLogLine(line.time, line.level, line.text);
}
