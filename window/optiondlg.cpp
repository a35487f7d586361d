/*
 * Builds the backup options form (password twice, compression level, volume size, comment) and the
 * frameless dialog that holds it. OptionWidget keeps a committed copy of each field: Ok copies the
 * form into the members and emits SigOkBtnClicked, which the dialog turns into accept, while Close
 * writes the members back into the form and emits SigCloseBtnClicked, turned into reject.
 * OptionDlg's getters read the committed members, except Comment, which reads the text box.
 * StartNewBackup resets passwords and comment, and Retranslate refills both lists, so their
 * indices have to be set again after it.
 */
#include "optiondlg.h"

#include <QCoreApplication>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "backupjob.h"

namespace {

const char kLabelStyle[] = "color: rgb(255, 255, 255);\nfont: 10pt;";
const char kPasswordStyle[] = "color: rgb(255, 214, 130);\nborder-image: url(:/images/Edit.png);";
const char kComboStyle[] = "QComboBox{color: rgb(255, 255, 255); padding-left: 6px;"
                           "border-image: url(:/images/combox_bg_no_arraw.png);}"
                           "QComboBox::drop-down{border: none; width: 28px;}"
                           "QComboBox::down-arrow{image: url(:/images/ComboBox_R.png);}";

// The form's texts live under "OptionWidget" in the translations, whichever
// class sets them.
QString FormText(const char *text)
{
    // With no translation loaded for a text, translate returns it unchanged, so the form still
    // shows the source strings.
    return QCoreApplication::translate("OptionWidget", text);
}

// Creates a margin-free vertical layout inside a new holder widget placed at a fixed geometry; the
// holder comes back through the out-parameter so the form can keep it, and the layout is the
// result.
QVBoxLayout *Column(QWidget *parent, const QRect &geometry, QWidget **holder)
{
    *holder = new QWidget(parent);
    (*holder)->setGeometry(geometry);
    auto *layout = new QVBoxLayout(*holder);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

} // namespace

OptionWidget::OptionWidget(QWidget *parent)
    : QWidget(parent)
{
    resize(600, 500);
    Form &f = m_form;
    f.label_2 = new QLabel(this);
    f.label_2->setGeometry(210, 15, 191, 31);
    f.label_2->setAlignment(Qt::AlignCenter);
    f.label_2->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);\nfont: bold 14pt;"));
    f.closeBtn = new QPushButton(this);
    f.closeBtn->setGeometry(560, 0, 30, 31);
    f.closeBtn->setStyleSheet(QStringLiteral("QPushButton{border-image: url(:images/close_n.png);}"
                                             "QPushButton:hover{border-image: url(:images/close_h.png);}"
                                             "QPushButton:pressed{border-image: url(:images/close_p.png);}"));

    f.verticalLayout = Column(this, QRect(50, 80, 231, 112), &f.layoutWidget);
    f.label = new QLabel(f.layoutWidget);
    f.pwdEdit1 = new QLineEdit(f.layoutWidget);
    f.label_3 = new QLabel(f.layoutWidget);
    f.pwdEdit2 = new QLineEdit(f.layoutWidget);
    for (QLineEdit *edit : {f.pwdEdit1, f.pwdEdit2}) {
        edit->setMinimumHeight(30);
        // At most 20 characters can be typed, and they are never shown as entered.
        edit->setMaxLength(20);
        edit->setEchoMode(QLineEdit::Password);
        edit->setStyleSheet(QLatin1String(kPasswordStyle));
    }
    f.label->setBuddy(f.pwdEdit1);
    f.label_3->setBuddy(f.pwdEdit2);
    for (QWidget *w : {static_cast<QWidget *>(f.label), static_cast<QWidget *>(f.pwdEdit1),
                       static_cast<QWidget *>(f.label_3), static_cast<QWidget *>(f.pwdEdit2)})
        f.verticalLayout->addWidget(w);

