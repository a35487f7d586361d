/*
 * Parses the command line of an unattended backup or restore into RastimOptions, resolving
 * "[disk:part]" partition references against a disk list. It keeps the reasons of the last parse
 * for LastParseComplaints, and each parse clears them first. The loop reads each switch, checks
 * its value and notes repeats through SwitchValues. If any complaint was raised, the parse stops
 * there; otherwise the required switches and their drives are tested in order, and the first
 * failure is the only reason added. Unknown switches make the result false only once every other
 * test has passed.
 */
#include "rastimargs.h"

#include <QDir>
#include <QFileInfo>

#include "jobrules.h"
#include "logfile.h"
#include "platform/platform.h"

namespace {

// Partitions without a letter are skipped; only the first character of a letter counts, compared
// in upper case.
bool HasLetteredPart(const QVector<DiskInfo> &disks, QChar letter)
{
    const QChar wanted = letter.toUpper();
    for (const DiskInfo &disk : disks) {
        for (const PartInfo &part : disk.vecParts) {
            if (!part.strLetter.isEmpty() && part.strLetter.at(0).toUpper() == wanted)
                return true;
        }
    }
    return false;
}

// Only an ASCII letter before a colon counts: "C:\x" does, "1:\x" does not, and neither does a
// non-ASCII letter.
bool IsDriveLetterPath(const QString &path)
{
    return path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).unicode() < 128
        && path.at(0).isLetter();
}

