#pragma once
// Step 1 of the restore wizard: choose an image (from the list of recent
// images, by typing its path or through a file dialog), see its partition,
// backup time, method and comment, tick the partition and (for an image of
// the active partition) the first sector's boot code, and leave files out
// through the restore filter.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>

#include "pwddlg.h"
#include "restorefilter.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

class RtWidget1 : public QWidget
{
    Q_OBJECT
public:
    explicit RtWidget1(QWidget *parent = nullptr);
    ~RtWidget1() override;

    // The text of the image field.
    QString ImagePath() const;
    bool IsPartitionChecked() const;
    bool IsMbrChecked() const;
    // Used bytes of the field's image, read again now, and (`identity`) which
    // image that is; -1 (and a log line) when it cannot be read as a first
    // volume.
    qint64 ReadImageSize(ImageIdentity *identity = nullptr);
    // The shown image's password digest (16 MD5 bytes), empty without password.
    QByteArray PasswordDigest() const { return m_passwordDigest; }
    // The image whose values the page holds, as it was read when shown.
    ImageIdentity ShownIdentity() const { return m_shownIdentity; }
    // The images whose password the user gave for the coming job (at the
    // filter's Scan or at Start).
    GivenPasswords &Passwords() { return m_givenPasswords; }
    QList<FilterEntry> FilterEntries() const { return m_filterEntries; }
    // The image whose values (digest, size, filter) the page holds; empty when none.
    QString ShownImage() const { return m_shownPath; }
    void LoadImageList();
    void Retranslate();
    bool ShowImageInfo(const QString &path);

    QComboBox *ImageBox() const { return m_comboBox; }
    QTreeWidget *InfoTree() const { return m_treeWidget; }
    QPushButton *OptionButton() const { return m_optionBtn; }
    QTreeWidgetItem *PartitionItem() const { return m_partitionItem; }
    QTreeWidgetItem *MbrItem() const { return m_mbrItem; }
    RestoreFilterDlg *FilterDialog() const { return m_filterDlg; }

    qint64 m_usedSize = 0;

public slots:
    void OnBrowseBtnClick();
    void OnUpdateImageInfo(const QString &text);
    void OnComboEditTextChange(const QString &text);
    void on_OptionBtn_clicked();

private:
    void CheckImageSuffix(const QString &path);
    void AddRecentImage(const QString &path);
    void ForgetImage(const QString &path);
    void UpdateOptionButton();

    QLabel *m_label;
    QLabel *m_label2;
    QLabel *m_label3;
    QWidget *m_layoutWidget;
    QComboBox *m_comboBox;
    QPushButton *m_browseBtn;
    QTreeWidget *m_treeWidget;
    QTextEdit *m_commentText;
    QPushButton *m_optionBtn;

    QTreeWidgetItem *m_partitionItem = nullptr;
    QTreeWidgetItem *m_mbrItem = nullptr;
    QByteArray m_passwordDigest;
    ImageIdentity m_shownIdentity;
    GivenPasswords m_givenPasswords;
    RestoreFilterDlg *m_filterDlg = nullptr;
    QList<FilterEntry> m_filterEntries;
    QString m_shownPath;
    bool m_bShowing = false;
};
