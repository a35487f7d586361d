#pragma once
// Step 1 of the backup wizard: the lettered partitions of the fixed and
// removable drives, one row each with a radio button. Only NTFS and FAT32
// rows can be picked; the others are greyed. Built once from the disk list.

#include <QChar>
#include <QList>
#include <QPair>
#include <QWidget>

class QLabel;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

class BkWidget1 : public QWidget
{
    Q_OBJECT
public:
    explicit BkWidget1(QWidget *parent = nullptr);
    ~BkWidget1() override;

    void Retranslate();
    // Drive letter of the row whose radio button is on; null when none is.
    QChar SelectedLetter() const;
    // Builds the rows again from the disk list (after a job changed labels
    // or used sizes); the chosen partition stays chosen while it is offered.
    void Reload();

    QTreeWidget *Tree() const { return m_form.treeWidget; }
    const QList<QTreeWidgetItem *> &Items() const { return m_itemList; }
    const QList<QRadioButton *> &Radios() const { return m_radioList; }

public slots:
    void OnTreeWidgetClicked(QTreeWidgetItem *item, int column);

private:
    // The form "bkwidget1".
    struct Form {
        QLabel *label = nullptr;
        QTreeWidget *treeWidget = nullptr;
    };
    void AddRows();

    Form m_form;
    QList<QTreeWidgetItem *> m_itemList;
    QList<QRadioButton *> m_radioList;
    // Primary and active, per row, for the translated Flag column.
    QList<QPair<bool, bool>> m_flags;
};
