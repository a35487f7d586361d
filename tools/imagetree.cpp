#include "imagetree.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTreeView>

#include "backupjob.h"
#include "bmessagebox.h"
#include "engine/imagedestination.h"
#include "disk/disklist.h"
#include "logfile.h"
#include "pwddlg.h"

namespace {

QString Tr(const char *context, const char *text)
{
    return QCoreApplication::translate(context, text);
}

} // namespace

bool CheckImageForTree(QWidget *parent, const QString &path, const char *context)
{
    ImageHeader header;
    BackupOptions options;
    DiskLocation disk;
    PartitionRecord partition;
    switch (ReadImageRecords(path, header, options, disk, partition)) {
    case ImageRead::Ok:
        break;
    case ImageRead::OpenFailed:
        ShowRefusal(parent, Tr(context, "Error"), Tr(context, "Open %1 file failed!").arg(path));
        return false;
    case ImageRead::NotRegularFile:
        ShowRefusal(parent, Tr(context, "Error"), Tr(context, NotRegularImageText()).arg(path));
        return false;
    case ImageRead::Invalid:
    case ImageRead::NotFirstVolume:
        ShowRefusal(parent, Tr(context, "Error"), Tr(context, "%1 is invalide image file!").arg(path));
        return false;
    }
    // A FAT32 image stores its directories in its own stream, not as a list
    // of files: there is no tree to show, and no reason to ask a password.
    if (partition.byFsType == FS_FAT32) {
        const char *text = "%1 holds a FAT32 partition: its file tree cannot be shown.";
        const QString said = Tr(context, text).arg(path);
        LogFile::Instance()->Write(said, LOG_WARNING);
        ShowWarning(parent, Tr(context, "Warning"), said, BOX_OK);
        return false;
    }
    // The tree and its files are the image's contents: they take the
    // password a restore of the image takes.
    return AskImagePassword(parent, options.baPassword);
}

void ReportScanFailure(QWidget *parent, const QString &path, const QString &why, const char *context)
{
    if (why.isEmpty())
        return;
    ShowRefusal(parent, Tr(context, "Error"), Tr(context, "%1 is invalide image file!").arg(path) + QLatin1Char('\n') + why);
}

void SizeTreeColumns(QTreeView *view)
{
    QHeaderView *header = view->header();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(40);
    const QFontMetrics cells(view->font());
    const QFontMetrics titles(header->font());
    // Padding of a cell and of a header section, with room for a sort mark.
    const int pad = 2 * view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 16;
    auto fit = [&](int column, const QString &widest) {
        const QString title = view->model() ? view->model()->headerData(column, Qt::Horizontal).toString() : QString();
        header->resizeSection(column, qMax(cells.horizontalAdvance(widest), titles.horizontalAdvance(title)) + pad);
    };
    // The widest a size and a time are written ("1023.99 KB", "2026/12/15 18:35:44").
    fit(1, QStringLiteral("8888.88 KB"));
    fit(2, QStringLiteral("8888/88/88 88:88:88"));
    fit(3, QStringLiteral("8888/88/88 88:88:88"));
    // The name takes what is left of the view, and never less than an
    // ordinary long name.
    int rest = view->viewport()->width() - header->sectionSize(1) - header->sectionSize(2) - header->sectionSize(3);
    header->resizeSection(0, qMax(rest, cells.horizontalAdvance(QStringLiteral("a-long-file-name.docx")) + 60));
}
