/*
 * Builds the parts both wizards share and switches between their steps. WizardSteps puts a
 * divider, two step titles with hints and an arrow on a page, and WizardButton makes the styled
 * bottom buttons. WizardFrame stacks Next, Cancel and Start on one spot and decides which one
 * shows: SetStepStyles does this for the two steps, ShowProgressPage while a job runs, and
 * ReturnAfterJob afterwards. SetPages has to be called before any of these, since they use the
 * page pointers, which start null. Cancelling only sets a flag that the job polls.
 */
#include "wizardframe.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "backupcorethread.h"
#include "startbkwidget.h"

namespace {

// White captions; a disabled button (Return and Option while a job runs)
// greys its caption so that it reads as disabled.
const char kButtonStyle[] = "QPushButton{font: 10pt;\ncolor: rgb(255, 255, 255);}"
                            "QPushButton:disabled{color: rgb(130, 130, 130);}";
const char kCurrentLabel[] = "font: 900 18pt;\ncolor: rgb(240, 141, 60);";
const char kOtherLabel[] = "font: 900 18pt;\ncolor: rgb(66, 66, 66);";
const char kCurrentHint[] = "font: bold 10pt;\ncolor: rgb(240, 141, 60);";
const char kOtherHint[] = "font: bold 10pt;\ncolor: rgb(66, 66, 66);";

} // namespace

void WizardSteps::Build(QWidget *page)
{
    auto *divider = new QLabel(page);
    // Scaling to width 175 keeps the aspect ratio, and the label takes the scaled size so it fits
    // the picture exactly.
    const QPixmap line = QPixmap(QStringLiteral(":images/divider.png")).scaledToWidth(175, Qt::FastTransformation);
    divider->setPixmap(line);
    divider->setGeometry(QRect(QPoint(3, 88), line.size()));
    divider->show();

    // Each label gets the page as parent, an object name the style sheet can match and a fixed
    // geometry.
    auto label = [page](const char *name, const QRect &geometry) {
        auto *l = new QLabel(page);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(geometry);
        return l;
    };
    step1Label = label("m_step1Label", QRect(18, 10, 100, 50));
    step1Hint = label("m_step1Hint", QRect(18, 50, 150, 20));
    const QPixmap arrow(QStringLiteral(":images/arrow_Step.png"));
    // If the resource does not load, a 15 by 28 box is used so the arrow label still has a size.
    arrowWidth = arrow.isNull() ? 15 : arrow.width();
    arrowHeight = arrow.isNull() ? 28 : arrow.height();
    arrowLabel = label("m_arrowLabel", QRect(120, 50, arrowWidth, arrowHeight));
    arrowLabel->setPixmap(arrow);
    step2Label = label("m_step2Label", QRect(18, 105, 100, 50));
    step2Hint = label("m_step2Hint", QRect(18, 145, 150, 20));
}

// The current step is drawn orange, the other grey, and the arrow points
// at the current one.
void WizardSteps::Show(bool step1)
{
    step1Label->setStyleSheet(QLatin1String(step1 ? kCurrentLabel : kOtherLabel));
    step1Hint->setStyleSheet(QLatin1String(step1 ? kCurrentHint : kOtherHint));
    step2Label->setStyleSheet(QLatin1String(step1 ? kOtherLabel : kCurrentLabel));
    step2Hint->setStyleSheet(QLatin1String(step1 ? kOtherHint : kCurrentHint));
    // The arrow moves to x 167, at y 40 for step 1 or y 130 for step 2, next to that step's hint
    // (y 50 or 145). It stays at its Build position until Show is first called.
    arrowLabel->move(167, step1 ? 40 : 130);
}

void WizardSteps::SetTexts(const QString &step1, const QString &hint1, const QString &step2, const QString &hint2)
{
    step1Label->setText(step1);
    step1Hint->setText(hint1);
    step2Label->setText(step2);
    step2Hint->setText(hint2);
}

QPushButton *WizardButton(QWidget *page, const char *objectName, const QRect &geometry)
{
    auto *b = new QPushButton(page);
    b->setObjectName(QLatin1String(objectName));
    b->setGeometry(geometry);
    b->setStyleSheet(QLatin1String(kButtonStyle));
    return b;
}

void PaintWizardBackground(QWidget *page)
{
    QPainter painter(page);
    // No painting is done on a page of zero width or height. The pixmap is loaded again on every
    // paint.
    if (page->width() >= 1 && page->height() >= 1)
        painter.drawPixmap(page->rect(), QPixmap(QStringLiteral(":/images/StepPage_BG.png")));
}

