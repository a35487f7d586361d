/*
 * Lists one row per partition in a tree, each row with a radio button in the ColRadio column, and
 * reads the choice back as a drive letter. AddRows appends to four parallel lists (items, radio
 * buttons, primary flag, active flag), so index i means the same row in each. Retranslate relies
 * on that shared index to rewrite flag texts and accessible names. Reload clears all four lists
 * and the tree, builds them again, then checks the earlier letter's row again if it is still
 * listed.
 */
#include "rtwidget2.h"

#include <QCoreApplication>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QTreeWidget>

#include "appsettings.h"
#include "disk/disklist.h"
#include "partitionrows.h"

namespace {

// Holds ColCount entries, with an empty first one for the radio column. QT_TRANSLATE_NOOP only
// marks the texts for extraction; tr runs in Retranslate, so each language change relabels the
// headers.
const char *const kHeaders[ColCount] = {"",
                                        QT_TRANSLATE_NOOP("RtWidget2", "Partition"),
                                        QT_TRANSLATE_NOOP("RtWidget2", "Volume"),
                                        QT_TRANSLATE_NOOP("RtWidget2", "Type"),
                                        QT_TRANSLATE_NOOP("RtWidget2", "Flag"),
                                        QT_TRANSLATE_NOOP("RtWidget2", "Capacity"),
                                        QT_TRANSLATE_NOOP("RtWidget2", "Used Space")};

} // namespace

RtWidget2::RtWidget2(QWidget *parent)
    : QWidget(parent)
{
    resize(550, 400);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setGeometry(0, 0, 401, 31);
    m_label->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);\nfont: 14pt;"));
    m_treeWidget = new QTreeWidget(this);
    m_treeWidget->setObjectName(QStringLiteral("treeWidget"));
    m_treeWidget->setGeometry(10, 30, 531, 321);
    m_treeWidget->setColumnCount(ColCount);
    m_treeWidget->setRootIsDecorated(false);
    m_treeWidget->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    resize(530, 400);

    AddRows();
    connect(m_treeWidget, &QTreeWidget::itemClicked, this, &RtWidget2::OnTreeWidgetClicked);
}

RtWidget2::~RtWidget2()
{
    // The rows belong to the tree and the radio buttons to its viewport.
    m_items.clear();
    m_radioButtons.clear();
}

void RtWidget2::Retranslate()
{
    setWindowTitle(QCoreApplication::translate("rtwidget2", "Form"));
    m_label->setText(QCoreApplication::translate("rtwidget2", "Select a partition to restore"));
    QStringList headers;
    for (const char *text : kHeaders)
        headers << (text[0] ? tr(text) : QString());
    m_treeWidget->setHeaderLabels(headers);
    m_treeWidget->setAccessibleName(m_label->text());
    for (int i = 0; i < m_items.size(); ++i) {
        // The same i addresses the row's item, radio button and primary and active flags, because
        // AddRows appends all four together.
        m_items.at(i)->setText(ColFlag, PartitionFlagText(m_primary.at(i), m_active.at(i), "RtWidget2"));
        m_radioButtons.at(i)->setAccessibleName(tr("Partition") + QLatin1Char(' ') + m_items.at(i)->text(ColPartition));
    }
}

void RtWidget2::AddRows()
{
    // The flag is set in the language in use by Retranslate.
    const QList<PartitionRow> rows = AddPartitionRows(m_treeWidget, [](const PartInfo &) { return QString(); });
    // AddRows appends to the lists rather than replacing them, so Reload has to clear them first.
    for (const PartitionRow &row : rows) {
        m_items << row.item;
        m_radioButtons << row.radio;
        m_primary << row.part.bPrimary;
        m_active << row.part.bActive;
    }
    // Fills the flag texts and accessible names, which the rows were built without, both at
    // start-up and after each Reload.
    Retranslate();
}

void RtWidget2::Reload()
{
    // Read before clearing, because clearing the tree removes the rows whose radio buttons hold
    // the choice.
    const QChar chosen = SelectedLetter();
    m_items.clear();
    m_radioButtons.clear();
    m_primary.clear();
    m_active.clear();
    m_treeWidget->clear();
    AddRows();
    // The letter is compared as a one-character string with the Partition column, e.g. 'D' matches
    // a row whose text is "D". If no row matches, none is checked and SelectedLetter returns null.
    for (int i = 0; i < m_items.size(); ++i)
        if (!chosen.isNull() && m_items.at(i)->text(ColPartition) == QString(chosen))
            m_radioButtons.at(i)->setChecked(true);
}

// A click anywhere on a row picks it, not only on its small radio button.
// Every file system is offered: a restore formats the target anyway.
void RtWidget2::OnTreeWidgetClicked(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(column);
    if (!item)
        return;
    // qobject_cast yields null when the row has no radio button in that column, so such a click
    // changes nothing.
    if (auto *radio = qobject_cast<QRadioButton *>(m_treeWidget->itemWidget(item, ColRadio)))
        radio->setChecked(true);
}

QChar RtWidget2::SelectedLetter() const
{
    return CheckedLetter(m_items, m_radioButtons);
}
