#pragma once
// NTFS on-disk layouts: the one place that knows field offsets of the boot
// sector, file records, attribute headers and the attribute values the engines
// read. Everything read from a record is bounds-checked here, so engine code
// never indexes a record buffer with a raw offset.

#include "ondisk/byteorder.h"

#include <QString>
#include <QVector>
#include <QtGlobal>

namespace ntfs {

// ---- constants -----------------------------------------------------------

// Fixed MFT numbers of the system files.
enum SystemFile : quint32 {
    kMftMft = 0, kMftMftMirr = 1, kMftLogFile = 2, kMftVolume = 3, kMftAttrDef = 4,
    kMftRoot = 5, kMftBitmap = 6, kMftBoot = 7, kMftBadClus = 8, kMftSecure = 9,
    kMftUpCase = 10, kMftExtend = 11, kFirstUserRecord = 16
};

enum AttrType : quint32 {
    kAttrStandardInformation = 0x10,
    kAttrAttributeList = 0x20,
    kAttrFileName = 0x30,
    kAttrObjectId = 0x40,
    kAttrSecurityDescriptor = 0x50,
    kAttrVolumeName = 0x60,
    kAttrVolumeInformation = 0x70,
    kAttrData = 0x80,
    kAttrIndexRoot = 0x90,
    kAttrIndexAllocation = 0xA0,
    kAttrBitmap = 0xB0,
    kAttrReparsePoint = 0xC0,
    kAttrEaInformation = 0xD0,
    kAttrEa = 0xE0,
    kAttrLoggedUtilityStream = 0x100,
    kAttrEnd = 0xFFFFFFFF
};

// Attributes and index entries start and end on 8-byte boundaries.
constexpr quint32 kAttrAlign = 8;
// An attribute's first field is its 4-byte type (kAttrEnd ends the list).
constexpr quint32 kAttrTypeBytes = 4;

// Attribute header flags (attribute offset 0x0C).
enum AttrFlags : quint16 { kAttrFlagCompressedMask = 0x00FF, kAttrFlagEncrypted = 0x4000, kAttrFlagSparse = 0x8000 };

// File record header flags (record offset 0x16).
enum RecordFlags : quint16 { kRecordInUse = 0x0001, kRecordIsDirectory = 0x0002 };

// $FILE_NAME name spaces (value offset 0x41).
enum NameSpace : quint8 { kNamePosix = 0, kNameWin32 = 1, kNameDos = 2, kNameWin32AndDos = 3 };

// File attribute bit that $FILE_NAME uses for a folder (an $I30 index).
const quint32 kFileNameIsDirectory = 0x10000000;

// Update sequences protect every 512 bytes of a multi-sector record.
const quint32 kUsaStride = 512;

// ---- field offsets ---------------------------------------------------------

namespace boot {
enum : int {
    Oem = 0x03,               // "NTFS    "
    BytesPerSector = 0x0B,    // 16 bits
    SectorsPerCluster = 0x0D, // 8 bits
    SectorsPerTrack = 0x18,   // 16 bits
    Heads = 0x1A,             // 16 bits
    HiddenSectors = 0x1C,     // 32 bits
    TotalSectors = 0x28,      // 64 bits
    MftLcn = 0x30,            // 64 bits
    MftMirrLcn = 0x38,        // 64 bits
    ClustersPerRecord = 0x40, // signed 8 bits
    ClustersPerIndex = 0x44,  // signed 8 bits
    SerialNumber = 0x48,      // 64 bits
    BootCode = 0x50,          // boot code of sector 0 runs up to the signature
    Signature = 0x1FE,        // 0xAA55
    Size = 512
};
}

namespace rec {
enum : int {
    Magic = 0x00,          // "FILE"
    UsaOffset = 0x04,      // 16 bits
    UsaCount = 0x06,       // 16 bits, sectors + 1
    Lsn = 0x08,            // 64 bits
    SequenceNumber = 0x10, // 16 bits
    LinkCount = 0x12,      // 16 bits
    AttrsOffset = 0x14,    // 16 bits, first attribute
    Flags = 0x16,          // 16 bits
    BytesInUse = 0x18,     // 32 bits
    BytesAllocated = 0x1C, // 32 bits
    BaseRecord = 0x20,     // 64 bits, MFT reference of the base record (0 in a base record)
    NextAttrId = 0x28,     // 16 bits
    RecordNumber = 0x2C,   // 32 bits (NTFS 3.1 records)
    MinHeader = 0x30
};
}

namespace attr {
enum : int {
    Type = 0x00,          // 32 bits
    Length = 0x04,        // 32 bits
    NonResident = 0x08,   // 8 bits
    NameLength = 0x09,    // 8 bits, UTF-16 units
    NameOffset = 0x0A,    // 16 bits
    Flags = 0x0C,         // 16 bits
    Instance = 0x0E,      // 16 bits
    // resident
    ValueLength = 0x10,   // 32 bits
    ValueOffset = 0x14,   // 16 bits
    ResidentFlags = 0x16, // 8 bits
    ResidentHeader = 0x18,
    // non-resident
    LowestVcn = 0x10,       // 64 bits
    HighestVcn = 0x18,      // 64 bits
    RunListOffset = 0x20,   // 16 bits
    CompressionUnit = 0x22, // 8 bits
    AllocatedSize = 0x28,   // 64 bits
    DataSize = 0x30,        // 64 bits
    InitializedSize = 0x38, // 64 bits
    CompressedSize = 0x40,  // 64 bits, compressed or sparse attributes only
    NonResidentHeader = 0x40
};
}

namespace si { // $STANDARD_INFORMATION value
enum : int { CreationTime = 0x00, ModificationTime = 0x08, MftChangeTime = 0x10, AccessTime = 0x18, FileAttributes = 0x20, MinSize = 0x24 };
}

namespace fn { // $FILE_NAME value
enum : int {
    ParentRef = 0x00, CreationTime = 0x08, ModificationTime = 0x10, MftChangeTime = 0x18, AccessTime = 0x20,
    AllocatedSize = 0x28, DataSize = 0x30, Flags = 0x38, Reparse = 0x3C, NameLength = 0x40, NameSpace = 0x41,
    Name = 0x42
};
}

namespace al { // $ATTRIBUTE_LIST entry
enum : int { Type = 0x00, Length = 0x04, NameLength = 0x06, NameOffset = 0x07, LowestVcn = 0x08, MftRef = 0x10, Instance = 0x18, MinSize = 0x1A };
}

namespace ih { // index header, inside $INDEX_ROOT (at 0x10) and INDX blocks (at 0x18)
enum : int { EntriesOffset = 0x00, IndexLength = 0x04, AllocatedSize = 0x08, Flags = 0x0C, Size = 0x10 };
const quint8 kLargeIndex = 0x01; // the index has an $INDEX_ALLOCATION
}

namespace ir { // $INDEX_ROOT value
enum : int { Type = 0x00, Collation = 0x04, BlockSize = 0x08, ClustersPerBlock = 0x0C, Header = 0x10 };
}

namespace ib { // INDX block of $INDEX_ALLOCATION
enum : int { Magic = 0x00, UsaOffset = 0x04, UsaCount = 0x06, Lsn = 0x08, Vcn = 0x10, Header = 0x18 };
}

namespace ie { // index entry
enum : int { MftRef = 0x00, Length = 0x08, KeyLength = 0x0A, Flags = 0x0C, Key = 0x10, MinSize = 0x10 };
const quint16 kNode = 0x01; // a sub-node VCN sits in the entry's last 8 bytes
const quint16 kEnd = 0x02;  // last entry of the node, no key
}

// ---- MFT references ------------------------------------------------------

inline quint64 RefNumber(quint64 ref) { return ref & 0x0000FFFFFFFFFFFFULL; }
inline quint16 RefSequence(quint64 ref) { return quint16(ref >> 48); }
inline quint32 RefLow32(quint64 ref) { return quint32(ref); }

// ---- bitmaps ($MFT's $BITMAP, the volume's $Bitmap) ---------------------

// Bit n, least significant bit first; a bit outside the bitmap reads as clear.
inline bool BitmapBit(const uchar* bitmap, qint64 length, qint64 n)
{
    return bitmap && n >= 0 && n / 8 < length && (bitmap[n / 8] >> (n % 8)) & 1;
}

// ---- boot sector ---------------------------------------------------------

// Size in bytes of a file or index record from its boot sector byte: a
// positive value counts clusters, zero or a negative value n means 2^-n bytes.
// 0 when the value cannot describe a size.
quint32 RecordSizeFromBootByte(qint8 value, quint32 clusterSize);

struct BootSector
{
    quint32 bytesPerSector = 0;
    quint32 sectorsPerCluster = 0;
    quint32 clusterSize = 0;
    quint16 heads = 0;
    quint16 sectorsPerTrack = 0;
    qint64 totalSectors = 0;
    qint64 mftLcn = 0;
    qint64 mftMirrLcn = 0;
    quint32 fileRecordSize = 0;
    quint32 indexRecordSize = 0;
};

// Parses and sanity-checks an NTFS boot sector (at least 512 bytes).
bool ParseBootSector(const uchar* sector, qint64 length, BootSector* out, QString* error = nullptr);

// ---- update sequence (fix-ups) -------------------------------------------

// Checks a multi-sector record (FILE or INDX) read from disk and puts the
// saved bytes back at the end of every 512-byte stride. The buffer is changed
// only when every stride checks. `size` is the record size.
bool ApplyFixups(uchar* record, quint32 size, QString* error = nullptr);

// The reverse, before a record goes back to disk: the saved words take the
// current stride ends and the update sequence number is written there. The
// number itself stays as it is.
bool RemoveFixups(uchar* record, quint32 size);

// Copy of `size` bytes of `record` with the fix-ups applied; empty on failure.
QByteArray FixedUpCopy(const uchar* record, quint32 size, QString* error = nullptr);

// ---- file record -----------------------------------------------------------

// A file record held in a caller's buffer of `size` bytes (the record size).
class FileRecord
{
public:
    FileRecord() = default;
    FileRecord(uchar* data, quint32 size) : m_p(data), m_size(size) {}
    FileRecord(char* data, quint32 size) : m_p(reinterpret_cast<uchar*>(data)), m_size(size) {}

