// Run-list codec and RunReader: tables of hand-made mapping pairs, and reads
// of a real ntfs-3g volume compared with ntfscat.

#include <QtTest>

#include <cstring>

#include "ondisk/ntfslayout.h"
#include "ntfsvolume_fixture.h"
#include "ondisk/runlist.h"
#include "skip.h"

using namespace ntfsvol;

namespace {

// Strips the spaces, then decodes the pairs of hex digits, so "21 18" gives the two bytes 0x21
// 0x18.
QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// Emits the low n bytes of v, least significant first, so LE(0x0105, 2) gives 05 01. Higher bytes
// are dropped, so a negative value cut to n bytes keeps its two's-complement low bytes, for
// example -128 with n = 1 gives 0x80.
QByteArray LE(quint64 v, int n)
{
    QByteArray b;
    for (int i = 0; i < n; ++i) b.append(char(uchar(v >> (8 * i))));
    return b;
}

// Renders each pair as "lcn:length", joined by commas. An empty vector gives an empty string, and
// the tables write holes with LCN -1, as in "-1:8".
QString Describe(const QVector<RunPair>& p)
{
    QStringList out;
    for (const RunPair& r : p) out << QStringLiteral("%1:%2").arg(r.lcn).arg(r.length);
    return out.join(',');
}

// A volume held in memory.
class MemorySource : public ClusterSource
{
public:
    // A ClusterSource over a byte array. It keeps one read position that SeekTo sets and ReadBytes
    // advances.
    explicit MemorySource(const QByteArray& data) : m_data(data) {}
    bool SeekTo(qint64 position) override
    {
        // The end of the data is itself a valid position, and a read from there returns 0 bytes.
        if (position < 0 || position > m_data.size()) return false;
        m_pos = position;
        return true;
    }
    qint64 ReadBytes(void* buffer, qint64 length) override
    {
        // Clamps the read to the bytes that are left, so a read that crosses the end returns a
        // short count rather than failing. The runs-past-the-volume case depends on this.
        const qint64 n = qMin(length, m_data.size() - m_pos);
        memcpy(buffer, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
};

// The cluster size shared by the in-memory volume and every RunReader built over it.
const quint32 kCs = 512;

// Fills the clusters with (7i + i/512) & 0xFF, where the i/512 term shifts each cluster. Byte 0 of
// cluster 0 is 0 and byte 0 of cluster 1 is 3585 & 0xFF = 1, so a read from the wrong cluster
// shows up as a mismatch.
QByteArray Pattern(int clusters)
{
    QByteArray v(clusters * int(kCs), 0);
    for (int i = 0; i < v.size(); ++i) v[i] = char((i * 7 + i / 512) & 0xFF);
    return v;
}

} // namespace

// QtTest runs each slot once per row added by the *_data slot of the same name.
class TestRunList : public QObject
{
    Q_OBJECT

private slots:
    void decodeRunList_data();
    void decodeRunList();
    void decodeRuns_data();
    void decodeRuns();
    void decodeTolerance_data();
    void decodeTolerance();
    void decodeWholeRunList_data();
    void decodeWholeRunList();
    void signedByteCount_data();
    void signedByteCount();
    void encodeRunBytes();
    void encodeRoundTrip_data();
    void encodeRoundTrip();
    void encodeGrowsAndMovesRecord();
    void encodeRefusesWhenRecordIsFull();
    void rebaseRunList();
    void runReaderRead_data();
    void runReaderRead();
    void runReaderFailures();
    void realVolumeContents_data();
    void realVolumeContents();
    void realVolumeAttributeListFile();
    void realVolumeMftData();
};

// Rows for UpToFault decoding: the raw run bytes, the attribute's lowest and highest VCN, whether
// decoding should succeed, and the pairs expected.
void TestRunList::decodeRunList_data()
{
    QTest::addColumn<QByteArray>("runs");
    QTest::addColumn<qint64>("lowest");
    QTest::addColumn<qint64>("highest");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expected");

    QTest::newRow("terminator only") << Hex("00") << 0LL << 10LL << true << "";
    // Header 0x21 means 1 length byte and 2 offset bytes, giving length 0x18 = 24 and LCN 0x5634 =
    // 22068. Highest VCN 0x17 = 23 ends the run exactly.
    QTest::newRow("one run") << Hex("21 18 34 56 00") << 0LL << 0x17LL << true << "22068:24";
    // 16 clusters at 0x20 = 32, then the offset byte 0xF0 is read as signed -16, so the second run
    // starts at 32 - 16 = 16.
    QTest::newRow("negative delta 0xF0") << Hex("11 10 20 11 05 F0 00") << 0LL << 20LL << true << "32:16,16:5";
    // Header 0x01 has no offset bytes, so it is a hole of 8 clusters. The next offset, 2, is added
    // to the last real LCN (16) to give 18, so a hole does not reset the running LCN.
    QTest::newRow("sparse without offset bytes") << Hex("11 04 10 01 08 11 02 02 00") << 0LL << 13LL << true
                                                  << "16:4,-1:8,18:2";
    // With a lowest VCN of 100, the 4 clusters cover VCNs 100 to 103.
    QTest::newRow("lowest VCN above 0") << Hex("11 04 10 00") << 100LL << 103LL << true << "16:4";
    // Header 0x91 asks for 9 offset bytes, more than 8. UpToFault stops there, keeps the run
    // before it and still reports success.
    QTest::newRow("nine offset bytes end the list") << Hex("11 04 10 91 01 01 02 03 04 05 06 07 08 09 00") << 0LL
                                                     << 20LL << true << "16:4";
    QTest::newRow("nine length bytes end the list") << Hex("19 01 02 03 04 05 06 07 08 09 00") << 0LL << 20LL << true
                                                     << "";
    // Header 0x41 asks for 4 offset bytes, but only 3 bytes remain before the attribute ends.
    QTest::newRow("pair cut by the attribute's end") << Hex("11 04 10 41 08 00 01 02") << 0LL << 20LL << true
                                                      << "16:4";
    // Offset 0xF0 is -16 from the starting LCN 0. A negative LCN fails even under UpToFault.
    QTest::newRow("negative LCN fails") << Hex("11 04 F0 00") << 0LL << 3LL << false << "";
    // The first run covers VCNs 0 to 3. The second, 8 clusters, would reach VCN 11, past the
    // highest VCN of 5, so it is dropped without failing.
    QTest::newRow("run past the VCN range ends the list") << Hex("11 04 10 11 08 20 00") << 0LL << 5LL << true
                                                           << "16:4";
    // Eight length bytes of 0xFF read as signed -1. The list ends with nothing decoded and still
    // succeeds.
    QTest::newRow("negative eight-byte length ends the list") << Hex("18 FF FF FF FF FF FF FF FF 10 00") << 0LL
                                                               << 5LL << true << "";

    // Every width of length and offset, 1 to 8 bytes.
    for (int lb = 1; lb <= 8; ++lb) {
        for (int ob = 1; ob <= 8; ++ob) {
            // The top byte holds 1 and the low bits hold 5, so the value needs exactly lb bytes
            // and stays positive; lb = 2 gives 0x105 = 261.
            const quint64 length = (quint64(1) << (8 * (lb - 1))) | 5;
            const quint64 offset = (quint64(1) << (8 * (ob - 1))) | 3;
            QByteArray runs;
            // Offset width in the high nibble and length width in the low one, so lb = 2 and ob =
            // 3 give the header 0x32.
            runs.append(char(ob * 16 + lb));
            runs += LE(length, lb) + LE(offset, ob);
            runs.append('\0');
            // A highest VCN of length - 1 makes the single run fill the VCN range exactly.
            QTest::addRow("widths %d/%d", lb, ob) << runs << 0LL << qint64(length - 1) << true
                                                  << QStringLiteral("%1:%2").arg(offset).arg(length);
        }
    }
    // Negative distances of every width below 8 bytes.
    for (int ob = 1; ob <= 7; ++ob) {
        // The first run is 2 clusters at 2^55, written with header 0x81: 1 length byte and 8
        // offset bytes.
        const qint64 first = qint64(1) << 55;
        // The most negative value that fits in ob bytes, for example -128 (0x80) for ob = 1. The
        // decoder must sign-extend from the top byte of exactly ob bytes to get it back.
        const qint64 delta = -(qint64(1) << (8 * ob - 1));
        QByteArray runs = Hex("81 02") + LE(quint64(first), 8);
        runs.append(char(ob * 16 + 1));
        runs += LE(3, 1) + LE(quint64(delta), ob);
        runs.append('\0');
        // Highest VCN 4 equals 2 + 3 - 1, so both runs fall inside the range.
        QTest::addRow("negative delta of %d bytes", ob) << runs << 0LL << 4LL << true
                                                        << QStringLiteral("%1:2,%2:3").arg(first).arg(first + delta);
    }
}

// Builds a record holding one non-resident $DATA attribute over the row's bytes and decodes it
// with UpToFault. The pairs are compared only when success is expected.
void TestRunList::decodeRunList()
{
    QFETCH(QByteArray, runs);
    QFETCH(qint64, lowest);
    QFETCH(qint64, highest);
    QFETCH(bool, ok);
    QFETCH(QString, expected);
    QByteArray r = synth::EmptyRecord();
    synth::AddAttribute(r, synth::NonResident(ntfs::kAttrData, runs, lowest, highest, 0,
                                              runs.size()));
    const ntfs::Attribute a = synth::FirstAttribute(r);
    QVERIFY(!a.isNull());
    QVector<RunPair> decoded;
    QCOMPARE(DecodeRunList(a, RunListTolerance::UpToFault, decoded), ok);
    if (ok) QCOMPARE(Describe(decoded), expected);
}

// Strict decoding, with an added column for the MFT record number that the decoder is given.
void TestRunList::decodeRuns_data()
{
    QTest::addColumn<QByteArray>("runs");
    QTest::addColumn<qint64>("lowest");
    QTest::addColumn<qint64>("highest");
    QTest::addColumn<quint32>("mftNo");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expected");

    QTest::newRow("terminator only") << Hex("00") << 0LL << 10LL << 40u << true << "";
    // A lowest VCN above the highest is treated as an empty range: success with no pairs.
    QTest::newRow("lowest above highest") << Hex("11 04 10 00") << 5LL << 4LL << 40u << true << "";
    QTest::newRow("negative delta") << Hex("11 10 20 11 05 F0 00") << 0LL << 20LL << 40u << true << "32:16,16:5";
    // A leading hole of 8 leaves the running LCN at 0. Then 4 clusters at 16, then header 0x21
    // with offset bytes 00 01, i.e. 0x100 = 256, giving 16 + 256 = 272.
    QTest::newRow("sparse runs give the hole LCN") << Hex("01 08 11 04 10 21 02 00 01 00") << 0LL << 13LL << 40u
                                                   << true << "-1:8,16:4,272:2";
    // For record number 7, which the row names call $Boot, a run without offset bytes repeats the
    // previous LCN 5 rather than becoming a hole.
    QTest::newRow("$Boot run without offset bytes is real") << Hex("11 02 05 01 03 00") << 0LL << 4LL << 7u << true
                                                            << "5:2,5:3";
    QTest::newRow("same list elsewhere is sparse") << Hex("11 02 05 01 03 00") << 0LL << 4LL << 40u << true
                                                   << "5:2,-1:3";
    // The second run is at 16 + 0x20 = 48. Together the runs cover VCNs 100 to 107.
    QTest::newRow("extent with lowest VCN") << Hex("11 04 10 11 04 20 00") << 100LL << 107LL << 40u << true
                                            << "16:4,48:4";
    QTest::newRow("stops past highest VCN") << Hex("11 04 10 11 04 20 00") << 0LL << 3LL << 40u << true << "16:4";
    // Offset 0xFF gives LCN -1 for a real run, and Strict refuses it.
    QTest::newRow("LCN -1 fails") << Hex("11 04 FF 00") << 0LL << 3LL << 40u << false << "";
    // 16 + 0xE0 (-32) = -16, so decoding fails. The run decoded before the fault stays in the
    // output, which decodeRuns compares.
    QTest::newRow("negative LCN fails") << Hex("11 04 10 11 04 E0 00") << 0LL << 7LL << 40u << false << "16:4";
    QTest::newRow("nine offset bytes fail") << Hex("11 04 10 91 01 01 02 03 04 05 06 07 08 09 00") << 0LL << 20LL
                                            << 40u << false << "16:4";
    QTest::newRow("pair cut by the attribute's end fails") << Hex("11 04 10 41 08 00 01 02") << 0LL << 20LL << 40u
                                                           << false << "16:4";
    QTest::newRow("negative length fails") << Hex("18 FF FF FF FF FF FF FF FF 10 00") << 0LL << 5LL << 40u << false
                                           << "";
    // The last header 0x11 gets its length byte but no offset byte, and no terminator follows.
    // Both earlier runs are kept.
    QTest::newRow("missing terminator at the end fails") << Hex("11 04 10 11 04 20 11 04") << 0LL << 100LL << 40u
                                                         << false << "16:4,48:4";
}

// Unlike decodeRunList, the pairs are compared even when decoding fails, checking what was kept
// before the fault.
void TestRunList::decodeRuns()
{
    QFETCH(QByteArray, runs);
    QFETCH(qint64, lowest);
    QFETCH(qint64, highest);
    QFETCH(quint32, mftNo);
    QFETCH(bool, ok);
    QFETCH(QString, expected);
    QByteArray r = synth::EmptyRecord();
    synth::AddAttribute(r, synth::NonResident(ntfs::kAttrData, runs, lowest, highest, 0, runs.size()));
    const ntfs::Attribute a = synth::FirstAttribute(r);
    QVERIFY(!a.isNull());
    QVector<RunPair> pairs;
    QCOMPARE(DecodeRunList(a, RunListTolerance::Strict, pairs, mftNo), ok);
    QCOMPARE(Describe(pairs), expected);
}

// One list under each tolerance: where the engines, the attribute reader and
// the probe part ways. "fail:" heads the runs kept before a refused fault.
void TestRunList::decodeTolerance_data()
{
    // Each row gives the expected result under Strict, UpToFault and WholeList, prefixed with
    // "fail:" when the call returns false.
    QTest::addColumn<QByteArray>("runs");
    QTest::addColumn<qint64>("lowest");
    QTest::addColumn<qint64>("highest");
    QTest::addColumn<quint32>("mftNo");
    QTest::addColumn<QString>("strict");
    QTest::addColumn<QString>("upToFault");
    QTest::addColumn<QString>("wholeList");

    QTest::newRow("sound list with a hole") << Hex("11 04 10 01 08 11 02 02 00") << 0LL << 13LL << 40u
                                            << "16:4,-1:8,18:2" << "16:4,-1:8,18:2" << "16:4,-1:8,18:2";
    // Strict and UpToFault stop at the highest VCN of 3, while WholeList reads every run
    // regardless of the range.
    QTest::newRow("runs past the VCN range") << Hex("11 04 10 11 04 20 00") << 0LL << 3LL << 40u << "16:4" << "16:4"
                                             << "16:4,48:4";
    // Strict stops at the range end before meeting the bad LCN and succeeds. The other two read
    // on, reach -16 and fail.
    QTest::newRow("negative LCN past the VCN range") << Hex("11 04 10 11 04 E0 00") << 0LL << 3LL << 40u << "16:4"
                                                     << "fail:16:4" << "fail:16:4";
    // Only UpToFault forgives a cut pair: it keeps the runs before the cut and succeeds.
    QTest::newRow("pair cut by the attribute's end") << Hex("11 04 10 41 08 00 01 02") << 0LL << 20LL << 40u
                                                     << "fail:16:4" << "16:4" << "fail:16:4";
    QTest::newRow("nine offset bytes") << Hex("11 04 10 91 01 01 02 03 04 05 06 07 08 09 00") << 0LL << 20LL << 40u
                                       << "fail:16:4" << "16:4" << "fail:16:4";
    QTest::newRow("negative length") << Hex("11 04 10 18 FF FF FF FF FF FF FF FF 10 00") << 0LL << 20LL << 40u
                                     << "fail:16:4" << "16:4" << "fail:16:4";
    // The list ends with a hole of 4 and no 0x00 byte. Strict fails yet keeps all three runs, and
    // the others accept them.
    QTest::newRow("no terminator at the attribute's end") << Hex("11 04 10 11 04 20 01 04") << 0LL << 100LL << 40u
                                                          << "fail:16:4,48:4,-1:4" << "16:4,48:4,-1:4"
                                                          << "16:4,48:4,-1:4";
    // One offset byte of value 0 is a hole for Strict and UpToFault outside record 7, but
    // WholeList repeats LCN 16.
    QTest::newRow("offset bytes of value 0") << Hex("11 04 10 11 02 00 00") << 0LL << 5LL << 40u << "16:4,-1:2"
                                             << "16:4,-1:2" << "16:4,16:2";
    // In record 7, Strict repeats the LCN while UpToFault still makes a hole.
    QTest::newRow("offset bytes of value 0 in $Boot") << Hex("11 04 10 11 02 00 00") << 0LL << 5LL << 7u
                                                      << "16:4,16:2" << "16:4,-1:2" << "16:4,16:2";
    // A first run at LCN 0 is real for Strict and WholeList in record 7, and a hole for UpToFault.
    QTest::newRow("$Boot at LCN 0") << Hex("11 08 00 00") << 0LL << 7LL << 7u << "0:8" << "-1:8" << "0:8";
    // Only Strict honours the empty range. The other two decode the run anyway.
    QTest::newRow("lowest VCN above the highest") << Hex("11 04 10 00") << 5LL << 4LL << 40u << "" << "16:4"
                                                  << "16:4";
    // Offset 0xFF from LCN 0 gives -1 on the first run, so every tolerance fails with nothing
    // kept.
    QTest::newRow("negative first LCN") << Hex("11 04 FF 00") << 0LL << 3LL << 40u << "fail:" << "fail:" << "fail:";
}

void TestRunList::decodeTolerance()
{
    QFETCH(QByteArray, runs);
    QFETCH(qint64, lowest);
    QFETCH(qint64, highest);
    QFETCH(quint32, mftNo);
    QFETCH(QString, strict);
    QFETCH(QString, upToFault);
    QFETCH(QString, wholeList);
    QByteArray r = synth::EmptyRecord();
    synth::AddAttribute(r, synth::NonResident(ntfs::kAttrData, runs, lowest, highest, 0, runs.size()));
    const ntfs::Attribute a = synth::FirstAttribute(r);
    QVERIFY(!a.isNull());
    // Turns one decode into a comparable string. A false result gets the "fail:" prefix before
    // whatever pairs were kept.
    auto decode = [&](RunListTolerance tolerance) {
        QVector<RunPair> pairs;
        const bool ok = DecodeRunList(a, tolerance, pairs, mftNo);
        return (ok ? QString() : QStringLiteral("fail:")) + Describe(pairs);
    };
    QCOMPARE(decode(RunListTolerance::Strict), strict);
    QCOMPARE(decode(RunListTolerance::UpToFault), upToFault);
    QCOMPARE(decode(RunListTolerance::WholeList), wholeList);
}

void TestRunList::decodeWholeRunList_data()
{
    QTest::addColumn<QByteArray>("runs");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expected");

    // The VCN range says 0 to 3: the whole list is read all the same.
    QTest::newRow("runs past the VCN range") << Hex("11 04 10 11 04 20 00") << true << "16:4,48:4";
    QTest::newRow("bad run past the VCN range fails") << Hex("11 04 10 11 04 E0 00") << false << "16:4";
    QTest::newRow("sparse without offset bytes") << Hex("11 04 10 01 08 11 02 02 00") << true << "16:4,-1:8,18:2";
    QTest::newRow("zero offset bytes repeat the LCN") << Hex("11 04 10 11 02 00 00") << true << "16:4,16:2";
    // 16, then 16 + 0x20 = 48, then 48 + 0xF0 (-16) = 32.
    QTest::newRow("negative delta") << Hex("11 04 10 11 04 20 11 04 F0 00") << true << "16:4,48:4,32:4";
    QTest::newRow("no terminator at the attribute's end") << Hex("11 04 10 11 04 20 01 04") << true
                                                          << "16:4,48:4,-1:4";
    QTest::newRow("pair cut by the attribute's end fails") << Hex("11 04 10 41 08 00 01 02") << false << "16:4";
    QTest::newRow("nine offset bytes fail") << Hex("11 04 10 91 01 01 02 03 04 05 06 07 08 09 00") << false
                                            << "16:4";
    QTest::newRow("negative length fails") << Hex("18 FF FF FF FF FF FF FF FF 10 00") << false << "";
    // A hole of length 0 is accepted and comes back as "-1:0".
    QTest::newRow("zero length") << Hex("01 00 00") << true << "-1:0";
}

void TestRunList::decodeWholeRunList()
{
    QFETCH(QByteArray, runs);
    QFETCH(bool, ok);
    QFETCH(QString, expected);
    QByteArray r = synth::EmptyRecord();
    synth::AddAttribute(r, synth::NonResident(ntfs::kAttrData, runs, 0, 3, 0, runs.size()));
    const ntfs::Attribute a = synth::FirstAttribute(r);
    QVERIFY(!a.isNull());
    QVector<RunPair> decoded;
    QCOMPARE(DecodeRunList(a, RunListTolerance::WholeList, decoded), ok);
    QCOMPARE(Describe(decoded), expected);
}

// Expected number of bytes for the value as a signed little-endian number.
void TestRunList::signedByteCount_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("bytes");
    // Zero needs no bytes at all.
    QTest::newRow("0") << 0LL << 0;
    QTest::newRow("1") << 1LL << 1;
    QTest::newRow("127") << 127LL << 1;
    // 128 needs 2 bytes, because the single byte 0x80 would read back as -128.
    QTest::newRow("128") << 128LL << 2;
    QTest::newRow("32767") << 32767LL << 2;
    QTest::newRow("32768") << 32768LL << 3;
    QTest::newRow("0x7FFFFFFF") << 0x7FFFFFFFLL << 4;
    // 0x80000000 sets the top bit of its 4th byte, so a 5th byte is needed to keep it positive.
    QTest::newRow("0x80000000") << 0x80000000LL << 5;
    QTest::newRow("max") << 0x7FFFFFFFFFFFFFFFLL << 8;
    QTest::newRow("-1") << -1LL << 1;
    QTest::newRow("-128") << -128LL << 1;
    // -129 is 0xFF7F, whose low byte alone would read as +127, so 2 bytes are needed.
    QTest::newRow("-129") << -129LL << 2;
}

void TestRunList::signedByteCount()
{
    QFETCH(qint64, value);
    QFETCH(int, bytes);
    QCOMPARE(int(SignedByteCount(value)), bytes);
}

// The attribute starts with 8 bytes of 0xFF as its run area, so any byte EncodeRun does not write
// stays visible.
void TestRunList::encodeRunBytes()
{
    QByteArray r = synth::EmptyRecord();
    synth::AddAttribute(r, synth::NonResident(ntfs::kAttrData, Hex("FF FF FF FF FF FF FF FF"), 0, 0x0FFF, 0, 8));
    ntfs::FileRecord rec(r.data(), quint32(r.size()));
    ntfs::Attribute a = synth::FirstAttribute(r);
    const quint32 length = a.length();
    const quint32 inUse = rec.bytesInUse();
    // Length 0x1000 needs 2 bytes and LCN 0x40000 needs 3, so the header is 0x32 and the 7 bytes
    // written are 32 00 10 00 00 04 00. The 8th byte is still 0xFF.
    QVERIFY(EncodeRun(rec, a, 0x1000, 0x40000));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(a.runList()), 8), Hex("32 00 10 00 00 04 00 FF"));
    QCOMPARE(a.length(), length); // it fitted: nothing moved
    QCOMPARE(rec.bytesInUse(), inUse);

    // A hole writes no offset bytes, and reads back as the one hole value.
    QVERIFY(EncodeRun(rec, a, 0x20, kHoleLcn));
    // Header 0x01 with length 0x20 and no offset bytes, then the terminator.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(a.runList()), 3), Hex("01 20 00"));
    QVector<RunPair> back;
    QVERIFY(DecodeRunList(a, RunListTolerance::WholeList, back));
    QCOMPARE(back.size(), 1);
    QVERIFY(back[0].isHole());
    // LCN 0 would read back as that hole: refused, the list left as it was.
    QVERIFY(!EncodeRun(rec, a, 0x20, 0));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(a.runList()), 3), Hex("01 20 00"));
}

