#include "imagewidget.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QStack>
#include <QTreeView>
#include <QVBoxLayout>

#include "backupjob.h"
#include "bmessagebox.h"
#include "engine/imagedestination.h"
#include "cprogressbar.h"
#include "filedialogs.h"
#include "imagetree.h"
#include "jobbuilder.h"
#include "logfile.h"
#include "nextfilequestion.h"
#include "savethread.h"
#include "scanimage.h"
#include "toolstyle.h"
#include "treeitem.h"
#include "treemodel.h"

namespace {

// A name from the image that names exactly one entry inside its folder.
bool PlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// The most lines of the engine's reasons a result box shows.
constexpr int kShownReasons = 8;
// The most paths a box lists; the rest are counted.
constexpr int kShownPaths = 40;

QString PathList(const QStringList &paths, const QString &separator)
{
    QStringList shown = paths.mid(0, kShownPaths);
    if (paths.size() > kShownPaths)
        shown << ImageWidget::tr("... and %1 more").arg(paths.size() - kShownPaths);
    return shown.join(separator);
}

} // namespace

QStringList ExistingTargets(const QList<ExtractEntry> &entries)
{
    QStringList out;
    for (const ExtractEntry &entry : entries) {
        const QString path = entry.strDestFolder + QLatin1Char('/') + entry.strName;
        const QFileInfo target(path);
        // A link counts even when it leads nowhere: the extraction will not
        // write through it, and must not pass over it silently.
        if (target.exists() || target.isSymLink())
            out << path;
    }
    return out;
}

void CollectSelection(const TreeItem *item, QList<ExtractEntry> &entries, const QString &folder,
                      QStringList *refused)
{
    // Depth first, children in order, without recursion: a chain of folders
    // of any depth is fine.
    struct Step {
        const TreeItem *item;
        QString folder;
    };
    QStack<Step> stack;
    if (item)
        stack.push({item, folder});
    while (!stack.isEmpty()) {
        const Step step = stack.pop();
        const TreeItem *at = step.item;
        if (!at->IsFolder()) {
            ExtractEntry entry;
            entry.strName = at->Name();
            entry.nMftNo = int(at->Number());
            entry.strDestFolder = step.folder;
            entries.append(entry);
            continue;
        }
        const QString sub = step.folder + QLatin1Char('/') + at->Name();
        // The folder is made here, so its name is checked here: the
        // extraction only checks the names of files.
        if (!PlainName(at->Name()) || QFileInfo(sub).isSymLink()) {
            if (refused)
                refused->append(step.folder + QLatin1Char('/') + at->Name());
            continue;
        }
        QDir().mkpath(sub);
        for (int row = at->childCount() - 1; row >= 0; --row)
            stack.push({at->child(row), sub});
    }
}

ImageWidget::ImageWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ImageWidget"));
    resize(541, 444);

    m_form = new QWidget(this);
    m_form->setObjectName(QStringLiteral("widget"));
    // Above the band of the tools page that holds Return and the progress bar.
    m_form->setGeometry(10, 10, 521, 355);
    auto *column = new QVBoxLayout(m_form);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    column->addLayout(row);

    m_fileNameEdit = new QLineEdit(m_form);
    m_fileNameEdit->setObjectName(QStringLiteral("fileNameEdit"));
    m_fileNameEdit->setReadOnly(true);
    m_fileNameEdit->setMinimumHeight(30);
    m_fileNameEdit->setStyleSheet(QStringLiteral(
        "border-radius: 3px;\ncolor: rgb(255, 255, 255);\nfont:14pt;\nbackground-color: rgb(96, 96, 96);"));
    row->addWidget(m_fileNameEdit);

    m_openBtn = new QPushButton(m_form);
    m_openBtn->setObjectName(QStringLiteral("openBtn"));
    m_openBtn->setMinimumSize(80, 30);
    m_openBtn->setMaximumWidth(80);
    m_openBtn->setStyleSheet(QLatin1String(kPushButtonStyle) + QStringLiteral("QPushButton{font: 11pt;}"));
    row->addWidget(m_openBtn);

    m_treeView = new QTreeView(m_form);
    m_treeView->setObjectName(QStringLiteral("treeView"));
    PrepareTreeView(m_treeView);
    column->addWidget(m_treeView);

    resize(530, 450);

    m_progress = new CProgressBar(this);
    m_progress->move(70, 400);
    m_progress->hide();

    m_saveAsAction = new QAction(this);
    connect(m_saveAsAction, &QAction::triggered, this, &ImageWidget::OnSaveAs);
    connect(m_treeView, &QTreeView::pressed, this, &ImageWidget::OnTreeItemPress);
    connect(m_openBtn, &QPushButton::clicked, this, &ImageWidget::on_openBtn_clicked);
    Retranslate();
}