    uchar* data() const { return m_p; }
    quint32 size() const { return m_size; }
    bool isValid() const { return m_p && m_size >= quint32(rec::MinHeader); }

    bool hasFileMagic() const;
    quint16 usaOffset() const { return GetLe16(m_p + rec::UsaOffset); }
    quint16 usaCount() const { return GetLe16(m_p + rec::UsaCount); }
    quint16 sequenceNumber() const { return GetLe16(m_p + rec::SequenceNumber); }
    quint16 linkCount() const { return GetLe16(m_p + rec::LinkCount); }
    quint16 attrsOffset() const { return GetLe16(m_p + rec::AttrsOffset); }
    quint16 flags() const { return GetLe16(m_p + rec::Flags); }
    bool isInUse() const { return flags() & kRecordInUse; }
    bool isDirectory() const { return flags() & kRecordIsDirectory; }
    quint32 bytesInUse() const { return GetLe32(m_p + rec::BytesInUse); }
    quint32 bytesAllocated() const { return GetLe32(m_p + rec::BytesAllocated); }
    quint64 baseRecord() const { return GetLe64(m_p + rec::BaseRecord); }
    quint16 nextAttrId() const { return GetLe16(m_p + rec::NextAttrId); }
    // Where attributes may lie: min(bytes in use, record size).
    quint32 usedLimit() const { return qMin(bytesInUse(), m_size); }

