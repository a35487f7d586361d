#pragma once
// What the backup and the restore wizard share: the step list on the left
// (two steps, each a title and a hint, with an arrow at the current one), the
// bottom buttons and the page background.

#include <QRect>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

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
