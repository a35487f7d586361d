#pragma once
// The one process-wide log. Each line goes to the log file (only with "/LOG"),
// to Qt's debug output and to an attached sink (the tools page's live view).

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>

#include "engine/loglevel.h"


// The word a view shows for a level: "Notice", "Warrning", "Error", "Critical";
// any other value shows as "Notice".
QString LogLevelText(int level);

// Receiver of every line written to the log. The log view implements it, so
// the log does not depend on the view's class. Called in the GUI thread.
class LogSink
{
public:
    virtual ~LogSink() = default;
    // One line: when it was written, its LogLevel and its text.
    virtual void AddLogLine(const QDateTime &time, int level, const QString &text) = 0;
    // Remove every line shown so far.
    virtual void ClearLogLines() = 0;
};

class LogFile
{
public:
    LogFile();
    ~LogFile();
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    // The process-wide log, created on the first call. Every call runs the open
    // step: while the file has not been opened and g_LogEnabled is 1, it opens
    // the file in g_AppSettings.LogFolder once.
    static LogFile *Instance();

    // Writes one line (text, level as a LogLevel). Called from another thread,
    // the line is queued to the GUI thread and written there.
    void Write(const QString &text, int level = LOG_NOTICE);
    // Empties the attached view; the file is not touched.
    void ClearView();
    // Attaches a sink (null detaches). A sink must detach before it is destroyed.
    void SetView(LogSink *view);
    // Hands the lines written while no sink was attached, before this first
    // call (the start-up's), to `sink`; from then on no line is kept. The log
    // view takes them, so that it shows everything since the program started.
    void TakeEarlyLines(LogSink *sink);
    LogSink *View() const { return m_view; }

    // Opens the log file of `folder` named after `now` and writes the start
    // line. An existing file of that name (a second start in the same minute)
    // is appended to, never truncated. False when the file cannot be opened;
    // later lines then reach only the debug output and the view.
    bool OpenFile(const QString &folder, const QDateTime &now);
    bool IsFileOpen() const { return m_file.isOpen(); }
    QString FileName() const { return m_file.fileName(); }

    // "<folder>/Log_yyyy_MM_dd_hh_mm.log"
    static QString FileNameFor(const QString &folder, const QDateTime &time);

private:
    void OpenStep();
    // One text as lines of the file, each ended in CR LF.
    void WriteLine(const QString &text);
    void WriteBytes(const QByteArray &bytes);

    // Written in UTF-8, as every text file a Linux desktop reads; a Chinese
    // line in GBK would show there as garbage.
    QFile m_file;
    bool m_bNeedOpen = true;
    LogSink *m_view = nullptr;
    // Lines written before any sink was attached, the latest kEarlyLines.
    struct EarlyLine {
        QDateTime time;
        int level;
        QString text;
    };
    static constexpr int kEarlyLines = 2000;
    QList<EarlyLine> m_early;
    bool m_bEarlyTaken = false;
};

// A line on the error output, "tamsor: " first: what a run without a display
// says beside its log.
void PrintLine(const QString &text);
