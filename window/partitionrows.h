#pragma once
// The partition lists of the two wizards (backup source, restore target):
// one row per lettered partition of the fixed and removable drives, with a
// radio button.

#include <QChar>
#include <QList>
#include <QString>

#include <functional>

#include "disk/disklist.h"

class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

enum PartitionColumn { ColRadio = 0, ColPartition, ColVolume, ColType, ColFlag, ColCapacity, ColUsed, ColCount };

struct PartitionRow {
    QTreeWidgetItem *item = nullptr;
    QRadioButton *radio = nullptr;
    PartInfo part;
};

// Adds a row for every partition of the disk list whose letter is one of the
// fixed or removable drives, in drive order; X: (the RAM drive of a
// preinstallation environment) never. Columns: radio button, letter with the
// drive icon, label, file system, `flagText` of the partition, capacity, used
// space; the letter and flag in green for the active partition and in dark
// red for another primary one.
QList<PartitionRow> AddPartitionRows(QTreeWidget *tree, const std::function<QString(const PartInfo &)> &flagText);

// The Flag column's text, translated in `context`: "Pri" or "Logic", with
// ",Act" after an active primary partition.
QString PartitionFlagText(bool primary, bool active, const char *context);

// The letter of the row whose radio button is on (the last, if several); null when none is.
QChar CheckedLetter(const QList<QTreeWidgetItem *> &items, const QList<QRadioButton *> &radios);
