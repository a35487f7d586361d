/*
 * Builds the backup destination page by hand and keeps two paths: m_newImagePath for the image to
 * write and m_prevImagePath for the image an increment extends. The two radio buttons choose
 * between a new archive and an increment. backupTypeChanged greys or enables the increment row and
 * records the choice in m_bNewArchive. Browse sets the new path with its ".bkp" ending. Select
 * reads the chosen image's records at once and proposes the next increment's name from its level.
 * Typing in the image field also sets m_newImagePath, and SetSummary shows text that the owner
 * composes.
 */
#include "bkwidget2.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "backupjob.h"
#include "bmessagebox.h"
#include "engine/imagedestination.h"
#include "filedialogs.h"
#include "jobrules.h"

namespace {

const char kRadioStyle[] = "QRadioButton::indicator:unchecked{image: url(:/images/radion_norN.png);}"
                           "QRadioButton::indicator:checked{image: url(:/images/radion_norC.png);}";
const char kButtonStyle[] = "QPushButton{color: rgb(255, 255, 255); border-image: url(:images/Button_N.png);}"
                            "QPushButton:hover{border-image: url(:images/Button_H.png);}"
                            "QPushButton:pressed{border-image: url(:images/Button_P.png);}"
                            "QPushButton:disabled{border-image: url(:images/Button_D.png);}";
const char kEditStyle[] = "border-image: url(:/images/Edit.png);";

// Form texts are translated under the "bkwidget2" context, while dialogs and errors use the
// class's own tr context.
QString FormText(const char *text)
{
    return QCoreApplication::translate("bkwidget2", text);
}

} // namespace

BkWidget2::BkWidget2(QWidget *parent)
    : QWidget(parent), m_bNewArchive(true)
{
    resize(550, 400);
    Form &f = m_form;
    f.label_2 = new QLabel(this);
    f.label_2->setGeometry(10, 0, 251, 31);
    f.label_2->setStyleSheet(QStringLiteral("font: bold 14pt;\ncolor: rgb(255, 255, 255);"));
    f.typeSelect = new QLabel(this);
    f.typeSelect->setGeometry(10, 230, 471, 21);
    f.typeSelect->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);\nfont: bold 12pt;"));

    f.groupBox = new QGroupBox(this);
    f.groupBox->setGeometry(20, 50, 511, 171);
    f.bk2_newRadioBtn = new QRadioButton(f.groupBox);
    f.bk2_newRadioBtn->setGeometry(20, 20, 361, 31);
    // Starting on "new archive" matches m_bNewArchive's initial true.
    f.bk2_newRadioBtn->setChecked(true);
    f.incRadioBtn = new QRadioButton(f.groupBox);
    f.incRadioBtn->setGeometry(20, 50, 361, 31);
    for (QRadioButton *radio : {f.bk2_newRadioBtn, f.incRadioBtn})
        radio->setStyleSheet(QLatin1String(kRadioStyle));
    f.incLabel = new QLabel(f.groupBox);
    f.incLabel->setGeometry(40, 80, 431, 21);
    f.incLabel->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);\nfont: 11pt ;"));

    f.layoutWidget = new QWidget(f.groupBox);
    f.layoutWidget->setGeometry(31, 110, 441, 41);
    f.horizontalLayout = new QHBoxLayout(f.layoutWidget);
    f.horizontalLayout->setContentsMargins(0, 0, 0, 0);
    f.incEdit = new QLineEdit(f.layoutWidget);
    // Read-only, so the image to extend can only be set through Select, which checks it first.
    f.incEdit->setReadOnly(true);
    f.incEdit->setMinimumHeight(30);
    f.incEdit->setStyleSheet(QLatin1String(kEditStyle));
    f.bk2_selectBtn = new QPushButton(f.layoutWidget);
    f.horizontalLayout->addWidget(f.incEdit);
    f.horizontalLayout->addWidget(f.bk2_selectBtn);

    f.layoutWidget1 = new QWidget(this);
    f.layoutWidget1->setGeometry(20, 260, 471, 36);
    f.horizontalLayout_2 = new QHBoxLayout(f.layoutWidget1);
    f.horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
    f.fullEdit = new QLineEdit(f.layoutWidget1);
    f.fullEdit->setMinimumHeight(30);
    f.fullEdit->setStyleSheet(QLatin1String(kEditStyle));
    f.bk2_buttonBrowse = new QPushButton(f.layoutWidget1);
    f.horizontalLayout_2->addWidget(f.fullEdit);
    f.horizontalLayout_2->addWidget(f.bk2_buttonBrowse);
    for (QPushButton *button : {f.bk2_selectBtn, f.bk2_buttonBrowse}) {
        button->setStyleSheet(QLatin1String(kButtonStyle));
        button->setMinimumSize(90, 30);
    }
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summaryLabel"));
    m_summary->setGeometry(20, 302, 500, 86);
    m_summary->setWordWrap(true);
    m_summary->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Plain text, so a path or comment that contains markup shows exactly as typed.
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setStyleSheet(QStringLiteral("color: rgb(255, 214, 130);\nfont: 10pt;"));
    Retranslate();

    resize(530, 400);
    // Disabled now, before the radios are connected; the backupTypeChanged(true) call below
    // applies the same state through the page's one rule.
    f.incEdit->setEnabled(false);
    f.bk2_selectBtn->setEnabled(false);
    const QString style = QStringLiteral("color: rgb(255, 255, 255);\nfont: 11pt;");
    f.groupBox->setStyleSheet(style);
    setStyleSheet(style);
    // The labels keep their own looks over the page's.
    backupTypeChanged(true);

    // A switch fires toggled on both radios, once unchecking and once checking. Both calls read
    // the same checked state, so they set the same values.
    connect(f.bk2_newRadioBtn, &QRadioButton::toggled, this, &BkWidget2::backupTypeChanged);
    connect(f.incRadioBtn, &QRadioButton::toggled, this, &BkWidget2::backupTypeChanged);
    connect(f.bk2_selectBtn, &QPushButton::clicked, this, &BkWidget2::selectBtnClicked);
    connect(f.bk2_buttonBrowse, &QPushButton::clicked, this, &BkWidget2::browseBtnClicked);
    // Typing a name replaces whatever Browse or Select proposed, and a later Start uses the typed
    // name.
    connect(f.fullEdit, &QLineEdit::textChanged, this, &BkWidget2::OnFullEditTextChange);
}

