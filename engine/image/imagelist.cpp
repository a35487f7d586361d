#include "engine/image/imagelist.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

void ReadImages(QXmlStreamReader& xml, QStringList* list)
{
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("Image")) {
            QString path = xml.readElementText(QXmlStreamReader::SkipChildElements);
            // An entry cut off by the error is not a path the catalogue holds.
            if (!xml.hasError())
                list->append(path);
        } else
            xml.skipCurrentElement();
    }
}

// Written through a temporary file that replaces the catalogue only once it
// is complete, so a crash or a full disk never leaves a cut-off catalogue.
bool WriteImageList(const QString& catalogPath, const QStringList& list)
{
    QSaveFile file(catalogPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument(QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("ImageList"));
    for (const QString& path : list)
        xml.writeTextElement(QStringLiteral("Image"), path);
    xml.writeEndElement();
    xml.writeEndDocument();
    if (xml.hasError())
        return false;
    return file.commit();
}

bool ContainsIgnoringCase(const QStringList& list, const QString& path)
{
    return list.contains(path, Qt::CaseInsensitive);
}

} // namespace

bool ReadImageList(QString catalogPath, QStringList* list)
{
    if (!list)
        return false;
    QFile file(catalogPath);
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    list->clear();
    QXmlStreamReader xml(&file);
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("ImageList"))
            ReadImages(xml, list);
    }
    return true;
}

bool AddImageToList(QString catalogPath, QString imagePath)
{
    QStringList list;
    // A catalogue that exists but cannot be read is left alone: writing a
    // fresh one over it would drop every image it lists.
    if (!ReadImageList(catalogPath, &list) && QFileInfo::exists(catalogPath))
        return false;
    if (list.contains(imagePath))
        return false;
    list.prepend(imagePath);
    return WriteImageList(catalogPath, list);
}

bool RemoveImageFromList(QString catalogPath, QString imagePath)
{
    QStringList list;
    ReadImageList(catalogPath, &list);
    if (list.isEmpty())
        return true;
    if (!ContainsIgnoringCase(list, imagePath))
        return true;
    list.removeAll(imagePath);
    return WriteImageList(catalogPath, list);
}

bool RemoveImagesFromList(QString catalogPath, QStringList imagePaths)
{
    QStringList list;
    ReadImageList(catalogPath, &list);
    if (list.isEmpty())
        return true;
    for (const QString& path : imagePaths) {
        if (ContainsIgnoringCase(list, path))
            list.removeAll(path);
    }
    if (!WriteImageList(catalogPath, list))
        return false;
    return true;
}
