#include "logwidget.h"

#include <QBrush>
#include <QHeaderView>
#include <QPushButton>
#include <QSaveFile>
#include <QTreeWidget>

#include "backupjob.h"
#include "bmessagebox.h"
#include "filedialogs.h"
#include "platform/platform.h"

LogWidget::LogWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("LogWidget"));
    resize(541, 400);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("treeWidget"));
    m_tree->setGeometry(10, 10, 521, 321);
    m_tree->setColumnCount(3);
    m_tree->setRootIsDecorated(false);

    m_savBtn = new QPushButton(this);
    m_savBtn->setObjectName(QStringLiteral("savBtn"));
    m_savBtn->setGeometry(440, 340, 91, 31);
    m_savBtn->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));

    m_clearBtn = new QPushButton(this);
    m_clearBtn->setObjectName(QStringLiteral("clearBtn"));
    m_clearBtn->setGeometry(320, 340, 91, 31);
    m_clearBtn->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));

    Retranslate();
    resize(530, 400);

    // The lines of the start-up come first; later lines arrive one by one.
    LogFile::Instance()->TakeEarlyLines(this);
    LogFile::Instance()->SetView(this);
    m_tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // A long line is shown whole (the view scrolls), not cut with "...".
    m_tree->header()->setStretchLastSection(false);
    connect(m_clearBtn, &QPushButton::clicked, this, &LogWidget::OnClearBtnClicked);
    connect(m_savBtn, &QPushButton::clicked, this, &LogWidget::OnSavBtnClicked);
}

LogWidget::~LogWidget()
{
    LogFile *log = LogFile::Instance();
    if (log->View() == this)
        log->SetView(nullptr);
    ClearRows();
}

void LogWidget::Retranslate()
{
    setWindowTitle(tr("Form"));
    m_tree->setHeaderLabels({tr("Time"), tr("Type"), tr("Contents")});
    m_savBtn->setText(tr("Save"));
    m_clearBtn->setText(tr("Clear"));
}

QString LogWidget::LevelWord(int level)
{
    // The log names the levels; the view shows them translated.
    return tr(LogLevelText(level).toLatin1().constData());
}

Qt::GlobalColor LogWidget::LevelColor(int level)
{
    switch (level) {
    case LOG_NOTICE:
        return Qt::transparent;
    case LOG_WARNING:
        return Qt::yellow;
    case LOG_ERROR:
    case LOG_CRITICAL:
        return Qt::red;
    default:
        return Qt::black;
    }
}

void LogWidget::AppendLog(int level, const QString &text, const QDateTime &time)
{
    auto *item = new QTreeWidgetItem(
        QStringList{time.toString(QStringLiteral("MM-dd HH:mm:ss")), LevelWord(level), text});
    const QBrush brush(LevelColor(level));
    for (int column = 0; column < 3; ++column)
        item->setBackground(column, brush);
    item->setToolTip(2, text);
    m_rows.append(item);
    m_tree->addTopLevelItem(item);
}

void LogWidget::ClearRows()
{
    qDeleteAll(m_rows);
    m_rows.clear();
    m_tree->clear();
}

void LogWidget::AddLogLine(const QDateTime &time, int level, const QString &text)
{
    AppendLog(level, text, time);
}

void LogWidget::ClearLogLines()
{
    ClearRows();
}

void LogWidget::OnClearBtnClicked()
{
    ClearRows();
}

bool LogWidget::SaveRows(const QString &path, QString *why) const
{
    QByteArray bytes;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = m_tree->topLevelItem(i);
        QString line;
        for (int column = 0; column < item->columnCount(); ++column)
            line += item->text(column) + QLatin1Char(' ');
        bytes += (line + QStringLiteral("\r\n")).toUtf8();
    }
    // The rows replace the file: an older, longer log must not keep its tail.
    // Written beside it and renamed when the folder allows, so a failed write
    // leaves the old file as it was.
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        *why = tr("Open %1 file failed!").arg(path);
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *why = tr("Write %1 file failed!").arg(path);
        return false;
    }
    return true;
}

void LogWidget::OnSavBtnClicked()
{
    const QString path = AskSaveFileName(this, tr("Save log as"), QStringLiteral("."), QStringLiteral("*.log"));
    if (path.isEmpty())
        return;
    // X: is the RAM drive of a Windows preinstallation environment: a log
    // saved there is gone at the next start.
    if (DriveOfPath(path) == QLatin1Char('X')) {
        ShowError(this, tr("Error"), tr("Don't save log to WinPE partition!"), BOX_OK);
        return;
    }
    const QString resolved = PlatResolvePath(path);
    QString why;
    if (resolved.isEmpty())
        why = tr("Open %1 file failed!").arg(path);
    else if (SaveRows(resolved, &why))
        return;
    ShowError(this, tr("Error"), why, BOX_OK);
}
