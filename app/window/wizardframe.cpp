/*
 * Builds the parts that both wizards put on a page. WizardSteps::Build creates the divider, the
 * four step labels and the arrow as children of the page. SetTexts then fills in their captions,
 * and Show restyles them and moves the arrow to the current step. Build has to run before Show or
 * SetTexts, since those two use the label pointers it sets. WizardButton gives each bottom button
 * the shared caption style, and PaintWizardBackground stretches one picture over the whole page.
 */
#include "wizardframe.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace {

// White captions; a disabled button (Return and Option while a job runs)
// greys its caption so that it reads as disabled.
const char kButtonStyle[] = "QPushButton{font: 10pt;\ncolor: rgb(255, 255, 255);}"
                            "QPushButton:disabled{color: rgb(130, 130, 130);}";
// The Label pair styles the step titles and the Hint pair styles their hints; Show gives the
// current step the orange pair and the other step the grey pair.
const char kCurrentLabel[] = "font: 900 18pt;\ncolor: rgb(240, 141, 60);";
const char kOtherLabel[] = "font: 900 18pt;\ncolor: rgb(66, 66, 66);";
const char kCurrentHint[] = "font: bold 10pt;\ncolor: rgb(240, 141, 60);";
const char kOtherHint[] = "font: bold 10pt;\ncolor: rgb(66, 66, 66);";

} // namespace

void WizardSteps::Build(QWidget *page)
{
    auto *divider = new QLabel(page);
    const QPixmap line = QPixmap(QStringLiteral(":images/divider.png")).scaledToWidth(175, Qt::FastTransformation);
    divider->setPixmap(line);
    divider->setGeometry(QRect(QPoint(3, 88), line.size()));
    divider->show();

    auto label = [page](const char *name, const QRect &geometry) {
        auto *l = new QLabel(page);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(geometry);
        return l;
    };
    step1Label = label("m_step1Label", QRect(18, 10, 100, 50));
    step1Hint = label("m_step1Hint", QRect(18, 50, 150, 20));
    const QPixmap arrow(QStringLiteral(":images/arrow_Step.png"));
    // A missing picture loads as a null pixmap; the arrow label then keeps a 15 by 28 box instead
    // of a zero-sized one.
    arrowWidth = arrow.isNull() ? 15 : arrow.width();
    arrowHeight = arrow.isNull() ? 28 : arrow.height();
    arrowLabel = label("m_arrowLabel", QRect(120, 50, arrowWidth, arrowHeight));
    arrowLabel->setPixmap(arrow);
    step2Label = label("m_step2Label", QRect(18, 105, 100, 50));
    step2Hint = label("m_step2Hint", QRect(18, 145, 150, 20));
}

void WizardSteps::Show(bool step1)
{
    step1Label->setStyleSheet(QLatin1String(step1 ? kCurrentLabel : kOtherLabel));
    step1Hint->setStyleSheet(QLatin1String(step1 ? kCurrentHint : kOtherHint));
    step2Label->setStyleSheet(QLatin1String(step1 ? kOtherLabel : kCurrentLabel));
    step2Hint->setStyleSheet(QLatin1String(step1 ? kOtherHint : kCurrentHint));
    // Build placed the arrow at x 120; the first Show moves it to x 167, at height 40 beside step
    // 1 or 130 beside step 2.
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
    if (page->width() >= 1 && page->height() >= 1)
        painter.drawPixmap(page->rect(), QPixmap(QStringLiteral(":/images/StepPage_BG.png")));
}