// For each width n, big is the largest positive value that fits in n bytes and low is the smallest
// value that needs n bytes; n = 2 gives 32767 and 256.
void TestRunList::encodeRoundTrip_data()
{
    QTest::addColumn<qint64>("length1");
    QTest::addColumn<qint64>("lcn1");
    QTest::addColumn<qint64>("length2");
    QTest::addColumn<qint64>("offset2");
    for (int n = 1; n <= 8; ++n) {
        const qint64 big = n == 8 ? 0x7FFFFFFFFFFFFFFFLL : (qint64(1) << (8 * n - 1)) - 1;
        const qint64 low = qint64(1) << (8 * (n - 1));
        QTest::addRow("%d-byte values", n) << low << big / 4 << qint64(7) << low;
        // The second offset is capped at 2^60, so lcn1 + offset2 stays within qint64.
        QTest::addRow("%d-byte top values", n) << qint64(3) << low << qint64(2) << qMin(big / 4, qint64(1) << 60);
    }
}

void TestRunList::encodeRoundTrip()
{
    QFETCH(qint64, length1);
    QFETCH(qint64, lcn1);
    QFETCH(qint64, length2);
    QFETCH(qint64, offset2);
    QByteArray r = synth::EmptyRecord();
    // The run area starts as just a terminator, so EncodeTwoRuns may have to grow the attribute
    // for the wider rows.
    synth::AddAttribute(r, synth::NonResident(ntfs::kAttrData, Hex("00"), 0, length1 + length2 - 1, 0, 8));
    ntfs::FileRecord rec(r.data(), quint32(r.size()));
    ntfs::Attribute a = synth::FirstAttribute(r);
    // offset2 is relative to lcn1, so the second run decodes at lcn1 + offset2.
    QVERIFY(EncodeTwoRuns(rec, a, length1, lcn1, length2, offset2));
    QVector<RunPair> pairs;
    QVERIFY(DecodeRunList(a, RunListTolerance::Strict, pairs, 40));
    QCOMPARE(Describe(pairs), QStringLiteral("%1:%2,%3:%4").arg(lcn1).arg(length1).arg(lcn1 + offset2).arg(length2));

    // Rewriting with one run makes the list shorter than the two-run list it replaces.
    QVERIFY(EncodeRun(rec, a, length1, lcn1));
    QVector<RunPair> single;
    QVERIFY(DecodeRunList(a, RunListTolerance::UpToFault, single));
    QCOMPARE(Describe(single), QStringLiteral("%1:%2").arg(lcn1).arg(length1));
    // The record stays walkable after every rewrite.
    ntfs::AttributeWalker w(rec);
    ntfs::Attribute x;
    while (w.Next(&x)) {
    }
    // A clean walk must end with ok() true and atEnd() reached. Otherwise the walker's error is
    // reported.
    QVERIFY2(w.ok() && w.atEnd(), qPrintable(w.error()));
}

