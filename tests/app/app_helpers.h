#pragma once
// Shared by the app tests: fixture disks and a log sink that records lines.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QMutex>
#include <QProcess>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>

#include "logfile.h"

class EngineJob;

namespace apptest {

// Two raw disk images, built once and cached in the fixture folder:
//   disk 0 (MBR): 1 NTFS "SYS" -> C:, 2 type 0x83 unformatted (no letter),
//                 3 FAT32 "DATA" -> D:
//   disk 1 (MBR): 1 FAT32 "MORE" -> E:
// Returns the TAMSOR_DISKS value ("disk0:disk1"), empty on failure.
QString FixtureDisks();

// Hex SHA-256 of a whole file (a disk or an image), empty when it cannot be read.
QByteArray FileHash(const QString &path);

// Points TAMSOR_DISKS at the fixture disks and reloads the platform's tables.
bool UseFixtureDisks();

// Records every line written to the log as "level:text".
class RecordingSink : public LogSink
{
public:
    void AddLogLine(const QDateTime &time, int level, const QString &text) override
    {
        times << time;
        lines << QStringLiteral("%1:%2").arg(level).arg(text);
    }
    void ClearLogLines() override { ++clears; }

    QList<QDateTime> times;
    QStringList lines;
    int clears = 0;
};

// Attaches a RecordingSink to the process-wide log for its lifetime.
class ScopedSink
{
public:
    ScopedSink() { LogFile::Instance()->SetView(&sink); }
    ~ScopedSink() { LogFile::Instance()->SetView(nullptr); }
    RecordingSink sink;
};

// Job disks: disk 0 a copy of the fixture mbr-basic (the sources), disk 1 a
// copy of blank-same (empty file systems of the same sizes: restore targets),
// with the letters of kJobLetters.
extern const char kJobLetters[];
constexpr int kJobNtfsPart = 1; // N: on disk 0, U: on disk 1
constexpr int kJobFatPart = 2;  // E: on disk 0, T: on disk 1
struct JobDisks {
    QString dir;
    QString source;
    QString target;
    QString env() const { return source + QLatin1Char(':') + target; }
};
// Fresh copies of both disks in `dir` (created); empty paths on failure.
JobDisks MakeJobDisks(const QString &dir);
// Points this process at the disks: TAMSOR_DISKS, TAMSOR_LETTERS, the
// platform's tables and the disk list.
void UseJobDisks(const JobDisks &disks);
// Extracts partition `part` of the target disk, checks it with the
// file-system checker and compares every file with partition `part` of
// `expectedImage`'s manifest. Empty when all is well, else what differs.
// Paths in `leftOut` ("/dir", "/a.txt") were left out of the restore: they
// and everything below them must be missing (fls) and are not compared.
QString JudgeRestore(const JobDisks &disks, int part, const QString &fs, const QString &expectedImage,
                     const QStringList &leftOut = QStringList());

// Holds a job thread at the engine's first log line (or, with
// HoldAtState, its first state text, as an extraction that logs nothing
// sends) until released. Hears every job a job thread starts while it
// lives, and the jobs a test hands to Attach.
class JobGate
{
public:
    enum Hold { HoldAtLogLine, HoldAtState };
    explicit JobGate(Hold at = HoldAtLogLine);
    ~JobGate();
    bool WaitHeld();
    void Release();
    void Attach(EngineJob *job);
    // The gate alive, or null.
    static JobGate *Live();

private:
    void HoldThread();
    Hold m_at;
    QMutex m_connLock;
    QList<QMetaObject::Connection> m_conns;
    std::atomic<bool> m_held{false};
    bool m_released = false;
    QSemaphore m_entered;
    QSemaphore m_open;
};

// A system tool's absolute path (/usr/sbin, /sbin, /usr/bin, /bin), or empty.
QString RealTool(const QString &name);

// A folder for TAMSOR_TOOL_DIR in `dir`: the system's format, check and
// loop tools, with `scripts` (name -> shell body after "#!/bin/sh") in place
// of some. Empty on failure.
QString ToolDir(const QString &dir, const QMap<QString, QByteArray> &scripts);
// An mkntfs that says it has begun (the file `begun`), waits for the file
// `go`, and then formats: the restore that runs it holds its target.
QByteArray GatedFormat(const QString &begun, const QString &go);
// The system's tool `name`, a second late.
QByteArray SlowTool(const QString &name);

// The reason a job gives when another job holds its partition.
QString InUse(const QString &partition);

// What one run of the program left.
struct Run {
    int exitCode = -2;
    QByteArray err;
    QStringList lines; // log lines after the start line
    QString Dump() const;
    QString Last() const { return lines.value(lines.size() - 1); }
    // Log lines that begin with `prefix`.
    int Count(const QString &prefix) const;
};

// The program in a child process, in unattended mode with its log in
// `logDir`, started now and waited for later. An empty `tools` runs the
// system's tools.
class Program
{
public:
    Program(const QString &logDir, const QString &disks, const QString &letters, const QString &tools,
            const QStringList &args, const QMap<QString, QString> &env = QMap<QString, QString>());
    Run Wait();

private:
    QString m_logDir;
    QProcess m_p;
};

// Two restores onto `target` that ran at once: one restored, and the other
// was refused before it formatted anything, saying that the partition is in
// use by another job. Empty when so, else both runs' logs.
QString JudgeTwoRestores(const Run &a, const Run &b, const QString &target);

// The small disks of the tests that run the program in several processes at
// once: the fixture mbr-legacy as disk 0 (N: NTFS, D: FAT32) and a blank of
// its layout as disk 1 (U: NTFS, T: FAT32), copied afresh for each case, and
// full images of N: and D: made by the program.
class LegacyDisks
{
public:
    static constexpr char kLetters[] = "N=0:1,D=0:2,U=1:1,T=1:2";
    static constexpr int kNtfsPart = 1;
    static constexpr int kFatPart = 2;

    // Builds (or reuses) the fixtures and makes the two images. Empty when
    // all is well; else why not, with `missing` true when the fixtures
    // cannot be built on this machine.
    QString Prepare(bool *missing);
    // Fresh copies of both disks in a folder of their own.
    JobDisks Make();
    // A fresh folder for a program's log.
    QString LogDir();
    // Partition `part` of the target disk checks clean with the file-system
    // checker: empty, else the checker's report.
    static QString CheckTarget(const JobDisks &d, int part);
    // The restore `args` of partition `part` (`target`) run twice at once,
    // the first program seeing the disks `first` (a TAMSOR_DISKS value) and
    // the second `second`: judged by JudgeTwoRestores, then the target
    // checked. Empty when both hold, else the runs or the checker's report.
    QString RestoreTwiceAtOnce(const JobDisks &d, int part, const QString &target, const QString &first,
                               const QString &second, const QString &tools, const QStringList &args,
                               const QMap<QString, QString> &env = QMap<QString, QString>());

    QString source;     // the fixture the images were made from
    QString ntfsImage;  // of N:
    QString fatImage;   // of D:

private:
    QTemporaryDir m_tmp;
    QString m_blank;
    int m_runs = 0;
};

} // namespace apptest
