#pragma once
// Which image a restore means when it asks the user for a file of a chain.
// The next-file callback carries only the path, so the engine notes here, for
// as long as the question is open, what the file must be; the user interface
// looks the note up by the same path and adds it to its question.

#include <QString>
#include <QStringList>

struct WantedImage {
    WantedImage() = default;
    WantedImage(const QString& name, int imageLevel, qint64 imageTime)
        : fileName(name), level(imageLevel), time(imageTime)
    {
    }

    QString fileName;  // the wanted volume's file name
    int level = 0;     // wLevel of its image
    qint64 time = -1;  // llTime of its image; -1 when the chain does not fix it
    int volume = -1;   // volume index of a further volume; -1 for a previous image
    QString image;     // file name of the first volume of the image a further volume belongs to
    QStringList folders; // where the restore looked for it
};

// "Wanted: %1 (level %2 of the chain, made %3)", the time as a local date;
// without the date when the time is not known.
QString WantedImageText(const WantedImage& wanted);

// The further facts, one a line: which volume of which image (for a
// further volume), and the folders where the restore looked. Empty when
// none is known.
QString WantedPlaceText(const WantedImage& wanted);

// Kept while alive; `question` is the text handed to the next-file callback.
class WantedImageNote
{
public:
    WantedImageNote(const QString& question, const WantedImage& wanted);
    ~WantedImageNote();
    WantedImageNote(const WantedImageNote&) = delete;
    WantedImageNote& operator=(const WantedImageNote&) = delete;

private:
    QString m_question;
};

// The note of an open question, if there is one for exactly this text.
bool FindWantedImage(const QString& question, WantedImage* wanted);
