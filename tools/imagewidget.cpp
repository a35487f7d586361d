#include "imagewidget.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStack>
#include <QTreeView>
#include <QVBoxLayout>

#include "backupjob.h"
#include "bmessagebox.h"
#include "engine/imagedestination.h"
#include "cprogressbar.h"
#include "filedialogs.h"
#include "jobrules.h"
#include "logfile.h"
#include "nextfilequestion.h"
#include "pwddlg.h"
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

} // namespace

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
    m_form->setGeometry(10, 10, 521, 371);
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

bool ImageWidget::CheckPassword(const QString &path)
{
    ImageHeader header;
    BackupOptions options;
    DiskLocation disk;
    PartitionRecord partition;
    switch (ReadImageRecords(path, header, options, disk, partition)) {
    case ImageRead::Ok:
        break;
    case ImageRead::OpenFailed:
        ShowError(this, tr("Error"), tr("Open %1 file failed!").arg(path), BOX_OK);
        return false;
    case ImageRead::NotRegularFile:
        ShowError(this, tr("Error"), tr(NotRegularImageText()).arg(path), BOX_OK);
        return false;
    case ImageRead::Invalid:
    case ImageRead::NotFirstVolume:
        ShowError(this, tr("Error"), tr("%1 is invalide image file!").arg(path), BOX_OK);
        return false;
    }
    // The tree and its files are the image's contents: the explorer asks for
    // the password a restore of the image asks for.
    if (!HasPassword(options.baPassword))
        return true;
    PwdDlg dialog(nullptr);
    dialog.exec();
    if (PasswordMatches(options.baPassword, dialog.Password()))
        return true;
    ShowError(this, tr("Passward Error"), tr("Your enter passward was wrong!"), BOX_OK);
    return false;
}

void ImageWidget::on_openBtn_clicked()
{
    if (IsBusy())
        return;
    const QString chosen = AskOpenFileName(this, QStringLiteral("Open *.bkp"), QStringLiteral("."),
                                           QStringLiteral("Backup Image File (*.bkp)"));
    if (chosen.isEmpty())
        return;
    // Open, end record and header, then the first volume's records and password.
    if (!CheckPassword(chosen))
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
    } else {
        // A FAT32 image, or a damaged list: an empty tree, and Save As does nothing.
        // A check value that did not match is told, with file and offset.
        const QString damage = m_scanThread->ErrorText();
        if (!damage.isEmpty()) {
            LogFile::Instance()->Write(damage, LOG_ERROR);
            ShowError(this, tr("Error"), tr("%1 is invalide image file!").arg(m_imagePath) + QLatin1Char('\n') + damage,
                      BOX_OK);
        }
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
    CollectSelection(m_pressedItem, m_entries, folder, &m_refused);
    if (m_entries.isEmpty()) {
        // Only empty folders: they are made, and there is nothing to extract.
        if (!m_refused.isEmpty())
            ShowError(this, QStringLiteral("Error"),
                      QStringLiteral("Save files error") + QLatin1Char('\n')
                          + tr("Not extracted: %1.").arg(m_refused.join(QStringLiteral(", "))),
                      BOX_OK);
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
    m_saveThread->SetImagePath(m_imagePath);
    m_saveThread->SetEntries(m_entries);
    m_saveThread->StartSave();
    UpdateBusy();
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
    if (m_saveThread->Result() && m_refused.isEmpty() && missing.isEmpty()) {
        ShowInformation(this, QStringLiteral("Success"), QStringLiteral("Save files Success"), BOX_OK);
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
    QString text = QStringLiteral("Save files error");
    if (!reasons.isEmpty())
        text += QLatin1Char('\n') + reasons.join(QLatin1Char('\n'));
    ShowError(this, QStringLiteral("Error"), text, BOX_OK);
}