    void setBytesInUse(quint32 v) { PutLe32(m_p + rec::BytesInUse, v); }

private:
    uchar* m_p = nullptr;
    quint32 m_size = 0;
};

// ---- attributes ------------------------------------------------------------

// One attribute inside a record buffer, found by AttributeWalker (or checked
// by Attribute::Check), so its header, name, value and run-list offset are
// known to lie within `length()` bytes.
class Attribute
{
public:
    Attribute() = default;

    // Validates an attribute of at most `room` bytes at `p` (for a copy held
    // outside a record, e.g. the $MFT's own $DATA header).
    static bool Check(uchar* p, quint32 room, Attribute* out, QString* error = nullptr);

    bool isNull() const { return m_p == nullptr; }
    uchar* data() const { return m_p; }
    quint32 length() const { return m_len; }

    quint32 type() const { return GetLe32(m_p + attr::Type); }
    bool isNonResident() const { return m_p[attr::NonResident] != 0; }
    quint16 flags() const { return GetLe16(m_p + attr::Flags); }
    bool isCompressed() const { return flags() & kAttrFlagCompressedMask; }
    bool isSparse() const { return flags() & kAttrFlagSparse; }
    bool isEncrypted() const { return flags() & kAttrFlagEncrypted; }
    quint16 instance() const { return GetLe16(m_p + attr::Instance); }
    QString name() const;

    // Resident attributes.
    quint32 valueLength() const { return GetLe32(m_p + attr::ValueLength); }
    quint16 valueOffset() const { return GetLe16(m_p + attr::ValueOffset); }
    const uchar* value() const { return m_p + valueOffset(); }

