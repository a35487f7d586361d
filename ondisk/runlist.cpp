// NTFS run lists (mapping pairs): where a non-resident attribute's clusters
// lie. Each pair is a header byte (high nibble: size of the offset field,
// low nibble: size of the length field), the run's length in clusters and
// its start as a signed offset from the previous run's start. A 0 header
// ends the list; a pair without an offset field is a hole (sparse run).
// Everything here comes from disk or an image, so every pair is
// bounds-checked before it is trusted.
#include "ondisk/runlist.h"

#include "ondisk/byteorder.h"

#include <QByteArray>

#include <cstring>

using ntfs::Attribute;
using ntfs::FileRecord;

namespace {

enum class PairStatus { Ok, End, BadHeader, Truncated };

struct MappingPair
{
    qint64 length = 0;
    qint64 offset = 0;
    int lengthBytes = 0;
    int offsetBytes = 0;
};

// Reads the mapping pair at `pos` of a list of `room` bytes. Nothing is read
// past `room`, and no value is wider than eight bytes.
PairStatus ReadPair(const uchar* list, quint32 room, quint32& pos, MappingPair* out)
{
    if (pos >= room) return PairStatus::Truncated;
    const uchar header = list[pos];
    if (header == 0) return PairStatus::End;
    const int lb = header & 0x0F;
    const int ob = header >> 4;
    // Wider fields cannot fit a 64-bit cluster number: damage, not data.
    if (lb > 8 || ob > 8) return PairStatus::BadHeader;
    if (quint64(pos) + 1 + lb + ob > room) return PairStatus::Truncated;
    const uchar* p = list + pos + 1;
    const quint64 length = GetLeN(p, lb);
    quint64 offset = GetLeN(p + lb, ob);
    // The offset is signed (a run may lie before the previous one): extend
    // the sign of its top stored byte.
    if (ob > 0 && ob < 8 && (p[lb + ob - 1] & 0x80)) offset |= ~quint64(0) << (8 * ob);
    out->length = qint64(length);
    out->offset = qint64(offset);
    out->lengthBytes = lb;
    out->offsetBytes = ob;
    pos += quint32(1 + lb + ob);
    return PairStatus::Ok;
}

// Offsets and lengths from a damaged list can add up past 64 bits; that
// must fail the list, not wrap into a plausible cluster number.
bool AddChecked(qint64 a, qint64 b, qint64* sum) { return !__builtin_add_overflow(a, b, sum); }

void AppendLE(QByteArray& out, qint64 value, int bytes)
{
    uchar b[8];
    PutLeN(b, quint64(value), bytes);
    out.append(reinterpret_cast<const char*>(b), bytes);
}

// Writes each field in as few bytes as keep its sign, as Windows does; a
// 0 offset is written with no offset bytes, which reads back as a hole.
void AppendRun(QByteArray& out, qint64 length, qint64 offset)
{
    const int a = SignedByteCount(length);
    const int b = SignedByteCount(offset);
    out.append(char(uchar(b * 16 + a)));
    AppendLE(out, length, a);
    AppendLE(out, offset, b);
}

// Puts an encoded list (terminator included) in place of the attribute's
// run list, growing the attribute when it does not fit.
bool WriteRunList(FileRecord& record, Attribute& attribute, const QByteArray& list)
{
    if (attribute.isNull() || !attribute.isNonResident()) return false;
    const quint32 need = quint32(list.size());
    const quint32 available = attribute.runListRoom();
    if (need > available) {
        // Attributes are 8-byte aligned in a record.
        const quint32 newLength = (attribute.runListOffset() + need + 7) & ~7u;
        if (!ntfs::GrowAttribute(record, attribute, newLength - attribute.length())) return false;
    }
    std::memcpy(attribute.data() + attribute.runListOffset(), list.constData(), need);
    return true;
}

} // namespace

namespace {

// The one decoding loop: hands each run to `visit` (a RunPair) in order and
// says whether the list was sound by the tolerance's rules.
// `toTerminator`: Strict rules, but every run up to the terminator, also
// past the highest VCN (where Strict stops reading).
template <typename Visit>
bool DecodeRuns(const Attribute& attribute, RunListTolerance tolerance, quint32 mftNo, Visit visit,
                bool toTerminator = false)
{
    if (attribute.isNull() || !attribute.isNonResident()) return false;
    const bool strict = tolerance == RunListTolerance::Strict;
    const bool upToFault = tolerance == RunListTolerance::UpToFault;
    // Strict counts VCNs from the attribute's lowest and stops at its
    // highest; UpToFault counts from 0 and stops before a run past the range.
    qint64 vcn = strict ? attribute.lowestVcn() : 0;
    const qint64 highest = attribute.highestVcn();
    const quint64 range = quint64(attribute.highestVcn()) - quint64(attribute.lowestVcn());
    if (strict && vcn > highest && !toTerminator) return true;
    const uchar* list = attribute.runList();
    const quint32 room = attribute.runListRoom();
    quint32 pos = 0;
    qint64 lcn = 0;
    for (;;) {
        // The whole list may end at the attribute's end without a terminator.
        if (tolerance == RunListTolerance::WholeList && pos >= room) return true;
        MappingPair mp;
        const PairStatus st = ReadPair(list, room, pos, &mp);
        if (st == PairStatus::End) return true;
        if (st != PairStatus::Ok || mp.length < 0) return upToFault;
        if (!AddChecked(lcn, mp.offset, &lcn)) return false;
        bool hole;
        if (tolerance == RunListTolerance::WholeList)
            hole = mp.offsetBytes == 0;
        else
            hole = mp.offset == 0 && !(strict && mftNo == ntfs::kMftBoot);
        // A hole leaves the LCN as it was, so only a real run can make it negative.
        if (!hole && lcn < 0) return false;
        if (upToFault) {
            const quint64 last = quint64(vcn) + quint64(mp.length) - 1;
            if (last > range) return true;
            vcn = qint64(last + 1);
        } else if (!AddChecked(vcn, mp.length, &vcn)) {
            return false;
        }
        visit(RunPair{hole ? kHoleLcn : lcn, mp.length});
        if (strict && vcn > highest && !toTerminator) return true;
    }
}

} // namespace

