// Parsers for the NTFS structures the engines touch. Every length and offset
// read from a record is checked against the bytes that hold it before it is
// used: records come from disks that may be damaged and from image files
// that may be cut short, and a bad value must become an error text, never a
// read past a buffer.
#include "ondisk/ntfslayout.h"

#include <cstring>

namespace ntfs {

namespace {

void SetError(QString* error, const QString& text)
{
    if (error) *error = text;
}

QString Utf16Name(const uchar* p, int units)
{
    QString s;
    s.resize(units);
    for (int i = 0; i < units; ++i) s[i] = QChar(GetLe16(p + 2 * i));
    return s;
}

bool IsPowerOfTwo(quint32 v) { return v && !(v & (v - 1)); }

} // namespace

// ---- boot sector ---------------------------------------------------------

// The boot sector's "clusters per record" byte: positive is a cluster count,
// negative means 2^-value bytes (how 1 KiB records are described on volumes
// with clusters larger than a record). 0 stands for "invalid".
quint32 RecordSizeFromBootByte(qint8 value, quint32 clusterSize)
{
    if (value > 0) {
        const quint64 size = quint64(quint8(value)) * clusterSize;
        return size > 0x7FFFFFFF ? 0 : quint32(size);
    }
    const int shift = -int(value);
    return shift >= 31 ? 0 : (1u << shift);
}

bool ParseBootSector(const uchar* s, qint64 length, BootSector* out, QString* error)
{
    if (!s || length < boot::Size) {
        SetError(error, QStringLiteral("boot sector is shorter than 512 bytes"));
        return false;
    }
    if (std::memcmp(s + boot::Oem, "NTFS    ", 8) != 0) {
        SetError(error, QStringLiteral("not an NTFS boot sector"));
        return false;
    }
    BootSector b;
    b.bytesPerSector = GetLe16(s + boot::BytesPerSector);
    const quint8 spc = s[boot::SectorsPerCluster];
    // Volumes with clusters above 64 KiB store 2^(256 - n) sectors.
    b.sectorsPerCluster = spc <= 0x80 ? spc : (spc >= 0xF4 ? (1u << (256 - spc)) : 0);
    if (!IsPowerOfTwo(b.bytesPerSector) || b.bytesPerSector < 256 || b.bytesPerSector > 4096
        || !IsPowerOfTwo(b.sectorsPerCluster)) {
        SetError(error, QStringLiteral("invalid sector or cluster size in the boot sector"));
        return false;
    }
    b.clusterSize = b.bytesPerSector * b.sectorsPerCluster;
    // Kept only to be written back: NTFS itself ignores the CHS geometry.
    b.heads = GetLe16(s + boot::Heads);
    b.sectorsPerTrack = GetLe16(s + boot::SectorsPerTrack);
    b.totalSectors = qint64(GetLe64(s + boot::TotalSectors));
    b.mftLcn = qint64(GetLe64(s + boot::MftLcn));
    b.mftMirrLcn = qint64(GetLe64(s + boot::MftMirrLcn));
    b.fileRecordSize = RecordSizeFromBootByte(qint8(s[boot::ClustersPerRecord]), b.clusterSize);
    b.indexRecordSize = RecordSizeFromBootByte(qint8(s[boot::ClustersPerIndex]), b.clusterSize);
    // The MFT must at least start inside the volume.
    if (b.totalSectors <= 0 || b.mftLcn < 0 || b.mftMirrLcn < 0
        || b.mftLcn >= b.totalSectors / b.sectorsPerCluster + 1) {
        SetError(error, QStringLiteral("invalid volume size or MFT position in the boot sector"));
        return false;
    }
    if (b.fileRecordSize < 256 || !IsPowerOfTwo(b.fileRecordSize)) {
        SetError(error, QStringLiteral("invalid file record size in the boot sector"));
        return false;
    }
    *out = b;
    return true;
}

// ---- update sequence -------------------------------------------------------
// Multi-sector records (FILE, INDX) detect torn writes: the last word of each
// 512-byte stride is replaced on disk by the update sequence number, and the
// real words are kept in the update sequence array in the header. A stride
// whose last word differs from the number was not written with the rest.

namespace {

// The update sequence array must describe exactly the strides of the record
// and lie in the first stride, before that stride's protected word.
bool CheckUsa(const uchar* r, quint32 size, QString* error)
{
    if (size < kUsaStride || size % kUsaStride) {
        SetError(error, QStringLiteral("record size %1 is not a multiple of 512").arg(size));
        return false;
    }
    const quint32 ofs = GetLe16(r + rec::UsaOffset);
    const quint32 count = GetLe16(r + rec::UsaCount);
    if (count != size / kUsaStride + 1) {
        SetError(error, QStringLiteral("update sequence count %1 does not fit record size %2").arg(count).arg(size));
        return false;
    }
    if ((ofs & 1) || ofs < 8 || ofs + 2 * count > kUsaStride - 2) {
        SetError(error, QStringLiteral("update sequence offset %1 is out of place").arg(ofs));
        return false;
    }
    return true;
}

} // namespace

bool ApplyFixups(uchar* r, quint32 size, QString* error)
{
    if (!r || !CheckUsa(r, size, error)) return false;
    const quint32 ofs = GetLe16(r + rec::UsaOffset);
    const quint16 usn = GetLe16(r + ofs);
    const quint32 strides = size / kUsaStride;
    // Check every stride before changing any, so a failed record is left
    // exactly as it was read.
    for (quint32 i = 0; i < strides; ++i) {
        if (GetLe16(r + (i + 1) * kUsaStride - 2) != usn) {
            SetError(error, QStringLiteral("update sequence does not check in sector %1").arg(i));
            return false;
        }
    }
    for (quint32 i = 0; i < strides; ++i) {
        uchar* end = r + (i + 1) * kUsaStride - 2;
        const uchar* saved = r + ofs + 2 * (i + 1);
        end[0] = saved[0];
        end[1] = saved[1];
    }
    return true;
}

// The reverse, before a record is written. The sequence number itself stays
// as it is: readers only compare the stride ends with it.
bool RemoveFixups(uchar* r, quint32 size)
{
    if (!r || !CheckUsa(r, size, nullptr)) return false;
    const quint32 ofs = GetLe16(r + rec::UsaOffset);
    const quint16 usn = GetLe16(r + ofs);
    for (quint32 i = 0; i < size / kUsaStride; ++i) {
        uchar* end = r + (i + 1) * kUsaStride - 2;
        uchar* saved = r + ofs + 2 * (i + 1);
        saved[0] = end[0];
        saved[1] = end[1];
        PutLe16(end, usn);
    }
    return true;
}

QByteArray FixedUpCopy(const uchar* record, quint32 size, QString* error)
{
    if (!record) return QByteArray();
    QByteArray copy(reinterpret_cast<const char*>(record), int(size));
    if (!ApplyFixups(reinterpret_cast<uchar*>(copy.data()), size, error)) return QByteArray();
    return copy;
}

// ---- file record -----------------------------------------------------------

bool FileRecord::hasFileMagic() const
{
    return m_p && m_size >= 4 && std::memcmp(m_p, "FILE", 4) == 0;
}

// ---- attributes ------------------------------------------------------------

namespace {

// Rules every attribute of `room` bytes must keep; empty result when it does.
// These are the ones whose breach would send a later read out of bounds;
// values that are merely odd are left for the engines to judge.
QString AttributeFault(const uchar* p, quint32 room)
{
    if (room < quint32(attr::ResidentHeader)) return QStringLiteral("attribute header passes the record");
    const quint32 len = GetLe32(p + attr::Length);
    if (len < quint32(attr::ResidentHeader)) return QStringLiteral("attribute length %1 is too small").arg(len);
    if (len % 8) return QStringLiteral("attribute length %1 is not 8-byte aligned").arg(len);
    if (len > room) return QStringLiteral("attribute of %1 bytes passes the record").arg(len);
    const quint32 nameOfs = GetLe16(p + attr::NameOffset);
    const quint32 nameLen = p[attr::NameLength];
    if (nameLen && nameOfs + 2 * nameLen > len) return QStringLiteral("attribute name passes the attribute");
    if (p[attr::NonResident]) {
        if (len < quint32(attr::NonResidentHeader)) return QStringLiteral("non-resident attribute header is too short");
        const quint32 runs = GetLe16(p + attr::RunListOffset);
        if (runs < quint32(attr::NonResidentHeader) || runs > len)
            return QStringLiteral("run list offset %1 lies outside the attribute").arg(runs);
        if (qint64(GetLe64(p + attr::AllocatedSize)) < 0 || qint64(GetLe64(p + attr::DataSize)) < 0)
            return QStringLiteral("negative attribute size");
    } else {
        const quint32 vofs = GetLe16(p + attr::ValueOffset);
        const quint64 vlen = GetLe32(p + attr::ValueLength);
        if ((vofs < quint32(attr::ResidentHeader) && vlen) || vofs + vlen > len)
            return QStringLiteral("attribute value passes the attribute");
    }
    return QString();
}

} // namespace

bool Attribute::Check(uchar* p, quint32 room, Attribute* out, QString* error)
{
    if (!p) return false;
    const QString fault = AttributeFault(p, room);
    if (!fault.isEmpty()) {
        SetError(error, fault);
        return false;
    }
    *out = Attribute(p, GetLe32(p + attr::Length));
    return true;
}

QString Attribute::name() const
{
    const int units = m_p[attr::NameLength];
    return units ? Utf16Name(m_p + GetLe16(m_p + attr::NameOffset), units) : QString();
}

AttributeWalker::AttributeWalker(const FileRecord& record) : m_rec(record)
{
    if (!record.isValid()) {
        Fail(QStringLiteral("no file record"));
        return;
    }
    m_limit = record.usedLimit();
    m_pos = record.attrsOffset();
    if (m_pos < quint32(rec::MinHeader) || m_pos % 8)
        Fail(QStringLiteral("first attribute offset %1 is invalid").arg(m_pos));
}

bool AttributeWalker::Fail(const QString& why)
{
    m_error = why;
    m_done = true;
    return false;
}

bool AttributeWalker::Next(Attribute* out)
{
    if (m_done) return false;
    // Steps over the attribute handed out last at its length now, and takes
    // the limit anew: the caller may have grown that attribute, moving the
    // rest of the record up and the bytes in use with it.
    if (m_current) {
        m_pos += GetLe32(m_rec.data() + m_pos + attr::Length);
        m_current = false;
    }
    m_limit = m_rec.usedLimit();
    if (m_pos + 4 > m_limit) return Fail(QStringLiteral("attributes run past the bytes in use without an end marker"));
    uchar* p = m_rec.data() + m_pos;
    if (GetLe32(p + attr::Type) == kAttrEnd) {
        m_atEnd = true;
        m_done = true;
        return false;
    }
    const QString fault = AttributeFault(p, m_limit - m_pos);
    if (!fault.isEmpty()) return Fail(QStringLiteral("%1 (at offset %2)").arg(fault).arg(m_pos));
    *out = Attribute(p, GetLe32(p + attr::Length));
    m_current = true;
    return true;
}

bool FindAttribute(const FileRecord& record, quint32 type, Attribute* out)
{
    AttributeWalker w(record);
    Attribute a;
    while (w.Next(&a)) {
        if (a.type() == type) {
            *out = a;
            return true;
        }
    }
    return false;
}

bool FindAttribute(const FileRecord& record, quint32 type, const QString& name, Attribute* out)
{
    AttributeWalker w(record);
    Attribute a;
    while (w.Next(&a)) {
        if (a.type() == type && a.name().compare(name, Qt::CaseInsensitive) == 0) {
            *out = a;
            return true;
        }
    }
    return false;
}

// Makes room inside an attribute by moving everything after it in the
// record up; the caller's attribute stays valid (its bytes do not move).
// Fails without changing anything when the record has no room left.
bool GrowAttribute(FileRecord& record, Attribute& attribute, quint32 grow)
{
    if (grow == 0) return true;
    uchar* base = record.data();
    if (attribute.data() < base || attribute.data() >= base + record.size()) return false;
    const quint32 attrEnd = quint32(attribute.data() - base) + attribute.length();
    const quint32 inUse = record.bytesInUse();
    if (inUse > record.size() || attrEnd > inUse) return false;
    if (quint64(inUse) + grow > record.size()) return false;
    std::memmove(base + attrEnd + grow, base + attrEnd, inUse - attrEnd);
    std::memset(base + attrEnd, 0, grow);
    record.setBytesInUse(inUse + grow);
    attribute.m_len += grow;
    PutLe32(attribute.data() + attr::Length, attribute.m_len);
    return true;
}

// ---- attribute values ------------------------------------------------------

bool ReadStandardInfo(const Attribute& a, StandardInfo* out)
{
    if (a.isNull() || a.isNonResident() || a.type() != kAttrStandardInformation || a.valueLength() < quint32(si::MinSize))
        return false;
    const uchar* v = a.value();
    out->creationTime = qint64(GetLe64(v + si::CreationTime));
    out->modificationTime = qint64(GetLe64(v + si::ModificationTime));
    out->mftChangeTime = qint64(GetLe64(v + si::MftChangeTime));
    out->accessTime = qint64(GetLe64(v + si::AccessTime));
    out->fileAttributes = GetLe32(v + si::FileAttributes);
    return true;
}

bool ParseFileName(const uchar* v, quint32 length, FileNameInfo* out)
{
    if (!v || length < quint32(fn::Name)) return false;
    const quint32 units = v[fn::NameLength];
    if (quint32(fn::Name) + 2 * units > length) return false;
    out->parentRef = GetLe64(v + fn::ParentRef);
    out->creationTime = qint64(GetLe64(v + fn::CreationTime));
    out->modificationTime = qint64(GetLe64(v + fn::ModificationTime));
    out->mftChangeTime = qint64(GetLe64(v + fn::MftChangeTime));
    out->accessTime = qint64(GetLe64(v + fn::AccessTime));
    out->allocatedSize = qint64(GetLe64(v + fn::AllocatedSize));
    out->dataSize = qint64(GetLe64(v + fn::DataSize));
    out->flags = GetLe32(v + fn::Flags);
    out->nameSpace = v[fn::NameSpace];
    out->name = Utf16Name(v + fn::Name, int(units));
    return true;
}

bool ReadFileName(const Attribute& a, FileNameInfo* out)
{
    if (a.isNull() || a.isNonResident() || a.type() != kAttrFileName) return false;
    return ParseFileName(a.value(), a.valueLength(), out);
}

QVector<FileNameInfo> ReadFileNames(const FileRecord& record)
{
    QVector<FileNameInfo> names;
    AttributeWalker w(record);
    Attribute a;
    while (w.Next(&a)) {
        FileNameInfo info;
        if (a.type() == kAttrFileName && ReadFileName(a, &info)) names.append(info);
    }
    return names;
}

bool PreferredFileName(const FileRecord& record, FileNameInfo* out)
{
    // A file may carry a Win32 and a DOS 8.3 name; people know it by the
    // former, so the DOS name is taken only when it is the only one.
    const QVector<FileNameInfo> names = ReadFileNames(record);
    const FileNameInfo* dos = nullptr;
    for (const FileNameInfo& n : names) {
        if (n.name.isEmpty()) continue;
        if (!n.isDos()) {
            *out = n;
            return true;
        }
        if (!dos) dos = &n;
    }
    if (!dos) return false;
    *out = *dos;
    return true;
}

// ---- attribute lists -------------------------------------------------------

// $ATTRIBUTE_LIST: written when a file's attributes overflow its record;
// each entry says which record holds which attribute (and from which VCN on).
// An entry that runs past the list fails the whole list: a partial list
// would silently hide attributes.
bool ParseAttributeList(const uchar* v, quint32 length, QVector<AttrListEntry>* out)
{
    quint32 pos = 0;
    while (pos < length) {
        if (length - pos < quint32(al::MinSize)) return false;
        const uchar* e = v + pos;
        AttrListEntry entry;
        entry.type = GetLe32(e + al::Type);
        entry.length = GetLe16(e + al::Length);
        if (entry.length < al::MinSize || entry.length > length - pos) return false;
        const quint32 nameLen = e[al::NameLength];
        const quint32 nameOfs = e[al::NameOffset];
        if (nameLen && nameOfs + 2 * nameLen > entry.length) return false;
        entry.lowestVcn = qint64(GetLe64(e + al::LowestVcn));
        entry.mftRef = GetLe64(e + al::MftRef);
        entry.instance = GetLe16(e + al::Instance);
        if (nameLen) entry.name = Utf16Name(e + nameOfs, int(nameLen));
        out->append(entry);
        pos += entry.length;
    }
    return true;
}

// ---- indexes ---------------------------------------------------------------

// The header shared by $INDEX_ROOT and INDX blocks; its offsets count from
// the header itself, so both are checked against the buffer from there.
bool ParseIndexHeader(const uchar* buf, quint32 length, quint32 offset, IndexHeader* out)
{
    if (!buf || quint64(offset) + ih::Size > length) return false;
    const uchar* h = buf + offset;
    IndexHeader x;
    x.entriesOffset = GetLe32(h + ih::EntriesOffset);
    x.indexLength = GetLe32(h + ih::IndexLength);
    x.allocatedSize = GetLe32(h + ih::AllocatedSize);
    x.flags = h[ih::Flags];
    if (x.entriesOffset < quint32(ih::Size) || x.entriesOffset > x.indexLength
        || quint64(offset) + x.indexLength > length)
        return false;
    *out = x;
    return true;
}

bool ParseIndexRoot(const uchar* v, quint32 length, IndexRoot* out)
{
    if (!v || length < quint32(ir::Header + ih::Size)) return false;
    IndexRoot r;
    r.indexedType = GetLe32(v + ir::Type);
    r.collation = GetLe32(v + ir::Collation);
    r.blockSize = GetLe32(v + ir::BlockSize);
    r.clustersPerBlock = v[ir::ClustersPerBlock];
    if (!ParseIndexHeader(v, length, ir::Header, &r.header)) return false;
    *out = r;
    return true;
}

bool ParseIndexBlock(const uchar* b, quint32 length, IndexBlock* out)
{
    if (!b || length < quint32(ib::Header + ih::Size) || std::memcmp(b, "INDX", 4) != 0) return false;
    IndexBlock x;
    x.vcn = qint64(GetLe64(b + ib::Vcn));
    if (!ParseIndexHeader(b, length, ib::Header, &x.header)) return false;
    *out = x;
    return true;
}

IndexEntryWalker::IndexEntryWalker(const uchar* buffer, quint32 length, quint32 headerOffset, const IndexHeader& header)
    : m_buf(buffer)
{
    const quint64 start = quint64(headerOffset) + header.entriesOffset;
    const quint64 end = quint64(headerOffset) + header.indexLength;
    if (!buffer || end > length || start > end) {
        m_error = QStringLiteral("index entries lie outside their buffer");
        m_done = true;
        return;
    }
    m_pos = quint32(start);
    m_end = quint32(end);
}

bool IndexEntryWalker::Next(IndexEntry* out)
{
    if (m_done) return false;
    auto fail = [this](const QString& why) {
        m_error = why;
        m_done = true;
        return false;
    };
    if (m_end - m_pos < quint32(ie::MinSize)) return fail(QStringLiteral("index node ends without an end entry"));
    const uchar* e = m_buf + m_pos;
    const quint32 len = GetLe16(e + ie::Length);
    IndexEntry x;
    x.mftRef = GetLe64(e + ie::MftRef);
    x.keyLength = GetLe16(e + ie::KeyLength);
    x.flags = GetLe16(e + ie::Flags);
    if (len < quint32(ie::MinSize) || len % 8 || len > m_end - m_pos)
        return fail(QStringLiteral("index entry length %1 is invalid").arg(len));
    // An entry with a subnode ends in the subnode's VCN (the last 8 bytes);
    // the key may not reach into it.
    quint32 tail = 0;
    if (x.flags & ie::kNode) {
        if (len < quint32(ie::MinSize) + 8) return fail(QStringLiteral("index node entry too short"));
        x.subNodeVcn = qint64(GetLe64(e + len - 8));
        tail = 8;
    }
    // The end entry carries no key, only (in a node) the last subnode.
    if (x.flags & ie::kEnd) {
        x.keyLength = 0;
        m_done = true;
    } else {
        if (quint32(ie::Key) + x.keyLength + tail > len) return fail(QStringLiteral("index key passes its entry"));
        x.key = e + ie::Key;
    }
    m_pos += len;
    *out = x;
    return true;
}

// ---- page file and hibernation file ---------------------------------------

SwapFileKind SwapFileRule::Kind(quint32 mftNo) const
{
    if (m_page >= 0 && mftNo == quint32(m_page)) return SwapFileKind::PageFile;
    if (m_hiber >= 0 && mftNo == quint32(m_hiber)) return SwapFileKind::HiberFile;
    return SwapFileKind::None;
}

SwapFileKind SwapFileRule::Observe(quint32 mftNo, const FileRecord& record)
{
    if (!record.isValid() || !record.hasFileMagic()) return Kind(mftNo);
    // Version 4 looks at the file a record belongs to: an extension record
    // speaks for its base record (NTFS may move even $FILE_NAME out of it).
    quint32 owner = mftNo;
    if (m_version >= 4) {
        const quint32 base = RefLow32(record.baseRecord());
        if (base != 0) owner = base;
    }
    // Only a name as long as the two it looks for can be one of them: the
    // others are not turned into text (a volume has as many as it has files).
    constexpr quint32 kSwapNameUnits = 12; // "pagefile.sys", "hiberfil.sys"
    AttributeWalker w(record);
    Attribute a;
    while (w.Next(&a)) {
        if (a.type() != kAttrFileName || a.isNull() || a.isNonResident()) continue;
        const uchar* v = a.value();
        if (!v || a.valueLength() < quint32(fn::Name) || v[fn::NameLength] != kSwapNameUnits) continue;
        FileNameInfo n;
        if (!ParseFileName(v, a.valueLength(), &n) || n.isDos()) continue;
        ObserveName(owner, n.name, n.parentLow32(), n.isDirectory());
    }
    return Kind(owner);
}

SwapFileKind SwapFileRule::ObserveName(quint32 owner, const QString& name, quint32 parentLow32, bool isDirectory)
{
    if (name.isEmpty()) return Kind(owner);
    if (m_version >= 4 && (parentLow32 != kMftRoot || isDirectory)) return Kind(owner);
    if (m_page < 0 && name.compare(QLatin1String("pagefile.sys"), Qt::CaseInsensitive) == 0)
        m_page = qint32(owner);
    else if (m_hiber < 0 && name.compare(QLatin1String("hiberfil.sys"), Qt::CaseInsensitive) == 0)
        m_hiber = qint32(owner);
    return Kind(owner);
}

} // namespace ntfs
