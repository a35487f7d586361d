#pragma once
// Backup destination page: full image or increment, and where to write it.
// An increment's base image is opened and checked right here, so a bad pick
// is reported before Start; the proposed name never collides with a file of
// the chain it extends.

#include <QChar>
#include <QString>
#include <QWidget>

class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class BkWidget2 : public QWidget
{
    Q_OBJECT
public:
    explicit BkWidget2(QWidget *parent = nullptr);

    void Retranslate();
    QString NewImagePath() const { return m_newImagePath; }
    QString PrevImagePath() const { return m_prevImagePath; }
    // The drive the new image goes to (see DriveOfPath); null when none.
    QChar TargetLetter() const;
    // Checks a chosen image (a readable first volume) and gives its
    // incremental level; false after an error box.
    bool ReadIncrementalLevel(const QString &path, int *level);

    // The form "bkwidget2".
    struct Form {
        QLabel *label_2 = nullptr;
        QLabel *typeSelect = nullptr;
        QGroupBox *groupBox = nullptr;
        QRadioButton *bk2_newRadioBtn = nullptr;
        QRadioButton *incRadioBtn = nullptr;
        QLabel *incLabel = nullptr;
        QWidget *layoutWidget = nullptr;
        QHBoxLayout *horizontalLayout = nullptr;
        QLineEdit *incEdit = nullptr;
        QPushButton *bk2_selectBtn = nullptr;
        QWidget *layoutWidget1 = nullptr;
        QHBoxLayout *horizontalLayout_2 = nullptr;
        QLineEdit *fullEdit = nullptr;
        QPushButton *bk2_buttonBrowse = nullptr;
    };
    const Form &Ui() const { return m_form; }
    // Under the path: what a Start would do (the image file, whether it gets
    // a password, its comment), so nothing of it is a surprise.
    QLabel *SummaryLabel() const { return m_summary; }
    void SetSummary(const QString &text);

    // true while "Create new backup archive" is selected.
    bool m_bNewArchive;

protected slots:
    void selectBtnClicked();
    void browseBtnClicked();
    void backupTypeChanged(bool);
    void OnFullEditTextChange(const QString &text);

private:
    Form m_form;
    QLabel *m_summary;
    QString m_newImagePath;
    QString m_prevImagePath;
};

// The name proposed for an increment of the image `previous` at `level`:
// the name before its last ".bkp" followed by "_i<level>.bkp"; when that
// file exists or belongs to the chain, "_i<level>_2.bkp", "_3", ... the
// first that does neither.
QString IncrementName(const QString &previous, int level);
