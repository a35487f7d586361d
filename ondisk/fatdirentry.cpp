// FAT directory entries: what kind an entry is, long names gathered from
// their pieces, and the name a person sees.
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
    // The order matters: a deleted entry may keep any attribute byte, and a
    // 0 first byte ends the directory even if entries follow it.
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

// The page file holds nothing worth keeping and can be gigabytes. Images
// before version 4 left out every PAGEFILE.SYS, wherever it was; later ones
// only the root's, which is the one Windows uses. A restore must follow the
// rule its image was made with, or data sets would be read out of step.
bool IsDroppedPageFile(const DirEntry& entry, bool inRoot, int imageVersion)
{
    if (!IsPageFileEntry(entry))
        return false;
    return imageVersion < 4 || inRoot;
}

// An empty file owns no cluster, so there is nothing to store for it.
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
    // Each piece carries 13 UTF-16 units and its place in the name (its
    // ordinal, 1-based); 0x40 only marks the last piece, which comes first.
    const int ordinal = entry.First() & ~0x40 & 0xFF;
    m_bHas = true;
    // An ordinal past the longest name is damage: the name is not trusted,
    // but no byte is written outside the buffer.
    if (ordinal < 1 || ordinal > kMaxLongNameOrdinal) {
        m_bBroken = true;
        return;
    }
    char16_t* dst = m_units + 13 * (ordinal - 1);
    // The units sit in three runs around the attribute, type, checksum and
    // cluster fields the entry keeps in its short-entry places.
    static const int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int i = 0; i < 13; ++i)
        dst[i] = char16_t(GetLe16(entry.raw + kOffsets[i]));
}

QString LongName::Text() const
{
    // The name ends at a 0 unit (padding after it is 0xFFFF) or at the buffer.
    int n = 0;
    while (n < kLongNameUnits && m_units[n] != 0)
        ++n;
    return QString(reinterpret_cast<const QChar*>(m_units), n);
}

QString DisplayName(const DirEntry& entry, const LongName& longName, QStringDecoder& codec)
{
    // The short name is in the OEM code page, so it goes through the caller's
    // codec; a long name is UTF-16 and needs none.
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
