/*
 * Holds one tree node, either as six typed entry values or as a plain list of values, and builds
 * the QVariants for each column when they are asked for. A node records its row when it is
 * appended, and it frees its whole subtree without recursion.
 */
#include "treeitem.h"

#include <QStack>

TreeItem::TreeItem(const QList<QVariant> &data, TreeItem *parent)
    : m_parent(parent)
{
    // Exactly six values make an entry. NewRoot's five values, or any other count, are kept as a
    // plain list.
    if (data.size() == 6) {
        m_entry = true;
        m_name = data.at(0).toString();
        m_size = data.at(1).toLongLong();
        m_creationTime = data.at(2).toLongLong();
        m_modifyTime = data.at(3).toLongLong();
        m_number = quint32(data.at(4).toLongLong());
        m_flags = quint32(data.at(5).toLongLong());
    } else {
        m_values = data;
    }
}

TreeItem::TreeItem(const ScanEntry &entry, TreeItem *parent)
    : m_parent(parent), m_entry(true), m_name(entry.name), m_size(entry.size), m_creationTime(entry.creationTime),
      m_modifyTime(entry.modifyTime), m_number(entry.number), m_flags(entry.flags)
{
}

TreeItem::~TreeItem()
{
    // Without recursion: a chain of folders thousands deep must not exhaust
    // the stack. Each node's children are taken before it is deleted.
    QStack<TreeItem *> stack;
    // Each popped node's children are moved onto the stack and its list is cleared before the
    // delete, so that node's own destructor finds nothing to free.
    for (TreeItem *c : std::as_const(m_children))
        stack.push(c);
    m_children.clear();
    while (!stack.isEmpty()) {
        TreeItem *item = stack.pop();
        for (TreeItem *c : std::as_const(item->m_children))
            stack.push(c);
        item->m_children.clear();
        delete item;
    }
}

TreeItem *TreeItem::NewRoot()
{
    return new TreeItem(QList<QVariant>{QStringLiteral("File Name"), QStringLiteral("File Size"),
                                        QStringLiteral("Create Time"), QStringLiteral("Last Modify Time"),
                                        int(kScanRootNumber)},
                        nullptr);
}

void TreeItem::appendChild(TreeItem *child)
{
    // appendChild does not set the child's parent. The parent must be the node passed to the
    // child's constructor, or TreeModel::parent reports the wrong row.
    child->m_row = int(m_children.size());
    m_children.append(child);
}

TreeItem *TreeItem::child(int row) const
{
    if (row < 0 || row >= m_children.size())
        return nullptr;
    return m_children.at(row);
}

int TreeItem::columnCount() const
{
    return m_entry ? 6 : int(m_values.size());
}

QVariant TreeItem::data(int column) const
{
    if (!m_entry)
        return m_values.value(column);
    switch (column) {
    case 0:
        return m_name;
    case 1:
        return m_size;
    case 2:
        return m_creationTime;
    case 3:
        return m_modifyTime;
    case 4:
        // The number and the flags are handed out as int. Number and IsFolder cast them back
        // through quint32, so a flag word of 0x80000000 reads as a negative int yet keeps its
        // bits.
        return int(m_number);
    case 5:
        return int(m_flags);
    default:
        return QVariant();
    }
}

bool TreeItem::IsFolder() const
{
    // On the root, data(5) is invalid and reads as 0, so the root is never a folder; its Number()
    // is 5.
    return quint32(data(5).toLongLong()) & kScanFolderFlag;
}

quint32 TreeItem::Number() const
{
    return quint32(data(4).toLongLong());
}
