/*
 * Shows the progress of a backup or restore job in a panel of six text rows, a bar and a power
 * warning. ProgressCounter does the arithmetic: byte reports move the bar in steps of a 96th of
 * the total, and a one-second timer turns them into speed, spent time and an estimated remaining
 * time. ProgressDisplay connects to a BackupcoreThread's signals and starts its timer on the first
 * bytes; OnEnd or finish stops it and fills the bar. StartBkWidget lays the panel out for the
 * wizards and RastimProcWidget for the unattended dialog, adding a Cancel button whose click it
 * re-emits as SigCancel.
 */
#include "startbkwidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "appsettings.h"
#include "backupcorethread.h"
#include "cprogressbar.h"
#include "disk/volumeinfo.h"

namespace {

const QTime kZero(0, 0, 0);
const char kLabelStyle[] = "color: rgb(255, 255, 255); font: 11pt;";
// The rows' values before any job.
const char *const kInitial[] = {"", "", "00.00 MB/S", "00M/00M", "00:00:00", "00:00:00"};

// Adds seconds on a 24-hour clock from `time`, as the display shows it.
QTime AddSeconds(const QTime &time, qint64 seconds)
{
    // The modulo keeps the count within one day before the int cast, e.g. 90000 s adds 3600 s;
    // QTime::addSecs wraps past midnight.
    return time.addSecs(int(seconds % 86400));
}

} // namespace

// ---------------------------------------------------------------- counting

void ProgressCounter::Reset()
{
    m_windowBytes = 0;
    m_processedBytes = 0;
    m_totalBytes = 0;
    m_ticks = 0;
    // Starting at 3 makes the first Tick estimate the remaining time at once.
    m_remainCounter = 3;
    m_remainBytes = 0;
    m_barValue = 0;
    m_barBytes = 0;
    m_steppedBytes = 0;
    m_stepBytes = 0;
    m_spentTime = kZero;
    m_remainTime = kZero;
}

void ProgressCounter::SetTotal(qint64 bytes)
{
    m_totalBytes = bytes;
    m_remainBytes = bytes;
    // One bar unit per 96th of the total, e.g. 9600 MB gives 100 MB a unit, so reaching the total
    // shows 96 and only finish sets 100. A total below 96 bytes gives 0 and takes the proportional
    // branch in Add.
    m_stepBytes = bytes / 96;
    m_totalText = SizeToText(bytes);
}

int ProgressCounter::Add(quint64 bytes)
{
    int shown = -1;
    m_barBytes += bytes;
    if (m_stepBytes > 0) {
        // Many steps at once in one division: a huge report must not spin.
        const quint64 step = quint64(m_stepBytes);
        // Leftover bytes carry over: with 100 MB units, reports of 250 MB and then 60 MB give 2
        // steps and then 1, leaving 10 MB.
        const quint64 steps = (m_barBytes - m_steppedBytes) / step;
        if (steps > 0) {
            m_steppedBytes += steps * step;
            // More bytes than the total can push the value past 100; it is kept up to 1000 but
            // never shown above 100.
            m_barValue = int(std::min<quint64>(quint64(m_barValue) + steps, 1000));
            shown = std::min(m_barValue, 100);
        }
    } else if (m_totalBytes > 0) {
        // A total below 96 bytes has no whole step: move by proportion.
        const int value = int(std::min<quint64>(m_barBytes * 96 / quint64(m_totalBytes), 100));
        if (value != m_barValue) {
            m_barValue = value;
            shown = value;
        }
    }
    m_windowBytes += qint64(bytes);
    m_processedBytes += qint64(bytes);
    // The remaining bytes stop at 0 rather than going below it.
    if (quint64(m_remainBytes) > bytes)
        m_remainBytes -= qint64(bytes);
    else
        m_remainBytes = 0;
    // -1 tells the caller the bar did not move, so it skips setValue.
    return shown;
}

void ProgressCounter::Estimate(double rate)
{
    if (m_remainBytes > 0) {
        // No bytes in this speed window: keep the last estimate rather than
        // divide by zero.
        if (rate > 0)
            m_remainTime = AddSeconds(kZero, qint64(double(m_remainBytes) / rate));
    } else {
        // With nothing left, a fixed 00:00:10 is shown.
        m_remainTime = QTime(0, 0, 10);
    }
}

