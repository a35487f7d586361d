#include "filedialogs.h"

#include <QFileDialog>
#include <QWidget>

#include "autoanswer.h"

namespace {

// A dialog inherits the style sheets of the widget it is made for; the
// pages' white text would vanish on the dialog's light background. The
// window of the page is the parent instead.
QWidget *DialogParent(QWidget *parent)
{
    return parent ? parent->window() : nullptr;
}

} // namespace

QString AskOpenFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
{
    if (autoanswer::Active())
        return autoanswer::AnswerFile(caption, folder);
    return QFileDialog::getOpenFileName(DialogParent(parent), caption, folder, filter);
}

QString AskSaveFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
{
    if (autoanswer::Active())
        return autoanswer::AnswerFile(caption, folder);
    return QFileDialog::getSaveFileName(DialogParent(parent), caption, folder, filter, nullptr, QFileDialog::DontConfirmOverwrite);
}

QString AskExistingFolder(QWidget *parent, const QString &caption, const QString &folder)
{
    if (autoanswer::Active())
        return autoanswer::AnswerFile(caption, folder);
    return QFileDialog::getExistingDirectory(DialogParent(parent), caption, folder, QFileDialog::ShowDirsOnly);
}