    f.verticalLayout_2 = Column(this, QRect(320, 81, 231, 112), &f.layoutWidget_2);
    f.label_4 = new QLabel(f.layoutWidget_2);
    f.compressBox = new QComboBox(f.layoutWidget_2);
    f.label_5 = new QLabel(f.layoutWidget_2);
    f.fixSizeBox = new QComboBox(f.layoutWidget_2);
    for (QComboBox *box : {f.compressBox, f.fixSizeBox}) {
        box->setMinimumHeight(30);
        box->setStyleSheet(QLatin1String(kComboStyle));
    }
    f.label_4->setBuddy(f.compressBox);
    f.label_5->setBuddy(f.fixSizeBox);
    for (QWidget *w : {static_cast<QWidget *>(f.label_4), static_cast<QWidget *>(f.compressBox),
                       static_cast<QWidget *>(f.label_5), static_cast<QWidget *>(f.fixSizeBox)})
        f.verticalLayout_2->addWidget(w);
    for (QLabel *label : {f.label, f.label_3, f.label_4, f.label_5})
        label->setStyleSheet(QLatin1String(kLabelStyle));

    f.label_6 = new QLabel(this);
    f.label_6->setGeometry(50, 200, 181, 21);
    f.label_6->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);\nfont: bold 12pt;"));
    f.descriptionText = new QTextEdit(this);
    f.descriptionText->setGeometry(50, 230, 501, 131);
    f.descriptionText->setStyleSheet(QStringLiteral(
        "background-color: rgb(96, 96, 96);\ncolor: rgb(255, 255, 255);\nfont:  10pt;\nborder-radius: 3px;"));
    // Tab moves the focus on instead of typing a tab character into the comment.
    f.descriptionText->setTabChangesFocus(true);

    f.okBtn = new QPushButton(this);
    f.okBtn->setObjectName(QStringLiteral("okBtn"));
    f.okBtn->setGeometry(480, 432, 111, 31);
    f.okBtn->setStyleSheet(QStringLiteral("QPushButton{color: rgb(255, 255, 255); border-image: url(:images/Button_N.png);}"
                                          "QPushButton:hover{border-image: url(:images/Button_H.png);}"
                                          "QPushButton:pressed{border-image: url(:images/Button_P.png);}"
                                          "QPushButton:disabled{border-image: url(:images/Button_D.png);}"));
    // Retranslate fills both lists, so it has to run before their indices are set below.
    Retranslate();

    connect(f.okBtn, &QPushButton::clicked, this, &OptionWidget::OnOkBtnClicked);
    connect(f.closeBtn, &QPushButton::clicked, this, &OptionWidget::OnCloseBtnClicked);

    // Committed indices start at 0, so a Close before any Ok selects the first items.
    m_compressIndex = 0;
    m_sizeIndex = 0;
    f.compressBox->setCurrentIndex(0);
    f.fixSizeBox->setCurrentIndex(0);
    // After this the members and the form agree, so a Close right away changes nothing.
    StartNewBackup();
}

void OptionWidget::StartNewBackup()
{
    const Form &f = m_form;
    // Both the committed values and the fields are cleared, so a password from an earlier backup
    // neither shows nor comes back from Password().
    m_password.clear();
    m_confirm.clear();
    // The default comment is the moment the backup was begun.
    m_comment = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    f.pwdEdit1->clear();
    f.pwdEdit2->clear();
    f.descriptionText->setPlainText(m_comment);
}

void OptionWidget::Retranslate()
{
    Form &f = m_form;
    setWindowTitle(FormText("Form"));
    f.label_2->setText(FormText("Backup Option"));
    f.label->setText(FormText("Passwrod:"));
    f.label_3->setText(FormText("Confirm:"));
    f.label_4->setText(FormText("Compress level"));
    f.label_5->setText(FormText("Fixed size"));
    f.label_6->setText(FormText("Achieve comments"));
    f.okBtn->setText(FormText("Ok"));
    // Refilling the lists drops the choices; the caller re-selects them
    // (items are positional: their index is what gets stored).
    f.compressBox->clear();
    f.compressBox->addItems({FormText("Fast Compress"), FormText("Nomal Compress"), FormText("High Compress")});
    f.fixSizeBox->clear();
    f.fixSizeBox->addItems({FormText("Auto"), FormText("4 GB"), FormText("8 GB")});
    // Fields without text of their own are named by their labels; the close
    // button shows only a picture.
    f.pwdEdit1->setAccessibleName(f.label->text());
    f.pwdEdit2->setAccessibleName(f.label_3->text());
    f.compressBox->setAccessibleName(f.label_4->text());
    f.fixSizeBox->setAccessibleName(f.label_5->text());
    f.descriptionText->setAccessibleName(f.label_6->text());
    f.closeBtn->setAccessibleName(FormText("Close"));
    f.closeBtn->setToolTip(f.closeBtn->accessibleName());
}