WizardFrame::WizardFrame(QWidget *parent)
    : QWidget(parent)
{
    // The pages are moved to (190, 20) in SetPages, to the right of the 175-pixel step column.
    resize(760, 485);
    m_steps.Build(this);
    m_returnBtn = WizardButton(this, "m_returnBtn", QRect(19, 410, 140, 34));
    m_nextBtn = WizardButton(this, "m_nextBtn", QRect(578, 410, 140, 34));
    // Next, Cancel and Start share one place: only one of them is shown at
    // a time, depending on the step and whether a job runs.
    m_pCancelBtn = WizardButton(this, "m_pCancelBtn", QRect(578, 410, 140, 34));
    m_pStartBtn = WizardButton(this, "m_pStartBtn", QRect(578, 410, 140, 34));
    m_preBtn = WizardButton(this, "m_preBtn", QRect(411, 410, 140, 34));
    m_pCancelBtn->hide();
    m_pStartBtn->hide();
    connect(m_returnBtn, &QPushButton::clicked, this, &WizardFrame::SigRetruenBtnClicked);
    // Next and Previous only switch the visible step, while Return is forwarded unchanged as a
    // signal.
    connect(m_nextBtn, &QPushButton::clicked, this, &WizardFrame::OnStep2Show);
    connect(m_preBtn, &QPushButton::clicked, this, &WizardFrame::OnStep1Show);
}

void WizardFrame::SetPages(QWidget *step1, QWidget *step2, StartBkWidget *progress)
{
    m_step1Page = step1;
    m_step2Page = step2;
    m_progressPage = progress;
    // The cast gives the initializer list a single element type, QWidget *.
    for (QWidget *page : {step1, step2, static_cast<QWidget *>(progress)})
        page->move(190, 20);
    connect(this, &WizardFrame::SigFinish, progress, &StartBkWidget::finish);
}

void WizardFrame::RetranslateFrame(const QString &hint1, const QString &hint2)
{
    m_steps.SetTexts(tr("Step 1"), hint1, tr("step 2"), hint2);
    m_returnBtn->setText(tr("Return"));
    m_nextBtn->setText(tr("Next"));
    m_pCancelBtn->setText(tr("Cancel"));
    m_pStartBtn->setText(tr("Start"));
    m_preBtn->setText(tr("Previous"));
}

void WizardFrame::SetStepStyles(bool step1)
{
    m_steps.Show(step1);
    // Step 1 shows only Next, and step 2 shows Previous and Start. Cancel and the progress page
    // are hidden in both.
    m_preBtn->setVisible(!step1);
    m_nextBtn->setVisible(step1);
    m_pCancelBtn->hide();
    m_pStartBtn->setVisible(!step1);
    m_step1Page->setVisible(step1);
    m_step2Page->setVisible(!step1);
    m_progressPage->hide();
}

void WizardFrame::OnStep1Show()
{
    SetStepStyles(true);
}

void WizardFrame::OnStep2Show()
{
    SetStepStyles(false);
}

void WizardFrame::ShowProgressPage()
{
    m_preBtn->hide();
    m_nextBtn->hide();
    m_pStartBtn->hide();
    m_pCancelBtn->show();
    // Enabled again because RequestCancel turns it off for the job that asked to cancel.
    m_pCancelBtn->setEnabled(true);
    m_step1Page->hide();
    m_step2Page->hide();
    // Nothing of the last job's figures may pass for this one's.
    m_progressPage->Reset();
    m_progressPage->show();
}

bool WizardFrame::RequestCancel(BackupcoreThread *job)
{
    // For a null or finished job, nothing changes and Cancel keeps its state.
    if (!job || !job->isRunning())
        return false;
    // The engine sees the flag at its next progress call and ends by itself;
    // the button stays off so a second click cannot ask twice.
    job->m_bCancel = true;
    m_pCancelBtn->setEnabled(false);
    return true;
}

void WizardFrame::ReturnAfterJob()
{
    m_preBtn->hide();
    OnStep1Show();
    // Return and Next are enabled whatever state they were left in. The signal is emitted last so
    // that receivers find the frame already back at step 1.
    m_returnBtn->setEnabled(true);
    m_nextBtn->setEnabled(true);
    emit SigRetruenBtnClicked();
}

void WizardFrame::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    // The event's region is ignored and the whole background is drawn again.
    PaintWizardBackground(this);
}