void BkWidget2::Retranslate()
{
    Form &f = m_form;
    setWindowTitle(FormText("Form"));
    f.label_2->setText(FormText("Target backup achieve"));
    f.typeSelect->setText(FormText("Backup location:"));
    f.groupBox->setTitle(FormText("Target selection"));
    f.bk2_newRadioBtn->setText(FormText("Create new backup archive"));
    f.incRadioBtn->setText(FormText("Add to existing backup archive"));
    f.incLabel->setText(FormText("select an existing archive to update"));
    f.bk2_selectBtn->setText(FormText("Select"));
    f.bk2_buttonBrowse->setText(FormText("Browse"));
    // The edits have no text of their own: the labels above them name them.
    f.incEdit->setAccessibleName(f.incLabel->text());
    f.fullEdit->setAccessibleName(f.typeSelect->text());
}

void BkWidget2::SetSummary(const QString &text)
{
    m_summary->setText(text);
}

QChar BkWidget2::TargetLetter() const
{
    // The destination's drive comes from the new image path, whether it was typed, browsed or
    // proposed by Select.
    return DriveOfPath(m_newImagePath);
}

// Both radios report each toggle; the page reads the state rather than the
// argument, so the two calls agree.
void BkWidget2::backupTypeChanged(bool)
{
    Form &f = m_form;
    const bool full = f.bk2_newRadioBtn->isChecked();
    f.incLabel->setStyleSheet(full ? QStringLiteral("color: rgb(188, 188, 188);\nfont: 11pt;")
                                   : QStringLiteral("color: rgb(255, 255, 255);\nfont: 11pt;"));
    f.incEdit->setEnabled(!full);
    f.bk2_selectBtn->setEnabled(!full);
    m_bNewArchive = full;
}

