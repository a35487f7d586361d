#pragma once
// The scan of an NTFS image into a file tree, without reading any file data:
// the end record, the $MFT bitmap and the MFT info list of the image's first
// volume. ScanThread runs one scan at a time in a thread of its own and keeps
// the tree of the last one.

#include <QObject>
#include <QString>
#include <QThread>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

#include "treeitem.h"

struct MftInfoRecord;

// Fills `entry` from the info-list entry at `index`; false for the entries
// never shown (the system files 0-14, and entries without a name). The bitmap
// and the page-file rule are the scan's to apply.
bool ScanEntryFromInfo(quint32 index, const MftInfoRecord &info, ScanEntry *entry);

// Places the pending entries below `root` (whose column 4 is its folder's
// record number): every entry whose parent is a placed folder, folders of a
// folder before its files, each name order ignoring case. One pass over a
// map from parent to children, without recursion, so a chain of folders of
// any depth is fine; each folder's children are taken once, so a cycle in
// the parent numbers cannot loop. The entries placed leave `pending`;
// `placed` is called after each folder's children with the count so far.
// Returns the number placed.
quint32 BuildFileTree(TreeItem *root, QVector<ScanEntry> &pending,
                      const std::function<void(quint32 placed)> &placed = {});

class ScanImage : public QObject
{
    Q_OBJECT
public:
    // `stop`, when given, is a stop flag that outlives the scan (its
    // thread's): raising it ends a running Scan as Stop() does.
    explicit ScanImage(const QString &path, const std::atomic<bool> *stop = nullptr, QObject *parent = nullptr);
    ~ScanImage() override;

    // Builds the tree below `root`; false when the image cannot be read as
    // the first volume of an NTFS image (nothing is placed then).
    bool Scan(TreeItem *root);
    void BuildTree(TreeItem *folder, QVector<ScanEntry> &pending);

    quint32 Total() const { return m_total; }
    quint32 Count() const { return m_count; }
    // Why the last scan failed (a check value that did not match, with file
    // and offset; a read that failed; no list of files); empty after a
    // success or a stop.
    QString ErrorText() const { return m_error; }
    // Asks a running Scan to give up (it returns false).
    void Stop() { m_stop = true; }
    bool Stopped() const { return m_stop || (m_pStop && *m_pStop); }

signals:
    // Percentage of the kept entries placed; sent when it changes.
    void SigProgress(int percent);

private:
    QString m_path;
    QByteArray m_bitmap;
    QString m_error;
    quint32 m_total = 0;
    quint32 m_count = 0;
    int m_lastPercent = -1;
    std::atomic<bool> m_stop{false};
    const std::atomic<bool> *m_pStop = nullptr;
};

class ScanThread : public QThread
{
    Q_OBJECT
public:
    ScanThread();
    // Waits for a running scan after asking it to stop.
    ~ScanThread() override;

    void SetImagePath(const QString &path) { m_imagePath = path; }
    QString ImagePath() const { return m_imagePath; }
    // Starts a scan unless one is running.
    void StartScan();
    // Valid after finished(): whether the last scan succeeded and its tree.
    // The tree is shared: a model that shows it keeps it alive, whatever
    // the thread scans next.
    bool Result() const { return m_result; }
    QString ErrorText() const { return m_error; }
    std::shared_ptr<TreeItem> Root() const { return m_root; }

signals:
    void SigProgress(int percent);

public slots:
    void RecvProgress(int percent);

protected:
    void run() override;

private:
    std::shared_ptr<TreeItem> m_root;
    QString m_imagePath;
    bool m_result = true;
    QString m_error;
    // The scan on the thread's stack reads it: it lives as long as the thread.
    std::atomic<bool> m_stop{false};
};
