#pragma once
// FAT32 directory entries and the rules that the FAT32 backup and restore
// must apply alike: which entries are skipped, stored as they are, followed
// by a directory stream or by a data set, and how a display name is formed.

#include "ondisk/byteorder.h"

#include <QString>
#include <QStringDecoder>
#include <QtGlobal>

#include <cstring>

namespace fat32 {

constexpr int kEntrySize = 32;
constexpr int kBootAreaSize = 16384;
constexpr quint32 kClusterMask = 0x0FFFFFFF;
constexpr quint32 kEndOfChain = 0x0FFFFFFF;
constexpr quint32 kEndOfChainMin = 0x0FFFFFF8;
constexpr quint32 kFirstDataCluster = 2;

constexpr quint8 kDeletedMark = 0xE5;
constexpr quint8 kAttrVolumeId = 0x08;
constexpr quint8 kAttrDirectory = 0x10;
constexpr quint8 kAttrArchive = 0x20;
constexpr quint8 kAttrLongName = 0x0F;

// Units of the long-name buffer; 39 long-name entries of 13 units fit.
constexpr int kLongNameUnits = 512;
constexpr int kMaxLongNameOrdinal = kLongNameUnits / 13;

// Deeper trees are refused rather than walked: every level costs a stack
// frame and a cluster buffer, and no sound volume comes near this.
constexpr int kMaxDirectoryDepth = 4096;

// Entry offsets (FAT directory entry and long-name entry).
enum : int {
    kOffAttr = 11,
    kOffClusterHigh = 20,
    kOffClusterLow = 26,
    kOffFileSize = 28,
};


// One 32-byte directory entry, as it lies on disk and in the image.
struct DirEntry {
    unsigned char raw[kEntrySize] = {};

    quint8 First() const { return raw[0]; }
    quint8 Attr() const { return raw[kOffAttr]; }
    quint32 FirstCluster() const
    {
        return (quint32(GetLe16(raw + kOffClusterHigh)) << 16) | GetLe16(raw + kOffClusterLow);
    }
    void SetFirstCluster(quint32 cluster)
    {
        PutLe16(raw + kOffClusterHigh, quint16(cluster >> 16));
        PutLe16(raw + kOffClusterLow, quint16(cluster));
    }
    // dwFileSize
    quint32 FileSize() const { return GetLe32(raw + kOffFileSize); }
    void SetFileSize(quint32 size) { PutLe32(raw + kOffFileSize, size); }
    bool NameIs(const char* eleven) const { return std::memcmp(raw, eleven, 11) == 0; }
    void Clear() { std::memset(raw, 0, sizeof raw); }
};
static_assert(sizeof(DirEntry) == kEntrySize, "a directory entry is 32 bytes");

// The classes of the walk, tested in this order.
enum class EntryClass {
    Deleted,        // first byte 0xE5: not stored
    End,            // first byte 0: the directory ends here
    Dot,            // "." or "..": stored, nothing follows
    LabelOrLongName,// volume label or long-name entry: stored, nothing follows
    Directory,      // stored, followed by its own directory stream
    File,           // stored, followed by a data set when HasDataSet holds
};
EntryClass Classify(const DirEntry& entry);

bool IsDotEntry(const DirEntry& entry);     // "." and seven blanks
bool IsDotDotEntry(const DirEntry& entry);  // ".." and six blanks

// Name bytes "PAGEFILESYS" with the archive bit.
bool IsPageFileEntry(const DirEntry& entry);
// Whether the walk drops this entry's data as the page file's. Version-3
// images dropped every such entry; version 4 only the one in the root.
bool IsDroppedPageFile(const DirEntry& entry, bool inRoot, int imageVersion);
// Whether a data set follows this file entry in the image: non-zero size,
// non-zero first cluster and not the dropped page file. The backup decides
// by it what to store and the restore what to read, so they never disagree.
bool HasDataSet(const DirEntry& entry, bool inRoot, int imageVersion);

// The long name collected from the long-name entries that stand directly
// before an entry. Ordinals that would reach past the buffer (0 or above 39)
// spoil the name: the short name is shown instead.
class LongName
{
public:
    LongName() { Clear(); }
    void Clear();
    void Add(const DirEntry& entry);
    bool Has() const { return m_bHas && !m_bBroken; }
    // The text up to the first zero unit.
    QString Text() const;

private:
    char16_t m_units[kLongNameUnits];
    bool m_bHas;
    bool m_bBroken;
};

// The long name when there is one, else "%1.%2" of the short name's base and
// extension, decoded with the C-string codec (GBK) and trimmed.
QString DisplayName(const DirEntry& entry, const LongName& longName, QStringDecoder& codec);

} // namespace fat32
