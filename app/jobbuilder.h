#pragma once
// Every job the program runs is described here: the backup and restore
// wizards, the unattended dialog and the image explorer say what they want
// in their own terms and get the request the job thread runs. One builder,
// so that a job looks the same whoever asked for it.

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "engine/image/imagerecords.h"
#include "engine/jobrequest.h"

// The records of an image that an increment extends, as read once.
struct PreviousImage {
    ImageHeader header;
    BackupOptions options;
};

// A backup as the asker chose it.
struct BackupChoice {
    QChar source;           // letter of the partition to back up
    QString imagePath;      // the new image's first volume, as the engine sees it
    QString prevImagePath;  // the image an increment extends, as the engine sees it; empty: a full backup
    // That image as the asker read and judged it (its password asked, its
    // source compared): the job carries this very reading. Unset: read here.
    std::optional<PreviousImage> previous;
    qint64 splitSize = -1;  // as chosen; capped here for the destination's file system
    int compressLevel = 0;
    QString password;       // a full backup's; an increment keeps the digest of the image it extends
    QString comment;

    bool IsIncrement() const { return !prevImagePath.isEmpty(); }
};

// Looks at the records of the image an increment extends before the job is
// made; false refuses the job (the check has said why).
using PreviousImageCheck = std::function<bool(const BackupOptions &previous)>;

// A full backup, or an increment of the image it extends (read here: a new
// level, the time now, the previous image named, its password digest kept),
// with the source's disk and partition records. An error box translated in
// `context` and false when the previous image or the source cannot be read.
bool BuildBackupRequest(const BackupChoice &choice, const char *context, JobRequest *request,
                        const PreviousImageCheck &checkPrevious = PreviousImageCheck());

// A restore of the image whose first volume is `imagePath` onto `target`
// ("X:"), leaving out the MFT records `excluded`.
JobRequest BuildRestoreRequest(const QString &imagePath, const QString &target, bool restoreMbr,
                               const QList<int> &excluded = QList<int>());

// An extraction of `entries` from the image whose first volume is `imagePath`.
JobRequest BuildExtractRequest(const QString &imagePath, const QList<ExtractEntry> &entries);

// The lines a job's start leaves in the log. The wizard's backup summary
// also names both file systems and the increment's level;
// `destination` is the new image's path as the user typed it. The wizard
// has logged "start restore" when Start was pressed, before its checks, and
// lists the files a restore leaves out (`leftOut`, by name).
enum class SummaryStyle { Wizard, Unattended };
QStringList BackupSummary(const JobRequest &request, const QString &destination, SummaryStyle style);
QStringList RestoreSummary(const JobRequest &request, SummaryStyle style,
                           const QStringList &leftOut = QStringList());
