#include "backupcore.h"

#include "disk/disklist.h"
#include "engine/image/imagefile.h"
#include "engine/imagedestination.h"
#include "partbackup.h"

#include "engine/fat32/fat32backup.h"
#include "engine/fat32/fatrestore.h"
#include "engine/ntfs/ntfsbackup.h"
#include "engine/ntfs/ntfsextract.h"
#include "engine/ntfs/ntfsrestore.h"

#include <QObject>

#include <memory>
#include <new>

namespace {

// Lets go of the job's image holds as the job ends, after its engine (whose
// end may still remove the volumes of an unfinished backup) is gone.
class ImageHoldsScope
{
public:
    explicit ImageHoldsScope(EngineJob& job) : m_Job(job) {}
    ~ImageHoldsScope() { m_Job.ReleaseImages(); }
    ImageHoldsScope(const ImageHoldsScope&) = delete;
    ImageHoldsScope& operator=(const ImageHoldsScope&) = delete;

private:
    EngineJob& m_Job;
};

QString UnsupportedFsText(int fsType)
{
    return QObject::tr("The partition's file system (type %1) is neither NTFS nor FAT32; it cannot be imaged!")
        .arg(fsType);
}

} // namespace

BackupCore::BackupCore() = default;

BackupCore::~BackupCore() = default;

bool BackupCore::Run(const JobRequest& request)
{
    switch (request.kind) {
    case JobKind::Backup: {
        // The engine writes the image's id and its previous image's into the
        // header; the request stays as it was made.
        JobRequest job = request;
        return DoBackup(job.header, job.options, job.disk, job.partition);
    }
    case JobKind::Restore:
        return DoRestore(request.imagePath, request.target, request.restoreMbr, request.excluded);
    case JobKind::Extract:
        return ExtractFiles(request.imagePath, request.entries);
    }
    return false;
}

bool BackupCore::DoBackup(ImageHeader& header, BackupOptions& options, DiskLocation& disk,
                          PartitionRecord& partition)
{
    const Scope scope(this);
    const ImageHoldsScope holds(*this);
    const int fsType = partition.byFsType;
    std::unique_ptr<CPartBackup> engine;
    CPartFat32Backup* fat = nullptr;
    CPartNtfsBackup* ntfs = nullptr;
    if (fsType == FS_FAT32) {
        fat = new (std::nothrow) CPartFat32Backup(*this);
        engine.reset(fat);
    } else if (fsType == FS_NTFS) {
        ntfs = new (std::nothrow) CPartNtfsBackup(*this);
        engine.reset(ntfs);
    } else {
        // Nothing was backed up: saying "success" here would leave the user
        // without the image they asked for.
        emit sigLogText(UnsupportedFsText(fsType), LOG_ERROR);
        return false;
    }
    if (!engine) {
        emit sigLogText(QObject::tr("Not enough memory!"), LOG_ERROR);
        return false;
    }

    if (!engine->HoldImages(header)
        || !engine->CreateImage(QStringLiteral("%1:").arg(partition.chLetter), header.strFileName))
        return false;
    TestStep("image");
    engine->WriteHeader(header);
    engine->WriteOptions(options);
    engine->WriteDiskLocation(disk);
    engine->WritePartitionRecord(partition);

    if (fat)
        return fat->Backup();
    return ntfs->Backup();
}

bool BackupCore::DoRestore(QString imagePath, QString target, bool restoreMbr, QList<int> excluded)
{
    const Scope scope(this);
    const ImageHoldsScope holds(*this);
    // The file system code decides which engine writes the target: it is
    // read only from a file that checks out as the first volume of an image.
    // The engine is handed what was checked here and does not judge it again.
    // No backup may replace the image from its first reading on.
    if (!HoldImage(imagePath, false))
        return false;
    ImageRecords records;
    {
        ImageFile image;
        const VolumeCheck check = image.OpenFirstVolume(imagePath, records);
        if (check == VolumeCheck::NotRegularFile) {
            emit sigLogText(QObject::tr(NotRegularImageText()).arg(imagePath), LOG_ERROR);
            return false;
        }
        if (check == VolumeCheck::OpenFailed) {
            emit sigLogText(QObject::tr("Open %1 file failed!").arg(imagePath), LOG_ERROR);
            return false;
        }
        if (check != VolumeCheck::Ok) {
            emit sigLogText(QObject::tr("%1 is not the first volume of a backup image!").arg(imagePath), LOG_ERROR);
            if (image.Damaged())
                emit sigLogText(image.DamageText(), LOG_ERROR);
            return false;
        }
    }

    const int fsType = records.partition.byFsType;
    if (fsType == FS_NTFS) {
        std::unique_ptr<CPartNtfsRestore> engine(
            new (std::nothrow) CPartNtfsRestore(imagePath, target, *this, restoreMbr));
        if (!engine) {
            emit sigLogText(QObject::tr("Not enough memory!"), LOG_ERROR);
            return false;
        }
        engine->SetExcludeList(excluded);
        engine->SetImageRecords(records);
        const bool ok = engine->RestorePartition();
        return engine->ReportDamage() && ok;
    }
    if (fsType == FS_FAT32) {
        std::unique_ptr<CPartFatRestore> engine(
            new (std::nothrow) CPartFatRestore(imagePath, target, *this, restoreMbr));
        if (!engine) {
            emit sigLogText(QObject::tr("Not enough memory!"), LOG_ERROR);
            return false;
        }
        engine->SetImageRecords(records);
        const bool ok = engine->RestorePartition();
        return engine->ReportDamage() && ok;
    }
    emit sigLogText(UnsupportedFsText(fsType), LOG_ERROR);
    return false;
}

bool BackupCore::ExtractFiles(QString imagePath, QList<ExtractEntry> entries)
{
    const Scope scope(this);
    const ImageHoldsScope holds(*this);
    if (!HoldImage(imagePath, false))
        return false;
    // Only NTFS images can be browsed; the engine refuses any other.
    std::unique_ptr<NtfsExtractor> engine(new (std::nothrow) NtfsExtractor(imagePath, entries, *this));
    if (!engine) {
        emit sigLogText(QObject::tr("Not enough memory!"), LOG_ERROR);
        return false;
    }
    const bool ok = engine->ExtractFiles();
    return engine->ReportDamage() && ok;
}