// The $DATA attribute is followed by a resident object-id attribute, which has to move intact when
// the run list grows.
void TestRunList::encodeGrowsAndMovesRecord()
{
    QByteArray r = synth::EmptyRecord();
    synth::AddAttribute(r, synth::NonResident(ntfs::kAttrData, Hex("11 04 10 00"), 0, 0x1010, 0, 8));
    synth::AddAttribute(r, synth::Resident(ntfs::kAttrObjectId, QByteArray("0123456789abcdef")));
    ntfs::FileRecord rec(r.data(), quint32(r.size()));
    ntfs::Attribute a = synth::FirstAttribute(r);
    const quint32 length = a.length();
    const quint32 inUse = rec.bytesInUse();
    // 6 + 5 bytes and the terminator do not fit in 8 bytes: grow by 8.
    QVERIFY(EncodeTwoRuns(rec, a, 0x1000, 0x40000, 0x10, 0x100000));
    // Both the attribute's own length field and the record's bytes in use grow by exactly 8.
    QCOMPARE(a.length(), length + 8);
    QCOMPARE(GetLe32(a.data() + ntfs::attr::Length), length + 8);
    QCOMPARE(rec.bytesInUse(), inUse + 8);
    // The second header 0x31 holds length 0x10 and the 3 offset bytes 00 00 10, i.e. 0x100000
    // relative to 0x40000, followed by the terminator.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(a.runList()), 12), Hex("32 00 10 00 00 04 31 10 00 00 10 00"));
    ntfs::Attribute obj;
    // After the shift the object id is still found, with its 16 bytes unchanged.
    QVERIFY(ntfs::FindAttribute(rec, ntfs::kAttrObjectId, &obj));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(obj.value()), int(obj.valueLength())), QByteArray("0123456789abcdef"));
}

