#include "nextfilequestion.h"

#include "engine/wantedimage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString NextFileQuestionText(const QString &expected, const QString &imagePath, const char *context)
{
    const QFileInfo given(expected);
    const QString where = given.isAbsolute() ? expected : QFileInfo(imagePath).dir().filePath(expected);
    QString text;
    if (QFileInfo(where).isFile())
        text = QCoreApplication::translate(context, "%1 is not the file this restore needs: it belongs to another "
                                                    "image chain or is damaged. Choose the right file!")
                   .arg(where);
    else
        text = QCoreApplication::translate(context, "Can't find %1!").arg(expected);
    // Which image of the chain the file must belong to: a file of the same
    // name from another backup is not it.
    WantedImage wanted;
    if (FindWantedImage(expected, &wanted))
        text += QLatin1Char('\n') + WantedImageText(wanted);
    return text;
}
