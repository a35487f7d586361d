#pragma once
// Restore target page. X: is left out because under WinPE it is the RAM
// drive the system booted into. The list is not refreshed after
// start-up.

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