    // Non-resident attributes.
    qint64 lowestVcn() const { return qint64(GetLe64(m_p + attr::LowestVcn)); }
    qint64 highestVcn() const { return qint64(GetLe64(m_p + attr::HighestVcn)); }
    quint16 runListOffset() const { return GetLe16(m_p + attr::RunListOffset); }
    quint8 compressionUnit() const { return m_p[attr::CompressionUnit]; }
    qint64 allocatedSize() const { return qint64(GetLe64(m_p + attr::AllocatedSize)); }
    qint64 dataSize() const { return qint64(GetLe64(m_p + attr::DataSize)); }
    qint64 initializedSize() const { return qint64(GetLe64(m_p + attr::InitializedSize)); }
    const uchar* runList() const { return m_p + runListOffset(); }
    quint32 runListRoom() const { return m_len - runListOffset(); }

    void setHighestVcn(qint64 v) { PutLe64(m_p + attr::HighestVcn, quint64(v)); }
    void setAllocatedSize(qint64 v) { PutLe64(m_p + attr::AllocatedSize, quint64(v)); }
    void setDataSize(qint64 v) { PutLe64(m_p + attr::DataSize, quint64(v)); }
    void setInitializedSize(qint64 v) { PutLe64(m_p + attr::InitializedSize, quint64(v)); }

private:
    friend class AttributeWalker;
    friend bool GrowAttribute(FileRecord& record, Attribute& attribute, quint32 grow);
    Attribute(uchar* p, quint32 len) : m_p(p), m_len(len) {}
    uchar* m_p = nullptr;
    quint32 m_len = 0;
};

// Walks the attributes of a record from its first-attribute offset up to
// min(bytes in use, record size). Each attribute must have length >= 0x18,
// be 8-byte aligned and lie inside that limit, with its name and value (or
// run list) inside itself. The walk stops at the end marker (ok() stays true)
// or at the first attribute that breaks a rule (ok() false, error() says why).
// The caller may grow the attribute it was handed (GrowAttribute) before it
// asks for the next one: the walk goes on behind it.
class AttributeWalker
{
public:
    explicit AttributeWalker(const FileRecord& record);
    bool Next(Attribute* out);
    bool ok() const { return m_error.isEmpty(); }
    bool atEnd() const { return m_atEnd; }
    QString error() const { return m_error; }

private:
    bool Fail(const QString& why);
    FileRecord m_rec;
    quint32 m_pos = 0;
    quint32 m_limit = 0;
    bool m_current = false; // m_pos is at the attribute handed out last
    bool m_atEnd = false;
    bool m_done = false;
    QString m_error;
};

// First attribute of `type` (any name). False when there is none or the walk
// met a broken attribute before it.
bool FindAttribute(const FileRecord& record, quint32 type, Attribute* out);
// First attribute of `type` whose name equals `name` (case-insensitive; an
// empty name finds the unnamed attribute).
bool FindAttribute(const FileRecord& record, quint32 type, const QString& name, Attribute* out);

// Makes `grow` more bytes of room at the end of an attribute: the rest of the
// record moves up and both the attribute length and the bytes in use grow.
// Refuses (false, nothing changed) when the record would pass its size.
bool GrowAttribute(FileRecord& record, Attribute& attribute, quint32 grow);

// ---- attribute values ------------------------------------------------------

struct StandardInfo
{
    qint64 creationTime = 0;
    qint64 modificationTime = 0;
    qint64 mftChangeTime = 0;
    qint64 accessTime = 0;
    quint32 fileAttributes = 0;
};
bool ReadStandardInfo(const Attribute& attribute, StandardInfo* out);

struct FileNameInfo
{
    quint64 parentRef = 0;
    qint64 creationTime = 0;
    qint64 modificationTime = 0;
    qint64 mftChangeTime = 0;
    qint64 accessTime = 0;
    qint64 allocatedSize = 0;
    qint64 dataSize = 0;
    quint32 flags = 0;
    quint8 nameSpace = 0;
    QString name;

