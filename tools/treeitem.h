#pragma once
// One node of an image's file tree. The root carries the column titles and
// the record number of the NTFS root folder; every other node one kept entry
// of the image's MFT info list. A node owns its children.
//
// Entries keep their six values typed rather than as six QVariants: a tree
// of half a million entries must stay small.

#include <QList>
#include <QString>
#include <QVariant>

// Bit of the $FILE_NAME flags that marks a folder.
constexpr quint32 kScanFolderFlag = 0x10000000;
// Record number of the NTFS root folder.
constexpr quint32 kScanRootNumber = 5;

// One kept entry of the info list while the tree is built.
struct ScanEntry {
    QString name;
    quint32 parent = 0;
    quint32 number = 0;
    qint64 size = 0;
    qint64 creationTime = 0;
    qint64 modifyTime = 0;
    quint32 flags = 0;

    bool IsFolder() const { return flags & kScanFolderFlag; }
    bool operator==(const ScanEntry &o) const
    {
        return name == o.name && parent == o.parent && number == o.number && size == o.size
            && creationTime == o.creationTime && modifyTime == o.modifyTime && flags == o.flags;
    }
    bool operator!=(const ScanEntry &o) const { return !(*this == o); }
};

class TreeItem
{
public:
    // Any list of values: the root's five (four titles and the root folder's
    // number), or an entry's six (name, size, creation and last-write time,
    // record number, flags).
    TreeItem(const QList<QVariant> &data, TreeItem *parent);
    // An entry's node.
    TreeItem(const ScanEntry &entry, TreeItem *parent);
    ~TreeItem();
    TreeItem(const TreeItem &) = delete;
    TreeItem &operator=(const TreeItem &) = delete;

    // The root of a scan: "File Name", "File Size", "Create Time",
    // "Last Modify Time" and 5.
    static TreeItem *NewRoot();

    void appendChild(TreeItem *child);
    TreeItem *child(int row) const;
    int childCount() const { return int(m_children.size()); }
    int columnCount() const;
    QVariant data(int column) const;
    int row() const { return m_row; }
    TreeItem *parent() const { return m_parent; }

    // Typed access for the model and the builders.
    bool IsFolder() const;
    quint32 Number() const;
    const QString &Name() const { return m_name; }
    qint64 Size() const { return m_size; }
    void ReserveChildren(int count) { m_children.reserve(count); }

private:
    QList<TreeItem *> m_children;
    TreeItem *m_parent;
    int m_row = 0;
    bool m_entry = false;
    QString m_name;
    qint64 m_size = 0;
    qint64 m_creationTime = 0;
    qint64 m_modifyTime = 0;
    quint32 m_number = 0;
    quint32 m_flags = 0;
    QList<QVariant> m_values; // a node that is not an entry
};
