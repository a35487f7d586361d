#pragma once
#include <QString>

// One file to extract from an image: its name as the explorer shows it, its
// MFT record number and the folder ("/" separators) it is created in.
struct ExtractEntry {
    QString strName;
    int nMftNo = 0;
    QString strDestFolder;
    // Whether a file already at the destination may be replaced. The user is
    // asked first; without that answer an existing file is kept and the
    // entry is reported as not extracted.
    bool bReplace = false;

    bool operator==(const ExtractEntry& other) const
    {
        return strName == other.strName && nMftNo == other.nMftNo && strDestFolder == other.strDestFolder
            && bReplace == other.bReplace;
    }
    bool operator!=(const ExtractEntry& other) const { return !(*this == other); }
};
