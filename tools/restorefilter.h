#pragma once
// The restore filter: a frameless dialog in which the user ticks files and
// folders of an NTFS image that a restore leaves out. The widget scans the
// image in a ScanThread and shows its tree with a check box per name;
// ticking a folder ticks everything below it.

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QString>
#include <QWidget>

#include "windowdrag.h"

class CProgressBar;
class GivenPasswords;
class QLineEdit;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTreeView;
class QVBoxLayout;
class ScanThread;
class TreeModel;

// One file or folder a restore leaves out.
struct FilterEntry {
    QString name;
    int number = 0; // MFT record number
    qint64 size = 0; // data size; 0 for a folder
};

class RestoreFilterWidget : public QWidget
{
    Q_OBJECT
public:
    explicit RestoreFilterWidget(QWidget *parent = nullptr);
    ~RestoreFilterWidget() override;

    // Shows the path and enables "Scan" when it is not empty. A tree of
    // another image is dropped with its ticks: they name records of that image.
    void SetImagePath(const QString &path);
    // Where the passwords given at Scan are kept for the job the filter
    // serves (null: asked at every Scan).
    void SetGivenPasswords(GivenPasswords *given) { m_given = given; }
    // One entry per ticked item, each record number once, in the order of the
    // ticks. Empty without a tree.
    void CheckedEntries(QList<FilterEntry> &out) const;
    void Retranslate();
    // Whether a scan is running.
    bool IsScanning() const;

    QPushButton *ScanButton() const { return m_scanBtn; }
    QPushButton *OkButton() const { return m_okBtn; }
    QTreeView *TreeView() const { return m_treeView; }
    QLineEdit *FileNameEdit() const { return m_fileNameEdit; }
    TreeModel *Model() const { return m_model; }
    ScanThread *Thread() const { return m_thread; }
    CProgressBar *ProgressBar() const { return m_progress; }

signals:
    void SigOkBtnClicked();
    void SigCloseBtnClicked();

public slots:
    void on_okBtn_clicked();
    void on_closeBtn_clicked();
    void on_ScanBtn_clicked();
    void OnScanFinish();

private:
    void DropTree();

    QPushButton *m_okBtn;
    QLabel *m_label2;
    QPushButton *m_closeBtn;
    QWidget *m_widget;
    QVBoxLayout *m_verticalLayout;
    QHBoxLayout *m_horizontalLayout;
    QLineEdit *m_fileNameEdit;
    QPushButton *m_scanBtn;
    QTreeView *m_treeView;
    CProgressBar *m_progress;
    ScanThread *m_thread = nullptr;
    TreeModel *m_model = nullptr;
    QString m_treePath; // the image the shown tree (or running scan) belongs to
    GivenPasswords *m_given = nullptr;
};

class RestoreFilterDlg : public QDialog
{
    Q_OBJECT
public:
    explicit RestoreFilterDlg(QWidget *parent = nullptr);

    void SetImagePath(const QString &path);
    void SetGivenPasswords(GivenPasswords *given) { m_widget->SetGivenPasswords(given); }
    void CheckedEntries(QList<FilterEntry> &out) const;
    void Retranslate();
    RestoreFilterWidget *Widget() const { return m_widget; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    RestoreFilterWidget *m_widget;
    WindowDrag m_drag;
};
