#pragma once
// One job as the engine sees it: where its reports go (log lines, progress,
// the file and state to show, the questions it asks), whether it was asked to
// stop, and its hold on the partition it works on. There is one object per
// job, so two jobs in one process never hear each other; a listener connects
// to the job it started.

#include "jobhold.h"
#include "loglevel.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

class EngineJob : public QObject
{
    Q_OBJECT
public:
    EngineJob();
    ~EngineJob() override;

    // Reports, in the thread that runs the job.
    void Log(const QString& text, int level);
    void ShowFileName(const QString& name);
    void ShowProcState(const QString& state);
    void End();
    // Work done since the previous call (bytes read, written or skipped, or a
    // record's size). False when the job is to stop: the engine then logs its
    // cancel message and fails.
    bool Progress(qint64 bytes);
    // On entry *path holds what the engine expects (a next volume's file name
    // or a previous image's full path); on true it holds the answer. False
    // when the user gave up (an empty answer, or the job cancelled), or when
    // nobody listens who could answer.
    bool AskNextFile(QString* path);

    // Asks the job to stop at its next progress report or question; callable
    // from any thread, also from a slot connected to the job's signals.
    // `reason`, when given, says why when no person stopped the job (a
    // signal, a question nobody could answer); the first reason given stays.
    void Cancel(const QString& reason = QString());
    bool IsCancelled() const { return m_bCancel; }
    void ClearCancel() { m_bCancel = false; }
    // The line an engine logs where the job stopped: the reason the job was
    // stopped for, else `userText` (its "User cancel ..." line).
    QString CancelText(const QString& userText) const;

    // Asks every job alive in the process to stop for `reason` (a signal
    // the program received), as Cancel does. Returns how many jobs had not
    // been given a reason before: 0 when no job runs, or every one was
    // stopped for a reason already.
    static int CancelAll(const QString& reason);
    // How many jobs are alive in the process.
    static int LiveCount();

    // The line the job's end would owe the user if the process ended here,
    // before the job could say it itself (a target formatted and left
    // incomplete); empty for none. EndNotes gathers those of every job alive,
    // for the last words of a process that ends at once.
    void SetEndNote(const QString& note);
    static QStringList EndNotes();

    // Test seams at the named steps of a job ("format", "formatted",
    // "checked", "image"). With TAMSOR_TEST_HOLD=`step` the job waits here,
    // after saying so on the error output ("tamsor test: held at <step>"),
    // until it is cancelled; with "<step>!" it waits whatever happens, as a
    // step that cannot stop does (at most a minute either way). With
    // TAMSOR_TEST_IMAGE_READS_FAIL=`step` every read of an image file fails
    // from here on. Nothing otherwise.
    void TestStep(const char* step);

    // The job's hold on its partition ("X:"): exclusive for a restore's
    // target, shared for a backup's source. See JobHold.
    bool HoldPartition(const QString& partition, bool exclusive) { return m_Hold.Take(partition, exclusive); }
    void ReleasePartition() { m_Hold.Release(); }
    bool PartitionHeld() const { return m_Hold.IsHeld(); }
    bool HoldRefused() const { return m_Hold.Refused(); }
    HoldHandle PartitionHold() const { return m_Hold.Handle(); }

    // The job's holds on the images it writes (exclusive) and reads
    // (shared), by first volume. See ImageHolds.
    bool HoldImage(const QString& firstVolume, bool exclusive) { return m_Images.Take(firstVolume, exclusive); }
    void ReleaseImages() { m_Images.Release(); }

    // The job whose engine runs on the calling thread, or null. LogText and
    // its neighbours report to it, so the engine's many log lines need not
    // carry their job.
    static EngineJob* Current();

    // Makes `job` the calling thread's current job for the scope's life.
    class Scope
    {
    public:
        explicit Scope(EngineJob* job);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        EngineJob* m_pJob;
        EngineJob* m_pPrevious;
    };

signals:
    void sigEnd();
    void sigLogText(QString strError, int type = LOG_NOTICE);
    void sigFileName(QString strFileName);
    void sigProcState(QString strState);
    // Every progress report, in the job thread.
    void sigProgress(qint64 bytes);
    // The engine needs the path of a further volume or of a previous image.
    // Emitted in the job thread: an owner that can ask connects it blocking
    // (or directly) and leaves the answer in *path, or cancels the job.
    void sigNeedNextFile(QString* path);

private:
    std::atomic<bool> m_bCancel{false};
    mutable QMutex m_TextLock;
    QString m_strCancelReason;
    QString m_strEndNote;
    JobHold m_Hold;
    ImageHolds m_Images;
};

// Reports to the calling thread's current job; a line sent outside any job
// goes to Qt's message handler so it is not lost.
void LogText(QString text, int level);
void ShowFileName(QString name);
void ShowProcState(QString state);
void SendEnd();

// A failure line with the reason beside it, as the system or the compressor
// words it: "Write image failed! (File too large)". Without a reason, the
// line alone.
QString WithReason(const QString& text, const QString& reason);

class VolumeDevice;
// "Write partition failed!" with the system's reason for the target's last
// failed transfer: "Write partition failed! (No space left on device)".
QString WritePartitionFailedText(const VolumeDevice& target);
