#include "engine/image/imagelist.h"

#include "platform/platform.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSaveFile>
#include <QThread>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// How far a catalogue could be read.
enum class ListRead { Missing, Unopened, Whole, Damaged };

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

// Past an XML error the reader stops, but the entries after it are most
// often whole: each "<Image>...</Image>" that still reads as an element of
// its own is taken, in the order of the file, unless already listed.
void SalvageImages(const QString& rest, QStringList* list)
{
    static const QRegularExpression entry(QStringLiteral("<Image>[^<]*</Image>"));
    QRegularExpressionMatchIterator it = entry.globalMatch(rest);
    while (it.hasNext()) {
        QXmlStreamReader one(it.next().captured(0));
        if (!one.readNextStartElement())
            continue;
        const QString path = one.readElementText();
        if (!one.hasError() && !path.isEmpty() && !list->contains(path))
            list->append(path);
    }
}

// Reads the entries, and of a damaged catalogue also those after its first
// XML error that can still be read; `error` says where the error is.
ListRead ReadCatalogue(const QString& catalogPath, QStringList* list, QString* error)
{
    QFile file(catalogPath);
    if (!file.exists())
        return ListRead::Missing;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return ListRead::Unopened;
    list->clear();
    const QByteArray bytes = file.readAll();
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("ImageList"))
            ReadImages(xml, list);
    }
    // An empty file holds nothing to lose.
    if (!xml.hasError() || bytes.isEmpty())
        return ListRead::Whole;
    *error = QStringLiteral("line %1, column %2: %3")
                 .arg(xml.lineNumber())
                 .arg(xml.columnNumber())
                 .arg(xml.errorString());
    // The reader stops past the character it could not take, which may be
    // the "<" of the next entry: look again from the last entry begun.
    const QString text = QString::fromUtf8(bytes);
    const qsizetype stop = qMin(qsizetype(xml.characterOffset()), text.size());
    const qsizetype begun = text.lastIndexOf(QLatin1String("<Image>"), stop);
    SalvageImages(text.mid(begun < 0 ? stop : begun), list);
    return ListRead::Damaged;
}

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

// A catalogue read only up to an error still holds, after it, entries that
// a rewrite would drop: it is copied beside itself first, under a name no
// earlier copy has. The copy's path; empty when none could be made.
QString KeepDamagedCopy(const QString& catalogPath)
{
    const QString stem = catalogPath + QStringLiteral(".damaged-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString copy = stem;
    for (int n = 2; QFileInfo::exists(copy) && n < 1000; ++n)
        copy = stem + QLatin1Char('-') + QString::number(n);
    if (QFileInfo::exists(copy) || !QFile::copy(catalogPath, copy))
        return QString();
    return copy;
}

// Reads the catalogue, lets `change` edit the entries and, when it says it
// changed them, writes the catalogue again. A catalogue that exists but
// cannot be opened is left alone (`unopened` is then the result): writing a
// fresh one over it would drop every image it lists.
template <typename Change>
bool ChangeList(const QString& catalogPath, QString* note, bool unopened, Change change)
{
    QString unused;
    QString& said = note ? *note : unused;
    said.clear();
    // Two jobs that end together would each read the list and write it
    // with only their own change: one change at a time, across processes.
    // A change takes milliseconds; one still refused after a few seconds is
    // given up rather than made blind.
    HoldHandle hold = nullptr;
    QElapsedTimer waited;
    waited.start();
    while (!(hold = PlatHoldImage(catalogPath, true)) && PlatLastError() == EBUSY && waited.elapsed() < 10000)
        QThread::msleep(20);
    if (!hold && PlatLastError() == EBUSY) {
        said = QStringLiteral("The image list %1 was being changed by another job for too long.").arg(catalogPath);
        return false;
    }
    const auto release = qScopeGuard([hold] {
        if (hold)
            PlatReleaseHold(hold);
    });
    QStringList list;
    QString error;
    const ListRead read = ReadCatalogue(catalogPath, &list, &error);
    if (read == ListRead::Unopened)
        return unopened;
    const int entries = int(list.size());
    if (!change(list))
        return true;
    if (read != ListRead::Damaged)
        return WriteImageList(catalogPath, list);
    const QString damaged = QStringLiteral("The image list %1 could not be read in full (%2)").arg(catalogPath, error);
    const QString copy = KeepDamagedCopy(catalogPath);
    if (copy.isEmpty()) {
        said = damaged + QStringLiteral(" and no copy of it could be kept: it was left as it was.");
        return false;
    }
    const bool written = WriteImageList(catalogPath, list);
    said = written ? QStringLiteral("%1: a copy of it was kept as %2, and the list was written again with the "
                                    "entries that could still be read (%3 of them).")
                         .arg(damaged, copy)
                         .arg(entries)
                   : QStringLiteral("%1: a copy of it was kept as %2, and the list could not be written again.")
                         .arg(damaged, copy);
    return written;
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
    QString error;
    QStringList read;
    const ListRead outcome = ReadCatalogue(catalogPath, &read, &error);
    if (outcome == ListRead::Missing || outcome == ListRead::Unopened)
        return false;
    *list = read;
    return true;
}

bool AddImageToList(QString catalogPath, QString imagePath, QString* note)
{
    return ChangeList(catalogPath, note, false, [&imagePath](QStringList& list) {
        // Listed once, on top: nothing to write.
        if (!list.isEmpty() && list.first() == imagePath && list.count(imagePath) == 1)
            return false;
        list.removeAll(imagePath);
        list.prepend(imagePath);
        return true;
    });
}

bool RemoveImageFromList(QString catalogPath, QString imagePath, QString* note)
{
    return ChangeList(catalogPath, note, true, [&imagePath](QStringList& list) {
        if (!ContainsIgnoringCase(list, imagePath))
            return false;
        list.removeAll(imagePath);
        return true;
    });
}

bool RemoveImagesFromList(QString catalogPath, QStringList imagePaths, QString* note)
{
    return ChangeList(catalogPath, note, true, [&imagePaths](QStringList& list) {
        if (list.isEmpty())
            return false;
        for (const QString& path : std::as_const(imagePaths))
            list.removeAll(path);
        return true;
    });
}
