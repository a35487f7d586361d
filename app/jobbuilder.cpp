/*
 * Turns what an asker chose into the JobRequest the job thread runs, and into the lines that
 * announce it in the log. An increment starts from the header and options of the image it extends,
 * and a full backup from a fresh header. Both then take a split size, compression, comment and
 * source records. Restore and extract requests only copy their arguments.
 */
#include "jobbuilder.h"

#include <QCoreApplication>
#include <QDateTime>

#include "appsettings.h"
#include "backupjob.h"
#include "disk/disklist.h"
#include "disk/volumeinfo.h"
#include "jobrules.h"

bool BuildBackupRequest(const BackupChoice &choice, const char *context, JobRequest *request,
                        const PreviousImageCheck &checkPrevious)
{
    // Built in a local and copied out only at the end, so every false return leaves *request as it
    // was.
    JobRequest job;
    job.kind = JobKind::Backup;
    if (choice.IsIncrement()) {
        PreviousImage read;
        if (choice.previous) {
            read = *choice.previous;
        } else {
            DiskLocation disk;
            PartitionRecord partition;
            // Only the header and options of this reading are kept; the source's records are
            // filled later from the source letter.
            if (!ReadImageInfo(choice.prevImagePath, read.header, read.options, disk, partition, context))
                return false;
        }
        const ImageHeader &header = read.header;
        const BackupOptions &previous = read.options;
        // An empty check accepts; a set one sees the options whether they came from the caller's
        // reading or from the one just made.
        if (checkPrevious && !checkPrevious(previous))
            return false;
        job.header = header;
        // A full image is level 0, so extending it gives level 1, and extending that gives level
        // 2.
        job.header.wLevel = quint16(header.wLevel + 1);
        job.header.llTime = QDateTime::currentMSecsSinceEpoch();
        job.header.strFileName = choice.imagePath;
        job.header.strPrevFileName = choice.prevImagePath;
        // Without the password nobody may add to (and so read through) a
        // protected chain: the increment carries the chain's digest.
        job.options.baPassword = previous.baPassword;
    } else {
        job.header = NewFullHeader(choice.imagePath);
        job.options.baPassword = PasswordDigest(choice.password);
    }
    // FAT file systems cap the size of a volume whatever was chosen.
    job.options.llSplitSize = CapSplitSize(choice.splitSize, DestinationFsType(choice.imagePath));
    job.options.byCompressLevel = qint8(choice.compressLevel);
    // The comment is trimmed, stored as UTF-8 and compressed with qCompress.
    job.options.baComment = qCompress(choice.comment.trimmed().toUtf8());
    // The letter is uppercased first, so 'c' and 'C' name the same source.
    if (!FillSourceRecords(choice.source.toUpper(), job, context))
        return false;
    *request = job;
    return true;
}

JobRequest BuildRestoreRequest(const QString &imagePath, const QString &target, bool restoreMbr,
                               const QList<int> &excluded)
{
    JobRequest job;
    job.kind = JobKind::Restore;
    job.imagePath = imagePath;
    job.target = target;
    job.restoreMbr = restoreMbr;
    job.excluded = excluded;
    return job;
}

JobRequest BuildExtractRequest(const QString &imagePath, const QList<ExtractEntry> &entries)
{
    JobRequest job;
    job.kind = JobKind::Extract;
    job.imagePath = imagePath;
    job.entries = entries;
    return job;
}

namespace {

// Each asker keeps its own translations.
const char *const kStartBackup[] = {QT_TRANSLATE_NOOP("BackupWidget", "start backup"),
                                    QT_TRANSLATE_NOOP("RastimProcDlg", "start backup")};
const char *const kImageFile = QT_TRANSLATE_NOOP("RestoreWidget", "Image file: %1");
const char *const kRestorePartition = QT_TRANSLATE_NOOP("RestoreWidget", "Restore Partiton");

QString FsNameOf(QChar letter)
{
    return FsTypeName(GetFsTypeOfLetter(letter, g_AppSettings.DiskList));
}

} // namespace

QStringList BackupSummary(const JobRequest &request, const QString &destination, SummaryStyle style)
{
    const bool wizard = style == SummaryStyle::Wizard;
    const PartitionRecord &part = request.partition;
    QStringList lines;
    // Each string is looked up in the context it was marked in: index 0 for the wizard under
    // BackupWidget, index 1 for the unattended dialog under RastimProcDlg.
    lines << QCoreApplication::translate(wizard ? "BackupWidget" : "RastimProcDlg", kStartBackup[wizard ? 0 : 1]);
    lines << QStringLiteral("partition: %1(%2)").arg(part.chLetter).arg(part.strLabel);
    lines << QStringLiteral("capacity: %1").arg(part.llLength);
    lines << QStringLiteral("Used Size: %1").arg(part.llUsed);
    if (wizard)
        lines << QStringLiteral("source partition file system: %1").arg(FsNameOf(part.chLetter));
    const quint16 level = request.header.wLevel;
    // Level 0 is a full image. For an increment the wizard names its level, so level 2 gives "2
    // increamental backup", while the unattended form does not.
    if (level == 0)
        lines << QStringLiteral("Full bakcup");
    else
        lines << (wizard ? QStringLiteral("%1 increamental backup").arg(level) : QStringLiteral("Increamental backup"));
    lines << QStringLiteral("Compress type: %1").arg(int(request.options.byCompressLevel));
    lines << QStringLiteral("divide volume: %1").arg(request.options.llSplitSize);
    lines << QStringLiteral("dstination: %1").arg(destination);
    if (wizard) {
        // Only a destination on a lettered partition has a file system to name.
        const QChar drive = DriveOfPath(destination);
        if (!drive.isNull())
            lines << QStringLiteral("destination partition file system: %1").arg(FsNameOf(drive));
    }
    return lines;
}

QStringList RestoreSummary(const JobRequest &request, SummaryStyle style, const QStringList &leftOut)
{
    const QString mbr = QStringLiteral("Restore MBR: %1")
                            .arg(request.restoreMbr ? QStringLiteral("Yes") : QStringLiteral("No"));
    QStringList lines;
    // The unattended form is four untranslated lines and ignores leftOut.
    if (style == SummaryStyle::Unattended) {
        lines << QStringLiteral("start restore") << QStringLiteral("image file: %1").arg(request.imagePath)
              << QStringLiteral("partition: %1").arg(request.target) << mbr;
        return lines;
    }
    lines << QCoreApplication::translate("RestoreWidget", kImageFile).arg(request.imagePath);
    lines << QStringLiteral("partition: %1").arg(request.target);
    lines << QCoreApplication::translate("RestoreWidget", kRestorePartition);
    lines << mbr;
    // Files left out are counted and then named one per line: two names add "Filter file
    // counts:2", the heading and both names.
    if (!leftOut.isEmpty()) {
        lines << QStringLiteral("Filter file counts:%1").arg(leftOut.size());
        lines << QStringLiteral("Filter file name is:");
        lines << leftOut;
    }
    return lines;
}