void TestRunList::encodeRefusesWhenRecordIsFull()
{
    QByteArray r = synth::EmptyRecord();
    synth::AddAttribute(r, synth::NonResident(ntfs::kAttrData, Hex("11 04 10 00"), 0, 3, 0, 8));
    // Fill the record up to its last 8 bytes.
    ntfs::FileRecord rec(r.data(), quint32(r.size()));
    const quint32 used = rec.bytesInUse();
    // The value length is chosen so that bytesInUse lands exactly on kRecordSize, as the next line
    // checks.
    synth::AddAttribute(r, synth::Resident(ntfs::kAttrEa, QByteArray(int(synth::kRecordSize - used - 0x18), 'x')));
    QCOMPARE(rec.bytesInUse(), synth::kRecordSize);
    ntfs::Attribute a = synth::FirstAttribute(r);
    const QByteArray before = r;
    // Two runs need 12 bytes in an 8-byte area and the record has no room to grow, so the call is
    // refused and the record stays byte for byte the same.
    QVERIFY(!EncodeTwoRuns(rec, a, 0x1000, 0x40000, 0x10, 0x100000));
    QCOMPARE(r, before);
    // A single run, 11 04 20 followed by the terminator, fits in the existing 8 bytes without
    // growing.
    QVERIFY(EncodeRun(rec, a, 4, 0x20)); // what fits is still written
}

