#pragma once
// Step 2 of the restore wizard: the lettered partitions of the fixed and
// removable drives, one row each with a radio button; the chosen row is the
// partition the restore overwrites. Built once from the disk list; X: (the
// RAM drive of a preinstallation environment) is never offered.

#include <QChar>
#include <QList>
#include <QWidget>

class QLabel;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

class RtWidget2 : public QWidget
{
    Q_OBJECT
public:
    explicit RtWidget2(QWidget *parent = nullptr);
    ~RtWidget2() override;

    void Retranslate();
    // Drive letter of the row whose radio button is on; null when none is.
    QChar SelectedLetter() const;
    // Builds the rows again from the disk list (after a job changed labels
    // or used sizes); the chosen partition stays chosen while it is offered.
    void Reload();

    QTreeWidget *Tree() const { return m_treeWidget; }
    const QList<QTreeWidgetItem *> &Items() const { return m_items; }
    const QList<QRadioButton *> &Radios() const { return m_radioButtons; }

public slots:
    void OnTreeWidgetClicked(QTreeWidgetItem *item, int column);

private:
    void AddRows();

    QLabel *m_label;
    QTreeWidget *m_treeWidget;
    QList<QTreeWidgetItem *> m_items;
    QList<QRadioButton *> m_radioButtons;
    QList<bool> m_primary;
    QList<bool> m_active;
};
