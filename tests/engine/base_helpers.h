#pragma once
// Shared by the tests of the backup and restore bases: a small disk image with
// a source and a target partition, a log catcher, and two trivial engines
// whose "file system" is a list of byte ranges of the source partition.

#include "engine/backupcore.h"
#include "engine/enginejob.h"
#include "engine/fat32/fat32backup.h"
#include "engine/fat32/fatrestore.h"
#include "engine/ntfs/ntfsbackup.h"
#include "engine/ntfs/ntfsextract.h"
#include "engine/ntfs/ntfsrestore.h"
#include "engine/partbackup.h"
#include "engine/partrestore.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QMap>
#include <QVector>

namespace basetest {

// Disk layout: partition 1 (letter S, the source, pseudo-random bytes) and
// partition 2 (letter T, the target, zeros). Offsets in bytes.
constexpr qint64 kSourceStart = 1 << 20;
constexpr qint64 kSourceLength = 8 << 20;
constexpr qint64 kTargetStart = 9 << 20;
constexpr qint64 kTargetLength = 24 << 20;
constexpr qint64 kDiskSize = 34 << 20;

// Copies the cached disk image into `folder`, points TAMSOR_DISKS and
// TAMSOR_LETTERS (S=0:1, T=0:2) at it and reloads the disk table.
// Returns the disk image path, empty on failure.
QString SetUpDisk(const QString& folder);
QByteArray ReadDisk(const QString& disk, qint64 offset, qint64 length);
QByteArray HashRange(const QString& disk, qint64 offset, qint64 length);

struct LogLine {
    QString text;
    int level;
};

// The tests' callbacks: a progress callback's non-zero result stops the job;
// a next-file callback's non-zero result gives up.
using ProgressFunc = int (*)(qint64 bytes, void* user);
using NeedNextFileFunc = int (*)(QString* path, void* user);

// Hears the jobs attached to it: every TestJob and TestCore made while it is
// alive, and any job handed to Attach.
class JobWatcher
{
public:
    JobWatcher();
    virtual ~JobWatcher();
    JobWatcher(const JobWatcher&) = delete;
    JobWatcher& operator=(const JobWatcher&) = delete;
    virtual void Attach(EngineJob* job) = 0;
    // Attaches `job` to every watcher alive.
    static void AttachAll(EngineJob* job);

protected:
    QList<QMetaObject::Connection> m_conns;

private:
    JobWatcher* m_pPrevious;
};

// Catches the lines and states of the jobs attached to it.
class LogCatcher : public JobWatcher
{
public:
    void Attach(EngineJob* job) override;
    QList<LogLine> lines;
    QStringList states;
    bool Has(const QString& text, int level) const;
    // A line holding `part`, at `level` unless that is negative.
    bool Contains(const QString& part, int level = -1) const;
    int Count(const QString& text) const;
    QString Dump() const;

};

// A job answering through callbacks, heard by the watchers alive when it is
// made: TestJob for the engines a test builds itself, TestCore for whole jobs.
template <class Job>
class CallbackJob : public Job
{
public:
    explicit CallbackJob(ProgressFunc progress = nullptr, NeedNextFileFunc nextFile = nullptr, void* user = nullptr)
    {
        QObject::connect(this, &EngineJob::sigProgress, this, [this](qint64 bytes) {
            if (m_progress && m_progress(bytes, m_user) != 0)
                this->Cancel();
        }, Qt::DirectConnection);
        SetCallbacks(progress, nextFile, user);
        JobWatcher::AttachAll(this);
    }
    // Without a next-file callback nobody answers: the engine gives up.
    void SetCallbacks(ProgressFunc progress, NeedNextFileFunc nextFile, void* user)
    {
        m_progress = progress;
        m_nextFile = nextFile;
        m_user = user;
        QObject::disconnect(m_asked);
        if (!nextFile)
            return;
        m_asked = QObject::connect(this, &EngineJob::sigNeedNextFile, this, [this](QString* path) {
            if (m_nextFile(path, m_user) != 0)
                path->clear();
        }, Qt::DirectConnection);
    }

private:
    ProgressFunc m_progress = nullptr;
    NeedNextFileFunc m_nextFile = nullptr;
    void* m_user = nullptr;
    QMetaObject::Connection m_asked;
};
using TestJob = CallbackJob<EngineJob>;
using TestCore = CallbackJob<BackupCore>;

// An engine that brings its own TestJob (made before the engine, gone after
// it), so a test builds it with callbacks in one line.
struct OwnJob {
    explicit OwnJob(ProgressFunc progress = nullptr, NeedNextFileFunc nextFile = nullptr, void* user = nullptr)
        : job(progress, nextFile, user) {}
    void SetCallbacks(ProgressFunc progress, NeedNextFileFunc nextFile, void* user)
    {
        job.SetCallbacks(progress, nextFile, user);
    }
    TestJob job;
};

template <class Engine>
class WithJob : public OwnJob, public Engine
{
public:
    // Whole-partition restore.
    WithJob(QString image, QString target, ProgressFunc progress, NeedNextFileFunc nextFile, bool restoreMbr,
            void* user)
        : OwnJob(progress, nextFile, user), Engine(image, target, job, restoreMbr) {}
    // Extraction.
    WithJob(QString image, QList<ExtractEntry> entries, ProgressFunc progress, NeedNextFileFunc nextFile,
            void* user)
        : OwnJob(progress, nextFile, user), Engine(image, entries, job) {}
    // Backup.
    WithJob() : OwnJob(), Engine(job) {}
};
using OwnNtfsRestore = WithJob<CPartNtfsRestore>;
using OwnNtfsExtractor = WithJob<NtfsExtractor>;
using OwnNtfsBackup = WithJob<CPartNtfsBackup>;
using OwnFatRestore = WithJob<CPartFatRestore>;
using OwnFat32Backup = WithJob<CPartFat32Backup>;

// One data set of the synthetic body: a byte range of the source partition.
struct SetSpec {
    qint64 offset;
    qint64 length;
};

// Backup engine with a synthetic body: a directory of (offset, length)
// entries, then one data set per entry read from the source partition, cut
// into pieces of `pieceSize` bytes. Extra bytes counted before each set
// stand for the records of a real engine.
class SyntheticBackup : public OwnJob, public CPartBackup
{
public:
    SyntheticBackup() : CPartBackup(job) {}
    bool Run(const QString& partition, const QString& imagePath, ImageHeader header, BackupOptions options,
             const QVector<SetSpec>& sets, int pieceSize, qint64 countedBeforeEachSet = 0);
    // Fields some tests look at after a run.
    qint64 fakeMftInfoPos = 4242;
    int fsType = 3;
};

// Restore engine for the synthetic body. Whole-partition mode writes each set
// to the target at its offset; walk mode (no target given) only
// collects the sets. For an increment it then walks to the previous images,
// keeping the newest copy of every offset.
class SyntheticRestore : public OwnJob, public CPartRestore
{
public:
    SyntheticRestore(QString image, QString target, ProgressFunc progress, NeedNextFileFunc nextFile,
                     bool restoreMbr, void* user)
        : OwnJob(progress, nextFile, user), CPartRestore(image, target, job, restoreMbr) {}
    bool Run();   // whole partition
    bool Walk();  // image and chain only, no target
    QMap<qint64, QByteArray> found;  // offset -> bytes (newest image wins)
    QStringList imagesVisited;
    QVector<int> compressLevels;     // level of each image visited
    bool formatted() const { return m_bFormatted; }
    QStringList folders() const { return m_lstSearchFolders; }

private:
    bool ReadBody(bool writeTarget);
};

// Next-file callback driven by a list of answers; an empty answer gives up.
struct Answers {
    QStringList answers;
    QStringList questions;
    QStringList wanted; // for each question, the engine's note of the image it wants ("" none)
};
int AnswerNextFile(QString* path, void* user);

// A file-size limit (RLIMIT_FSIZE, SIGXFSZ ignored) stands in for a full
// disk while alive: a write past `bytes` fails as on a full file system.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return m_ok; }

private:
    bool m_ok = false;
    quint64 m_oldCur = 0;
    void (*m_oldHandler)(int) = nullptr;
};

