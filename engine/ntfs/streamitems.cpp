#include "engine/ntfs/streamitems.h"

#include <QVector>

#include "ondisk/runlist.h"

using ntfs::Attribute;

bool AttributeHasDataSet(const Attribute& attribute, quint32 mftNo, int imageVersion)
{
    if (attribute.isNull() || !attribute.isNonResident()) return false;
    if (imageVersion < 4 || attribute.lowestVcn() == 0) return attribute.allocatedSize() != 0;
    QVector<RunPair> pairs;
    const bool decoded = DecodeRunList(attribute, RunListTolerance::Strict, pairs, mftNo);
    for (const RunPair& p : pairs)
        if (!p.isHole() && p.length != 0) return true;
    return !decoded;
}

StreamItem AttributeStreamItem(const Attribute& attribute, quint32 mftNo, bool swapFile)
{
    const bool data = attribute.type() == ntfs::kAttrData;
    if (mftNo == ntfs::kMftBadClus) return StreamItem::Skipped;
    if (mftNo == ntfs::kMftMft && (data || attribute.type() == ntfs::kAttrBitmap)) return StreamItem::Nothing;
    if (data && (mftNo == ntfs::kMftMftMirr || mftNo == ntfs::kMftBitmap)) return StreamItem::Nothing;
    if (data && mftNo == ntfs::kMftBoot)
        return attribute.lowestVcn() == 0 ? StreamItem::BootBlock : StreamItem::Nothing;
    if (data && swapFile) return StreamItem::Nothing;
    return StreamItem::DataSet;
}
