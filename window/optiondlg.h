#pragma once
// Backup options dialog. Edits stay in the form until Ok; closing it drops
// them, so the wizard sees only values the user confirmed. The comment is
// the exception: it is read from the box itself.

#include <QDialog>
#include <QPoint>
#include <QString>
#include <QWidget>

#include "windowdrag.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QVBoxLayout;

class OptionWidget : public QWidget
{
    Q_OBJECT
public:
    explicit OptionWidget(QWidget *parent = nullptr);

    // Sets the form's texts again; both lists show their first item after it.
    void Retranslate();
    // The comment box's text now.
    QString Comment() const;
    // Password and comment belong to one backup: both start again empty
    // (the comment with the date and time of now) for the next one. The
    // compression level and the volume size stay as chosen.
    void StartNewBackup();

    // The form "OptionWidget".
    struct Form {
        QLabel *label_2 = nullptr;
        QPushButton *closeBtn = nullptr;
        QWidget *layoutWidget = nullptr;
        QVBoxLayout *verticalLayout = nullptr;
        QLabel *label = nullptr;
        QLineEdit *pwdEdit1 = nullptr;
        QLabel *label_3 = nullptr;
        QLineEdit *pwdEdit2 = nullptr;
        QWidget *layoutWidget_2 = nullptr;
        QVBoxLayout *verticalLayout_2 = nullptr;
        QLabel *label_4 = nullptr;
        QComboBox *compressBox = nullptr;
        QLabel *label_5 = nullptr;
        QComboBox *fixSizeBox = nullptr;
        QLabel *label_6 = nullptr;
        QTextEdit *descriptionText = nullptr;
        QPushButton *okBtn = nullptr;
    };
    const Form &Ui() const { return m_form; }

    QString m_password;
    QString m_confirm;
    QString m_comment;
    int m_compressIndex;
    int m_sizeIndex;

signals:
    void SigOkBtnClicked();
    void SigCloseBtnClicked();

private slots:
    void OnOkBtnClicked();
    void OnCloseBtnClicked();

private:
    Form m_form;
};

class OptionDlg : public QDialog
{
    Q_OBJECT
public:
    explicit OptionDlg(QWidget *parent = nullptr);

    void Retranslate();
    QString Password() const;
    QString ConfirmPassword() const;
    // CompressKind of the stored choice: 1 fast, 2 normal, 3 high.
    int CompressLevel() const;
    // Split size of the stored "Fixed size" choice: -1 (one volume), 4 GiB, 8 GiB.
    qint64 VolumeSize() const;
    QString Comment() const;
    // See OptionWidget::StartNewBackup.
    void StartNewBackup();

    OptionWidget *Form() const { return m_pOptionWidget; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    OptionWidget *m_pOptionWidget;
    WindowDrag m_drag;
};