bool DecodeRunList(const Attribute& attribute, RunListTolerance tolerance, QVector<RunPair>& runs, quint32 mftNo)
{
    runs.clear();
    return DecodeRuns(attribute, tolerance, mftNo, [&runs](const RunPair& r) { runs.append(r); });
}

bool SummarizeRunList(const Attribute& attribute, quint32 mftNo, RunListSummary* out)
{
    RunListSummary s;
    const bool ok = DecodeRuns(attribute, RunListTolerance::Strict, mftNo, [&s](const RunPair& r) {
        ++s.runs;
        if (r.length <= 0) s.emptyRun = true;
        s.vcns += r.length;
        if (r.isHole()) return;
        s.clusters += r.length;
        s.lastCluster = qMax(s.lastCluster, r.lcn + r.length - 1);
    }, true);
    *out = s;
    return ok;
}

// The fewest bytes that hold `value` as two's complement: 127 needs one,
// 128 two (its top bit would read as a sign).
quint8 SignedByteCount(qint64 value)
{
    if (value == 0) return 0;
    for (quint8 n = 1; n < 8; ++n) {
        const qint64 limit = (qint64(1) << (8 * n - 1));
        if (value < limit && value >= -limit) return n;
    }
    return 8;
}

bool EncodeRun(FileRecord& record, Attribute& attribute, qint64 length, qint64 lcn)
{
    // A first run at LCN 0 would read back as a hole: cluster 0 is the boot
    // sector, so no data run starts there.
    if (lcn != kHoleLcn && lcn <= 0) return false;
    QByteArray list;
    AppendRun(list, length, lcn == kHoleLcn ? 0 : lcn);
    list.append('\0');
    return WriteRunList(record, attribute, list);
}

bool EncodeTwoRuns(FileRecord& record, Attribute& attribute, qint64 length1, qint64 lcn1, qint64 length2,
                   qint64 offset2)
{
    QByteArray list;
    AppendRun(list, length1, lcn1);
    AppendRun(list, length2, offset2);
    list.append('\0');
    return WriteRunList(record, attribute, list);
}

bool EncodeRuns(FileRecord& record, Attribute& attribute, const QVector<RunPair>& runs)
{
    QByteArray list;
    qint64 previous = 0;
    for (const RunPair& r : runs) {
        if (r.length <= 0) return false;
        if (r.isHole()) {
            AppendRun(list, r.length, 0);
            continue;
        }
        // A zero offset would read back as a hole.
        if (r.lcn < 0 || r.lcn == previous) return false;
        AppendRun(list, r.length, r.lcn - previous);
        previous = r.lcn;
    }
    list.append('\0');
    return WriteRunList(record, attribute, list);
}

// Moves an attribute's data to one contiguous stretch at `newStart`, keeping
// its run boundaries and holes: each data run starts where the last ended,
// so its offset is the previous run's length.
bool RebaseRunList(FileRecord& record, Attribute& attribute, qint64 newStart)
{
    if (attribute.isNull() || !attribute.isNonResident()) return false;
    const uchar* old = attribute.runList();
    const quint32 room = attribute.runListRoom();
    quint32 pos = 0;
    QByteArray list;
    bool first = true;
    qint64 previousLength = 0;
    for (;;) {
        MappingPair mp;
        const PairStatus st = ReadPair(old, room, pos, &mp);
        if (st == PairStatus::End) break;
        if (st != PairStatus::Ok || mp.length < 0) return false; // never rewrite a list we cannot read
        if (mp.offset == 0) {
            AppendRun(list, mp.length, 0);
            continue;
        }
        AppendRun(list, mp.length, first ? newStart : previousLength);
        first = false;
        previousLength = mp.length;
    }
    list.append('\0');
    return WriteRunList(record, attribute, list);
}

// ---- RunReader -------------------------------------------------------------

RunReader::RunReader(ClusterSource* source, const Attribute& attribute, quint32 clusterSize)
    : m_source(source), m_attr(attribute), m_clusterSize(clusterSize)
{
}

