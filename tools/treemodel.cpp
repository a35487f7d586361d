/*
 * Shows a shared TreeItem tree through Qt's model interface. Each index's internal pointer is its
 * TreeItem, and an invalid index stands for the root. Checks are kept as a count per item plus a
 * list in the order they were made. setData spreads a check over a subtree, and CheckedItems
 * rebuilds the ordered result from the counts and the list.
 */
#include "treemodel.h"

#include <QFileIconProvider>
#include <QStack>

#include "disk/volumeinfo.h"
#include "treeitem.h"

TreeModel::TreeModel(QObject *parent, bool checkable)
    : QAbstractItemModel(parent), m_checkable(checkable)
{
}

TreeModel::~TreeModel() = default;

TreeItem *TreeModel::ItemOf(const QModelIndex &index) const
{
    // m_rootItem is null until SetRootItem, so callers that use the result guard against that.
    return index.isValid() ? static_cast<TreeItem *>(index.internalPointer()) : m_rootItem;
}

QList<TreeItem *> TreeModel::CheckedItems() const
{
    QList<TreeItem *> out;
    if (!m_checkable)
        return out;
    // Each item as often as it stands checked, at its earliest places.
    QHash<TreeItem *, int> left = m_checkCount;
    out.reserve(m_checkTotal);
    for (TreeItem *item : m_checkOrder) {
        auto it = left.find(item);
        if (it == left.end() || it.value() <= 0)
            continue;
        --it.value();
        out.append(item);
    }
    return out;
}

void TreeModel::CheckedIndexes(QList<QPersistentModelIndex> &out) const
{
    out.clear();
    const QList<TreeItem *> items = CheckedItems();
    out.reserve(items.size());
    for (TreeItem *item : items)
        out.append(QPersistentModelIndex(createIndex(item->row(), 0, item)));
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex &parent) const
{
    // hasIndex rejects rows and columns beyond rowCount and columnCount of the parent.
    if (!m_rootItem || !hasIndex(row, column, parent))
        return QModelIndex();
    TreeItem *child = ItemOf(parent)->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex TreeModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return QModelIndex();
    TreeItem *parentItem = static_cast<TreeItem *>(index.internalPointer())->parent();
    // Items at the top level hang off the root, which has no index of its own.
    if (!parentItem || parentItem == m_rootItem)
        return QModelIndex();
    return createIndex(parentItem->row(), 0, parentItem);
}

int TreeModel::rowCount(const QModelIndex &parent) const
{
    // As Qt's tree models expect, only column 0 has children.
    if (parent.column() > 0 || !m_rootItem)
        return 0;
    return ItemOf(parent)->childCount();
}

int TreeModel::columnCount(const QModelIndex &parent) const
{
    TreeItem *item = ItemOf(parent);
    // At the top level the root's five values set the column count; below an entry, the entry's
    // six values set it.
    return item ? item->columnCount() : 0;
}

QVariant TreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The root keeps the English titles; the header shows them translated.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && m_rootItem && section >= 0 && section < 4)
        return tr(m_rootItem->data(section).toString().toLatin1().constData());
    return QVariant();
}

void TreeModel::Retranslate()
{
    emit headerDataChanged(Qt::Horizontal, 0, 3);
}

Qt::ItemFlags TreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (m_checkable && index.column() == 0)
        return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QVariant TreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const TreeItem *item = static_cast<TreeItem *>(index.internalPointer());
    const int column = index.column();
    const bool folder = quint32(item->data(5).toLongLong()) & kScanFolderFlag;
    if (role == Qt::DecorationRole && column == 0) {
        // One icon provider is created on first use and shared by every model.
        static QFileIconProvider provider;
        return provider.icon(folder ? QFileIconProvider::Folder : QFileIconProvider::File);
    }
    if (role == Qt::CheckStateRole && m_checkable) {
        if (column != 0)
            return QVariant();
        // The cast is needed only because the hash keys are non-const pointers.
        return m_checkCount.value(const_cast<TreeItem *>(item)) > 0 ? Qt::Checked : Qt::Unchecked;
    }
    // A name too long for its column is elided: the tooltip shows it whole.
    if (role == Qt::ToolTipRole && column == 0)
        return item->data(0).toString();
    if (role == Qt::DisplayRole) {
        switch (column) {
        case 0:
            return item->data(0).toString();
        case 1:
            return folder ? QString() : SizeToText(item->data(1).toLongLong());
        case 2:
        case 3:
            return FileTimeToText(quint64(item->data(column).toLongLong()));
        default:
            return QVariant();
        }
    }
    return QVariant();
}

void TreeModel::Check(TreeItem *item, const QModelIndex &index, bool checked)
{
    // Counts let an item survive a partial uncheck. For example, a file checked on its own and
    // then through its folder has a count of 2, and after the folder is unchecked it still stands
    // checked with a count of 1. Unchecking an item that was never checked changes nothing but
    // still sends dataChanged.
    if (checked) {
        ++m_checkCount[item];
        m_checkOrder.append(item);
        ++m_checkTotal;
    } else {
        auto it = m_checkCount.find(item);
        if (it != m_checkCount.end()) {
            if (--it.value() <= 0)
                m_checkCount.erase(it);
            --m_checkTotal;
        }
    }
    emit dataChanged(index, index, {Qt::CheckStateRole});
}

bool TreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only the name column's check box can be set; anything else is refused.
    // An index of another model points into another tree; a value that is no
    // number would read as Unchecked.
    if (!m_checkable || role != Qt::CheckStateRole || index.column() != 0 || !index.isValid() || index.model() != this)
        return false;
    bool number = false;
    const int state = value.toInt(&number);
    // Only Unchecked (0) or Checked (2) are accepted; PartiallyChecked and anything else are
    // refused.
    if (!number || (state != Qt::Unchecked && state != Qt::Checked))
        return false;
    const bool checked = state == Qt::Checked;
    // The item and then its whole subtree in row order, depth first, walked
    // without recursion (a folder chain may be thousands deep).
    TreeItem *top = static_cast<TreeItem *>(index.internalPointer());
    Check(top, index, checked);
    QStack<QPair<TreeItem *, int>> stack; // folder, next row
    stack.push(qMakePair(top, 0));
    // Each frame holds a folder and its next row, which makes the walk a preorder. For a folder F
    // holding a and b, where b holds c, the items are checked in the order F, a, b, c.
    while (!stack.isEmpty()) {
        QPair<TreeItem *, int> &frame = stack.top();
        if (frame.second >= frame.first->childCount()) {
            stack.pop();
            continue;
        }
        const int row = frame.second++;
        TreeItem *c = frame.first->child(row);
        Check(c, createIndex(row, 0, c), checked);
        if (c->childCount())
            stack.push(qMakePair(c, 0));
    }
    // The order list keeps unchecked places until it holds twice what stands.
    if (m_checkOrder.size() > 2 * m_checkTotal + 1024) {
        QList<TreeItem *> kept = CheckedItems();
        m_checkOrder.swap(kept);
    }
    return true;
}