void TestRunList::rebaseRunList()
{
    // 16 clusters at 1000, 16 sparse, 5 at 3000.
    QByteArray runs = Hex("21 10 E8 03") + Hex("01 10") + Hex("21 05 D0 07") + Hex("00");
    QByteArray r = synth::EmptyRecord();
    synth::AddAttribute(r, synth::NonResident(ntfs::kAttrData, runs, 0, 36, 0, 16));
    ntfs::FileRecord rec(r.data(), quint32(r.size()));
    ntfs::Attribute a = synth::FirstAttribute(r);
    QVector<RunPair> pairs;
    QVERIFY(DecodeRunList(a, RunListTolerance::Strict, pairs, 40));
    QCOMPARE(Describe(pairs), QStringLiteral("1000:16,-1:16,3000:5"));
    // Rebasing to 200 packs the real runs one after another from the new base: 200, then 200 + 16
    // = 216. The hole stays a hole and takes no clusters.
    QVERIFY(RebaseRunList(rec, a, 200));
    QVERIFY(DecodeRunList(a, RunListTolerance::Strict, pairs, 40));
    QCOMPARE(Describe(pairs), QStringLiteral("200:16,-1:16,216:5"));

    // A list that cannot be read is left alone.
    QByteArray bad = synth::EmptyRecord();
    // Header 0x91 asks for 9 offset bytes, so the list cannot be decoded.
    synth::AddAttribute(bad, synth::NonResident(ntfs::kAttrData, Hex("11 04 10 91 00 00 00 00"), 0, 36, 0, 8));
    ntfs::FileRecord badRec(bad.data(), quint32(bad.size()));
    ntfs::Attribute b = synth::FirstAttribute(bad);
    const QByteArray before = bad;
    QVERIFY(!RebaseRunList(badRec, b, 200));
    QCOMPARE(bad, before);
}

