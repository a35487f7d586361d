#pragma once
// What the backup and the restore wizard share: the step list on the left
// (two steps, each a title and a hint, with an arrow at the current one), the
// bottom buttons and the page background.

#include <QRect>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class BackupcoreThread;
class StartBkWidget;

struct WizardSteps {
    QLabel *step1Label = nullptr;
    QLabel *step1Hint = nullptr;
    QLabel *step2Label = nullptr;
    QLabel *step2Hint = nullptr;
    QLabel *arrowLabel = nullptr;
    int arrowWidth = 0;
    int arrowHeight = 0;

    // The divider, the four labels (named "m_step1Label", "m_step1Hint",
    // "m_step2Label", "m_step2Hint") and the arrow, on `page`.
    void Build(QWidget *page);
    // The current step in orange, the other in grey, the arrow at the current one.
    void Show(bool step1);
    void SetTexts(const QString &step1, const QString &hint1, const QString &step2, const QString &hint2);
};

// A bottom button of a wizard page; the object name picks its pictures in the
// program's style sheet.
QPushButton *WizardButton(QWidget *page, const char *objectName, const QRect &geometry);

// The wizard background, stretched over the whole page.
void PaintWizardBackground(QWidget *page);

// The frame both wizards are built on: the step list, the bottom buttons
// (named "m_returnBtn", "m_nextBtn", "m_pCancelBtn", "m_pStartBtn",
// "m_preBtn"), two step pages and the progress page that stands in for them
// while a job runs. A wizard makes its pages, hands them over with SetPages
// and connects Start and Cancel to its own job.
class WizardFrame : public QWidget
{
    Q_OBJECT
public:
    explicit WizardFrame(QWidget *parent);

signals:
    void SigRetruenBtnClicked();
    void SigFinish();
    // A job of this wizard has ended (before its outcome box shows).
    void SigJobEnded();

public slots:
    void OnStep1Show();
    void OnStep2Show();

protected:
    // Places the pages and lets the progress page follow the end of a job.
    void SetPages(QWidget *step1, QWidget *step2, StartBkWidget *progress);
    // The step list's texts and the frame's own buttons.
    void RetranslateFrame(const QString &hint1, const QString &hint2);
    // The progress page, blank for the new job, and Cancel in place of the
    // step pages and their buttons.
    void ShowProgressPage();
    // Cancel asked of a running job: only a request, the job notices it at
    // its next callback and ends by itself. False when no job runs.
    bool RequestCancel(BackupcoreThread *job);
    // After a job has ended: back to step 1 with the buttons usable, and to
    // the start page.
    void ReturnAfterJob();

    void paintEvent(QPaintEvent *event) override;

    WizardSteps m_steps;
    QPushButton *m_returnBtn;
    QPushButton *m_nextBtn;
    QPushButton *m_pCancelBtn;
    QPushButton *m_pStartBtn;
    QPushButton *m_preBtn;

private:
    void SetStepStyles(bool step1);

    QWidget *m_step1Page = nullptr;
    QWidget *m_step2Page = nullptr;
    StartBkWidget *m_progressPage = nullptr;
};
