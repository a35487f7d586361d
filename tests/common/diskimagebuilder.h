#pragma once
// Small sparse disk images for the disk tests, built with the Linux tools
// (sfdisk, mkntfs, mkfs.fat) inside a test's temporary folder.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace diskimg {

const qint64 MiB = 1024 * 1024;

// Runs a program by absolute path (searched in the system folders); returns its exit code, -1 if it did not run.
int run(const QString& program, const QStringList& args, QByteArray* output = nullptr,
        const QByteArray& input = QByteArray());
bool makeSparse(const QString& path, qint64 size);
// sfdisk script, e.g. "label: dos\nstart=2048, size=49152, type=7\n".
bool partition(const QString& path, const QString& script);
// NTFS in [start, start+length) of an image: formatted in a side file, copied in without touching the rest.
bool formatNtfs(const QString& image, qint64 start, qint64 length, const QString& label, qint64 hiddenSectors = -1);
bool formatFat32(const QString& image, qint64 start, qint64 length, const QString& label);
bool fillRandom(const QString& image, qint64 start, qint64 length, quint32 seed);
QByteArray readBytes(const QString& image, qint64 start, qint64 length);
bool writeBytes(const QString& image, qint64 start, const QByteArray& data);
QByteArray sha256(const QString& image, qint64 start, qint64 length);
// Copies a window out to a file of its own (for fsck.fat / ntfsinfo on one partition).
bool extract(const QString& image, qint64 start, qint64 length, const QString& out);

// The standard test disk: 64 MiB MBR with
//   1: NTFS "NTFSVOL", 1 MiB + 24 MiB, type 07
//   2: FAT32 "FATVOL", 25 MiB + 34 MiB, type 0C
//   3: random bytes (a neighbour whose hash must never change), 59 MiB + 4 MiB, type 83
bool makeStandardMbr(const QString& image);
struct Window {
    qint64 start;
    qint64 length;
};
extern const Window kNtfs, kFat32, kNeighbour;

} // namespace diskimg