void TestRunList::runReaderRead_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("expectDone");
    // Attribute of 7 clusters: 2 at LCN 10, 2 sparse, 3 at LCN 3.
    QTest::newRow("whole") << 0LL << 7 * 512 << 7 * 512;
    // Bytes 300 to 3299 start in cluster 0, take whole clusters 1 to 5 and end partway into
    // cluster 6.
    QTest::newRow("head, whole clusters and tail") << 300LL << 3000 << 3000;
    // Offset 1030 falls in cluster 2, which is sparse, so the read must return zeros.
    QTest::newRow("inside one cluster") << 1030LL << 17 << 17;
    QTest::newRow("head only, to the cluster end") << 100LL << 412 << 412;
    QTest::newRow("sparse middle") << 1024LL << 1024 << 1024;
    // The read is cut at the allocated size: 3584 - 3000 = 584 bytes.
    QTest::newRow("clamped at the allocated size") << 3000LL << 5000 << 7 * 512 - 3000;
    // Reading exactly at the allocated size succeeds but delivers 0 bytes.
    QTest::newRow("at the allocated size") << qint64(7 * 512) << 10 << 0;
    QTest::newRow("zero length") << 5LL << 0 << 0;
}

void TestRunList::runReaderRead()
{
    QFETCH(qint64, offset);
    QFETCH(int, length);
    QFETCH(int, expectDone);
    const QByteArray volume = Pattern(16);
    // Clusters 10 and 11 of the volume, 1024 zero bytes for the hole, then clusters 3 to 5.
    QByteArray expected = volume.mid(10 * 512, 1024) + QByteArray(1024, 0) + volume.mid(3 * 512, 1536);
    QByteArray r = synth::EmptyRecord();
    // 2 clusters at 10, a hole of 2, then 3 clusters at 10 + 0xF9 (-7) = 3.
    synth::AddAttribute(r, synth::NonResident(ntfs::kAttrData, Hex("11 02 0A 01 02 11 03 F9 00"), 0, 6, 7 * 512));
    MemorySource src(volume);
    RunReader reader(&src, synth::FirstAttribute(r), kCs);
    QVERIFY(reader.BuildRuns());
    // Prefilled with 0x55, so a hole left unwritten would fail the comparison.
    QByteArray out(length, char(0x55));
    // Starts at 99 so the check proves Read overwrote the count.
    quint32 done = 99;
    QVERIFY2(reader.Read(offset, out.data(), quint32(length), done), qPrintable(reader.ErrorText()));
    QCOMPARE(int(done), expectDone);
    QCOMPARE(out.left(expectDone), expected.mid(int(offset), expectDone));
}