QString OptionWidget::Comment() const
{
    // Reads the live text box, not m_comment; after a Close the box holds m_comment again anyway.
    return m_form.descriptionText->toPlainText();
}

// Ok commits what the form shows; Close (below) puts the last committed
// values back, so a dismissed edit is forgotten, not half-applied.
void OptionWidget::OnOkBtnClicked()
{
    const Form &f = m_form;
    // Both fields are stored as typed, matching or not; the dialog hands each back separately
    // through Password and ConfirmPassword.
    m_password = f.pwdEdit1->text();
    m_confirm = f.pwdEdit2->text();
    m_comment = f.descriptionText->toPlainText();
    m_compressIndex = f.compressBox->currentIndex();
    m_sizeIndex = f.fixSizeBox->currentIndex();
    emit SigOkBtnClicked();
}

void OptionWidget::OnCloseBtnClicked()
{
    const Form &f = m_form;
    f.pwdEdit1->setText(m_password);
    f.pwdEdit2->setText(m_confirm);
    f.descriptionText->setPlainText(m_comment);
    // Restoring by index assumes the lists still hold the items they held when the index was
    // committed; a Retranslate in between refills them in the same order.
    f.compressBox->setCurrentIndex(m_compressIndex);
    f.fixSizeBox->setCurrentIndex(m_sizeIndex);
    emit SigCloseBtnClicked();
}

// ---------------------------------------------------------------- dialog

OptionDlg::OptionDlg(QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint)
{
    // Matches the form's 600 by 500, so the painted background and the form line up exactly.
    setFixedSize(600, 500);
    // With a translucent background and no frame, only what paintEvent and the form draw is seen.
    setAttribute(Qt::WA_TranslucentBackground);
    m_pOptionWidget = new OptionWidget(this);
    m_pOptionWidget->move(0, 0);
    connect(m_pOptionWidget, &OptionWidget::SigOkBtnClicked, this, &QDialog::accept);
    connect(m_pOptionWidget, &OptionWidget::SigCloseBtnClicked, this, &QDialog::reject);
    Retranslate();
}

void OptionDlg::Retranslate()
{
    m_pOptionWidget->Retranslate();
    // The window title and accessible name follow the form's heading, so they change with the
    // language.
    setWindowTitle(m_pOptionWidget->Ui().label_2->text());
    setAccessibleName(windowTitle());
}

QString OptionDlg::Password() const
{
    return m_pOptionWidget->m_password;
}

QString OptionDlg::ConfirmPassword() const
{
    return m_pOptionWidget->m_confirm;
}

// List index -> compressor kind (1 fast, 2 normal, 3 high). The list has no
// "store" entry: a wizard backup is always compressed.
int OptionDlg::CompressLevel() const
{
    // Index 0 gives 1, and so does any other value not listed, such as -1 from a list with no
    // current item.
    switch (m_pOptionWidget->m_compressIndex) {
    case 1:
        return 2;
    case 2:
        return 3;
    default:
        return 1;
    }
}

qint64 OptionDlg::VolumeSize() const
{
    // The index follows the item order Auto, 4 GB, 8 GB; turning it into a size is left to
    // SplitSizeOfSizeIndex.
    return SplitSizeOfSizeIndex(m_pOptionWidget->m_sizeIndex);
}

void OptionDlg::StartNewBackup()
{
    m_pOptionWidget->StartNewBackup();
}

QString OptionDlg::Comment() const
{
    return m_pOptionWidget->Comment();
}

void OptionDlg::mousePressEvent(QMouseEvent *event)
{
    const QPoint local = event->position().toPoint();
    // Press is told whether the press fell within the top 70 pixels, the band holding the heading,
    // where a drag may start; the press still goes on to QDialog.
    m_drag.Press(event, local.x() < width() && local.y() < 70);
    QDialog::mousePressEvent(event);
}

void OptionDlg::mouseMoveEvent(QMouseEvent *event)
{
    // Moves the dialog only if the last press allowed a drag.
    m_drag.Move(this, event);
    event->ignore();
}

void OptionDlg::mouseReleaseEvent(QMouseEvent *event)
{
    // Ends any drag, so later moves without a new press do not move the dialog.
    m_drag.Release();
    event->ignore();
}

void OptionDlg::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    if (width() >= 1 && height() >= 1)
        painter.drawPixmap(rect(), QPixmap(QStringLiteral(":/images/FileBrowser_BG.png")));
    QDialog::paintEvent(event);
}
