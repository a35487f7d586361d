#pragma once
#include <QString>

// One file to extract from an image: its name as the explorer shows it, its
// MFT record number and the folder ("/" separators) it is created in.
struct ExtractEntry {
    QString strName;
    int nMftNo = 0;
    QString strDestFolder;

    bool operator==(const ExtractEntry& other) const
    {
        return strName == other.strName && nMftNo == other.nMftNo && strDestFolder == other.strDestFolder;
    }
    bool operator!=(const ExtractEntry& other) const { return !(*this == other); }
};
