#include "ondisk/fatdirentry.h"

#include <QByteArray>

namespace fat32 {

bool IsDotEntry(const DirEntry& entry)
{
    return std::memcmp(entry.raw, ".       ", 8) == 0;
}

bool IsDotDotEntry(const DirEntry& entry)
{
    return std::memcmp(entry.raw, "..      ", 8) == 0;
}

EntryClass Classify(const DirEntry& entry)
{
    if (entry.First() == kDeletedMark)
        return EntryClass::Deleted;
    if (entry.First() == 0)
        return EntryClass::End;
    if (IsDotEntry(entry) || IsDotDotEntry(entry))
        return EntryClass::Dot;
    // Long-name entries (0x0F) carry the volume bit as well.
    if ((entry.Attr() & kAttrVolumeId) || entry.Attr() == kAttrLongName)
        return EntryClass::LabelOrLongName;
    if (entry.Attr() & kAttrDirectory)
        return EntryClass::Directory;
    return EntryClass::File;
}

bool IsPageFileEntry(const DirEntry& entry)
{
    return entry.NameIs("PAGEFILESYS") && (entry.Attr() & kAttrArchive);
}

bool IsDroppedPageFile(const DirEntry& entry, bool inRoot, int imageVersion)
{
    if (!IsPageFileEntry(entry))
        return false;
    return imageVersion < 4 || inRoot;
}

bool HasDataSet(const DirEntry& entry, bool inRoot, int imageVersion)
{
    return entry.FileSize() != 0 && entry.FirstCluster() != 0 && !IsDroppedPageFile(entry, inRoot, imageVersion);
}

void LongName::Clear()
{
    std::memset(m_units, 0, sizeof m_units);
    m_bHas = false;
    m_bBroken = false;
}

void LongName::Add(const DirEntry& entry)
{
    const int ordinal = entry.First() & ~0x40 & 0xFF;
    m_bHas = true;
    if (ordinal < 1 || ordinal > kMaxLongNameOrdinal) {
        m_bBroken = true;
        return;
    }
    char16_t* dst = m_units + 13 * (ordinal - 1);
    static const int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int i = 0; i < 13; ++i)
        dst[i] = char16_t(GetLe16(entry.raw + kOffsets[i]));
}

QString LongName::Text() const
{
    int n = 0;
    while (n < kLongNameUnits && m_units[n] != 0)
        ++n;
    return QString(reinterpret_cast<const QChar*>(m_units), n);
}

QString DisplayName(const DirEntry& entry, const LongName& longName, QStringDecoder& codec)
{
    if (longName.Has())
        return longName.Text();
    QByteArray base(reinterpret_cast<const char*>(entry.raw), 8);
    const QByteArray ext(reinterpret_cast<const char*>(entry.raw + 8), 3);
    // A first byte of 0x05 stands for a name that really begins with 0xE5.
    if (quint8(base.at(0)) == 0x05)
        base[0] = char(kDeletedMark);
    // Each part on its own: a lead byte at the end of the base must not
    // swallow the extension's first byte.
    auto decode = [&codec](const QByteArray& bytes) {
        if (!codec.isValid())
            return QString::fromLatin1(bytes);
        codec.resetState();
        QString text = codec.decode(bytes);
        codec.resetState();
        return text;
    };
    const QString b = decode(base);
    const QString e = decode(ext);
    return QStringLiteral("%1.%2").arg(b.trimmed(), e.trimmed());
}

} // namespace fat32