void ProgressCounter::Tick(double *rateOut)
{
    m_spentTime = AddSeconds(m_spentTime, 1);
    ++m_ticks;
    // The rate averages the window's bytes over its ticks, e.g. 50 MB in the first 2 seconds gives
    // 25 MB a second; after the fifth tick the window starts again from zero.
    const double rate = double(m_windowBytes / m_ticks);
    if (m_ticks >= 5) {
        m_windowBytes = 0;
        m_ticks = 0;
    }
    // A fresh estimate comes every fourth tick: the first tick after a reset, then three ticks
    // that count the last estimate down a second each; an estimate that reaches zero is redone at
    // once.
    if (m_remainCounter >= 3) {
        Estimate(rate);
        m_remainCounter = 0;
    } else {
        // QTime wraps below midnight: stop at zero.
        if (m_remainTime > QTime(0, 0, 0))
            m_remainTime = m_remainTime.addSecs(-1);
        if (m_remainTime == kZero)
            Estimate(rate);
        ++m_remainCounter;
    }
    if (rateOut)
        *rateOut = rate;
}

QString ProgressCounter::ProcessedText(const QString &format) const
{
    // Processed bytes beyond the total show as the total, so the row never reads more done than
    // there is.
    const QString done = m_processedBytes > m_totalBytes ? m_totalText : SizeToText(m_processedBytes);
    return format.arg(done, m_totalText);
}

// ---------------------------------------------------------------- display

void ProgressDisplay::FollowJob(BackupcoreThread *thread)
{
    // The summed bytes a few times a second, not one event per callback.
    connect(thread, &BackupcoreThread::sigShowBytes, this, &ProgressDisplay::RecvProcessBytes);
    connect(thread, &BackupcoreThread::sigFileName, this, &ProgressDisplay::RecvFileName);
    connect(thread, &BackupcoreThread::sigProcState, this, &ProgressDisplay::RecvProcState);
    connect(thread, &BackupcoreThread::sigEnd, this, &ProgressDisplay::OnEnd);
}

void ProgressDisplay::ShowOutcome(bool backup, bool succeeded)
{
    RecvProcState(backup ? (succeeded ? BackupcoreThread::tr("Backup Success!") : BackupcoreThread::tr("Backup Failed!"))
                         : (succeeded ? BackupcoreThread::tr("Restore Success!")
                                      : BackupcoreThread::tr("Restore Failed!")));
    // Success also shows no time left and the total as processed; both paths go through finish,
    // which stops the timer and sets the bar to 100.
    if (succeeded)
        OnEnd();
    else
        finish();
}

ProgressDisplay::ProgressDisplay(QWidget *parent, bool restore)
    : QWidget(parent), m_bRestore(restore)
{
}

void ProgressDisplay::Build(const QRect &rows, const QPoint &bar, const QRect &icon, const QRect &warning)
{
    m_title = new QLabel(this);
    m_title->setGeometry(10, 0, 200, 31);
    m_title->setStyleSheet(QStringLiteral("font: 14pt ;color: rgb(255, 255, 255);"));

    auto *rowsWidget = new QWidget(this);
    rowsWidget->setGeometry(rows);
    auto *column = new QVBoxLayout(rowsWidget);
    // Each row pairs a caption with a value; the value takes the stretch, and each caption keeps
    // at least 150 pixels.
    for (int row = 0; row < RowCount; ++row) {
        auto *line = new QHBoxLayout;
        m_captions[row] = new QLabel(rowsWidget);
        m_values[row] = new QLabel(QString::fromLatin1(kInitial[row]), rowsWidget);
        m_captions[row]->setStyleSheet(QLatin1String(kLabelStyle));
        m_values[row]->setStyleSheet(QLatin1String(kLabelStyle));
        // A long file name is cut at the panel's edge instead of pushing the
        // captions out of their column.
        m_values[row]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_captions[row]->setMinimumWidth(150);
        line->addWidget(m_captions[row]);
        line->addWidget(m_values[row], 1);
        column->addLayout(line);
    }

    m_bar = new CProgressBar(this);
    m_bar->move(bar);

    m_warningIcon = new QLabel(this);
    m_warningIcon->setGeometry(icon);
    m_warningIcon->setStyleSheet(QStringLiteral("border-image: url(:/images/warning_L.png);"));

    m_warningText = new QLabel(this);
    m_warningText->setGeometry(warning);
    m_warningText->setWordWrap(true);
    m_warningText->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255); font: bold 12pt;"));

    // Each second runs updateSpendTime; RecvProcessBytes starts the timer with the first bytes.
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &ProgressDisplay::updateSpendTime);
}

void ProgressDisplay::RetranslateTexts()
{
    m_title->setText(m_bRestore ? Tr("Restoring") : Tr("Backuping"));
    static const char *const kCaptions[RowCount] = {"State",          "File Name",  "Speed",
                                                    "Proccess Bytes", "Spend Time", "Remain Time"};
    for (int row = 0; row < RowCount; ++row)
        m_captions[row]->setText(Tr(kCaptions[row]));
    m_warningText->setText(m_bRestore ? Tr("Don't turn off power when you are restoring your partition!")
                                      : Tr("Don't turn off power when you are backuping your partition!"));
}

