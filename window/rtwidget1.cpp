#include "rtwidget1.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QTreeWidget>

#include "appsettings.h"
#include "backupjob.h"
#include "bmessagebox.h"
#include "disk/volumeinfo.h"
#include "engine/imagedestination.h"
#include "engine/image/imagelist.h"
#include "filedialogs.h"
#include "jobrules.h"
#include "logfile.h"
#include "platform/platform.h"
#include "toolstyle.h"

namespace {

const char *const kHeaders[] = {QT_TRANSLATE_NOOP("RtWidget1", "Partition"),
                                QT_TRANSLATE_NOOP("RtWidget1", "Capacity"),
                                QT_TRANSLATE_NOOP("RtWidget1", "Used Space"),
                                QT_TRANSLATE_NOOP("RtWidget1", "File System"),
                                QT_TRANSLATE_NOOP("RtWidget1", "Backup Time"),
                                QT_TRANSLATE_NOOP("RtWidget1", "Method")};

QString FormText(const char *text)
{
    return QCoreApplication::translate("rtwidget1", text);
}

const QLatin1String kSuffix(".bkp");

// The boot code row: the disk's first sector and the track it begins. Its
// name is the same in every language.
const QLatin1String kMbrRow("MBR and Track0");

} // namespace

RtWidget1::RtWidget1(QWidget *parent)
    : QWidget(parent)
{
    resize(577, 400);
    const QString white14 = QStringLiteral("color: rgb(255, 255, 255);\nfont: 14pt;");
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setGeometry(10, 10, 221, 31);
    m_label->setStyleSheet(white14);
    m_label2 = new QLabel(this);
    m_label2->setObjectName(QStringLiteral("label_2"));
    m_label2->setGeometry(10, 96, 221, 31);
    m_label2->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);\nfont: 12pt;"));

    m_layoutWidget = new QWidget(this);
    m_layoutWidget->setObjectName(QStringLiteral("layoutWidget"));
    m_layoutWidget->setGeometry(21, 59, 531, 32);
    auto *row = new QHBoxLayout(m_layoutWidget);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setContentsMargins(0, 0, 0, 0);
    m_comboBox = new QComboBox(m_layoutWidget);
    m_comboBox->setObjectName(QStringLiteral("comboBox"));
    m_comboBox->setMinimumHeight(30);
    m_comboBox->setStyleSheet(QStringLiteral(
        "color: rgb(255, 255, 255);\nfont: 14pt;\nbackground-color: rgb(96, 96, 96);\nborder-radius: 3px;"));
    m_comboBox->setEditable(true);
    row->addWidget(m_comboBox);
    m_browseBtn = new QPushButton(m_layoutWidget);
    m_browseBtn->setObjectName(QStringLiteral("browseBtn"));
    m_browseBtn->setMinimumHeight(30);
    m_browseBtn->setMaximumWidth(100);
    m_browseBtn->setMinimumWidth(80);
    m_browseBtn->setStyleSheet(QLatin1String(kPushButtonStyle));
    row->addWidget(m_browseBtn);

    m_treeWidget = new QTreeWidget(this);
    m_treeWidget->setObjectName(QStringLiteral("treeWidget"));
    m_treeWidget->setGeometry(20, 128, 531, 91);
    m_treeWidget->setColumnCount(6);
    m_treeWidget->setRootIsDecorated(false);
    // The facts of the image as wide as their texts, in a slightly smaller
    // font, and the partition (whose label may be long) in the width left:
    // at a fixed 100 pixels each the six columns passed the table's width
    // and hid the method behind a scroll bar.
    QFont tableFont = m_treeWidget->font();
    tableFont.setPointSize(8);
    m_treeWidget->setFont(tableFont);
    m_treeWidget->header()->setFont(tableFont);
    m_treeWidget->header()->setStretchLastSection(false);
    m_treeWidget->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_treeWidget->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_treeWidget->header()->setSectionsMovable(true);

    m_label3 = new QLabel(this);
    m_label3->setObjectName(QStringLiteral("label_3"));
    m_label3->setGeometry(20, 226, 391, 31);
    m_label3->setStyleSheet(white14);
    m_commentText = new QTextEdit(this);
    m_commentText->setObjectName(QStringLiteral("commentText"));
    m_commentText->setGeometry(20, 262, 531, 68);
    m_commentText->setReadOnly(true);
    m_commentText->setStyleSheet(
        QStringLiteral("color: rgb(255, 255, 255);\nfont: 10pt;\nbackground-color: rgb(96, 96, 96);"));
    m_optionBtn = new QPushButton(this);
    m_optionBtn->setObjectName(QStringLiteral("OptionBtn"));
    // Above the wizard's button band, whose line runs 20 pixels under the page.
    m_optionBtn->setGeometry(20, 338, 100, 30);
    m_optionBtn->setStyleSheet(QLatin1String(kPushButtonStyle));
    m_optionBtn->setEnabled(false);

    connect(m_browseBtn, &QPushButton::clicked, this, &RtWidget1::OnBrowseBtnClick);
    connect(m_comboBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { OnUpdateImageInfo(index >= 0 ? m_comboBox->itemText(index) : QString()); });
    connect(m_comboBox, &QComboBox::editTextChanged, this, &RtWidget1::OnComboEditTextChange);
    QMetaObject::connectSlotsByName(this);

    m_filterDlg = new RestoreFilterDlg(this);
    m_filterDlg->SetGivenPasswords(&m_givenPasswords);
    Retranslate();
}

