// libFuzzer harness for the partition-table parser: the input is a whole
// disk (MBR with its EBR chain, or GPT with both copies). Whatever it holds,
// every partition handed back must lie inside the disk, after sector 0, with
// a number of its own.
#include "platform/platform.h"

#include <QSet>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Disk {
    const uint8_t* data;
    qint64 size;       // bytes held by the input
    qint64 reads = 0;
};

// Reads past the input's end see zeros up to the disk size; the reader counts
// its calls so a chain that never ends shows up.
qint64 readDisk(void* ctx, qint64 pos, void* buf, qint64 len)
{
    Disk* d = static_cast<Disk*>(ctx);
    ++d->reads;
    if (pos < 0 || len < 0)
        abort();
    std::memset(buf, 0, size_t(len));
    if (pos < d->size)
        std::memcpy(buf, d->data + pos, size_t(qMin(len, d->size - pos)));
    return len;
}

void check(bool ok)
{
    if (!ok)
        abort();
}

void checkLayout(const PlatLayout& l, qint64 diskSize)
{
    check(l.nStyle == PLAT_STYLE_MBR || l.nStyle == PLAT_STYLE_GPT || l.nStyle == PLAT_STYLE_RAW);
    if (l.nStyle == PLAT_STYLE_RAW)
        check(l.parts.isEmpty());
    QSet<int> numbers;
    for (const PlatPartition& p : l.parts) {
        check(p.llStart >= 512 && p.llStart % 512 == 0);
        check(p.llLength >= 512 && p.llLength % 512 == 0);
        check(p.llLength <= diskSize - p.llStart);
        check(p.nPartNumber >= 1 && !numbers.contains(p.nPartNumber));
        numbers.insert(p.nPartNumber);
        if (l.nStyle == PLAT_STYLE_GPT) {
            check(p.typeGuid.size() == 16 && p.byType == 0 && !p.bLogical);
        } else {
            check(p.typeGuid.isEmpty() && p.byType != 0);
            check(p.bLogical == (p.nPartNumber >= 5));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The disk as long as the input, then as a larger disk whose tail reads
    // as zeros (the backup GPT header then lies elsewhere).
    for (qint64 diskSize : {qint64(size), qint64(size) + 7 * 512, qint64(1) << 40}) {
        Disk d{data, qint64(size)};
        const PlatLayout l = PlatParseLayout(readDisk, &d, diskSize);
        checkLayout(l, diskSize);
        check(d.reads <= 1 + 2 + 2 + 256);   // MBR, two GPT headers with arrays, the EBR chain
    }
    return 0;
}
