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

constexpr int kTreePointSize = 8;
constexpr int kTreeIndentation = 14;

QString Tr(const char *context, const char *text)
{
    return QCoreApplication::translate(context, text);
}

} // namespace

bool CheckImageForTree(QWidget *parent, const QString &path, const char *context, GivenPasswords *given)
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
    if (given)
        return AskImagePassword(parent, ImageIdentity::Of(path, header, options), *given);
    return AskImagePassword(parent, options.baPassword);
}

void ReportScanFailure(QWidget *parent, const QString &path, const QString &why, const char *context)
{
    if (why.isEmpty())
        return;
    ShowRefusal(parent, Tr(context, "Error"), Tr(context, "%1 is invalide image file!").arg(path) + QLatin1Char('\n') + why);
}

void PrepareTreeView(QTreeView *view)
{
    // Rows are all one height: the view need not ask each of a big folder's rows.
    view->setUniformRowHeights(true);
    // The facts in the slightly smaller font of the restore wizard's image
    // table: two whole times and a size leave a name room beside them.
    QFont font = view->font();
    font.setPointSize(kTreePointSize);
    view->setFont(font);
    view->header()->setFont(font);
    // A step per folder level to match: a name a few folders deep keeps its room.
    view->setIndentation(kTreeIndentation);
    view->header()->setStretchLastSection(false);
    view->header()->setMinimumSectionSize(40);
}

void SizeTreeColumns(QTreeView *view)
{
    QHeaderView *header = view->header();
    if (header->count() <= 3)
        return;
    const QFontMetrics cells(view->font());
    // A cell's text margins, as the view's style draws them, and a little air.
    const int pad = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 6;
    auto fit = [&](int column, const QString &widest) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        header->resizeSection(column, qMax(cells.horizontalAdvance(widest) + pad, header->sectionSizeHint(column)));
    };
    // The widest a size and a time are written ("1023.99 KB", "2026/12/15 18:35:44").
    fit(1, QStringLiteral("8888.88 KB"));
    fit(2, QStringLiteral("8888/88/88 88:88:88"));
    fit(3, QStringLiteral("8888/88/88 88:88:88"));
    // The record number's section has nothing to show.
    for (int column = 4; column < header->count(); ++column)
        header->setSectionHidden(column, true);
    // The name takes what the view has left, so that sizes and times show
    // whole without scrolling sideways; a longer name is elided, and shown
    // whole in its tooltip.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
}
