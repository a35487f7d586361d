#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Disk images with real NTFS and FAT32 file systems, built by
// tests/fixtures/mkfixture.sh (see the catalogue at its top) and cached in
// testenv::fixtureDir(). Every image comes with NAME.manifest, read here.
namespace fixtures {

struct Partition {
    int number = 0;        // Linux numbering: 1-4 MBR slots, 5+ logical, GPT index + 1
    qint64 start = 0;      // byte offset in the image
    qint64 length = 0;     // bytes
    QString fs;            // "ntfs", "fat32", "extended" or "none"
    int clusterSize = 0;
    int sectorSize = 512;  // the file system's own sector size
    QString label;
    QString content;       // "basic", "small", "rich", "mftlist", "empty", "zero", ...
    QString type;          // "0x07", "0x0c", "0x05" or the GPT type GUID
};

struct FileEntry {
    int partition = 0;
    QString kind;          // "file", "dir" or "stream"
    QString path;          // "/dir/name"; a stream is "/dir/name:stream"
    QByteArray sha256;     // hex, empty for folders
    qint64 size = 0;
    qint64 inode = 0;      // MFT record number on NTFS, 0 on FAT
};

struct ToolResult {
    int exitCode = -1;     // -1 when the tool did not start or did not finish normally
    QByteArray out;        // standard output
    QByteArray err;        // standard error
    bool ok() const { return exitCode == 0; }
};

// Builds (or reuses) the named fixture and returns the image path, or an empty
// string after logging the builder's output with qWarning.
QString disk(const QString& name);

// Formats and fills a bare partition file (no partition table), e.g.
// bare("ntfs", 32, "basic", 4096, 512, dir + "/p.ntfs"). Returns the path or empty.
QString bare(const QString& fs, int sizeMiB, const QString& content, int cluster, int sector,
             const QString& outFile);

// Applies change set STEP (1, then 2) to partition PARTNUM of IMAGE (a copy of
// a fixture) and rewrites its manifest. NTFS and FAT32 partitions.
bool mutate(const QString& image, int partNum, int step);

// X.img -> X.manifest; any other file F -> F.manifest (as mkfixture.sh writes them).
QString manifestPath(const QString& image);
QList<Partition> partitions(const QString& image);
Partition partition(const QString& image, int number); // number 0 when missing
QList<FileEntry> entries(const QString& image, int partNum);
// Paths the manifest tags with TAG ("attrlist", "sparse", "compressed", "stream", "hardlink",
// "fragmented", "empty", "chinese", "longname", "bigdir", "deleted", "exactcluster", ...).
QStringList tagged(const QString& image, int partNum, const QString& tag);

// Copies IMAGE (sparse-aware, with its manifest) into DIR; returns the new path or empty.
QString copyTo(const QString& image, const QString& dir, const QString& newName = QString());
// Extracts the byte window of a partition into its own (sparse) file.
bool extractPartition(const QString& image, const Partition& p, const QString& outFile);

// Points TAMSOR_DISKS at these images (in this order: disk 0, 1, ...).
void setDisks(const QStringList& images);

// Hex SHA-256 of a file or stream ("/dir/name:stream") inside a bare volume file, read by
// ntfscat (fs "ntfs") or mtype (fs "fat32"); "error: ..." when the tool fails.
QByteArray contentHash(const QString& volumeFile, const QString& fs, const QString& path);
// Compares every file and stream of EXPECTED (from entries()) with the volume; returns one
// line per difference, empty when all match. skipFill leaves out the thousands of /fill/ files.
QStringList compareContents(const QString& volumeFile, const QString& fs, const QList<FileEntry>& expected,
                            bool skipFill = true);
// ntfsfix -n and ntfsresize -i -f -P (NTFS) or fsck.fat -n (FAT32) on a bare volume file;
// false with the tools' output in *report when any of them complains.
bool checkVolume(const QString& volumeFile, const QString& fs, QString* report = nullptr);

// Lower-case hex SHA-256 of LENGTH bytes at OFFSET; empty if the file is shorter or unreadable.
QByteArray sha256OfRange(const QString& path, qint64 offset, qint64 length);

// Runs a tool (absolute path or found on PATH) with stdin closed.
ToolResult run(const QString& program, const QStringList& args, int timeoutMs = 120000);

}
