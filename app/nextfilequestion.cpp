#include "nextfilequestion.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString NextFileQuestionText(const QString &expected, const QString &imagePath, const char *context)
{
    const QFileInfo given(expected);
    const QString where = given.isAbsolute() ? expected : QFileInfo(imagePath).dir().filePath(expected);
    if (QFileInfo(where).isFile())
        return QCoreApplication::translate(context, "%1 is not the file this restore needs: it belongs to another "
                                                    "image chain or is damaged. Choose the right file!")
            .arg(where);
    return QCoreApplication::translate(context, "Can't find %1!").arg(expected);
}