void ProgressDisplay::Reset()
{
    m_timer->stop();
    m_bTimerStarted = false;
    m_counter.Reset();
    // The counter's own Reset leaves the total text, so a full display reset clears it here.
    m_counter.m_totalText.clear();
    m_bar->setValue(0);
    for (int row = 0; row < RowCount; ++row)
        m_values[row]->setText(QString::fromLatin1(kInitial[row]));
}

void ProgressDisplay::SetTotal(qint64 bytes)
{
    m_counter.SetTotal(bytes);
}

void ProgressDisplay::RecvProcessBytes(quint64 bytes)
{
    const int value = m_counter.Add(bytes);
    if (value >= 0)
        m_bar->setValue(value);
    // Spent time counts from the first reported bytes, not from the panel's creation; the flag
    // keeps later reports from restarting the timer.
    if (!m_bTimerStarted) {
        m_timer->start(1000);
        m_bTimerStarted = true;
    }
}

void ProgressDisplay::RecvFileName(QString name)
{
    m_values[RowFile]->setText(name);
}

void ProgressDisplay::RecvProcState(QString state)
{
    m_values[RowState]->setText(state);
}

void ProgressDisplay::updateSpendTime()
{
    double rate = 0;
    m_counter.Tick(&rate);
    // A second with no rate keeps the speed last shown.
    if (rate > 0)
        m_values[RowSpeed]->setText(SpeedToText(rate));
    m_values[RowRemain]->setText(m_counter.m_remainTime.toString(QStringLiteral("hh:mm:ss")));
    m_values[RowSpent]->setText(m_counter.m_spentTime.toString(QStringLiteral("hh:mm:ss")));
    m_values[RowBytes]->setText(m_counter.ProcessedText(Tr("%1 / %2")));
}

void ProgressDisplay::OnEnd()
{
    m_timer->stop();
    m_values[RowRemain]->setText(QStringLiteral("00:00:00"));
    // At a successful end the processed row reads the total over the total, whatever was counted.
    m_values[RowBytes]->setText(Tr("%1 / %2").arg(m_counter.m_totalText, m_counter.m_totalText));
    finish();
}

void ProgressDisplay::finish()
{
    m_timer->stop();
    m_bar->setValue(100);
    m_bTimerStarted = false;
    // The total text is kept across the counter's reset, while bytes and times start again from
    // zero.
    const QString totalText = m_counter.m_totalText;
    m_counter.Reset();
    m_counter.m_totalText = totalText;
}

// ---------------------------------------------------------------- the wizards' page

StartBkWidget::StartBkWidget(QWidget *parent, bool restore)
    : ProgressDisplay(parent, restore)
{
    resize(530, 400);
    // Rows, bar, warning icon and warning text are placed for the 530 by 400 wizard page.
    Build(QRect(30, 40, 500, 200), QPoint(70, 250), QRect(40, 300, 62, 54), QRect(110, 300, 390, 61));
    RetranslateTexts();
}

void StartBkWidget::Retranslate()
{
    RetranslateTexts();
}

// ---------------------------------------------------------------- the unattended panel

RastimProcWidget::RastimProcWidget(QWidget *parent)
    : ProgressDisplay(parent, g_RastimOptions.Type.compare(QLatin1String("RESTORE"), Qt::CaseInsensitive) == 0)
{
    // The restore flag comes from Type just as IsBackup reads it: only RESTORE, in any case,
    // titles the panel Restoring.
    resize(600, 500);
    setStyleSheet(QStringLiteral("color: rgb(255, 255, 255); font: bold 12pt;"));
    // The same parts sit lower for the 600 by 500 unattended dialog, leaving room for the Cancel
    // button below them.
    Build(QRect(30, 70, 490, 180), QPoint(100, 290), QRect(20, 330, 62, 54), QRect(110, 330, 390, 61));

    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("m_cancelBtn"));
    m_cancel->setGeometry(445, 440, 140, 34);
    m_cancel->setToolTip(tr("Cancel process"));
    m_cancel->setStyleSheet(QStringLiteral("QPushButton{border-image: url(:images/Button_N.png);}"
                                           "QPushButton:hover{border-image: url(:images/Button_H.png);}"
                                           "QPushButton:pressed{border-image: url(:images/Button_P.png);}"
                                           "QPushButton:disabled{border-image: url(:images/Button_D.png);}"));
    // A click is re-emitted as SigCancel, which the unattended dialog connects to OnCancel, so
    // this button cancels without a question.
    connect(m_cancel, &QPushButton::clicked, this, &RastimProcWidget::SigCancel);
    Retranslate();
}

void RastimProcWidget::Retranslate()
{
    RetranslateTexts();
    // Covers the shared texts and the button, so a language change reaches both.
    m_cancel->setText(tr("Cancel"));
}
