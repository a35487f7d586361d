/*
 * Builds the frameless password dialog, asks for and checks an image's password, and records which
 * images have been opened so that one window asks only once. AskImagePassword with a stored record
 * runs the dialog, then checks PasswordStorable before PasswordMatches. The ImageIdentity overload
 * consults GivenPasswords first and remembers only images that carry a password. Two identities
 * are equal only when the path and every record match, so a file written again under the same name
 * is asked for again.
 */
#include "pwddlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "bmessagebox.h"
#include "jobrules.h"

PwdDlg::PwdDlg(QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint)
{
    resize(401, 256);
    // With a translucent background, the pixmap drawn in paintEvent is the dialog's only
    // background.
    setAttribute(Qt::WA_TranslucentBackground);

    const QString textStyle = QStringLiteral("font: 11pt;color: rgb(255, 255, 255);");
    m_titleLabel = new QLabel(tr("Password Dialog"), this);
    m_titleLabel->setGeometry(130, 5, 150, 50);
    m_titleLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_titleLabel->setStyleSheet(textStyle);

    m_promptLabel = new QLabel(tr("Input password:"), this);
    m_promptLabel->setStyleSheet(textStyle);
    m_passwordEdit = new QLineEdit(this);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_passwordEdit->setFixedHeight(30);
    m_passwordEdit->setStyleSheet(
        QStringLiteral("border-image: url(:/images/Edit.png);font: 11pt;color: rgb(255, 214, 130);"));
    m_passwordEdit->setAccessibleName(m_promptLabel->text());
    m_promptLabel->setBuddy(m_passwordEdit);

    // The dialog's own layout: prompt and field side by side across the
    // middle of the background.
    auto *row = new QHBoxLayout(this);
    // Margins of 95 at the top and bottom of the 256-pixel-high dialog leave the row the middle 66
    // pixels. The title and the button stay outside the layout, placed by their fixed geometry.
    row->setContentsMargins(30, 95, 30, 95);
    row->addWidget(m_promptLabel);
    row->addWidget(m_passwordEdit, 1);

    m_okBtn = new QPushButton(tr("Ok"), this);
    m_okBtn->setGeometry(290, 200, 100, 30);
    m_okBtn->setStyleSheet(QStringLiteral("QPushButton{color: rgb(255, 255, 255); font: 11pt;"
                                          "border-image: url(:images/Button_N.png);}"
                                          "QPushButton:hover{border-image: url(:images/Button_H.png);}"
                                          "QPushButton:pressed{border-image: url(:images/Button_P.png);}"
                                          "QPushButton:disabled{border-image: url(:images/Button_D.png);}"));
    m_okBtn->setDefault(true);
    // There is no cancel button; Escape rejects the dialog.
    connect(m_okBtn, &QPushButton::clicked, this, &QDialog::accept);

    setWindowTitle(m_titleLabel->text());
    setAccessibleName(windowTitle());
    m_passwordEdit->setFocus();
}

QString PwdDlg::Password() const
{
    return m_passwordEdit->text();
}

QString PwdDlg::UnstorableText(bool opening)
{
    // The untranslated text from PasswordNotStorableText is translated here in the PwdDlg context.
    return tr(PasswordNotStorableText(opening));
}

void PwdDlg::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    if (rect().isValid())
        painter.drawPixmap(rect(), QPixmap(QStringLiteral(":/images/Msg_BG.png")));
    QDialog::paintEvent(event);
}

bool AskImagePassword(QWidget *parent, const QByteArray &stored)
{
    // An image with no password record opens at once, without a dialog.
    if (!HasPassword(stored))
        return true;
    // Parentless: a frameless dialog with a parent would sit inside it.
    PwdDlg dialog(nullptr);
    // The exec result is not used: a rejected dialog's text goes through the same two tests as an
    // accepted one.
    dialog.exec();
    // The storability test comes before the match, so a password that cannot be stored gets its
    // own message rather than "wrong".
    if (!PasswordStorable(dialog.Password())) {
        ShowRefusal(parent, PwdDlg::tr("Passward Error"), PwdDlg::UnstorableText(true));
        return false;
    }
    if (PasswordMatches(stored, dialog.Password()))
        return true;
    ShowRefusal(parent, PwdDlg::tr("Passward Error"), PwdDlg::tr("Your enter passward was wrong!"));
    return false;
}

ImageIdentity ImageIdentity::Of(const QString &path, const ImageHeader &header, const BackupOptions &options)
{
    ImageIdentity id;
    id.path = path;
    id.chainId = header.llChainId;
    id.time = header.llTime;
    id.level = header.wLevel;
    id.imageId = header.llImageId;
    id.passwordRecord = options.baPassword;
    return id;
}

bool ImageIdentity::operator==(const ImageIdentity &other) const
{
    // Every field must match, the password record included, so a changed password on the same path
    // counts as another image.
    return path == other.path && chainId == other.chainId && time == other.time && level == other.level
        && imageId == other.imageId && passwordRecord == other.passwordRecord;
}

void GivenPasswords::Remember(const ImageIdentity &image)
{
    // A known image is not appended again, so the list holds no duplicates.
    if (!Knows(image))
        m_images.append(image);
}

bool AskImagePassword(QWidget *parent, const ImageIdentity &image, GivenPasswords &given)
{
    // An image remembered earlier in this window opens without a dialog.
    if (given.Knows(image))
        return true;
    if (!AskImagePassword(parent, image.passwordRecord))
        return false;
    // Images without a password are not remembered; the inner call already returns true for them
    // at once.
    if (HasPassword(image.passwordRecord))
        given.Remember(image);
    return true;
}
