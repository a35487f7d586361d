#pragma once
// Shared by the NTFS restore tests (tst_ntfsrestore*): each binary holds one
// theme, so that the slow restores of the suite run side by side.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "base_helpers.h"
#include "engine/image/imagerecords.h"
#include "fixtures.h"

namespace ntfsrestoretest {

QByteArray Sha(const QByteArray& b);

// Full or incremental backup of S: into `path`.
bool Backup(const QString& path, int level, int compress, qint64 split, const QString& prev, qint64 chain,
            int version = kImageVersion, const QByteArray& mbr = QByteArray(512, 0));

struct Disks {
    QString src, dst;
    fixtures::Partition sp, dp;
};

// Copies the fixtures into `dir` as src.img (S:) and dst.img (T:) and points
// the disk list at them; false when a fixture cannot be built here.
bool SetUp(const QString& dir, const QString& fixture, const QString& target, Disks* out);

// Names, record numbers, sizes and the four times of every user file, as
// sleuthkit reads them (system files differ with the target's size).
QStringList Listing(const QString& vol, const QString& skip = QString(), bool files = false);

// Judges the restored partition (extracted to `vol`) against the source's
// manifest and listing.
void Judge(const QString& vol, const QList<fixtures::FileEntry>& files, const QStringList& sourceListing,
           const QString& skip = QString(), bool onlyFiles = false);

// Extracts the restored and the source partition into `dir` (vol.ntfs and
// src.ntfs) and judges the first against the whole of the second.
void JudgeRestore(const QString& dir, const Disks& d);

// Restores `image` onto T:, with the tools of the folder `tools` when given.
bool Restore(const QString& image, const QString& tools = QString());

// Restores `image` onto T:, answering the question for a file with `answer`
// (relative to `dir`; empty gives up). The questions land in `answers`.
bool RestoreAnswering(const QString& image, const QString& dir, const QString& answer, basetest::Answers* answers);

// A folder for TAMSOR_TOOL_DIR: `failing` is a tool that always fails, the
// `real` ones are the system's.
QString ToolDir(const QString& dir, const QString& failing, const QStringList& real);

// Gives up after about a megabyte of work.
int CancelHalfway(qint64 bytes, void*);

} // namespace ntfsrestoretest