// Decoded once per attribute; reads then look runs up by VCN.
bool RunReader::BuildRuns()
{
    QVector<RunPair> runs;
    if (m_clusterSize == 0 || !DecodeRunList(m_attr, RunListTolerance::UpToFault, runs)) {
        m_error = QStringLiteral("Get runlist failed!");
        return false;
    }
    if (runs.isEmpty()) {
        m_error = QStringLiteral("Empty runlist!");
        return false;
    }
    // The decoder has kept every run inside the attribute's VCN range.
    m_runs.clear();
    qint64 vcn = 0;
    for (const RunPair& r : std::as_const(runs)) {
        RunEntry e;
        e.lcn = r.lcn;
        e.length = r.length;
        e.firstVcn = vcn;
        e.lastVcn = vcn + r.length - 1;
        vcn = e.lastVcn + 1;
        m_runs.append(e);
    }
    return true;
}

bool RunReader::ReadRun(void* buffer, quint32 count, qint64 lcn)
{
    const qint64 bytes = qint64(count) * m_clusterSize;
    if (lcn == kHoleLcn) {
        // A sparse run: nothing stored, the clusters read as zeros.
        std::memset(buffer, 0, size_t(bytes));
        return true;
    }
    qint64 position = 0;
    if (!m_source || lcn < 0 || __builtin_mul_overflow(lcn, qint64(m_clusterSize), &position)) return false;
    if (!m_source->SeekTo(position)) return false;
    return m_source->ReadBytes(buffer, bytes) == bytes;
}

bool RunReader::ReadClusters(qint64 vcn, quint32 count, void* buffer, quint32 bufferSize, quint32& bytesRead)
{
    bytesRead = 0;
    // The request is checked against the attribute's own VCN range, not the
    // runs: a short list must not make us read past what the record claims.
    const quint64 clusters = quint64(m_attr.highestVcn()) - quint64(m_attr.lowestVcn()) + 1;
    if (vcn < 0 || quint64(vcn) + count > clusters) {
        m_error = QStringLiteral("Cluster exceeds DataRun bounds");
        return false;
    }
    if (quint64(bufferSize) < quint64(count) * m_clusterSize) {
        m_error = QStringLiteral("Buffer size too small");
        return false;
    }
    uchar* out = static_cast<uchar*>(buffer);
    quint64 done = 0;
    for (const RunEntry& run : m_runs) {
        if (count == 0) break;
        if (run.firstVcn > vcn || vcn > run.lastVcn) continue;
        const quint32 n = quint32(qMin<quint64>(count, quint64(run.lastVcn - vcn) + 1));
        const qint64 lcn = run.lcn == kHoleLcn ? kHoleLcn : run.lcn + (vcn - run.firstVcn);
        // A failed read ends the walk; the caller sees a short bytesRead.
        if (!ReadRun(out, n, lcn)) break;
        out += quint64(n) * m_clusterSize;
        vcn += n;
        count -= n;
        done += n;
    }
    bytesRead = quint32(done * m_clusterSize);
    return true;
}

bool RunReader::Read(qint64 offset, void* buffer, quint32 length, quint32& done)
{
    done = 0;
    if (length == 0) return true;
    const qint64 allocated = m_attr.isNull() ? 0 : m_attr.allocatedSize();
    if (m_clusterSize == 0 || offset < 0 || offset > allocated) {
        m_error = QStringLiteral("Invalide argument!");
        return false;
    }
    // Reads are clipped to the allocation, like a file read at its end.
    if (offset + qint64(length) > allocated) length = quint32(allocated - offset);
    if (length == 0) return true;

    const auto failed = [this]() {
        m_error = QStringLiteral("Read partition failed!");
        return false;
    };
    uchar* out = static_cast<uchar*>(buffer);
    QByteArray cluster(int(m_clusterSize), Qt::Uninitialized);
    uchar* cbuf = reinterpret_cast<uchar*>(cluster.data());
    qint64 vcn = offset / m_clusterSize;
    const quint32 r = quint32(offset % m_clusterSize);
    quint32 got = 0;

    // Three parts: the tail of a part-read first cluster through a scratch
    // cluster, whole clusters straight into the caller's buffer, and the head
    // of a last part cluster through the scratch again.
    if (r != 0) {
        if (!ReadClusters(vcn, 1, cbuf, m_clusterSize, got) || got != m_clusterSize) return failed();
        const quint32 n = qMin(m_clusterSize - r, length);
        std::memcpy(out, cbuf + r, n);
        out += n;
        done += n;
        length -= n;
        ++vcn;
        if (length == 0) return true;
    }
    if (length >= m_clusterSize) {
        const quint32 k = length / m_clusterSize;
        const quint32 bytes = k * m_clusterSize;
        if (!ReadClusters(vcn, k, out, bytes, got) || got != bytes) return failed();
        out += bytes;
        done += bytes;
        vcn += k;
        length %= m_clusterSize;
        if (length == 0) return true;
    }
    if (!ReadClusters(vcn, 1, cbuf, m_clusterSize, got) || got != m_clusterSize) return failed();
    std::memcpy(out, cbuf, length);
    done += length;
    return true;
}
