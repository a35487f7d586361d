#pragma once
// The progress display of a running job: state, current file, speed,
// processed bytes, spent and remaining time, and a bar stepped in 1/96 of the
// expected total. StartBkWidget is the wizards' page; RastimProcWidget is its
// twin in the unattended dialog, with a Cancel button.

#include <QString>
#include <QTime>
#include <QWidget>

class BackupcoreThread;
class CProgressBar;
class QLabel;
class QPushButton;
class QTimer;

// The counting shared by both displays, without widgets.
class ProgressCounter
{
public:
    ProgressCounter() { Reset(); }

    // Expected total of the next job; nothing else is reset.
    void SetTotal(qint64 bytes);
    // Bytes done since the previous report; returns the bar value to show,
    // or -1 when the bar does not move.
    int Add(quint64 bytes);
    // One second of the clock: updates the speed window and the estimate.
    // rate: bytes per second of the current window (0 when it holds nothing).
    void Tick(double *rate);
    // Back to idle (the total text stays).
    void Reset();

    QString ProcessedText(const QString &format) const;

    qint64 m_windowBytes;
    qint64 m_processedBytes;
    qint64 m_totalBytes;
    QString m_totalText;
    int m_ticks;
    int m_remainCounter;
    qint64 m_remainBytes;
    int m_barValue;
    quint64 m_barBytes;
    quint64 m_steppedBytes;
    qint64 m_stepBytes;
    QTime m_spentTime;
    QTime m_remainTime;

private:
    void Estimate(double rate);
};

// Rows, bar, clock and slots common to the page and the panel.
class ProgressDisplay : public QWidget
{
    Q_OBJECT
public:
    void SetTotal(qint64 bytes);
    // Shows what a job thread reports: bytes, file names, states and the end.
    void FollowJob(BackupcoreThread *thread);
    // The page under the outcome box shows that the job has ended: its
    // outcome as the last state and, after a success, everything done. A job
    // that sends no end of its own (FAT32) would stay at its last step.
    void ShowOutcome(bool backup, bool succeeded);
    // Blank, as before any job: bar at 0, no state, no file name, zero
    // bytes and times, the clock stopped.
    void Reset();
    CProgressBar *Bar() const { return m_bar; }
    QTimer *Clock() const { return m_timer; }
    QLabel *ValueLabel(int row) const { return m_values[row]; }
    QLabel *TitleLabel() const { return m_title; }
    QLabel *WarningLabel() const { return m_warningText; }

    // Rows of ValueLabel.
    enum Row { RowState = 0, RowFile, RowSpeed, RowBytes, RowSpent, RowRemain, RowCount };

public slots:
    void OnEnd();
    void RecvProcessBytes(quint64 bytes);
    void RecvFileName(QString name);
    void RecvProcState(QString state);
    void finish();
    void updateSpendTime();

protected:
    ProgressDisplay(QWidget *parent, bool restore);
    // Builds the children at the given places.
    void Build(const QRect &rows, const QPoint &bar, const QRect &icon, const QRect &warning);
    // Title, captions and warning through the translator of `context`.
    void RetranslateTexts();
    virtual QString Tr(const char *text) const = 0;

    CProgressBar *m_bar = nullptr;
    QTimer *m_timer = nullptr;
    bool m_bTimerStarted = false;
    bool m_bRestore;
    ProgressCounter m_counter;
    QLabel *m_title = nullptr;
    QLabel *m_captions[RowCount] = {};
    QLabel *m_values[RowCount] = {};
    QLabel *m_warningIcon = nullptr;
    QLabel *m_warningText = nullptr;
};

class StartBkWidget : public ProgressDisplay
{
    Q_OBJECT
public:
    StartBkWidget(QWidget *parent, bool restore);
    void Retranslate();

protected:
    QString Tr(const char *text) const override { return tr(text); }
};

class RastimProcWidget : public ProgressDisplay
{
    Q_OBJECT
public:
    // Restore mode when the unattended type is "RESTORE" (any case).
    explicit RastimProcWidget(QWidget *parent);
    void Retranslate();
    QPushButton *CancelButton() const { return m_cancel; }

signals:
    void SigCancel();

protected:
    QString Tr(const char *text) const override { return tr(text); }

private:
    QPushButton *m_cancel;
};
