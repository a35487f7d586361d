// libFuzzer harness for the NTFS record parsing that restore and extraction
// apply to records taken from an image: fix-ups, the attribute walk and the
// values found on it ($STANDARD_INFORMATION, $FILE_NAME, $ATTRIBUTE_LIST,
// $INDEX_ROOT and its entries), run-list decoding, the record editors the
// restore uses (run-list encode/rebase, attribute growth, fix-up removal),
// INDX blocks and LZNT1 units.
//
// Input: one control byte, then the bytes. Bit 0-1 of the control byte pick
// the target: 0/1 a FILE record (1024 bytes, zero-padded), 2 an INDX block
// (4096), 3 an LZNT1 unit (decoded into 16 or 64 KiB).
#include "engine/ntfs/streamitems.h"
#include "ondisk/lznt1.h"
#include "ondisk/ntfslayout.h"
#include "ondisk/runlist.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace ntfs;

namespace {

void Touch(const FileNameInfo& f)
{
    volatile qsizetype n = f.name.size();
    (void)n;
}

void WalkIndex(const uchar* buffer, quint32 length, quint32 headerOffset)
{
    IndexHeader h;
    if (!ParseIndexHeader(buffer, length, headerOffset, &h))
        return;
    IndexEntryWalker w(buffer, length, headerOffset, h);
    IndexEntry e;
    int guard = 0;
    while (w.Next(&e) && ++guard < 100000) {
        if (e.key && e.keyLength) {
            FileNameInfo f;
            if (ParseFileName(e.key, e.keyLength, &f))
                Touch(f);
        }
    }
}

void Record(uchar* rec, quint32 size, uint8_t control)
{
    ApplyFixups(rec, size);
    FileRecord r(rec, size);
    if (!r.isValid())
        return;
    (void)r.hasFileMagic();
    ReadFileNames(r);
    FileNameInfo pref;
    PreferredFileName(r, &pref);
    SwapFileRule rule(control & 4 ? 3 : 4);
    rule.Observe(7, r);
    AttributeWalker w(r);
    Attribute a;
    int guard = 0;
    while (w.Next(&a) && ++guard < 10000) {
        (void)a.name();
        if (a.isNonResident()) {
            QVector<RunPair> pairs;
            DecodeRunList(a, RunListTolerance::Strict, pairs, (control & 8) ? 7 : 30);
            DecodeRunList(a, RunListTolerance::UpToFault, pairs);
            DecodeRunList(a, RunListTolerance::WholeList, pairs);
            (void)AttributeHasDataSet(a, 30, 4);
            (void)AttributeStreamItem(a, 30, false);
            continue;
        }
        switch (a.type()) {
        case kAttrStandardInformation: {
            StandardInfo si;
            ReadStandardInfo(a, &si);
            break;
        }
        case kAttrFileName: {
            FileNameInfo f;
            if (ReadFileName(a, &f))
                Touch(f);
            break;
        }
        case kAttrAttributeList: {
            QVector<AttrListEntry> list;
            ParseAttributeList(a.value(), a.valueLength(), &list);
            break;
        }
        case kAttrIndexRoot: {
            IndexRoot root;
            if (ParseIndexRoot(a.value(), a.valueLength(), &root))
                WalkIndex(a.value(), a.valueLength(), ir::Header);
            break;
        }
        default:
            break;
        }
    }
    // The editors the restore applies to a record it keeps.
    FileRecord edit(rec, size);
    Attribute d;
    if (FindAttribute(edit, kAttrData, &d) && d.isNonResident()) {
        switch ((control >> 4) & 3) {
        case 0:
            EncodeRun(edit, d, 1 + (control >> 6), 0x12345);
            break;
        case 1:
            EncodeTwoRuns(edit, d, 3, 0x100, 5, -0x80);
            break;
        case 2:
            RebaseRunList(edit, d, 0x4000);
            break;
        default:
            GrowAttribute(edit, d, 8 * (1 + (control >> 6)));
            break;
        }
        AttributeWalker again(edit);
        Attribute b;
        guard = 0;
        while (again.Next(&b) && ++guard < 10000) {
        }
    }
    RemoveFixups(rec, size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    ++data;
    --size;
    switch (control & 3) {
    case 0:
    case 1: {
        std::vector<uchar> rec(1024, 0);
        std::memcpy(rec.data(), data, size < rec.size() ? size : rec.size());
        Record(rec.data(), quint32(rec.size()), control);
        break;
    }
    case 2: {
        std::vector<uchar> block(4096, 0);
        std::memcpy(block.data(), data, size < block.size() ? size : block.size());
        if (!ApplyFixups(block.data(), quint32(block.size())) && !(control & 4))
            break;
        IndexBlock ib;
        if (ParseIndexBlock(block.data(), quint32(block.size()), &ib))
            WalkIndex(block.data(), quint32(block.size()), ib::Header);
        break;
    }
    default: {
        // Exactly the input's bytes, so reads past the end are caught.
        std::vector<uchar> in(data, data + size);
        std::vector<uchar> out((control & 4) ? 65536 : 16384);
        Lznt1Decompress(in.data(), qint64(in.size()), out.data(), qint64(out.size()));
        break;
    }
    }
    return 0;
}
