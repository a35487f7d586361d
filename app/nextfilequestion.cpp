#include "nextfilequestion.h"

#include "appsettings.h"
#include "autoanswer.h"
#include "bmessagebox.h"
#include "engine/imagedestination.h"
#include "engine/wantedimage.h"
#include "filedialogs.h"
#include "logfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString NextFileQuestionText(const QString &expected, const QString &imagePath, const char *context)
{
    const QFileInfo given(expected);
    const QString where = given.isAbsolute() ? expected : QFileInfo(imagePath).dir().filePath(expected);
    QString text;
    const QFileInfo found(where);
    if (found.exists() && !found.isFile())
        text = QCoreApplication::translate(context, NotRegularImageText()).arg(where);
    else if (found.isFile())
        text = QCoreApplication::translate(context, "%1 is not the file this restore needs: it belongs to another "
                                                    "image chain or is damaged. Choose the right file!")
                   .arg(where);
    else
        text = QCoreApplication::translate(context, "Can't find %1!").arg(expected);
    // Which image of the chain the file must belong to: a file of the same
    // name from another backup is not it.
    WantedImage wanted;
    if (FindWantedImage(expected, &wanted)) {
        text += QLatin1Char('\n') + WantedImageText(wanted);
        // Which volume it is, and where it was looked for: the user knows
        // where else to look.
        const QString place = WantedPlaceText(wanted);
        if (!place.isEmpty())
            text += QLatin1Char('\n') + place;
    }
    return text;
}

QString AskForChainFile(QWidget *parent, const QString &expected, const QString &imagePath, const QString &folder,
                        const char *context, QString *unasked)
{
    ShowInformation(parent, QCoreApplication::translate(context, "Next file"),
                    NextFileQuestionText(expected, imagePath, context), BOX_OK);
    if (g_Headless && !autoanswer::Active()) {
        // Nobody to choose a file: the job ends as cancelled, and says why.
        const QString line =
            (QFileInfo(expected).isAbsolute()
                 ? QStringLiteral("Without a display nobody can be asked for the previous image %1, which counts as "
                                  "No: the restore stops.")
                 : QStringLiteral("Without a display nobody can be asked for the volume %1, which counts as No: the "
                                  "restore stops."))
                .arg(expected);
        // Given `unasked`, the job logs the line as the reason it stopped.
        if (unasked)
            *unasked = line;
        else
            LogFile::Instance()->Write(line, LOG_ERROR);
        PrintLine(line);
        return QString();
    }
    return AskOpenFileName(parent, QCoreApplication::translate(context, "Select %1").arg(expected), folder,
                           QCoreApplication::translate(context, "Backup Image File (*.bkp)"));
}
