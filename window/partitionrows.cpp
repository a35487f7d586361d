#include "partitionrows.h"

#include <QCoreApplication>
#include <QFileIconProvider>
#include <QRadioButton>
#include <QTreeWidget>

#include "appsettings.h"
#include "disk/volumeinfo.h"

// Both wizards list partitions the same way, so the rows are built here.
// Rows follow the letter order of the drives, not the disk order, which is
// how the user knows them.
QList<PartitionRow> AddPartitionRows(QTreeWidget *tree, const std::function<QString(const PartInfo &)> &flagText)
{
    QList<PartitionRow> rows;
    const QVector<DiskInfo> &disks = g_AppSettings.DiskList;
    const QIcon driveIcon = QFileIconProvider().icon(QFileIconProvider::Drive);
    const QStringList drives = GetFixedLetters();
    for (const QString &drive : drives) {
        // X: is the WinPE RAM drive: never a source or target.
        if (drive.toUpper().startsWith(QLatin1Char('X')))
            continue;
        for (const DiskInfo &disk : disks) {
            for (const PartInfo &part : disk.vecParts) {
                if (part.strLetter != drive)
                    continue;
                auto *item = new QTreeWidgetItem(QStringList{QString(), part.strLetter.left(1).toUpper(),
                                                             part.strLabel, part.strFsName, flagText(part),
                                                             SizeToText(part.llLength), SizeToText(part.llUsed)});
                // Colour sets the active (green) and other primary (dark
                // red) partitions apart from logical ones at a glance.
                QColor colour;
                if (part.bActive)
                    colour = QColor(0, 130, 65);
                else if (part.bPrimary)
                    colour = QColor(128, 0, 0);
                if (colour.isValid()) {
                    item->setForeground(ColPartition, colour);
                    item->setForeground(ColFlag, colour);
                }
                item->setIcon(ColPartition, driveIcon);
                // The tree takes the radio over as the item's widget; all
                // radios end up under its viewport, so they exclude each
                // other without a button group.
                auto *radio = new QRadioButton;
                radio->setFixedWidth(35);
                tree->addTopLevelItem(item);
                tree->setItemWidget(item, ColRadio, radio);
                rows << PartitionRow{item, radio, part};
            }
        }
    }
    return rows;
}

// Translated under the page's own context, as each page's .ts file holds it.
QString PartitionFlagText(bool primary, bool active, const char *context)
{
    QString flag = QCoreApplication::translate(context, primary ? "Pri" : "Logic");
    if (primary && active)
        flag += QCoreApplication::translate(context, ",Act");
    return flag;
}

QChar CheckedLetter(const QList<QTreeWidgetItem *> &items, const QList<QRadioButton *> &radios)
{
    QChar letter;
    for (int i = 0; i < radios.size() && i < items.size(); ++i)
        if (radios.at(i)->isChecked())
            letter = items.at(i)->text(ColPartition).at(0);
    return letter;
}
