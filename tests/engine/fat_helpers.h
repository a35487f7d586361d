#pragma once
// Shared by the FAT32 engine tests: disks made by mkfs.fat and mtools, a
// backup and a restore driven the way the job object drives them, and the
// judges: fsck.fat, mdir listings, file contents, and the FAT, FSInfo and
// backup boot sector of a restored volume read straight from the bytes.

#include "base_helpers.h"
#include "fixtures.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

namespace fattest {

// mtools settings for every mtools run of the tests (and of the fixture builder).
void SetMtoolsEnvironment();

// A disk image and the byte window of the FAT32 partition under test.
struct Volume {
    QString image;
    qint64 offset = 0;
    qint64 length = 0;
    QString Spec() const; // "image@@offset" for mtools -i
};
Volume PartitionOf(const QString& image, int number = 1);

// A source disk: fixture `base` copied and changed by `change` (mtools runs
// against the Volume), cached in the fixture folder under `name` with the
// helper's version in the name. Empty on failure (reason in qWarning).
QString CustomDisk(const QString& name, const QString& base, const std::function<bool(const Volume&)>& change);
// The cached custom disks of these tests.
QString ExtraSource();   // fat-c2k plus page files, several-MiB files, a directory of exactly one cluster
QString HugeSource();    // fat-c1k plus one 60 MiB file
// A 4.6 GiB volume (4 KiB clusters) whose file /high.bin lies in clusters
// more than 4 GiB into the data region.
QString HighSource();

// Runs an mtools command (mcopy, mmd, mattrib, ...) with the mtools environment.
fixtures::ToolResult Mtools(const QString& tool, const QStringList& args);
// Puts `data` at `path` ("::/dir/name") on the volume.
bool PutFile(const Volume& v, const QString& path, const QByteArray& data);

// Points TAMSOR_DISKS at `disks` (disk 0, 1, ...) and pins `letters`
// ("S=0:1,T=1:1"), then reloads the disk table.
void UseDisks(const QStringList& disks, const QString& letters);

// A folder of stand-in tools: mkntfs (the real one, or a recorder that does
// nothing), the real fsck.fat, and a losetup recorder that fails, so the disk
// check that follows a restore is asked for but cannot run: the test judges
// the volume with its own tools.
QString MakeToolDir(const QString& dir, bool realFormat);
// Tools that the stand-ins were asked to run, one line each.
QStringList ToolCalls(const QString& toolDir);

struct Progress {
    qint64 bytes = 0;
    int calls = 0;
    int cancelAfter = -1; // answer -1 on this call (1-based); -1 never
    QString stopOnceExists; // answer -1 once this file exists (a split backup stopped)
};
int CountProgress(qint64 bytes, void* user);

struct NextFile {
    QStringList asked;
    QStringList answers; // given in turn; an empty answer or none left gives up
};
int AnswerNextFile(QString* path, void* user);

// A full backup of partition `letter` as the job object runs it.
// `mbrSector` is stored as the source disk's first sector (512 zero bytes when empty).
bool Backup(const QString& letter, const QString& imagePath, int level, qint64 splitSize, Progress* progress = nullptr,
            const QByteArray& mbrSector = QByteArray());
// An increment of `letter` (fast compression, one volume) made at `time`, as
// the job object fills it: the header of the previous image one level up
// (level 1 of a chain of its own when that image cannot be read).
bool BackupIncrement(const QString& letter, const QString& imagePath, const QString& prevImage, qint64 time);
// A restore of `imagePath` onto `letter`.
bool Restore(const QString& imagePath, const QString& letter, NextFile* nextFile = nullptr,
             Progress* progress = nullptr, bool restoreMbr = false);

// Catches the lines and file names of the engines' jobs.
struct Messages : public basetest::JobWatcher {
    void Attach(EngineJob* job) override;
    QList<QPair<QString, int>> log;
    QStringList fileNames;
    bool Has(const QString& text, int level = -1) const;
    bool HasPrefix(const QString& prefix, int level = -1) const;
    QString Dump() const;
};

// Independent judges.
fixtures::ToolResult Fsck(const Volume& v, const QString& scratchDir); // fsck.fat -n on an extracted copy
QString Listing(const Volume& v);                                     // mdir -/ -a, free-space lines dropped
// path -> "sha256 size mtime" of every file (folders: empty), copied out with mcopy -s -m.
QMap<QString, QByteArray> Contents(const Volume& v, const QString& scratchDir);
// A Contents value with the hash and size of an empty file and the same time.
QByteArray Emptied(const QByteArray& value);

// The restored volume's own structures, read from its bytes.
struct FatFacts {
    bool ok = false;
    QString error;
    quint32 bytesPerSector = 0, sectorsPerCluster = 0, reserved = 0, fats = 0, fatSectors = 0, rootCluster = 0;
    quint32 totalSectors = 0, hiddenSectors = 0, clusters = 0;
    quint16 fsInfoSector = 0, backupBootSector = 0;
    quint32 freeCount[2] = {0, 0}; // FSInfo and its copy
    quint32 nextFree[2] = {0, 0};
    bool fsInfoSignatures[2] = {false, false};
    bool backupBootMatches = false; // backup boot sector == sector 0
    bool fatsEqual = false;
    quint32 freeInFat = 0;   // zero entries among clusters 2 .. clusters + 1
    quint32 firstFree = 0;   // lowest free cluster, 0xFFFFFFFF when none
    quint32 fat0 = 0, fat1 = 0;
};
FatFacts ReadFacts(const Volume& v);

QByteArray FileBytes(const QString& path, qint64 offset, qint64 length);
bool PatchFile(const QString& path, qint64 offset, const QByteArray& bytes);

// Position in the partition of the 32-byte root-directory entry whose 11
// name bytes are `name11` (the root's first cluster only), or -1.
qint64 FindRootEntry(const Volume& v, const QByteArray& name11);
qint64 DataStart(const Volume& v, quint32* clusterSize = nullptr);

} // namespace fattest