ImageWidget::~ImageWidget()
{
    DropModel();
    if (m_saveThread) {
        // A worker waiting in the next-file question waits for this thread:
        // drop the question (its event releases the worker) and let the
        // stop flag end the extraction.
        m_saveThread->disconnect(this);
        m_saveThread->SetStop(true);
        while (!m_saveThread->wait(20))
            QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
        delete m_saveThread;
    }
    if (m_scanThread) {
        m_scanThread->disconnect(this);
        delete m_scanThread; // stops and waits for a running scan
    }
}

void ImageWidget::Retranslate()
{
    setWindowTitle(tr("Form"));
    m_openBtn->setText(tr("Open"));
    m_saveAsAction->setText(tr("&Save As"));
    m_saveAsAction->setStatusTip(tr("Save file to ...!"));
    if (m_model) {
        m_model->Retranslate();
        SizeTreeColumns(m_treeView);
    }
}

bool ImageWidget::IsBusy() const
{
    return (m_scanThread && m_scanThread->isRunning()) || (m_saveThread && m_saveThread->isRunning());
}

void ImageWidget::StopSave()
{
    if (m_saveThread)
        m_saveThread->SetStop(true);
}

void ImageWidget::UpdateBusy()
{
    const bool busy = IsBusy();
    m_openBtn->setEnabled(!busy);
    m_saveAsAction->setEnabled(!busy);
    if (busy != m_busy) {
        m_busy = busy;
        emit SigBusyChanged(busy);
    }
}

void ImageWidget::DropModel()
{
    // The pressed item belongs to the tree the model shows.
    m_pressedItem = nullptr;
    if (!m_model)
        return;
    m_treeView->setModel(nullptr);
    delete m_model;
    m_model = nullptr;
}

void ImageWidget::on_openBtn_clicked()
{
    if (IsBusy())
        return;
    const QString chosen =
        AskOpenFileName(this, tr("Open *.bkp"), QStringLiteral("."), tr("Backup Image File (*.bkp)"));
    if (chosen.isEmpty())
        return;
    // Open, end record and header, the first volume's records, NTFS, password.
    if (!CheckImageForTree(this, chosen, "ImageWidget"))
        return;

    if (!m_scanThread) {
        m_scanThread = new ScanThread;
        connect(m_scanThread, &QThread::finished, this, &ImageWidget::OnScanFinish);
        connect(m_scanThread, &ScanThread::SigProgress, m_progress, &CProgressBar::setValue);
    }
    m_progress->setValue(0);
    m_progress->show();
    // The scan deletes the tree the model shows.
    DropModel();
    m_imagePath = chosen;
    m_fileNameEdit->setText(chosen);
    m_scanThread->SetImagePath(chosen);
    m_scanThread->StartScan();
    UpdateBusy();
}

void ImageWidget::OnScanFinish()
{
    if (!m_scanThread)
        return;
    m_progress->hide();
    m_scanThread->wait();
    if (m_scanThread->Result()) {
        if (!m_model) {
            m_model = new TreeModel(nullptr, false);
            m_model->SetRootItem(m_scanThread->Root());
        }
        m_treeView->setModel(m_model);
        SizeTreeColumns(m_treeView);
    } else {
        // A damaged or unreadable list: no tree, and Save As does nothing.
        ReportScanFailure(this, m_imagePath, m_scanThread->ErrorText(), "ImageWidget");
        m_imagePath.clear();
    }
    UpdateBusy();
}

