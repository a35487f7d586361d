#pragma once
// The operation-log page of the tools page: one row for every line the
// process-wide log writes (time, level word, text), tinted by its level. The
// rows can be cleared and saved to a text file.

#include <QDateTime>
#include <QList>
#include <QWidget>

#include "logfile.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class LogWidget : public QWidget, public LogSink
{
    Q_OBJECT
public:
    // Attaches itself to the log: from now on every line written adds a row.
    // The first view made also shows the lines written before it.
    explicit LogWidget(QWidget *parent = nullptr);
    // Detaches from the log first, so the log never feeds a destroyed view.
    ~LogWidget() override;

    // Adds one row stamped `time` ("MM-dd hh:mm:ss").
    void AppendLog(int level, const QString &text, const QDateTime &time = QDateTime::currentDateTime());
    // Removes every row.
    void ClearRows();
    void Retranslate();

    // The word and background of a level's row; any value outside 0-3 is a
    // "Notice" on black.
    static QString LevelWord(int level);
    static Qt::GlobalColor LevelColor(int level);

    // Writes every row to `path` ("time level text \r\n" each, UTF-8), replacing
    // what the file held. False with the reason in *why when it cannot.
    bool SaveRows(const QString &path, QString *why) const;

    QTreeWidget *Tree() const { return m_tree; }
    QPushButton *SaveButton() const { return m_savBtn; }
    QPushButton *ClearButton() const { return m_clearBtn; }

    // LogSink
    void AddLogLine(const QDateTime &time, int level, const QString &text) override;
    void ClearLogLines() override;

private slots:
    void OnSavBtnClicked();
    void OnClearBtnClicked();

private:
    QTreeWidget *m_tree;
    QPushButton *m_savBtn;
    QPushButton *m_clearBtn;
    QList<QTreeWidgetItem *> m_rows;
};