bool EqualsAnyNoCase(const QString &value, std::initializer_list<const char *> words)
{
    for (const char *w : words) {
        if (value.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Reasons of the last parse, in the order they were logged.
QStringList g_complaints;

} // namespace

QStringList LastParseComplaints()
{
    return g_complaints;
}

// The first value seen for each name is recorded. The first sight and any repeat with the same
// compared form return empty. `compared` is the normalised form, and `shown` is the text used in
// the message. Example: "/Partition d:" then "/Partition D:\" both compare as "D", so no
// complaint.
QString SwitchValues::Note(const QString &name, const QString &shown, const QString &compared, bool secret)
{
    const auto first = m_first.constFind(name);
    if (first == m_first.constEnd()) {
        m_first.insert(name, qMakePair(shown, compared));
        return QString();
    }
    if (first->second == compared)
        return QString();
    // For a secret switch the message names neither value.
    if (secret)
        return QStringLiteral("\"%1\" is given twice, with different values!").arg(name);
    return QStringLiteral("\"%1\" is given twice, with the values \"%2\" and \"%3\"!").arg(name, first->first, shown);
}

QString ResolvePartitionRef(const QString &ref)
{
    return ResolvePartitionRef(ref, g_AppSettings.DiskList);
}

// The reference's first character is skipped, whatever it is. Text after a second colon inside the
// brackets is ignored. The partition number counts only lettered partitions, from 1. Example:
// "[0:2]" on disk 0 with partitions C, an unlettered one, then D counts C as 1, skips the
// unlettered one and returns "D". A number of 0 or below never matches.
QString ResolvePartitionRef(const QString &ref, const QVector<DiskInfo> &disks, QString *why)
{
    // The first "]" closes the reference: an image path after it may hold
    // brackets of its own.
    const int close = ref.indexOf(QLatin1Char(']'));
    if (close < 0)
        return QString();
    const QString inner = ref.mid(1, close - 1);
    const int colon1 = inner.indexOf(QLatin1Char(':'));
    if (colon1 < 0)
        return QString();
    const int colon2 = inner.indexOf(QLatin1Char(':'), colon1 + 1);
    const QString diskText = inner.left(colon1).trimmed();
    const QString partText = inner.mid(colon1 + 1, colon2 < 0 ? -1 : colon2 - colon1 - 1).trimmed();
    bool diskOk = false;
    bool partOk = false;
    const int diskNumber = diskText.toInt(&diskOk, 10);
    const int partNumber = partText.toInt(&partOk, 10);
    // A malformed reference such as "[a:1]" or "[1:]" returns empty and leaves `why` untouched, so
    // the caller can tell it from a partition that was not found.
    if (diskText.isEmpty() || partText.isEmpty() || !diskOk || !partOk)
        return QString();

    LogFile *log = LogFile::Instance();
    // The first disk with the wanted number decides: a missing partition there ends the search
    // with that disk's message.
    for (const DiskInfo &disk : disks) {
        if (disk.nDiskNumber != diskNumber)
            continue;
        int count = 0;
        for (const PartInfo &part : disk.vecParts) {
            if (part.strLetter.isEmpty())
                continue;
            if (++count == partNumber)
                return part.strLetter.left(1);
        }
        const QString text = QStringLiteral("Can't not find parition num:%1 in disk:%2").arg(partNumber).arg(diskNumber);
        log->Write(text, LOG_NOTICE);
        if (why)
            *why = text;
        return QString();
    }
    const QString text = QStringLiteral("Can't not find partition[%1:%2]").arg(diskNumber).arg(partNumber);
    log->Write(text, LOG_NOTICE);
    if (why)
        *why = text;
    return QString();
}

bool ImagePathDriveExists(const QString &path, const QVector<DiskInfo> &disks, QString *shown)
{
    // For a drive-letter path, `shown` gets the letter. Otherwise it gets the parent folder that
    // does not exist, and an empty path is always refused.
    if (IsDriveLetterPath(path)) {
        const QChar letter = path.at(0).toUpper();
        // A drive-letter path stands for the same path under that partition's
        // mount point, so the partition must be mounted.
        if (HasLetteredPart(disks, letter) && !PlatMountPoint(letter).isEmpty())
            return true;
        if (shown)
            *shown = path.left(1);
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!path.isEmpty() && QFileInfo(folder).isDir())
        return true;
    if (shown)
        *shown = folder;
    return false;
}

bool ParseRastimArgs(const QStringList &args)
{
    return ParseRastimArgs(args, g_AppSettings.DiskList, g_RastimOptions);
}

bool ParseRastimArgs(const QStringList &args, const QVector<DiskInfo> &disks, RastimOptions &opt)
{
    LogFile *log = LogFile::Instance();
    // Reset first, so no option from an earlier parse survives into this one.
    opt.Reset();
    g_complaints.clear();
    bool ok = true;
    bool unknown = false;

    // A value switch given last has no value to take: it gets an empty value,
    // which its check or the later tests then refuse.
    auto takeValue = [&args](int &i) -> QString { return i + 1 < args.size() ? args.at(++i) : QString(); };
    auto complain = [&](const QString &text) {
        log->Write(text, LOG_WARNING);
        g_complaints << text;
        ok = false;
    };
    SwitchValues given;
    auto note = [&](const char *name, const QString &shown, const QString &compared, bool secret = false) {
        const QString repeated = given.Note(QLatin1String(name), shown, compared, secret);
        if (!repeated.isEmpty())
            complain(repeated);
    };
    // A path or partition that may start with a "[disk:part]" reference.
    auto resolve = [&](const char *name, const QString &value, bool keepRest, QString &out) {
        if (!value.startsWith(QLatin1Char('['))) {
            out = value;
            return;
        }
        QString why;
        const QString letter = ResolvePartitionRef(value, disks, &why);
        if (letter.isEmpty()) {
            // A malformed reference would otherwise be refused without a word.
            if (why.isEmpty())
                complain(QStringLiteral("\"%1\" %2 is not a partition reference [disk:part]!")
                             .arg(QLatin1String(name), value));
            else
                g_complaints << why;
            // ResolvePartitionRef has already logged `why` at notice level, so it is only added to
            // the complaints here; the parse still fails.
            ok = false;
            out = letter;
            return;
        }
        out = keepRest ? letter + value.mid(value.indexOf(QLatin1Char(']')) + 1) : letter;
    };

    for (int i = 0; i < args.size(); ++i) {
        // Switch names are compared in upper case; values keep their case, except /Type's.
        const QString sw = args.at(i).toUpper();
        if (sw == QLatin1String("/TYPE")) {
            const QString value = takeValue(i);
            const QString type = value.trimmed().toUpper();
            if (type == QLatin1String("FULL_BACKUP") || type == QLatin1String("INC_BACKUP")
                || type == QLatin1String("RESTORE"))
                opt.Type = type;
            else
                complain(QStringLiteral("\"/Type\" must be \"Full_Backup\" or \"Inc_Backup\" or \"Restore\""));
            // Noted even when refused, so a repeat is compared by its normalised upper-case form.
            note("/Type", value, type);
        } else if (sw == QLatin1String("/PARTITION")) {
            const QString value = takeValue(i).trimmed();
            // The value is trimmed before resolving, so " [0:2] " still counts as a reference.
            resolve("/Partition", value, false, opt.Partition);
            // Only the drive letter counts: D, d: and D:\ name one partition.
            if (!opt.Partition.isEmpty())
                note("/Partition", value, opt.Partition.left(1).toUpper());
        } else if (sw == QLatin1String("/IMAGEFILE")) {
            const QString value = takeValue(i).trimmed();
            resolve("/ImageFile", value, true, opt.ImageFile);
            if (!opt.ImageFile.isEmpty())
                note("/ImageFile", value, opt.ImageFile);
        } else if (sw == QLatin1String("/PREVIMAGEFILE")) {
            const QString value = takeValue(i).trimmed();
            resolve("/PrevImageFile", value, true, opt.PrevImageFile);
            if (!opt.PrevImageFile.isEmpty())
                note("/PrevImageFile", value, opt.PrevImageFile);
        } else if (sw == QLatin1String("/COMPRESSLEVEL")) {
            opt.CompressLevel = takeValue(i);
            // The value is stored in the case given and compared in upper case, so "fast" and
            // "FAST" count as the same value.
            if (!EqualsAnyNoCase(opt.CompressLevel, {"Fast", "Normal", "High"}))
                complain(QStringLiteral("\"/CompressLevel\" must be Fast, Normal or High"));
            note("/CompressLevel", opt.CompressLevel, opt.CompressLevel.toUpper());
        } else if (sw == QLatin1String("/FIXSIZE")) {
            opt.FixSize = takeValue(i);
            if (!EqualsAnyNoCase(opt.FixSize, {"Auto", "4GB", "8GB"}))
                complain(QStringLiteral("\"/FixSize\" must be Auto, 4GB or 8GB"));
            note("/FixSize", opt.FixSize, opt.FixSize.toUpper());
        } else if (sw == QLatin1String("/RESTOREMBR")) {
            // These two switches take no value; giving one twice raises no complaint.
            opt.RestoreMbr = QStringLiteral("Yes");
        } else if (sw == QLatin1String("/NOCONFIRM")) {
            opt.Confirm = QStringLiteral("No");
        } else if (sw == QLatin1String("/PASSWORD")) {
            opt.Password = takeValue(i);
            // The length is counted in QString characters, so "12345" is refused and "123456"
            // passes this test.
            if (opt.Password.size() < 6)
                complain(QStringLiteral("\"/Password\" must be 6 words at least!"));
            // The log never names a password.
            note("/Password", opt.Password, opt.Password, true);
        } else if (sw == QLatin1String("/COMMENT")) {
            opt.Comment = takeValue(i);
            note("/Comment", opt.Comment, opt.Comment);
        } else if (i > 0) {
            // A misspelt switch must not be dropped in silence: "/PASWORD"
            // would make an image without password, "/RESTOREMRB" a restore
            // without the boot code.
            const QString text = QStringLiteral("Unknown switch \"%1\"!").arg(args.at(i));
            // Reported only from the second argument on: the first argument, whatever it holds, is
            // never called unknown.
            log->Write(text, LOG_WARNING);
            g_complaints << text;
            unknown = true;
        }
    }
    // The digest is made from the password's GBK bytes: one that GBK cannot
    // hold would open the image with any password of "?" in its place.
    if (opt.Password.size() >= 6 && !PasswordStorable(opt.Password))
        complain(QLatin1String(PasswordNotStorableText(opt.Type != QLatin1String("FULL_BACKUP"))));
    // Stopping here means the complaints come only from the loop, and none of the required-switch
    // tests below are run.
    if (!ok)
        return false;

    // Refusals are logged at notice level and end the parse on the first one found.
    auto refuse = [log](const QString &text) {
        log->Write(text, LOG_NOTICE);
        g_complaints << text;
        return false;
    };
    if (opt.Type.isEmpty())
        return refuse(QStringLiteral("\"/Type\" must be specified!"));
    if (opt.Partition.isEmpty())
        return refuse(QStringLiteral("\"/Partition\" must be specified!"));
    // Partition is not empty here, so at(0) is safe; that letter must belong to a partition in the
    // disk list.
    if (!HasLetteredPart(disks, opt.Partition.at(0)))
        return refuse(QStringLiteral("\"/Partition\" specify the %1 is not exist!").arg(opt.Partition));
    if (opt.ImageFile.isEmpty())
        return refuse(QStringLiteral("\"/ImageFile\" must be specified!"));
    // The suffix test keeps case, so "a.BKP" is refused.
    if (!opt.ImageFile.endsWith(QLatin1String(".bkp"), Qt::CaseSensitive))
        return refuse(QStringLiteral("/ImageFile %1 must end with \".bkp\"!").arg(opt.ImageFile));
    QString shown;
    // A path starting with "//" skips the existence test for the image file.
    if (!opt.ImageFile.startsWith(QLatin1String("//")) && !ImagePathDriveExists(opt.ImageFile, disks, &shown))
        return refuse(QStringLiteral("\"/ImageFile\" specify the %1 is not exist!").arg(shown));
    // Only an incremental backup needs a previous image; it must exist on a mounted lettered
    // partition or in an existing folder.
    if (opt.Type == QLatin1String("INC_BACKUP")) {
        if (opt.PrevImageFile.isEmpty())
            return refuse(QStringLiteral("\"/PrevImageFile\" must be specified!"));
        // A network path gets no exemption for the previous image.
        if (opt.PrevImageFile.startsWith(QLatin1String("//")))
            return refuse(QStringLiteral("\"/PrevImageFile\" specify the %1 is not exist!").arg(QLatin1Char('/')));
        // `shown` now says which drive letter or folder of the previous image is missing.
        if (!ImagePathDriveExists(opt.PrevImageFile, disks, &shown))
            return refuse(QStringLiteral("\"/PrevImageFile\" specify the %1 is not exist!").arg(shown));
    }
    // The line is complete, but a switch it holds is not understood.
    return !unknown;
}
