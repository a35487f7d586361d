#pragma once
// NTFS backup below the file system. Volume 0 holds, behind the first
// volume's records: the $MFT bitmap block, the MFT info list, the list of
// stored MFT numbers and the record stream (number, record as on disk, then
// one item per non-resident attribute: nothing, a data set or the boot
// block), ended by kRecordStreamEnd (recordstream.h). Data sets continue into later volumes.
//
// Records are stored as they lie on the disk; everything the engine reads
// from a record it reads from a fixed-up copy.

#include "engine/image/imagerecords.h"
#include "engine/ntfs/recordcheck.h"
#include "ondisk/ntfslayout.h"
#include "engine/partbackup.h"
#include "ondisk/runlist.h"

#include <QByteArray>
#include <QString>
#include <QVector>

class CNtfsBackupData;

class CPartNtfsBackup : public CPartBackup
{
public:
    explicit CPartNtfsBackup(EngineJob& job);
    ~CPartNtfsBackup() override;

    // The whole backup; the base has created the first volume and written
    // its four records.
    bool Backup();

    // The info list entry of a record (fixed-up copy or raw record: the
    // update sequence is applied to a copy when the record has one). Records
    // that are not "FILE" or not in use get the entry with only the number.
    static void FillMftInfo(quint32 mftNo, const char* record, quint32 length, bool inUse, MftInfoRecord& info);

    // Largest cluster size and the only file record size this engine takes.
    static constexpr quint32 kMaxClusterSize = 4096;
    static constexpr quint32 kRecordSize = 1024;

protected:
    bool ReadBootSector();
    bool ReadMftLayout();
    bool WriteMftBitmap();
    bool ScanMft();
    bool BackupFiles();
    bool WriteRecord(quint32 mftNo, const char* record, quint32 length);
    bool ProcessRecord(quint32 mftNo);
    void OnFileName(quint32 mftNo, const ntfs::FileNameInfo& name);
    bool HandleAttribute(quint32 mftNo, const ntfs::Attribute& attribute);
    bool WriteBootBlock(qint64 size);
    bool IsRecordUnused(quint32 mftNo) const;

private:
    friend class CNtfsBackupData;

    // Reads `length` bytes of the MFT's data at byte `offset`.
    bool ReadMft(qint64 offset, char* buffer, qint64 length);
    // Record `mftNo` into the record buffer, through the MFT buffer.
    bool LoadRecord(quint32 mftNo);
    bool AllocMftBuffer();
    bool OpenPreviousInfo(ImageFile& prev, quint32& prevCount);
    bool CollectMftExtents(const ntfs::FileRecord& record0, const ntfs::Attribute& data);
    bool Progress(qint64 bytes);

    QString m_strLastName;
    quint32 m_dwBytesPerSector;
    quint32 m_dwClusterSize;
    QByteArray m_baBootSector;
    QByteArray m_baRecord;      // the record being processed, as on disk
    QByteArray m_baFixed;       // its fixed-up copy
    QByteArray m_baMftBitmap;   // allocated size of $MFT's $BITMAP
    QVector<RunPair> m_vecMftRuns; // $MFT's $DATA, every extent, from VCN 0
    CNtfsBackupData* m_pData;
    quint32 m_dwFileRecordSize;
    quint32 m_dwIndexRecordSize;
    qint64 m_llMftLcn;
    quint32 m_dwRecordCount;
    ntfs::SwapFileRule m_SwapRule;
    ntfs::SwapFileKind m_CurrentKind;
    NtfsRecordCheck m_Check;
    MftNumberList m_vecNumbers;
    char* m_pMftBuffer;
    qint64 m_llMftBufferSize;  // bytes
    qint64 m_llMftBufferStart; // MFT offset of the buffer's first byte, -1 when empty
    qint64 m_llMftBufferFill;  // bytes of the buffer that hold MFT data
};

// Whether two info list entries describe the same file state (the data size
// counts as well).
bool IsSameMftInfo(const MftInfoRecord& a, const MftInfoRecord& b);
// Whether the entry `now` (whose stream has `allocated` bytes allocated) is
// unchanged since `old` of the previous image. Lists written before the data
// size was stored hold the allocated size instead; either matches.
bool IsUnchangedMftInfo(const MftInfoRecord& now, qint64 allocated, const MftInfoRecord& old);
