#include "bkwidget1.h"

#include <QCoreApplication>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QTreeWidget>

#include "appsettings.h"
#include "disk/disklist.h"
#include "disk/volumeinfo.h"
#include "partitionrows.h"

namespace {

const char *const kHeaders[ColCount] = {"",
                                        QT_TRANSLATE_NOOP("BkWidget1", "Partition"),
                                        QT_TRANSLATE_NOOP("BkWidget1", "Volume"),
                                        QT_TRANSLATE_NOOP("BkWidget1", "Type"),
                                        QT_TRANSLATE_NOOP("BkWidget1", "Flag"),
                                        QT_TRANSLATE_NOOP("BkWidget1", "Capacity"),
                                        QT_TRANSLATE_NOOP("BkWidget1", "Used Space")};

} // namespace

BkWidget1::BkWidget1(QWidget *parent)
    : QWidget(parent)
{
    resize(550, 400);
    m_form.label = new QLabel(this);
    m_form.label->setGeometry(0, 0, 351, 31);
    m_form.label->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255); font: 14pt \"wenquanyi\";"));
    m_form.treeWidget = new QTreeWidget(this);
    m_form.treeWidget->setGeometry(10, 40, 531, 311);
    m_form.treeWidget->setColumnCount(ColCount);
    m_form.treeWidget->setRootIsDecorated(false);
    m_form.treeWidget->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    resize(530, 400);

    AddRows();
    connect(m_form.treeWidget, &QTreeWidget::itemClicked, this, &BkWidget1::OnTreeWidgetClicked);
}

BkWidget1::~BkWidget1()
{
    // The radio buttons belong to the tree's viewport and the items to the
    // tree; both go with the page.
    m_itemList.clear();
    m_radioList.clear();
}

void BkWidget1::Retranslate()
{
    QStringList headers;
    for (const char *text : kHeaders)
        headers << (text[0] ? tr(text) : QString());
    m_form.treeWidget->setHeaderLabels(headers);
    setWindowTitle(QCoreApplication::translate("bkwidget1", "Form"));
    m_form.label->setText(QCoreApplication::translate("bkwidget1", "Partitions to Back up"));
    m_form.treeWidget->setAccessibleName(m_form.label->text());
    for (int i = 0; i < m_radioList.size(); ++i) {
        m_itemList.at(i)->setText(ColFlag, PartitionFlagText(m_flags.at(i).first, m_flags.at(i).second, "BkWidget1"));
        m_radioList.at(i)->setAccessibleName(tr("Partition") + QLatin1Char(' ') + m_itemList.at(i)->text(ColPartition));
    }
}

void BkWidget1::AddRows()
{
    // The Flag column is filled by Retranslate, in the current language.
    const QList<PartitionRow> rows = AddPartitionRows(m_form.treeWidget, [](const PartInfo &) { return QString(); });
    for (const PartitionRow &row : rows) {
        // Only these two file systems can be imaged. Other rows stay in the
        // list, greyed, so the user sees the drive is known but not offered.
        const QString fs = row.part.strFsName.toUpper();
        if (fs != QLatin1String("NTFS") && fs != QLatin1String("FAT32")) {
            row.radio->setEnabled(false);
            row.item->setFlags(row.item->flags() & ~Qt::ItemIsEnabled);
        }
        m_itemList << row.item;
        m_radioList << row.radio;
        m_flags << qMakePair(row.part.bPrimary, row.part.bActive);
    }
    Retranslate();
}

void BkWidget1::Reload()
{
    const QChar chosen = SelectedLetter();
    m_itemList.clear();
    m_radioList.clear();
    m_flags.clear();
    m_form.treeWidget->clear();
    AddRows();
    for (int i = 0; i < m_itemList.size(); ++i)
        if (!chosen.isNull() && m_itemList.at(i)->text(ColPartition) == QString(chosen) && m_radioList.at(i)->isEnabled())
            m_radioList.at(i)->setChecked(true);
}

// A click anywhere on a row picks it, not only on its small radio button;
// a greyed row stays unpickable that way too.
void BkWidget1::OnTreeWidgetClicked(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(column);
    auto *radio = qobject_cast<QRadioButton *>(m_form.treeWidget->itemWidget(item, ColRadio));
    if (radio && radio->isEnabled())
        radio->setChecked(true);
}

QChar BkWidget1::SelectedLetter() const
{
    return CheckedLetter(m_itemList, m_radioList);
}