void TestRunList::runReaderFailures()
{
    const QByteArray volume = Pattern(16);
    MemorySource src(volume);
    QByteArray buf(8192, 0);
    quint32 done = 0;

    QByteArray r = synth::EmptyRecord();
    synth::AddAttribute(r, synth::NonResident(ntfs::kAttrData, Hex("11 02 0A 00"), 0, 1, 1024));
    {
        RunReader reader(&src, synth::FirstAttribute(r), kCs);
        QVERIFY(reader.BuildRuns());
        // Offset 1025 lies past the allocated 1024 bytes. The error text is checked exactly as the
        // reader spells it.
        QVERIFY(!reader.Read(1025, buf.data(), 1, done));
        QCOMPARE(reader.ErrorText(), QStringLiteral("Invalide argument!"));
        QVERIFY(!reader.Read(-1, buf.data(), 1, done));
        QCOMPARE(reader.ErrorText(), QStringLiteral("Invalide argument!"));
        quint32 got = 1;
        // VCN 1 plus 2 clusters runs past the highest VCN of 1.
        QVERIFY(!reader.ReadClusters(1, 2, buf.data(), quint32(buf.size()), got)); // past the VCN range
        // 2 clusters need 1024 bytes, but the buffer is said to hold only 1000.
        QVERIFY(!reader.ReadClusters(0, 2, buf.data(), 1000, got));                // buffer too small
    }

    QByteArray empty = synth::EmptyRecord();
    synth::AddAttribute(empty, synth::NonResident(ntfs::kAttrData, Hex("00"), 0, 1, 1024));
    {
        RunReader reader(&src, synth::FirstAttribute(empty), kCs);
        // A list that holds only its terminator gives BuildRuns nothing to build from.
        QVERIFY(!reader.BuildRuns());
        QCOMPARE(reader.ErrorText(), QStringLiteral("Empty runlist!"));
    }

    QByteArray negative = synth::EmptyRecord();
    synth::AddAttribute(negative, synth::NonResident(ntfs::kAttrData, Hex("11 02 F0 00"), 0, 1, 1024));
    {
        RunReader reader(&src, synth::FirstAttribute(negative), kCs);
        // Offset 0xF0 from 0 is a negative LCN, so BuildRuns reports a failed run list rather than
        // an empty one.
        QVERIFY(!reader.BuildRuns());
        QCOMPARE(reader.ErrorText(), QStringLiteral("Get runlist failed!"));
    }

    // The list ends early (bad header byte): reads past its runs fail.
    QByteArray cut = synth::EmptyRecord();
    synth::AddAttribute(cut, synth::NonResident(ntfs::kAttrData, Hex("11 02 0A A1 00 00"), 0, 5, 6 * 512));
    {
        RunReader reader(&src, synth::FirstAttribute(cut), kCs);
        QVERIFY(reader.BuildRuns());
        // The first 1024 bytes are covered by the one decoded run. A 2048-byte read reaches VCN 2,
        // which has no run, and fails.
        QVERIFY(reader.Read(0, buf.data(), 1024, done));
        QVERIFY(!reader.Read(0, buf.data(), 2048, done));
        QCOMPARE(reader.ErrorText(), QStringLiteral("Read partition failed!"));
    }

    // Runs that point past the end of the volume.
    QByteArray beyond = synth::EmptyRecord();
    // 4 clusters at LCN 15 on a 16-cluster volume. The source returns a short read past its end,
    // and Read reports it as a failure.
    synth::AddAttribute(beyond, synth::NonResident(ntfs::kAttrData, Hex("11 04 0F 00"), 0, 3, 4 * 512));
    {
        RunReader reader(&src, synth::FirstAttribute(beyond), kCs);
        QVERIFY(reader.BuildRuns());
        QVERIFY(!reader.Read(0, buf.data(), 2048, done));
        QCOMPARE(reader.ErrorText(), QStringLiteral("Read partition failed!"));
    }
}

// ---- real volume -------------------------------------------------------------

void TestRunList::realVolumeContents_data()
{
    // Paths on the test image, each read through its unnamed $DATA attribute.
    QTest::addColumn<QString>("path");
    QTest::newRow("fragmented") << "/frag_a.bin";
    QTest::newRow("fragmented twin") << "/frag_b.bin";
    QTest::newRow("sparse") << "/sparse.bin";
    QTest::newRow("plain") << "/PageFile.SYS";
    QTest::newRow("in a folder") << "/dir/hiberfil.sys";
}

void TestRunList::realVolumeContents()
{
    QFETCH(QString, path);
    QString why;
    const QString image = EnsureVolume(&why);
    // Skips, with the reason given, when no volume image can be provided.
    if (image.isEmpty()) TAMSOR_SKIP_MISSING(why);
    Mft mft;
    QVERIFY2(LoadMft(image, &mft), qPrintable(mft.error));
    const int inode = Inode(image, path);
    QVERIFY(inode > 0 && inode < mft.records.size());
    ntfs::FileRecord rec = mft.Record(inode);
    ntfs::Attribute data;
    QVERIFY(ntfs::FindAttribute(rec, ntfs::kAttrData, QString(), &data));
    QVERIFY(data.isNonResident());

    FileSource src(image);
    RunReader reader(&src, data, mft.boot.clusterSize);
    QVERIFY2(reader.BuildRuns(), qPrintable(reader.ErrorText()));
    // The buffer is sized to the allocated size, but only the first dataSize bytes are compared,
    // because ntfscat prints just those.
    QByteArray ours(int(data.allocatedSize()), 0);
    quint32 done = 0;
    QVERIFY2(reader.Read(0, ours.data(), quint32(ours.size()), done), qPrintable(reader.ErrorText()));
    QCOMPARE(qint64(done), data.allocatedSize());
    const QByteArray theirs = Run(QStringLiteral("ntfscat"), {"-i", QString::number(inode), image});
    QVERIFY(!theirs.isNull());
    QCOMPARE(qint64(theirs.size()), data.dataSize());
    QVERIFY(ours.left(theirs.size()) == theirs);

    // Odd offsets and lengths read the same bytes.
    for (qint64 off : {qint64(1), qint64(4095), qint64(4097), data.dataSize() / 3}) {
        // Each read is at most 9001 bytes, and never goes past the data size.
        const quint32 len = quint32(qMin<qint64>(9001, data.dataSize() - off));
        QByteArray part(int(len), 0);
        QVERIFY(reader.Read(off, part.data(), len, done));
        QCOMPARE(done, len);
        QVERIFY(part == theirs.mid(int(off), int(len)));
    }
}

