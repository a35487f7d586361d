#pragma once
// The image explorer of the tools page: opens an NTFS image, shows its
// directory tree (scanned in a ScanThread) and extracts a right-clicked file
// or folder, with everything below it, into a chosen folder (SaveThread).

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "engine/ntfs/extractentry.h"

class CProgressBar;
class QAction;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QTreeView;
class SaveThread;
class ScanThread;
class TreeItem;
class TreeModel;

// Lists the files of `item` for an extraction into `folder` ("/"
// separators): a file is one entry; a folder is made below `folder` under
// its own name, with every folder under it, and its files listed with the
// folder each belongs in. A folder whose name could leave `folder` (empty,
// ".", "..", a "/" or NUL) or whose place is a symbolic link is neither made
// nor walked; its name goes to *refused.
void CollectSelection(const TreeItem *item, QList<ExtractEntry> &entries, const QString &folder,
                      QStringList *refused = nullptr);
// The destinations of `entries` where something already stands (a file, a
// folder or a link), as paths.
QStringList ExistingTargets(const QList<ExtractEntry> &entries);

class ImageWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ImageWidget(QWidget *parent = nullptr);
    // Stops and waits for a running scan or extraction.
    ~ImageWidget() override;

    void Retranslate();

    // Whether a scan or an extraction runs.
    bool IsBusy() const;
    // Gives up a running extraction (its next callback returns -1).
    void StopSave();

    QString ImagePath() const { return m_imagePath; }
    TreeItem *PressedItem() const { return m_pressedItem; }
    QList<ExtractEntry> Entries() const { return m_entries; }
    QTreeView *TreeView() const { return m_treeView; }
    QPushButton *OpenButton() const { return m_openBtn; }
    QLineEdit *FileNameEdit() const { return m_fileNameEdit; }
    QAction *SaveAsAction() const { return m_saveAsAction; }
    CProgressBar *ProgressBar() const { return m_progress; }
    ScanThread *Scanner() const { return m_scanThread; }
    TreeModel *Model() const { return m_model; }

signals:
    // A scan or an extraction started (true) or ended (false).
    void SigBusyChanged(bool busy);

public slots:
    void OnNeedNextFile(QString *path);
    void OnSaveAs();
    void OnScanFinish();
    void OnTreeItemPress(const QModelIndex &index);
    void OnFinshSave();
    void on_openBtn_clicked();

private:
    // Open and the "&Save As" action wait while a scan or an extraction runs.
    void UpdateBusy();
    void DropModel();
    // Asks once whether the files of the request that already exist in
    // `folder` are replaced (their entries allow it) or kept (their entries
    // leave the request and are named in the result box).
    void AskReplace(const QString &folder);

    QWidget *m_form;
    QLineEdit *m_fileNameEdit;
    QPushButton *m_openBtn;
    QTreeView *m_treeView;
    QAction *m_saveAsAction;
    CProgressBar *m_progress;
    ScanThread *m_scanThread = nullptr;
    SaveThread *m_saveThread = nullptr;
    TreeModel *m_model = nullptr;
    QString m_imagePath;
    TreeItem *m_pressedItem = nullptr;
    QList<ExtractEntry> m_entries;
    // Folders of the last request that were not made (unsafe names).
    QStringList m_refused;
    // Existing files of the last request the user kept (relative paths).
    QStringList m_kept;
    bool m_busy = false;
};