    bool isDos() const { return nameSpace == kNameDos; }
    bool isDirectory() const { return flags & kFileNameIsDirectory; }
    quint32 parentLow32() const { return RefLow32(parentRef); }
};
// Parses a $FILE_NAME value of `length` bytes (also an index entry's key).
bool ParseFileName(const uchar* value, quint32 length, FileNameInfo* out);
// A resident $FILE_NAME attribute.
bool ReadFileName(const Attribute& attribute, FileNameInfo* out);
// Every readable resident $FILE_NAME of the record, in record order.
QVector<FileNameInfo> ReadFileNames(const FileRecord& record);
// The record's name: its first long (non-DOS) name, else its DOS name.
bool PreferredFileName(const FileRecord& record, FileNameInfo* out);

// ---- attribute lists -------------------------------------------------------

struct AttrListEntry
{
    quint32 type = 0;
    quint16 length = 0;
    qint64 lowestVcn = 0;
    quint64 mftRef = 0;
    quint16 instance = 0;
    QString name;
};
// Parses the entries of an $ATTRIBUTE_LIST value. Stops at the first entry
// that is too short or passes the end; false in that case (entries before it
// stay in `out`).
bool ParseAttributeList(const uchar* value, quint32 length, QVector<AttrListEntry>* out);

// ---- indexes ---------------------------------------------------------------

struct IndexHeader
{
    quint32 entriesOffset = 0;
    quint32 indexLength = 0;
    quint32 allocatedSize = 0;
    quint8 flags = 0;
};
// Reads an index header at `offset` of a buffer of `length` bytes and checks
// that its entries lie inside the buffer.
bool ParseIndexHeader(const uchar* buffer, quint32 length, quint32 offset, IndexHeader* out);

struct IndexRoot
{
    quint32 indexedType = 0;
    quint32 collation = 0;
    quint32 blockSize = 0;
    quint8 clustersPerBlock = 0;
    IndexHeader header;
};
bool ParseIndexRoot(const uchar* value, quint32 length, IndexRoot* out);

// An INDX block (fix-ups already applied).
struct IndexBlock
{
    qint64 vcn = 0;
    IndexHeader header;
};
bool ParseIndexBlock(const uchar* block, quint32 length, IndexBlock* out);

struct IndexEntry
{
    quint64 mftRef = 0;
    quint16 flags = 0;
    const uchar* key = nullptr;
    quint16 keyLength = 0;
    qint64 subNodeVcn = -1;
    bool isEnd() const { return flags & ie::kEnd; }
};

// Walks the entries of one index node: entries start at header offset +
// entries offset and end at header offset + index length.
class IndexEntryWalker
{
public:
    IndexEntryWalker(const uchar* buffer, quint32 length, quint32 headerOffset, const IndexHeader& header);
    bool Next(IndexEntry* out); // false after the end entry or on a broken entry
    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

private:
    const uchar* m_buf;
    quint32 m_pos = 0;
    quint32 m_end = 0;
    bool m_done = false;
    QString m_error;
};

// ---- page file and hibernation file ---------------------------------------

enum class SwapFileKind { None, PageFile, HiberFile };

// Decides which records are the page file and the hibernation file, whose
// data an image does not hold. Backup, restore, scan and extraction feed it
// the same records (each in-use "FILE" record of an image's record stream
// whose fix-ups check, in stream order), so they always agree.
//  - image version 4 and later: the first record with a long (non-DOS)
//    $FILE_NAME "pagefile.sys" (any case) in the root folder (parent
//    reference low 32 bits 5) that is not a folder; likewise "hiberfil.sys".
//    An extension record whose base-record reference is one of those two
//    counts as that file, and a matching name in an extension record makes
//    its base record that file.
//  - version 3: the first record with a long name "pagefile.sys" or
//    "hiberfil.sys", in any folder, folder or not.
class SwapFileRule
{
public:
    explicit SwapFileRule(int imageVersion = 4) : m_version(imageVersion) {}
    // Forget the numbers found (a new image of a chain).
    void Reset() { m_page = -1; m_hiber = -1; }
    // Notes record `mftNo` (fix-ups applied) and returns what it is.
    SwapFileKind Observe(quint32 mftNo, const FileRecord& record);
    // Notes one long (non-DOS) name of file `owner`, for readers that have
    // names without records (an image's info list holds one per record, in
    // record order); returns what the owner is.
    SwapFileKind ObserveName(quint32 owner, const QString& name, quint32 parentLow32, bool isDirectory);
    // What `mftNo` is by the numbers found so far (no record needed).
    SwapFileKind Kind(quint32 mftNo) const;
    qint32 PageFileNumber() const { return m_page; }
    qint32 HiberFileNumber() const { return m_hiber; }
    int version() const { return m_version; }

private:
    int m_version;
    qint32 m_page = -1;
    qint32 m_hiber = -1;
};

} // namespace ntfs