RtWidget1::~RtWidget1()
{
    m_treeWidget->clear();
    delete m_filterDlg;
}

void RtWidget1::Retranslate()
{
    QStringList headers;
    for (const char *text : kHeaders)
        headers << tr(text);
    m_treeWidget->setHeaderLabels(headers);
    setWindowTitle(QStringLiteral("Form"));
    m_label->setText(FormText("Select images"));
    m_browseBtn->setText(FormText("Browse"));
    m_label2->setText(FormText("Image information"));
    m_label3->setText(FormText("Image Comments"));
    m_optionBtn->setText(FormText("Option"));
    m_comboBox->setAccessibleName(m_label->text());
    m_treeWidget->setAccessibleName(m_label2->text());
    m_commentText->setAccessibleName(m_label3->text());
    // The row is built once per image, so a language change re-texts it here.
    if (m_partitionItem && !m_shownPath.isEmpty()) {
        // The method column is the one translated text of the row.
        const QString method = m_partitionItem->data(5, Qt::UserRole).toString();
        const int level = m_partitionItem->data(5, Qt::UserRole + 1).toInt();
        if (!method.isEmpty())
            m_partitionItem->setText(5, level == 0 ? tr("Full") : tr("Inc(%1)").arg(level));
    }
    if (m_filterDlg)
        m_filterDlg->Retranslate();
}

QString RtWidget1::ImagePath() const
{
    return m_comboBox->currentText();
}

bool RtWidget1::IsPartitionChecked() const
{
    return m_partitionItem && m_partitionItem->checkState(0) == Qt::Checked;
}

// The boot-code row is offered only for an image of an active partition: only
// then was the disk's boot code worth saving.
bool RtWidget1::IsMbrChecked() const
{
    return m_mbrItem && !m_mbrItem->isHidden() && m_mbrItem->checkState(0) == Qt::Checked;
}

void RtWidget1::UpdateOptionButton()
{
    m_optionBtn->setEnabled(m_comboBox->count() > 0);
}