// Every entry of a folder (hidden ones too) with the SHA-256 of its bytes;
// folders map to "<dir>", FIFOs and devices (never opened) to "<special>".
QMap<QString, QByteArray> FolderState(const QString& folder);

// Header/options for a synthetic image.
ImageHeader MakeHeader(qint64 chainId, qint64 time, int level, const QString& fileName, const QString& prev);
BackupOptions MakeOptions(qint64 splitSize, int compressLevel = 0);

// Reads volume `path`: header, end record and every data-set header that
// follows llBodyPos in order (walking the synthetic directory in volume 0).
struct VolumeDump {
    bool ok = false;
    ImageHeader header;
    VolumeEndRecord end;
    QVector<DataSetHeader> sets;
};
VolumeDump DumpVolume(const QString& path, int setsInVolume0Directory = -1);

// What a test varies in an NTFS image of S:; the rest are the usual records.
// Fields in this order, so a test can list the first few in braces.
struct NtfsImageSpec {
    int level = 0;          // 0 full, n-th increment
    int compress = 0;
    qint64 split = -1;
    QString prev;           // previous image of the chain, for an increment
    qint64 chain = 0;       // chain id; the image time is chain + level * 1000
    int version = kImageVersion;
    int fsType = 4;         // what the partition record says
    QByteArray mbr = QByteArray(512, 0);
    qint64 used = 4 << 20;
    qint64 time = -1;       // the image time when not the one above
};
// Backs up the NTFS volume S: into `path` with the real NTFS engine.
bool BackupNtfs(const QString& path, const NtfsImageSpec& spec, ProgressFunc progress = nullptr,
                void* user = nullptr);

// Progress callback that stops a backup once the file `user` (a QString*)
// exists: a split backup stopped after its volume of that name was begun.
int StopOnceFileExists(qint64 bytes, void* user);

// Rewrites a single-volume, uncompressed version-4 NTFS image as the
// version-3 rules would have written it (attribute extents carry no data set);
// `dropped` counts the data sets left out.
bool WriteVersion3(const QString& from, const QString& to, int* dropped);

// While it lives, the engine writes images of `version`: 4 (version 4's
// layout: no check values, no image id) or this program's own; a version
// below 4 changes nothing.
class WrittenVersion
{
public:
    explicit WrittenVersion(int version);
    ~WrittenVersion();
    WrittenVersion(const WrittenVersion&) = delete;
    WrittenVersion& operator=(const WrittenVersion&) = delete;

private:
    QByteArray m_saved;
    bool m_active;
};

} // namespace basetest
