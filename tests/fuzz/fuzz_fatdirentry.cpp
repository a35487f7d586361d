// libFuzzer harness for the FAT32 directory-entry rules shared by the backup
// and the restore: the input is a directory stream (32-byte entries) walked
// as the backup walks it, long names collected and display names formed.
// The first byte picks the image version and whether the folder is the root.
#include "ondisk/fatdirentry.h"

#include <QStringDecoder>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QStringDecoder gbk("GBK");
    if (size < 1)
        return 0;
    const bool inRoot = data[0] & 1;
    const int version = (data[0] & 2) ? 4 : 3;
    ++data;
    --size;

    fat32::LongName longName;
    for (size_t off = 0; off + fat32::kEntrySize <= size; off += fat32::kEntrySize) {
        fat32::DirEntry e;
        std::memcpy(e.raw, data + off, fat32::kEntrySize);
        const fat32::DirEntry original = e;

        const quint32 cluster = e.FirstCluster();
        e.SetFirstCluster(cluster);
        e.SetFileSize(e.FileSize());
        check(std::memcmp(e.raw, original.raw, fat32::kEntrySize) == 0);

        // Version 3 dropped every page-file entry, version 4 only the root's.
        check(!fat32::IsDroppedPageFile(e, inRoot, 4) || fat32::IsDroppedPageFile(e, inRoot, 3));
        if (fat32::HasDataSet(e, inRoot, version))
            check(e.FileSize() != 0 && cluster != 0);

        const fat32::EntryClass c = fat32::Classify(e);
        if (c == fat32::EntryClass::End)
            break;
        if (c == fat32::EntryClass::Deleted) {
            longName.Clear();
            continue;
        }
        if (c == fat32::EntryClass::LabelOrLongName && e.Attr() == fat32::kAttrLongName) {
            longName.Add(e);
            check(longName.Text().size() <= fat32::kLongNameUnits);
            continue;
        }
        const QString name = fat32::DisplayName(e, longName, gbk);
        if (!longName.Has())
            check(name.contains(QLatin1Char('.')) && name.size() <= 12 * 2);
        check(std::memcmp(e.raw, original.raw, fat32::kEntrySize) == 0);
        longName.Clear();
    }
    return 0;
}