// big.bin has its $DATA split over several MFT records listed in an attribute list, and each
// extent is read through its own RunReader.
void TestRunList::realVolumeAttributeListFile()
{
    QString why;
    const QString image = EnsureVolume(&why);
    if (image.isEmpty()) TAMSOR_SKIP_MISSING(why);
    Mft mft;
    QVERIFY2(LoadMft(image, &mft), qPrintable(mft.error));
    const int inode = Inode(image, QStringLiteral("/big.bin"));
    QVERIFY(inode > 0);
    ntfs::FileRecord base = mft.Record(inode);
    ntfs::Attribute list;
    QVERIFY(ntfs::FindAttribute(base, ntfs::kAttrAttributeList, &list));

    // The attribute list itself may be non-resident.
    FileSource src(image);
    QByteArray listValue;
    // A non-resident list is read through its runs, up to its data size. A resident list is copied
    // from the record.
    if (list.isNonResident()) {
        RunReader reader(&src, list, mft.boot.clusterSize);
        QVERIFY(reader.BuildRuns());
        listValue.resize(int(list.dataSize()));
        quint32 done = 0;
        QVERIFY(reader.Read(0, listValue.data(), quint32(listValue.size()), done));
    } else {
        listValue = QByteArray(reinterpret_cast<const char*>(list.value()), int(list.valueLength()));
    }
    QVector<ntfs::AttrListEntry> entries;
    QVERIFY(ntfs::ParseAttributeList(reinterpret_cast<const uchar*>(listValue.constData()), quint32(listValue.size()),
                                     &entries));

    ntfs::Attribute first;
    QVERIFY(ntfs::FindAttribute(base, ntfs::kAttrData, QString(), &first));
    const qint64 cs = mft.boot.clusterSize;
    QByteArray ours(int(first.allocatedSize()), 0);
    int extents = 0;
    for (const ntfs::AttrListEntry& e : entries) {
        // Only unnamed $DATA entries belong to the file's main stream.
        if (e.type != ntfs::kAttrData || !e.name.isEmpty()) continue;
        const int no = int(ntfs::RefNumber(e.mftRef));
        QVERIFY(no < mft.records.size());
        ntfs::FileRecord rec = mft.Record(no);
        QVERIFY(rec.isValid());
        // Every extension record must name the base record as its owner.
        if (no != inode) QCOMPARE(int(ntfs::RefLow32(rec.baseRecord())), inode);
        ntfs::Attribute ext;
        QVERIFY(ntfs::FindAttribute(rec, ntfs::kAttrData, QString(), &ext));
        QCOMPARE(ext.lowestVcn(), e.lowestVcn);
        RunReader reader(&src, ext, quint32(cs));
        QVERIFY(reader.BuildRuns());
        const quint32 clusters = quint32(ext.highestVcn() - ext.lowestVcn() + 1);
        // The extent's clusters must fit in the buffer sized from the first extent's allocated
        // size.
        QVERIFY((ext.highestVcn() + 1) * cs <= ours.size());
        quint32 got = 0;
        // Each extent fills the buffer at byte lowestVcn * cs, so the extents together rebuild the
        // stream in order.
        QVERIFY(reader.ReadClusters(0, clusters, ours.data() + ext.lowestVcn() * cs, quint32(clusters * cs), got));
        QCOMPARE(got, quint32(clusters * cs));
        ++extents;
    }
    QVERIFY2(extents >= 2, "big.bin should have its $DATA in several records");
    const QByteArray theirs = Run(QStringLiteral("ntfscat"), {"-i", QString::number(inode), image});
    QCOMPARE(qint64(theirs.size()), first.dataSize());
    QVERIFY(ours.left(theirs.size()) == theirs);
}

void TestRunList::realVolumeMftData()
{
    QString why;
    const QString image = EnsureVolume(&why);
    if (image.isEmpty()) TAMSOR_SKIP_MISSING(why);
    Mft mft;
    QVERIFY2(LoadMft(image, &mft), qPrintable(mft.error));
    // Inode 0 is the MFT itself.
    const QByteArray theirs = Run(QStringLiteral("ntfscat"), {"-i", "0", image});
    QVERIFY(!theirs.isNull());
    // ntfscat gives the records with their update sequences applied.
    QCOMPARE(theirs.size(), mft.raw.size());
    const int rs = int(mft.boot.fileRecordSize);
    int fixed = 0;
    for (int i = 0; i < mft.records.size(); ++i) {
        // Records with a fixed-up copy are compared against that copy. The others are compared
        // against the raw bytes.
        const QByteArray expected = mft.records[i].isEmpty() ? mft.raw.mid(i * rs, rs) : mft.records[i];
        fixed += mft.records[i].isEmpty() ? 0 : 1;
        QVERIFY2(theirs.mid(i * rs, rs) == expected, qPrintable(QStringLiteral("record %1").arg(i)));
    }
    QVERIFY(fixed > 900);
    // The raw MFT has to differ from ntfscat's output, which shows that update sequences really
    // were applied.
    QVERIFY(theirs != mft.raw);
}

// Runs the tests without a GUI. The moc include supplies the Q_OBJECT code for the class declared
// in this file.
QTEST_GUILESS_MAIN(TestRunList)
#include "tst_runlist.moc"
