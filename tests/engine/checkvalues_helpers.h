#pragma once
// Shared by the check-value tests (tst_checkvalues_ntfs, tst_checkvalues_fat):
// each binary builds the images of one file system only, so that the two run
// side by side. Images are restored in-process through BackupCore onto a copy
// of a blank target disk and judged by ntfscat / mtype and the checkers.

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "fixtures.h"

namespace checkvaluetest {

constexpr qint64 kSplit = 700000;

struct Image {
    QString name;
    bool ntfs = true;
    QString first;
    QStringList volumes; // paths, in order
};

struct RunResult {
    bool ok = false;
    QStringList errors; // error-level lines
};

// One file system's source and blank target (ntfs-c4096 or fat-c512) in a
// folder of its own, with a real format and a disk check that cannot run.
class Bench
{
public:
    explicit Bench(bool ntfs) : m_ntfs(ntfs) {}

    // False when the fixtures cannot be built here (the caller skips).
    bool SetUp();
    bool Ntfs() const { return m_ntfs; }
    QString Source() const { return m_src; }
    QString FilePath(const QString& name) const { return m_tmp.filePath(name); }

    Image MakeImage(int level, qint64 split, const QString& name, const QByteArray& mbr = QByteArray());
    RunResult Restore(const Image& img, bool restoreMbr);
    // The target's partition holds the source's files, and the checkers accept it.
    bool SourceMatches(const Image& img, QString* why);

    // The pristine image is of this version, restores, and the restore is judged by the tools.
    void CheckPristine(const Image& img);
    // Single-byte changes over the whole of every volume are all refused.
    void ByteChanges(const Image& img, quint32 seed);
    // A changed stored first sector stops a /RESTOREMBR restore before anything is written.
    void FirstSector();
    // An image without check values (version 4) still restores.
    void Version4Restores(int level);
    // A changed stored data byte fails an extraction, which otherwise gives the files back whole.
    void Extraction(const Image& img);

private:
    void UseTarget();

    bool m_ntfs;
    QTemporaryDir m_tmp;
    QString m_src, m_target;
    fixtures::Partition m_part;
};

} // namespace checkvaluetest
