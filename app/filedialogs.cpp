#include "filedialogs.h"

#include <QFileDialog>

#include "autoanswer.h"

QString AskOpenFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
{
    if (autoanswer::Active())
        return autoanswer::AnswerFile(caption, folder);
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

QString AskSaveFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
{
    if (autoanswer::Active())
        return autoanswer::AnswerFile(caption, folder);
    return QFileDialog::getSaveFileName(parent, caption, folder, filter, nullptr, QFileDialog::DontConfirmOverwrite);
}
