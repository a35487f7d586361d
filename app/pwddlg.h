#pragma once
// The small modal dialog in which the user types the password of a protected
// image. It only collects the text; the caller compares its digest with the
// image's.

#include <QByteArray>
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

class PwdDlg : public QDialog
{
    Q_OBJECT
public:
    explicit PwdDlg(QWidget *parent = nullptr);

    // The text typed so far (also after Escape: the caller's test refuses it).
    QString Password() const;

    // Why a password that PasswordStorable refuses cannot be used, translated:
    // for a new image, or (`opening`) for the password of an existing one.
    static QString UnstorableText(bool opening);

    QLineEdit *PasswordEdit() const { return m_passwordEdit; }
    QPushButton *OkButton() const { return m_okBtn; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_titleLabel;
    QLabel *m_promptLabel;
    QLineEdit *m_passwordEdit;
    QPushButton *m_okBtn;
};

// Asks the password of an image whose stored password record is `stored` and
// checks it. An image without a password opens at once; a wrong password
// (or a dialog closed with Escape) gets the "Passward Error" box. True when
// the image may be opened.
bool AskImagePassword(QWidget *parent, const QByteArray &stored);
