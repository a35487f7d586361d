/*
 * Reads an NTFS backup image, split over one or more .bkp volume files, into an Image. Load reads
 * each volume, parses its header at the start and its 85-byte end record at the tail, and then
 * walks volume 0's sections in order. Each section must begin exactly where the previous one
 * stopped and where the end record points. Load then walks the record stream with a Cursor that
 * crosses into the next volume when a data set is continued, and ItemFor decides what follows each
 * record. Unpack and Pack run TamsorCompress over a data set's bytes, and Clusters reads an
 * attribute's allocated clusters from a partition file, so the three can be compared.
 */
#pragma once
// Reads NTFS backup images back without the engine's own readers: the
// volumes are parsed byte by byte here (records with QDataStream, raw blocks
// by offset), the record stream is walked with its own item table, and every
// data set is decompressed with TamsorCompress directly.

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstring>

#include "TamsorCompress/TamsorCompress.h"
#include "ondisk/ntfslayout.h"
#include "ondisk/runlist.h"

namespace ntfsbk {

// Little-endian readers at byte offset `at`; the caller keeps `at` plus the width inside `b`.
inline quint16 Le16(const QByteArray& b, qint64 at) { return GetLe16(reinterpret_cast<const uchar*>(b.constData()) + at); }
inline quint32 Le32(const QByteArray& b, qint64 at) { return GetLe32(reinterpret_cast<const uchar*>(b.constData()) + at); }
inline qint64 Le64(const QByteArray& b, qint64 at) { return qint64(GetLe64(reinterpret_cast<const uchar*>(b.constData()) + at)); }

// Layout of the end record, by offset: five 64-bit positions at 0 to 39, 16 bytes at 40 that must
// be zero, five 32-bit values at 56 to 75, the 64-bit check at 76 and the last-volume byte at 84.
// That makes 40 + 16 + 20 + 8 + 1 = 85 bytes.
struct EndRec {
    qint64 bootBlockPos = 0, mftBitmapPos = 0, mftInfoPos = 0, bodyPos = 0, mftNumbersPos = 0;
    quint32 clusterSize = 0, bytesPerSector = 0, recordCount = 0, recordSize = 0, indexRecordSize = 0;
    qint64 checkSum = 0;
    int lastVolume = -1;
    bool reservedZero = false;
};

// Read big-endian from the start of each volume; `length` is the number of bytes the read used,
// which is where volume 0's options begin.
struct Header {
    quint16 version = 0, reserved = 0, checkSum = 0;
    qint64 chainId = 0, time = 0;
    quint16 level = 0, index = 0;
    QString fileName, prevFileName;
    quint64 imageId = 0, prevImageId = 0; // version 5 and later
    qint64 prevTime = 0;
    qint64 length = 0; // bytes of the header record
};

// One entry of volume 0's info list, one per record; `nullName` is set when the name's length
// field is 0xFFFFFFFF.
struct Info {
    qint32 no = 0;
    qint8 nonResident = 0;
    qint64 dataSize = 0, createTime = 0, modifyTime = 0;
    qint32 attributes = 0, nameFlags = 0, parentRef = 0;
    QString name;
    bool nullName = false;
};

// One data set from the record stream, belonging to a non-resident attribute; its pieces may span
// volumes.
struct DataSet {
    quint32 mftNo = 0;
    quint32 type = 0;
    QString name;
    qint64 lowestVcn = 0;
    QByteArray attribute; // the attribute as it lies in the fixed-up record
    QByteArray stored;    // concatenated stored bytes
    bool storedRaw = false;
    int pieces = 0;       // headers (volumes touched)
};

// `continuedAt` is filled while the stream is walked, with the offsets of 10-byte piece headers
// whose continued byte is 1.
struct Volume {
    QString path;
    QByteArray bytes;
    Header header;
    EndRec end;
    QVector<int> continuedAt; // offsets of headers with bContinued 1
};

// Filled by Load; `records` holds every number of the number list, whether in use or not.
struct Image {
    QString error;
    QVector<Volume> volumes;
    qint8 level = 0;
    qint64 splitSize = 0;
    qint64 afterPartition = 0; // position after the partition record in volume 0
    QByteArray bitmap;
    QVector<Info> infos;
    QVector<qint32> numbers;
    QMap<quint32, QByteArray> records; // as stored (raw)
    QVector<DataSet> sets;
    QByteArray bootBlock; // uncompressed
    int bootVolume = -1;
    qint64 bootPos = -1;
};

inline EndRec ParseEnd(const QByteArray& v)
{
    EndRec e;
    // `o` is where the 85-byte end record starts; a file shorter than that gives a default EndRec
    // with lastVolume -1, which Load does not treat as last.
    const qint64 o = v.size() - 85;
    if (o < 0) return e;
    e.bootBlockPos = Le64(v, o + 0);
    e.mftBitmapPos = Le64(v, o + 8);
    e.mftInfoPos = Le64(v, o + 16);
    e.bodyPos = Le64(v, o + 24);
    e.mftNumbersPos = Le64(v, o + 32);
    e.reservedZero = v.mid(int(o + 40), 16) == QByteArray(16, 0);
    e.clusterSize = Le32(v, o + 56);
    e.bytesPerSector = Le32(v, o + 60);
    e.recordCount = Le32(v, o + 64);
    e.recordSize = Le32(v, o + 68);
    e.indexRecordSize = Le32(v, o + 72);
    e.checkSum = Le64(v, o + 76);
    // A value of 1 marks the image's final volume; Load stops looking for further files there.
    e.lastVolume = uchar(v.at(int(o + 84)));
    return e;
}

// Every QDataStream read in this file uses this format: Qt 4.8 streaming, big-endian, with strings
// and byte arrays prefixed by a 32-bit length.
inline QDataStream& Stream(QDataStream& s)
{
    s.setVersion(QDataStream::Qt_4_8);
    s.setByteOrder(QDataStream::BigEndian);
    return s;
}

inline Header ParseHeader(const QByteArray& v)
{
    Header h;
    QDataStream s(v);
    Stream(s);
    // Version 5 and later add three fields, read as imageId, prevTime, prevImageId, which is not
    // the order the struct declares them in.
    s >> h.version >> h.reserved >> h.checkSum >> h.chainId >> h.time >> h.level >> h.index >> h.fileName >> h.prevFileName;
    if (h.version >= 5)
        s >> h.imageId >> h.prevTime >> h.prevImageId;
    h.length = s.device()->pos();
    return h;
}

// The check is Qt's CRC-16 over the decimal digits of chainId, time, level and index joined
// together; with level 2 and index 0, the tail of the text is "20". It is compared with
// h.checkSum.
inline quint16 HeaderCheck(const Header& h)
{
    const QByteArray digits = QByteArray::number(h.chainId) + QByteArray::number(h.time) + QByteArray::number(h.level)
        + QByteArray::number(h.index);
    return qChecksum(QByteArrayView(digits));
}

// Reads stored bytes across the volumes of the record stream.
class Cursor
{
public:
    // `m_pos` is a byte offset into the current volume's bytes.
    Cursor(Image* img, int volume, qint64 pos) : m_img(img), m_vol(volume), m_pos(pos) {}
    // Stream data stops where the volume's end record begins.
    qint64 DataEnd() const { return m_img->volumes[m_vol].bytes.size() - 85; }
    bool Take(qint64 n, QByteArray* out)
    {
        // A read that would reach into the end record fails and leaves the position as it was; a
        // null `out` just skips `n` bytes.
        if (n < 0 || m_pos + n > DataEnd()) return false;
        if (out) *out = m_img->volumes[m_vol].bytes.mid(int(m_pos), int(n));
        m_pos += n;
        return true;
    }
    // A continued set goes on right after the next volume's header.
    bool NextVolume()
    {
        // Crossing is allowed only from exactly the data end of a volume that is not the last. The
        // new volume's body position must equal its header length, so the set goes on straight
        // after that header.
        if (m_pos != DataEnd() || m_vol + 1 >= m_img->volumes.size()) return false;
        ++m_vol;
        m_pos = m_img->volumes[m_vol].end.bodyPos;
        return m_pos == m_img->volumes[m_vol].header.length;
    }
    int volume() const { return m_vol; }
    qint64 pos() const { return m_pos; }

private:
    Image* m_img;
    int m_vol;
    qint64 m_pos;
};

// What follows a record for one of its non-resident attributes, by the
// image format's table (version 4).
enum class Item { None, Boot, Set };
// Rules, applied in order. Nothing follows record 8. Nothing follows the $DATA (0x80) or $BITMAP
// (0xB0) of record 0, or the $DATA of records 1 and 6. The $DATA of record 7 is followed by the
// boot block. Swap files are followed by nothing. A first extent (lowest VCN 0) is followed by a
// set when its allocated size is non-zero. A later extent is followed by a set only if some run
// maps real clusters, so an extent at VCN 5 whose runs are all holes gives None.
inline Item ItemFor(quint32 n, const ntfs::Attribute& a, bool swapFile)
{
    const quint32 t = a.type();
    if (n == 8) return Item::None;
    if (n == 0 && (t == 0x80 || t == 0xB0)) return Item::None;
    if (t == 0x80 && (n == 1 || n == 6)) return Item::None;
    if (t == 0x80 && n == 7) return Item::Boot;
    if (t == 0x80 && swapFile) return Item::None;
    if (a.lowestVcn() == 0) return a.allocatedSize() != 0 ? Item::Set : Item::None;
    QVector<RunPair> runs;
    DecodeRunList(a, RunListTolerance::Strict, runs, n);
    for (const RunPair& r : runs)
        if (!r.isHole() && r.length != 0) return Item::Set;
    return Item::None;
}

// True for a long (non-DOS) name in the directory of record 5, naming a file rather than a folder,
// that is pagefile.sys or hiberfil.sys in any case.
inline bool IsPageOrHiber(const ntfs::FileRecord& rec)
{
    for (const ntfs::FileNameInfo& n : ntfs::ReadFileNames(rec)) {
        if (n.isDos() || n.parentLow32() != 5 || n.isDirectory()) continue;
        if (n.name.compare("pagefile.sys", Qt::CaseInsensitive) == 0 || n.name.compare("hiberfil.sys", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Parses every volume of the image whose first volume is `path`.
inline bool Load(const QString& path, Image* img)
{
    // Volume k after the first is named prefix + k + ".bkp": full.bkp is followed by full1.bkp,
    // then full2.bkp. The search stops at the first file that cannot be opened, or after a volume
    // flagged last.
    QString prefix = path;
    const int cut = prefix.lastIndexOf(".bkp");
    if (cut >= 0) prefix = prefix.left(cut);
    for (int k = 0;; ++k) {
        const QString p = k == 0 ? path : prefix + QString::number(k) + ".bkp";
        QFile f(p);
        if (!f.open(QIODevice::ReadOnly)) break;
        Volume v;
        v.path = p;
        v.bytes = f.readAll();
        v.header = ParseHeader(v.bytes);
        v.end = ParseEnd(v.bytes);
        img->volumes << v;
        if (v.end.lastVolume == 1) break;
    }
    // Each failure stores its reason in img->error and returns false through the comma expression.
    if (img->volumes.isEmpty()) return (img->error = "no volume"), false;

    // Volume 0: records, then the sections the end record points at.
    const QByteArray& v0 = img->volumes[0].bytes;
    QDataStream s(v0);
    Stream(s);
    s.device()->seek(img->volumes[0].header.length);
    QByteArray pw, comment;
    // The options follow the header: level, split size, password and comment. The partition fields
    // after them are read only to step past them.
    s >> img->level >> img->splitSize >> pw >> comment;
    qint8 b8;
    qint32 i32;
    qint64 i64;
    QVector<qint64> starts, lengths;
    s >> b8 >> i32 >> i64 >> b8 >> b8 >> starts >> lengths;
    QChar letter;
    QString label;
    QByteArray mbr;
    bool flag;
    s >> letter >> label >> i64 >> i64 >> i64 >> b8 >> flag >> flag >> flag >> flag >> mbr;
    img->afterPartition = s.device()->pos();
    const EndRec& e0 = img->volumes[0].end;
    // Each section must begin where the end record of volume 0 says; a mismatch names the section
    // that is out of place.
    if (e0.mftBitmapPos != img->afterPartition) return (img->error = "bitmap block not behind the records"), false;
    QByteArray packed;
    s >> packed;
    // The MFT bitmap is stored as a qCompress byte array.
    img->bitmap = qUncompress(packed);
    if (s.device()->pos() != e0.mftInfoPos) return (img->error = "info list not behind the bitmap"), false;
    // The info list has exactly recordCount entries, taken from the end record.
    for (quint32 i = 0; i < e0.recordCount; ++i) {
        Info in;
        s >> in.no >> in.nonResident >> in.dataSize >> in.createTime >> in.modifyTime >> in.attributes >> in.nameFlags
            >> in.parentRef;
        quint32 len;
        s >> len;
        if (len == 0xFFFFFFFFu) {
            in.nullName = true;
        } else {
            QByteArray raw(int(len), 0);
            s.readRawData(raw.data(), int(len));
            // Names are UTF-16 big-endian, two bytes per character: a length of 6 gives 3
            // characters, and an odd last byte is dropped.
            for (quint32 c = 0; c + 1 < len; c += 2) in.name += QChar(quint16((uchar(raw[int(c)]) << 8) | uchar(raw[int(c + 1)])));
        }
        img->infos << in;
    }
    if (s.device()->pos() != e0.mftNumbersPos) return (img->error = "number list not behind the info list"), false;
    // The number list is a counted QVector of qint32, and it gives the order of the record stream.
    s >> img->numbers;
    if (s.device()->pos() != e0.bodyPos) return (img->error = "record stream not behind the number list"), false;

    // The record stream.
    Cursor c(img, 0, e0.bodyPos);
    bool pageSeen = false, hiberSeen = false;
    qint32 page = -1, hiber = -1;
    Q_UNUSED(pageSeen);
    Q_UNUSED(hiberSeen);
    // Each stream entry is a 4-byte little-endian record number, which must match the list,
    // followed by 1024 bytes of the record as stored.
    for (qint32 n : img->numbers) {
        QByteArray num, rec;
        if (!c.Take(4, &num) || Le32(num, 0) != quint32(n)) return (img->error = QString("record number %1 missing").arg(n)), false;
        if (!c.Take(1024, &rec)) return (img->error = QString("record %1 short").arg(n)), false;
        img->records[quint32(n)] = rec;
        const int byte = n / 8;
        // Bit n%8 of byte n/8, lowest bit first: record 13 is bit 5 of byte 1. Records that are
        // not in use, or lack the FILE signature, are kept raw, and nothing follows them in the
        // stream.
        const bool inUse = byte < img->bitmap.size() && (uchar(img->bitmap[byte]) >> (n % 8)) & 1;
        if (!inUse || !rec.startsWith("FILE")) continue;
        QByteArray fixed = rec;
        if (!ntfs::ApplyFixups(reinterpret_cast<uchar*>(fixed.data()), 1024)) return (img->error = QString("record %1 fix-ups").arg(n)), false;
        ntfs::FileRecord fr(fixed.data(), 1024);
        // An extension record counts as its base record, so its attributes get the same swap-file
        // decision as the base.
        const quint32 base = ntfs::RefLow32(fr.baseRecord());
        const quint32 owner = base ? base : quint32(n);
        if (IsPageOrHiber(fr)) {
            for (const ntfs::FileNameInfo& fn : ntfs::ReadFileNames(fr)) {
                // Only the first record seen with each name is taken. An extension record is
                // treated as a swap file only if its base's name appeared earlier in the stream.
                if (fn.name.compare("pagefile.sys", Qt::CaseInsensitive) == 0 && page < 0) page = qint32(owner);
                if (fn.name.compare("hiberfil.sys", Qt::CaseInsensitive) == 0 && hiber < 0) hiber = qint32(owner);
            }
        }
        const bool swap = qint32(owner) == page || qint32(owner) == hiber;
        ntfs::AttributeWalker w(fr);
        ntfs::Attribute a;
        while (w.Next(&a)) {
            if (!a.isNonResident()) continue;
            const Item item = ItemFor(quint32(n), a, swap);
            if (item == Item::None) continue;
            if (item == Item::Boot) {
                QByteArray len;
                if (!c.Take(4, &len)) return (img->error = "boot block short"), false;
                // The boot block's length field is big-endian, unlike the record numbers; bootPos
                // points at this length field, not at the data after it.
                const quint32 l = quint32(uchar(len[0]) << 24 | uchar(len[1]) << 16 | uchar(len[2]) << 8 | uchar(len[3]));
                img->bootVolume = c.volume();
                img->bootPos = c.pos() - 4;
                QByteArray z;
                if (!c.Take(l, &z)) return (img->error = "boot block short"), false;
                img->bootBlock = qUncompress(z);
                continue;
            }
            DataSet ds;
            ds.mftNo = quint32(n);
            ds.type = a.type();
            ds.name = a.name();
            ds.lowestVcn = a.lowestVcn();
            ds.attribute = QByteArray(reinterpret_cast<const char*>(a.data()), int(a.length()));
            for (;;) {
                QByteArray h;
                // Piece header: byte 0 is the stored-raw flag, bytes 1 to 8 the little-endian
                // length, byte 9 the continued flag. Both flags must be 0 or 1.
                if (!c.Take(10, &h)) return (img->error = QString("data set header of %1 short").arg(n)), false;
                const quint8 raw = uchar(h[0]), cont = uchar(h[9]);
                const qint64 len = Le64(h, 1);
                if (raw > 1 || cont > 1) return (img->error = QString("data set flags of %1").arg(n)), false;
                // All pieces of one set must agree on whether they are stored raw.
                if (ds.pieces > 0 && bool(raw) != ds.storedRaw) return (img->error = "stored-raw flag changes in a set"), false;
                ds.storedRaw = raw;
                ++ds.pieces;
                QByteArray part;
                if (!c.Take(len, &part)) return (img->error = QString("data set of %1 short").arg(n)), false;
                ds.stored += part;
                if (!cont) break;
                // `c.pos() - len - 10` is where this piece's header began in the current volume.
                img->volumes[c.volume()].continuedAt << int(c.pos() - len - 10);
                if (!c.NextVolume()) return (img->error = QString("continued set of %1 does not go on").arg(n)), false;
            }
            img->sets << ds;
        }
        // The walker stopped on a damaged attribute rather than at the record's end.
        if (!w.ok()) return (img->error = "damaged record in the stream"), false;
    }
    QByteArray end;
    // The stream ends with 0xFFFFFFFF in place of a record number. That end must fall exactly at
    // the data end of the image's last volume.
    if (!c.Take(4, &end) || Le32(end, 0) != 0xFFFFFFFFu) return (img->error = "stream end missing"), false;
    if (c.pos() != c.DataEnd() || c.volume() != img->volumes.size() - 1)
        return (img->error = "bytes after the stream end"), false;
    return true;
}

// The raw bytes of a data set.
inline bool Unpack(const DataSet& ds, int level, QByteArray* out)
{
    // Level 0, or a set flagged raw, holds its bytes uncompressed.
    if (level == 0 || ds.storedRaw) {
        *out = ds.stored;
        return true;
    }
    TamsorCompress z(level);
    out->clear();
    char* o = nullptr;
    unsigned int ol = 0;
    bool more = false;
    const char* in = ds.stored.constData();
    qint64 left = ds.stored.size();
    // Input goes in 64 KiB chunks, and output is drained while `more` is set. A final call with
    // the finish flag then empties the decompressor, and any non-zero return fails the whole
    // unpack.
    while (left > 0) {
        const unsigned int n = unsigned(std::min<qint64>(left, 65536));
        if (z.Decompress(in, n, false, &o, &ol, &more) != 0) return false;
        if (ol) out->append(o, int(ol));
        while (more) {
            if (z.Decompress(nullptr, 0, false, &o, &ol, &more) != 0) return false;
            if (ol) out->append(o, int(ol));
        }
        in += n;
        left -= n;
    }
    do {
        if (z.Decompress(nullptr, 0, true, &o, &ol, &more) != 0) return false;
        if (ol) out->append(o, int(ol));
    } while (more);
    return true;
}

// What the streaming compressor makes of `raw` as one data set.
inline QByteArray Pack(const QByteArray& raw, int level)
{
    TamsorCompress z(level);
    QByteArray out;
    char* o = nullptr;
    unsigned int ol = 0;
    bool more = false;
    // Input goes in 128 KiB chunks, draining output after each chunk, and then finishes the
    // stream, so a test can set the result beside a set's stored bytes.
    for (qint64 at = 0; at < raw.size(); at += 131072) {
        const unsigned int n = unsigned(std::min<qint64>(raw.size() - at, 131072));
        z.Compress(raw.constData() + at, n, false, &o, &ol, &more);
        if (ol) out.append(o, int(ol));
        while (more) {
            z.Compress(nullptr, 0, false, &o, &ol, &more);
            if (ol) out.append(o, int(ol));
        }
    }
    do {
        z.Compress(nullptr, 0, true, &o, &ol, &more);
        if (ol) out.append(o, int(ol));
    } while (more);
    return out;
}

// The allocated clusters of an attribute, in run order, from the partition
// file `part` (bytes of the partition).
inline QByteArray Clusters(QFile& part, qint64 partStart, const DataSet& ds, quint32 cs)
{
    QByteArray attr = ds.attribute;
    ntfs::Attribute a;
    // On an attribute or run list that does not parse, a marker text is returned in place of
    // clusters, so any comparison with it fails visibly.
    if (!ntfs::Attribute::Check(reinterpret_cast<uchar*>(attr.data()), quint32(attr.size()), &a)) return QByteArray("<bad>");
    QVector<RunPair> runs;
    if (!DecodeRunList(a, RunListTolerance::Strict, runs, ds.mftNo)) return QByteArray("<bad runs>");
    QByteArray out;
    for (const RunPair& r : runs) {
        // Holes and empty runs give no bytes. A 3-cluster run at LCN 100 with 4096-byte clusters
        // reads 12288 bytes from partStart + 409600.
        if (r.isHole() || r.length == 0) continue;
        part.seek(partStart + r.lcn * cs);
        out += part.read(r.length * cs);
    }
    return out;
}

} // namespace ntfsbk