void ImageWidget::OnTreeItemPress(const QModelIndex &index)
{
    m_pressedItem = nullptr;
    if (QApplication::mouseButtons() != Qt::RightButton)
        return;
    m_pressedItem = static_cast<TreeItem *>(index.internalPointer());
    m_treeView->addAction(m_saveAsAction);
    m_treeView->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void ImageWidget::OnSaveAs()
{
    if (!m_pressedItem || m_imagePath.isEmpty() || IsBusy())
        return;
    QString folder = AskExistingFolder(this, tr("Save to"), QStringLiteral("."));
    if (folder.isEmpty())
        return;
    folder = QDir::fromNativeSeparators(folder);

    m_entries.clear();
    m_refused.clear();
    m_kept.clear();
    CollectSelection(m_pressedItem, m_entries, folder, &m_refused);
    AskReplace(folder);
    if (m_entries.isEmpty()) {
        // Only empty folders, or only files the user keeps: the folders are
        // made, and there is nothing to extract.
        if (!m_refused.isEmpty())
            ShowError(this, tr("Error"),
                      tr("Save files error") + QLatin1Char('\n')
                          + tr("Not extracted: %1.").arg(m_refused.join(QStringLiteral(", "))),
                      BOX_OK);
        else if (!m_kept.isEmpty())
            ShowInformation(this, tr("Save to"),
                            tr("Nothing was saved: the files were already there and are kept as they were."), BOX_OK);
        return;
    }

    if (!m_saveThread) {
        m_saveThread = new SaveThread;
        connect(m_saveThread, &SaveThread::SigNeedNextFile, this, &ImageWidget::OnNeedNextFile,
                Qt::BlockingQueuedConnection);
        connect(m_saveThread, &QThread::finished, this, &ImageWidget::OnFinshSave);
        connect(m_saveThread, &SaveThread::SigProgress, m_progress, &CProgressBar::setValue);
    }
    m_progress->setValue(0);
    m_progress->show();
    m_saveThread->SetRequest(BuildExtractRequest(m_imagePath, m_entries));
    m_saveThread->StartSave();
    UpdateBusy();
}

void ImageWidget::AskReplace(const QString &folder)
{
    const QStringList existing = ExistingTargets(m_entries);
    if (existing.isEmpty())
        return;
    // Asked once for all of them, on this thread, before the extraction
    // starts: the engine's thread cannot wait for a person file by file.
    QStringList shown;
    const QDir base(folder);
    for (const QString &path : existing)
        shown << base.relativeFilePath(path);
    const QSet<QString> paths(existing.begin(), existing.end());
    // The names in a list of their own: a long one scrolls instead of
    // wrapping letter by letter in the box's text.
    const bool replace = ShowWarningList(this, tr("Replace files"),
                                         tr("These files already exist in %1. Replace them?\n"
                                            "Yes replaces them; No keeps them and saves only the other files.")
                                             .arg(QDir::toNativeSeparators(folder)),
                                         shown, BOX_YES | BOX_NO)
        == 1;
    for (int i = m_entries.size() - 1; i >= 0; --i) {
        ExtractEntry &entry = m_entries[i];
        if (!paths.contains(entry.strDestFolder + QLatin1Char('/') + entry.strName))
            continue;
        if (replace) {
            entry.bReplace = true;
        } else {
            m_kept.prepend(base.relativeFilePath(entry.strDestFolder + QLatin1Char('/') + entry.strName));
            m_entries.removeAt(i);
        }
    }
}

void ImageWidget::OnNeedNextFile(QString *path)
{
    *path = AskForChainFile(this, *path, m_imagePath, QFileInfo(m_imagePath).path(), "ImageWidget");
    if (path->isEmpty() && m_saveThread)
        m_saveThread->SetStop(true);
}

void ImageWidget::OnFinshSave()
{
    if (!m_saveThread)
        return;
    m_progress->hide();
    m_saveThread->wait();
    UpdateBusy();
    // A file the extraction did not write is not saved, whatever it returned
    // (a record not in use, an entry the image does not hold as listed).
    QStringList missing;
    for (const ExtractEntry &entry : std::as_const(m_entries)) {
        const QFileInfo written(entry.strDestFolder + QLatin1Char('/') + entry.strName);
        if (!written.exists() && !written.isSymLink())
            missing << entry.strDestFolder + QLatin1Char('/') + entry.strName;
    }
    // The files the user chose to keep are named, so that a success is not
    // read as their replacement.
    QString kept;
    if (!m_kept.isEmpty())
        kept = QLatin1Char('\n') + tr("Kept as they were: %1.").arg(PathList(m_kept, QStringLiteral(", ")));
    if (m_saveThread->Result() && m_refused.isEmpty() && missing.isEmpty()) {
        ShowInformation(this, tr("Success"), tr("Save files Success") + kept, BOX_OK);
        return;
    }
    // Why it failed: the engine's reasons (its log texts reach no log) and
    // the folders that were not made.
    QStringList reasons = m_saveThread->Errors();
    if (reasons.size() > kShownReasons)
        reasons = reasons.mid(reasons.size() - kShownReasons);
    if (!m_refused.isEmpty())
        reasons.append(tr("Not extracted: %1.").arg(m_refused.join(QStringLiteral(", "))));
    if (!missing.isEmpty() && m_saveThread->Result())
        reasons.append(tr("Not extracted: %1.").arg(missing.join(QStringLiteral(", "))));
    QString text = tr("Save files error");
    if (!reasons.isEmpty())
        text += QLatin1Char('\n') + reasons.join(QLatin1Char('\n'));
    ShowError(this, tr("Error"), text + kept, BOX_OK);
}