bool RtWidget1::ShowImageInfo(const QString &path)
{
    ImageHeader header;
    BackupOptions options;
    DiskLocation disk;
    PartitionRecord partition;
    // Only the first volume's records are read: enough to describe the image
    // without opening the rest of the chain.
    const QString resolved = PlatResolvePath(path);
    const ImageRead read = ReadImageRecords(resolved, header, options, disk, partition);
    if (read == ImageRead::NotFirstVolume) {
        ShowError(this, tr("Error"), tr("You must select first image volume!"), BOX_OK);
        return false;
    }
    if (read == ImageRead::NotRegularFile)
        ShowError(this, tr("Error"), tr(NotRegularImageText()).arg(path), BOX_OK);
    if (read != ImageRead::Ok) {
        ForgetImage(path);
        return false;
    }

    const QIcon driveIcon = QFileIconProvider().icon(QFileIconProvider::Drive);
    if (!m_partitionItem) {
        m_partitionItem = new QTreeWidgetItem(m_treeWidget);
        m_partitionItem->setIcon(0, driveIcon);
    }
    m_partitionItem->setHidden(false);
    m_partitionItem->setText(0, QStringLiteral("%1:(%2)").arg(partition.chLetter).arg(partition.strLabel));
    m_partitionItem->setText(1, SizeToText(partition.llLength));
    m_partitionItem->setText(2, SizeToText(partition.llUsed));
    m_partitionItem->setText(3, FsTypeName(partition.byFsType));
    m_partitionItem->setText(
        4, QDateTime::fromMSecsSinceEpoch(header.llTime).toLocalTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")));
    m_partitionItem->setText(5, header.wLevel == 0 ? tr("Full") : tr("Inc(%1)").arg(header.wLevel));
    m_partitionItem->setData(5, Qt::UserRole, QStringLiteral("method"));
    m_partitionItem->setData(5, Qt::UserRole + 1, int(header.wLevel));
    m_partitionItem->setCheckState(0, Qt::Checked);

    if (partition.bActive) {
        if (!m_mbrItem) {
            m_mbrItem = new QTreeWidgetItem(m_treeWidget);
            m_mbrItem->setIcon(0, driveIcon);
        }
        m_mbrItem->setText(0, kMbrRow);
        m_mbrItem->setCheckState(0, Qt::Unchecked);
        m_mbrItem->setHidden(false);
    } else if (m_mbrItem) {
        m_mbrItem->setText(0, QString());
        m_mbrItem->setHidden(true);
    }

    // Comments are stored zero-terminated; a damaged one shows up to its
    // first zero rather than as noise.
    const QByteArray comment = qUncompress(options.baComment);
    const int zero = comment.indexOf('\0');
    m_commentText->setPlainText(QString::fromUtf8(zero < 0 ? comment : comment.left(zero)));

    // Start restores this image only: one written under its name since then
    // is shown first. The typed password is only ever compared with the digest.
    m_shownIdentity = ImageIdentity::Of(resolved, header, options);
    m_passwordDigest = HasPassword(options.baPassword) ? qUncompress(options.baPassword) : QByteArray();
    m_usedSize = partition.llUsed;
    UpdateOptionButton();
    // A filter chosen for another image names other records: it goes.
    m_filterEntries.clear();
    m_shownPath = path;
    return true;
}

// An image that cannot be read leaves the page and the list (and the
// catalogue); the list's current entry, if any other, is shown instead.
void RtWidget1::ForgetImage(const QString &path)
{
    if (m_partitionItem) {
        m_partitionItem->setHidden(true);
        for (int c = 0; c < 6; ++c)
            m_partitionItem->setText(c, QString());
        m_partitionItem->setData(5, Qt::UserRole, QVariant());
    }
    m_passwordDigest.clear();
    m_shownIdentity = ImageIdentity();
    m_usedSize = 0;
    m_commentText->clear();
    m_shownPath.clear();
    if (g_UseImageList)
        RemoveImageFromList(CataloguePath(), path);
    {
        // The list's own signals would show each new current entry while
        // entries go; the one left current is shown once below.
        const QSignalBlocker block(m_comboBox);
        for (int i = m_comboBox->count() - 1; i >= 0; --i)
            if (m_comboBox->itemText(i).compare(path, Qt::CaseInsensitive) == 0)
                m_comboBox->removeItem(i);
    }
    UpdateOptionButton();
    // Showing the failed path again would fail again without end.
    const QString current = m_comboBox->count() > 0 ? m_comboBox->currentText() : QString();
    if (!current.isEmpty() && current.compare(path, Qt::CaseInsensitive) != 0)
        ShowImageInfo(current);
}

void RtWidget1::CheckImageSuffix(const QString &path)
{
    if (!path.endsWith(kSuffix)) {
        ShowError(this, tr("Error"), tr("TamSor backup images's file name is end of \".bkp\"!"), BOX_OK);
        return;
    }
    if (ShowImageInfo(path))
        AddRecentImage(path);
}

void RtWidget1::OnBrowseBtnClick()
{
    const QString path =
        AskOpenFileName(this, tr("Select *.bkp File"), QStringLiteral("."), tr("Backup Image File (*.bkp)"));
    if (!path.isEmpty())
        CheckImageSuffix(path);
}

// A typed path is taken as soon as it names an existing image, so the user
// needs no extra button; m_shownPath keeps it from being read at each key.
void RtWidget1::OnComboEditTextChange(const QString &text)
{
    if (text.endsWith(kSuffix) && QFile::exists(PlatResolvePath(text)) && text != m_shownPath)
        CheckImageSuffix(text);
}

void RtWidget1::OnUpdateImageInfo(const QString &text)
{
    if (!text.isEmpty())
        ShowImageInfo(text);
}

void RtWidget1::AddRecentImage(const QString &path)
{
    if (!QFile::exists(PlatResolvePath(path)) || m_comboBox->findText(path, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
        return;
    {
        // The image is shown already.
        const QSignalBlocker block(m_comboBox);
        m_comboBox->insertItem(0, path);
        m_comboBox->setCurrentIndex(0);
    }
    UpdateOptionButton();
    if (g_UseImageList)
        AddImageToList(CataloguePath(), path);
}

// The list always offers the catalogue that finished backups write, newest
// first. With "/IMAGEXML" the page also keeps that file: images chosen here
// join it and images whose files are gone leave it. Without it the file is
// only read, and images chosen in this run follow the catalogue's.
void RtWidget1::LoadImageList()
{
    QStringList list;
    const QString file = CataloguePath();
    if (g_UseImageList) {
        if (!QFile::exists(file))
            return;
        if (ReadImageList(file, &list)) {
            QStringList gone;
            for (const QString &p : std::as_const(list))
                if (!QFile::exists(PlatResolvePath(p)))
                    gone << p;
            if (!gone.isEmpty()) {
                RemoveImagesFromList(file, gone);
                for (const QString &p : std::as_const(gone))
                    list.removeAll(p);
            }
        }
    } else {
        QStringList listed;
        if (QFile::exists(file))
            ReadImageList(file, &listed);
        for (int i = 0; i < m_comboBox->count(); ++i)
            listed << m_comboBox->itemText(i);
        for (const QString &p : std::as_const(listed))
            if (!list.contains(p) && QFile::exists(PlatResolvePath(p)))
                list << p;
    }
    {
        const QSignalBlocker block(m_comboBox);
        m_comboBox->clear();
        m_comboBox->insertItems(0, list);
        if (!list.isEmpty())
            m_comboBox->setCurrentIndex(0);
    }
    UpdateOptionButton();
    if (!m_comboBox->currentText().isEmpty())
        ShowImageInfo(m_comboBox->currentText());
}

qint64 RtWidget1::ReadImageSize(ImageIdentity *identity)
{
    const QString path = ImagePath();
    const QString resolved = PlatResolvePath(path);
    ImageHeader header;
    BackupOptions options;
    DiskLocation disk;
    PartitionRecord partition;
    switch (ReadImageRecords(resolved, header, options, disk, partition)) {
    case ImageRead::Ok:
        if (identity)
            *identity = ImageIdentity::Of(resolved, header, options);
        return partition.llUsed;
    case ImageRead::OpenFailed:
        LogFile::Instance()->Write(tr("Open %1 failed!").arg(path), LOG_ERROR);
        return -1;
    case ImageRead::NotRegularFile:
        LogFile::Instance()->Write(QString::fromLatin1(NotRegularImageText()).arg(path), LOG_ERROR);
        return -1;
    case ImageRead::Invalid:
        LogFile::Instance()->Write(tr("Invalide image file volume --- %1!").arg(path), LOG_ERROR);
        return -1;
    case ImageRead::NotFirstVolume:
        LogFile::Instance()->Write(tr("You must select first image volume --- %1!").arg(path), LOG_ERROR);
        return -1;
    }
    return -1;
}

void RtWidget1::on_OptionBtn_clicked()
{
    if (!m_filterDlg) {
        m_filterDlg = new RestoreFilterDlg(this);
        m_filterDlg->SetGivenPasswords(&m_givenPasswords);
        m_filterDlg->Retranslate();
    }
    // The filter works on the image whose values the page holds.
    if (ImagePath() != m_shownPath && !ShowImageInfo(ImagePath()))
        return;
    m_filterDlg->SetImagePath(PlatResolvePath(ImagePath()));
    if (m_filterDlg->exec() == QDialog::Accepted)
        m_filterDlg->CheckedEntries(m_filterEntries);
}
