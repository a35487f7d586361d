/*
 * Builds the filter widget and the frameless dialog that hosts it. Scan checks the image, starts a
 * reused ScanThread and, once it finishes, shows the thread's root in a checkable TreeModel.
 * CheckedEntries turns the ticked items into FilterEntry records. m_treePath ties the shown tree
 * to a single image, so SetImagePath and OnScanFinish drop or refuse a tree that belongs to
 * another image. The dialog places the widget at its origin, turns its Ok and close signals into
 * accept and reject, paints a background picture and lets its title band drag the window.
 */
#include "restorefilter.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QTreeView>
#include <QVBoxLayout>

#include "cprogressbar.h"
#include "imagetree.h"
#include "scanimage.h"
#include "toolstyle.h"
#include "treeitem.h"
#include "treemodel.h"

RestoreFilterWidget::RestoreFilterWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("RestoreFilterWidget"));
    resize(600, 500);

    m_okBtn = new QPushButton(this);
    m_okBtn->setObjectName(QStringLiteral("okBtn"));
    m_okBtn->setGeometry(480, 432, 111, 31);
    m_okBtn->setStyleSheet(QLatin1String(kPushButtonStyle));

    m_label2 = new QLabel(this);
    m_label2->setObjectName(QStringLiteral("label_2"));
    m_label2->setGeometry(110, 10, 361, 31);
    m_label2->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);\nfont: bold 14pt;"));
    m_label2->setAlignment(Qt::AlignCenter);

    m_closeBtn = new QPushButton(this);
    m_closeBtn->setObjectName(QStringLiteral("closeBtn"));
    m_closeBtn->setGeometry(560, 0, 30, 31);
    m_closeBtn->setStyleSheet(QLatin1String(kCloseButtonStyle));

    m_widget = new QWidget(this);
    m_widget->setObjectName(QStringLiteral("widget"));
    m_widget->setGeometry(50, 81, 503, 281);
    m_verticalLayout = new QVBoxLayout(m_widget);
    m_verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_verticalLayout->setContentsMargins(0, 0, 0, 0);
    m_horizontalLayout = new QHBoxLayout();
    m_horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_fileNameEdit = new QLineEdit(m_widget);
    m_fileNameEdit->setObjectName(QStringLiteral("fileNameEdit"));
    m_fileNameEdit->setReadOnly(true);
    m_fileNameEdit->setMinimumHeight(30);
    m_fileNameEdit->setStyleSheet(QStringLiteral(
        "border-radius: 3px;\ncolor: rgb(255, 255, 255);\nfont:14pt;\nbackground-color: rgb(96, 96, 96);"));
    m_horizontalLayout->addWidget(m_fileNameEdit);
    m_scanBtn = new QPushButton(m_widget);
    m_scanBtn->setObjectName(QStringLiteral("ScanBtn"));
    m_scanBtn->setMinimumSize(80, 30);
    m_scanBtn->setMaximumWidth(80);
    m_scanBtn->setStyleSheet(QLatin1String(kPushButtonStyle));
    // Stays off until SetImagePath receives a non-empty path.
    m_scanBtn->setEnabled(false);
    m_horizontalLayout->addWidget(m_scanBtn);
    m_verticalLayout->addLayout(m_horizontalLayout);
    m_treeView = new QTreeView(m_widget);
    m_treeView->setObjectName(QStringLiteral("treeView"));
    m_treeView->setMinimumSize(501, 241);
    m_treeView->setMaximumSize(501, 241);
    PrepareTreeView(m_treeView);
    m_verticalLayout->addWidget(m_treeView);

    m_progress = new CProgressBar(this);
    m_progress->move(50, 400);
    m_progress->hide();

    Retranslate();
    // Binds on_okBtn_clicked, on_closeBtn_clicked and on_ScanBtn_clicked by the object names set
    // above, so renaming "okBtn", "closeBtn" or "ScanBtn" leaves a button with no handler.
    QMetaObject::connectSlotsByName(this);
}

RestoreFilterWidget::~RestoreFilterWidget()
{
    // The view goes with its model before the thread deletes the tree.
    m_treeView->setModel(nullptr);
    delete m_model;
    // Deleting the thread sets its stop flag and waits for a running scan to end.
    delete m_thread;
}

void RestoreFilterWidget::Retranslate()
{
    setWindowTitle(QStringLiteral("Form"));
    m_okBtn->setText(QCoreApplication::translate("RestoreFilterWidget", "Ok"));
    m_label2->setText(QCoreApplication::translate("RestoreFilterWidget", "Select file or folder to Filter"));
    m_scanBtn->setText(QCoreApplication::translate("RestoreFilterWidget", "Scan"));
    // The close button shows only its picture.
    m_closeBtn->setAccessibleName(QCoreApplication::translate("RestoreFilterWidget", "Close"));
    m_fileNameEdit->setAccessibleName(m_label2->text());
    m_treeView->setAccessibleName(m_label2->text());
    if (m_model) {
        m_model->Retranslate();
        SizeTreeColumns(m_treeView);
    }
}

bool RestoreFilterWidget::IsScanning() const
{
    // Null before the first Scan, so no scan runs yet.
    return m_thread && m_thread->isRunning();
}

void RestoreFilterWidget::DropTree()
{
    m_treeView->setModel(nullptr);
    delete m_model;
    // Nulled so that the next OnScanFinish builds a new model from the thread's root.
    m_model = nullptr;
}

