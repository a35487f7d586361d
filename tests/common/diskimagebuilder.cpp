/*
 * Builds small partitioned disk images for tests and reads byte windows back out of them. Images
 * start as sparse files and are partitioned by sfdisk from a script. Each filesystem is then
 * formatted in place, directly in the image for FAT32, or through a side file copied in with dd
 * for NTFS. Reading and hashing work on byte ranges of the image file. makeStandardMbr puts these
 * together into the fixed 64 MiB layout whose windows are kNtfs, kFat32 and kNeighbour.
 */
#include "diskimagebuilder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

namespace diskimg {

// These byte windows match the sector numbers in makeStandardMbr's script at 512 bytes per sector:
// 2048 × 512 = 1 MiB and 49152 × 512 = 24 MiB.
const Window kNtfs{1 * MiB, 24 * MiB};
const Window kFat32{25 * MiB, 34 * MiB};
const Window kNeighbour{59 * MiB, 4 * MiB};

static QString locate(const QString& program)
{
    // An absolute path is used as given. A bare name falls back to QProcess's own lookup when none
    // of the listed folders holds an executable of that name.
    if (program.startsWith(QLatin1Char('/')))
        return program;
    for (const char* d : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
        QFileInfo fi(QDir(QString::fromLatin1(d)).filePath(program));
        if (fi.isExecutable())
            return fi.absoluteFilePath();
    }
    return program;
}

int run(const QString& program, const QStringList& args, QByteArray* output, const QByteArray& input)
{
    QProcess p;
    // Errors are merged into the output, so `output` captures everything the tool printed.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(locate(program), args);
    if (!p.waitForStarted(10000))
        return -1;
    if (!input.isEmpty())
        p.write(input);
    // The write channel is closed even without input, so a tool that reads stdin sees end of file
    // instead of waiting.
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (output)
        *output = p.readAll();
    else
        p.readAll();
    // -1 covers a failed start, a run over the 120 s limit (the process is killed), and a crash.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool makeSparse(const QString& path, qint64 size)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.resize(size);
}

bool partition(const QString& path, const QString& script)
{
    return run(QStringLiteral("sfdisk"), {QStringLiteral("-q"), QStringLiteral("--no-reread"), path}, nullptr,
               script.toUtf8()) == 0;
}

bool formatNtfs(const QString& image, qint64 start, qint64 length, const QString& label, qint64 hiddenSectors)
{
    const QString side = image + QStringLiteral(".ntfs-side");
    if (!makeSparse(side, length))
        return false;
    // The hidden-sector count defaults to the partition's start in sectors: 1 MiB / 512 gives
    // 2048.
    QStringList args{QStringLiteral("-Q"), QStringLiteral("-F"), QStringLiteral("-q"), QStringLiteral("-s"),
                     QStringLiteral("512"), QStringLiteral("-p"),
                     QString::number(hiddenSectors >= 0 ? hiddenSectors : start / 512), QStringLiteral("-H"),
                     QStringLiteral("255"), QStringLiteral("-S"), QStringLiteral("63")};
    if (!label.isEmpty())
        args << QStringLiteral("-L") << label;
    // dd's seek is in bytes because of oflag=seek_bytes. notrunc keeps the rest of the image, and
    // the side file is removed whether or not either step succeeded.
    bool ok = run(QStringLiteral("mkntfs"), args << side) == 0 &&
              run(QStringLiteral("dd"), {QStringLiteral("if=") + side, QStringLiteral("of=") + image,
                                         QStringLiteral("bs=1M"), QStringLiteral("seek=%1").arg(start),
                                         QStringLiteral("oflag=seek_bytes"),
                                         QStringLiteral("conv=notrunc,sparse"), QStringLiteral("status=none")}) == 0;
    QFile::remove(side);
    return ok;
}

bool formatFat32(const QString& image, qint64 start, qint64 length, const QString& label)
{
    QStringList args{QStringLiteral("-F"), QStringLiteral("32"), QStringLiteral("-S"), QStringLiteral("512"),
                     QStringLiteral("-h"), QString::number(start / 512),
                     QStringLiteral("--offset=%1").arg(start / 512)};
    if (!label.isEmpty())
        args << QStringLiteral("-n") << label;
    // mkfs.fat formats the image directly at --offset, and the size is given in KiB: 34 MiB gives
    // 34816.
    return run(QStringLiteral("mkfs.fat"), args << image << QString::number(length / 1024)) == 0;
}

bool fillRandom(const QString& image, qint64 start, qint64 length, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray data(int(length), 0);
    // The generator fills whole 32-bit words, so when the length is not a multiple of 4 the last
    // bytes stay zero. The same seed gives the same bytes.
    gen.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    return writeBytes(image, start, data);
}

QByteArray readBytes(const QString& image, qint64 start, qint64 length)
{
    QFile f(image);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(start))
        return QByteArray();
    // Returns fewer bytes when the file ends inside the window.
    return f.read(length);
}

bool writeBytes(const QString& image, qint64 start, const QByteArray& data)
{
    QFile f(image);
    return f.open(QIODevice::ReadWrite) && f.seek(start) && f.write(data) == data.size();
}

QByteArray sha256(const QString& image, qint64 start, qint64 length)
{
    QFile f(image);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(start))
        return QByteArray();
    QCryptographicHash h(QCryptographicHash::Sha256);
    qint64 left = length;
    while (left > 0) {
        // The hash is fed in 1 MiB chunks. If the file ends before `length` bytes have been read,
        // the result is an empty array, not a digest.
        QByteArray chunk = f.read(qMin<qint64>(left, 1 << 20));
        if (chunk.isEmpty())
            break;
        h.addData(chunk);
        left -= chunk.size();
    }
    return left == 0 ? h.result().toHex() : QByteArray();
}

bool extract(const QString& image, qint64 start, qint64 length, const QString& out)
{
    // skip_bytes and count_bytes make skip and count byte offsets, so the 1M block size only sets
    // the copy speed.
    return run(QStringLiteral("dd"), {QStringLiteral("if=") + image, QStringLiteral("of=") + out,
                                      QStringLiteral("bs=1M"), QStringLiteral("skip=%1").arg(start),
                                      QStringLiteral("count=%1").arg(length), QStringLiteral("iflag=skip_bytes,count_bytes"),
                                      QStringLiteral("conv=sparse"), QStringLiteral("status=none")}) == 0;
}

bool makeStandardMbr(const QString& image)
{
    return makeSparse(image, 64 * MiB) &&
           partition(image, QStringLiteral("label: dos\nlabel-id: 0x1234abcd\n"
                                           "start=2048, size=49152, type=7, bootable\n"
                                           "start=51200, size=69632, type=c\n"
                                           "start=120832, size=8192, type=83\n")) &&
           formatNtfs(image, kNtfs.start, kNtfs.length, QStringLiteral("NTFSVOL")) &&
           formatFat32(image, kFat32.start, kFat32.length, QStringLiteral("FATVOL")) &&
           fillRandom(image, kNeighbour.start, kNeighbour.length, 77);
}

} // namespace diskimg