void BkWidget2::OnFullEditTextChange(const QString &text)
{
    m_newImagePath = text;
}

void BkWidget2::browseBtnClicked()
{
    const QString path = AskSaveFileName(this, tr("Save your backup image"), QStringLiteral("."),
                                         tr("TamSor Image (*.bkp);; All Files(*.*)"));
    // A cancelled dialog returns an empty name, and the current path stays as it was.
    if (path.isEmpty())
        return;
    // The dialog hands back the name as typed: an image ends in ".bkp".
    const QString image = QFileInfo::exists(path) ? path : WithImageSuffix(path);
    // setText below also triggers OnFullEditTextChange, which stores the same value again.
    m_newImagePath = image;
    m_form.fullEdit->setText(image);
}

void BkWidget2::selectBtnClicked()
{
    const QString path = AskOpenFileName(this, tr("Select backup image"), QStringLiteral("."),
                                         tr("TamSor Image (*.bkp);; All Files(*.*)"));
    if (path.isEmpty())
        return;
    // A further volume ends in "1.bkp", "2.bkp", ...; only the first volume
    // carries the records that say what the image is.
    if (!path.endsWith(QLatin1String(".bkp"))) {
        // A name without the ".bkp" ending is refused before any file is opened.
        ShowError(this, tr("Error"), tr("Image file is end with .bkp!"), BOX_OK);
        return;
    }
    // The base is read now, not at Start, so a wrong pick is said at once
    // and the proposed name carries the right level.
    int level = 0;
    // ReadIncrementalLevel has already shown its own box when it fails, so both paths stay
    // unchanged.
    if (!ReadIncrementalLevel(path, &level))
        return;
    m_prevImagePath = path;
    // Choosing "D:/img/sys.bkp" at level 0 proposes IncrementName(path, 1), which is
    // "D:/img/sys_i1.bkp" unless that name is taken.
    m_newImagePath = IncrementName(path, level + 1);
    m_form.incEdit->setText(m_prevImagePath);
    m_form.fullEdit->setText(m_newImagePath);
}

bool BkWidget2::ReadIncrementalLevel(const QString &path, int *level)
{
    ImageHeader header;
    BackupOptions options;
    DiskLocation disk;
    PartitionRecord partition;
    const QString name = QFileInfo(path).fileName();
    // Each failure kind shows its own error and returns false. The level is read only when the
    // records were read whole.
    switch (ReadImageRecords(path, header, options, disk, partition)) {
    case ImageRead::OpenFailed:
        ShowError(this, tr("Error"), tr("Can't not open %1 file!").arg(name), BOX_OK);
        return false;
    case ImageRead::NotRegularFile:
        ShowError(this, tr("Error"), tr(NotRegularImageText()).arg(path), BOX_OK);
        return false;
    case ImageRead::Invalid:
        ShowError(this, tr("Error"), tr("%1 is invalide!").arg(name), BOX_OK);
        return false;
    case ImageRead::NotFirstVolume:
        ShowError(this, tr("Error"), tr("%1 not the first volume!").arg(path), BOX_OK);
        return false;
    case ImageRead::Ok:
        break;
    }
    *level = header.wLevel;
    return true;
}

QString IncrementName(const QString &previous, int level)
{
    // The stem is cut at the last ".bkp". For "sys.bkp" at level 2 the stem is "sys_i2". A name
    // without ".bkp" keeps its whole text as the stem.
    const int cut = previous.lastIndexOf(QLatin1String(".bkp"));
    const QString stem = (cut < 0 ? previous : previous.left(cut)) + QStringLiteral("_i%1").arg(level);
    // Writing over a file of the chain would break the very image this
    // increment extends, so those names are skipped as well as existing ones.
    const QStringList chain = ChainFiles(previous);
    QString name = stem + QLatin1String(".bkp");
    // Another increment of the same image may have taken the name already.
    for (int n = 2; n < 1000 && (QFileInfo::exists(name) || WouldOverwrite(name, chain)); ++n)
        name = stem + QStringLiteral("_%1.bkp").arg(n);
    return name;
}
