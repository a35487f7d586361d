#pragma once
// What an image holds behind a file record for each of its non-resident
// attributes. Backup, restore and the checks all decide by these rules, so
// the record stream is read the way it was written.

#include <QtGlobal>

#include "ondisk/ntfslayout.h"

// Whether a non-resident attribute that an image gives a data set carries
// one. Version 3: when its allocated size is not 0. Version 4 and later: the
// record holding VCN 0 when its allocated size is not 0; an extent (lowest VCN
// above 0, allocated size 0 by NTFS) when its run list maps at least one
// cluster (a list that cannot be decoded counts as mapping, so the writer
// meets and reports the fault). Backup and restore decide by this one test.
bool AttributeHasDataSet(const ntfs::Attribute& attribute, quint32 mftNo, int imageVersion);

// The image's attribute table: what the record stream holds behind record
// `mftNo` for one of its non-resident attributes. Skipped: nothing, and its
// clusters are no progress ($BadClus); Nothing: nothing, its clusters count
// as progress; BootBlock: the boot block ($Boot's first extent); DataSet: a
// data set when AttributeHasDataSet holds. `swapFile`: the record is the page
// or hibernation file.
enum class StreamItem { Skipped, Nothing, BootBlock, DataSet };
StreamItem AttributeStreamItem(const ntfs::Attribute& attribute, quint32 mftNo, bool swapFile);

// What a reader meets behind a non-resident attribute: the table above and
// AttributeHasDataSet in one answer, for record `mftNo` of an image of
// `imageVersion` (`swapFile`: the record is the page or hibernation file).
// The backup refuses an empty $Boot, so no image holds a block for one.
enum class StoredItem { None, DataSet, BootBlock };
StoredItem ItemBehind(const ntfs::Attribute& attribute, quint32 mftNo, bool swapFile, int imageVersion);
