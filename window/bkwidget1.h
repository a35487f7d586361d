#pragma once
// Backup source page. Partitions we have no engine for stay visible but
// disabled, so the user sees why a drive cannot be chosen. The list is not
// refreshed after start-up.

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
