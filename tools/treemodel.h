#pragma once
// A scanned image's file tree for a QTreeView: name, size and two times per
// row with a folder or file icon; when checkable, a check box in the name
// column whose state spreads to everything below. The model shares the tree
// with the scan that made it, so the tree lives as long as the model does.

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QPersistentModelIndex>

#include <memory>

class TreeItem;

class TreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit TreeModel(QObject *parent = nullptr, bool checkable = false);
    ~TreeModel() override;

    // Set once, before the model is given to a view.
    void SetRootItem(std::shared_ptr<TreeItem> root)
    {
        m_root = std::move(root);
        m_rootItem = m_root.get();
    }
    // The column titles follow the language: views read them again.
    void Retranslate();

    // The checked name-column indexes in the order they were checked; an item
    // checked on its own and again through its folder stands twice.
    void CheckedIndexes(QList<QPersistentModelIndex> &out) const;
    // The same as items, without making indexes.
    QList<TreeItem *> CheckedItems() const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    TreeItem *ItemOf(const QModelIndex &index) const;
    void Check(TreeItem *item, const QModelIndex &index, bool checked);

    std::shared_ptr<TreeItem> m_root;
    TreeItem *m_rootItem = nullptr; // m_root's, for the many lookups
    bool m_checkable;
    // How often each item stands checked, and the order of the checks (an
    // uncheck lowers the count; the order list is compacted when it grows).
    QHash<TreeItem *, int> m_checkCount;
    QList<TreeItem *> m_checkOrder;
    int m_checkTotal = 0;
};