void RestoreFilterWidget::SetImagePath(const QString &path)
{
    m_fileNameEdit->setText(path);
    // Ticks name record numbers of one image: they must never reach the
    // restore of another.
    if (path != m_treePath)
        DropTree();
    // While a scan runs, Scan stays off even for a valid path; OnScanFinish enables it again.
    m_scanBtn->setEnabled(!path.isEmpty() && !IsScanning());
}

void RestoreFilterWidget::on_okBtn_clicked()
{
    emit SigOkBtnClicked();
}

void RestoreFilterWidget::on_closeBtn_clicked()
{
    emit SigCloseBtnClicked();
}

void RestoreFilterWidget::on_ScanBtn_clicked()
{
    const QString path = m_fileNameEdit->text();
    // A second click during a scan is ignored rather than restarting the thread.
    if (path.isEmpty() || IsScanning())
        return;
    // As the explorer: a sound first volume of an NTFS image, and its
    // password before any of its names shows.
    if (!CheckImageForTree(this, path, "RestoreFilterWidget", m_given))
        return;
    // The thread is created and connected once and then reused, so each finish reaches
    // OnScanFinish once and progress is not doubled.
    if (!m_thread) {
        m_thread = new ScanThread;
        connect(m_thread, &QThread::finished, this, &RestoreFilterWidget::OnScanFinish);
        connect(m_thread, &ScanThread::SigProgress, m_progress, &CProgressBar::setValue);
    }
    m_progress->setValue(0);
    m_progress->show();
    // The shown model points into the tree of the previous run, which the new run replaces, so it
    // is dropped before the scan starts.
    DropTree();
    m_treePath = path;
    m_scanBtn->setEnabled(false);
    m_thread->SetImagePath(path);
    m_thread->StartScan();
}

void RestoreFilterWidget::OnScanFinish()
{
    if (!m_thread)
        return;
    m_progress->hide();
    // Enabled again even after a failure, so the same image can be scanned once more.
    m_scanBtn->setEnabled(!m_fileNameEdit->text().isEmpty());
    // The image changed while the scan ran: its tree is not this image's.
    if (m_thread->ImagePath() != m_fileNameEdit->text()) {
        m_treePath.clear();
        return;
    }
    if (!m_thread->Result()) {
        ReportScanFailure(this, m_thread->ImagePath(), m_thread->ErrorText(), "RestoreFilterWidget");
        m_treePath.clear();
        return;
    }
    // Scan always dropped the model first, so a model is normally made here; one that already
    // exists is kept as it is.
    if (!m_model) {
        m_model = new TreeModel(nullptr, true);
        m_model->SetRootItem(m_thread->Root());
    }
    m_treeView->setModel(m_model);
    SizeTreeColumns(m_treeView);
}

void RestoreFilterWidget::CheckedEntries(QList<FilterEntry> &out) const
{
    out.clear();
    if (!m_model)
        return;
    // A file ticked on its own and again through its folder is left out once.
    QSet<int> seen;
    const QList<TreeItem *> items = m_model->CheckedItems();
    for (const TreeItem *item : items) {
        FilterEntry e;
        e.name = item->data(0).toString();
        e.number = item->data(4).toInt();
        if (seen.contains(e.number))
            continue;
        seen.insert(e.number);
        // A folder counts as size 0, whatever its column 1 holds.
        e.size = item->IsFolder() ? 0 : item->data(1).toLongLong();
        out.append(e);
    }
}

// ---------------------------------------------------------------- dialog

RestoreFilterDlg::RestoreFilterDlg(QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint)
{
    setFixedSize(600, 500);
    setAttribute(Qt::WA_TranslucentBackground);
    m_widget = new RestoreFilterWidget(this);
    m_widget->move(0, 0);
    // Ok accepts and the close button rejects, so exec() tells the caller whether to read
    // CheckedEntries.
    connect(m_widget, &RestoreFilterWidget::SigOkBtnClicked, this, &QDialog::accept);
    connect(m_widget, &RestoreFilterWidget::SigCloseBtnClicked, this, &QDialog::reject);
}

void RestoreFilterDlg::SetImagePath(const QString &path)
{
    m_widget->SetImagePath(path);
}

void RestoreFilterDlg::CheckedEntries(QList<FilterEntry> &out) const
{
    m_widget->CheckedEntries(out);
}

void RestoreFilterDlg::Retranslate()
{
    m_widget->Retranslate();
    // Finds the title label by the object name "label_2" given in the widget's constructor.
    setWindowTitle(m_widget->findChild<QLabel *>(QStringLiteral("label_2"))->text());
    setAccessibleName(windowTitle());
}

void RestoreFilterDlg::mousePressEvent(QMouseEvent *event)
{
    // The band above the tree, where the title is.
    const QPoint p = event->position().toPoint();
    // Only a press in the top 70 pixels starts a drag: a press at y = 50 moves the window, one at
    // y = 100 falls on the tree area and does not.
    m_drag.Press(event, p.x() >= 0 && p.x() < width() && p.y() >= 0 && p.y() < 70);
}

void RestoreFilterDlg::mouseMoveEvent(QMouseEvent *event)
{
    m_drag.Move(this, event);
}

void RestoreFilterDlg::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    m_drag.Release();
}

void RestoreFilterDlg::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    // The picture is stretched over the whole dialog; its translucent parts show through because
    // of WA_TranslucentBackground.
    painter.drawPixmap(rect(), QPixmap(QStringLiteral(":/images/FileBrowser_BG.png")));
}
