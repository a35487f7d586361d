#pragma once
// Extraction of chosen files from an NTFS image chain (NtfsExtractor), and
// the files it writes: one per chosen record, assembled from the record's
// data sets (and those of its extension records) at their places in the
// file, then given the file's real size.

#include "engine/imagechain.h"
#include "engine/ntfs/extractentry.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

// A stretch of an attribute's clusters; `allocated` false for a hole.
struct ExtractRun
{
    qint64 vcn = 0;
    qint64 length = 0;
    bool allocated = false;
};

// One record number asked for. Several entries may share it (hard links in
// two folders): each gets its own file with the same contents.
struct ExtractTarget
{
    QList<ExtractEntry> entries;
    QStringList paths;
    QVector<int> fds;
    bool baseSeen = false;   // its record was read from the newest image holding it
    bool unused = false;     // not in use there: nothing to write
    quint32 extensionOf = 0; // an extension record of that file, not a file: nothing to write
    bool directory = false;  // a folder: nothing to write
    bool swapFile = false;   // page or hibernation file: its contents are not in the image
    bool skipped = false;    // none of its files could be created: its data is passed over
    bool haveSizes = false;  // the extent at VCN 0 (or the resident value) was read
    qint64 dataSize = 0;
    qint64 initializedSize = 0;
    qint64 allocatedSize = 0;
    int unitClusters = 0;    // compression unit of a compressed attribute, else 0
    QVector<ExtractRun> runs;
    QSet<quint32> extents;   // extension records named by its attribute list
};

class ExtractOutput
{
public:
    ExtractOutput() = default;
    ~ExtractOutput();
    ExtractOutput(const ExtractOutput&) = delete;
    ExtractOutput& operator=(const ExtractOutput&) = delete;

    // Where an entry's file goes; false (and the reason) when the name or
    // folder from the image could lead outside the folder, or is longer than
    // a Linux file name may be.
    static bool DestinationPath(const ExtractEntry& entry, QString* path, QString* why);

    void Add(const ExtractEntry& entry, const QString& path);
    ExtractTarget* Find(quint32 mftNo);
    QList<quint32> Numbers() const { return m_targets.keys(); }

    // Creates the target's files, never through a symlink; an existing file
    // is emptied only for an entry that allows replacing it. A file that
    // cannot be created (or is kept) is reported and left out (its name goes
    // to `skippedNames`); false when none of the target's files is open.
    bool Open(ExtractTarget& t);
    bool WriteAt(ExtractTarget& t, qint64 offset, const char* data, qint64 length, QString* why);
    // Decompresses, cuts to the data size and zeros past the initialized size.
    bool Finish(ExtractTarget& t, quint32 clusterSize, QString* why);
    void CloseAll();

    // Extension records already written, and those still to be found.
    QSet<quint32> done;
    QSet<quint32> pending;
    // Entries whose file could not be created.
    QStringList skippedNames;

private:
    QMap<quint32, ExtractTarget> m_targets;
};

// Reads an image chain through the chain's walk (NtfsChainWalk), newest
// image first, and writes each chosen record's unnamed $DATA into a file of
// its folder; the records it writes are judged by the record checks a
// restore applies. Nothing but those files is written.
class NtfsExtractor : public ImageChainReader
{
public:
    // Reports to `job`, which outlives the extractor.
    NtfsExtractor(QString imagePath, QList<ExtractEntry> entries, EngineJob& job);
    ~NtfsExtractor() override;

    // False when a file could not be written whole, was left out or is not
    // in the image, or on a check value of the image that does not match,
    // with the damage logged (ReportDamage).
    bool ExtractFiles();

private:
    bool ExtractAll();

    QList<ExtractEntry> m_lstEntries;
};
