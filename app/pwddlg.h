#pragma once
// The small modal dialog in which the user types the password of a protected
// image. It only collects the text; the caller compares its digest with the
// image's.

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QString>

#include "engine/image/imagerecords.h"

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

// An image as far as a given password goes: its file and the records that
// tell it from another image written later under the same name.
struct ImageIdentity {
    QString path;
    qint64 chainId = 0;
    qint64 time = 0;
    quint16 level = 0;
    quint64 imageId = 0;
    QByteArray passwordRecord;

    static ImageIdentity Of(const QString &path, const ImageHeader &header, const BackupOptions &options);
    bool operator==(const ImageIdentity &other) const;
    bool operator!=(const ImageIdentity &other) const { return !(*this == other); }
};

// The images whose password the user has given in one window, so that one
// job asks it once (the restore filter's Scan, then Start). The typed
// password is not kept: only which images it opened, each known by its own
// records (the password record the image stores among them).
class GivenPasswords
{
public:
    bool Knows(const ImageIdentity &image) const { return m_images.contains(image); }
    void Remember(const ImageIdentity &image);
    void Forget() { m_images.clear(); }

private:
    QList<ImageIdentity> m_images;
};

// AskImagePassword for `image`, unless its password has been given already;
// a password that opens it is remembered in `given`.
bool AskImagePassword(QWidget *parent, const ImageIdentity &image, GivenPasswords &given);
