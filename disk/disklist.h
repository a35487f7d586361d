#pragma once
// The process-wide picture of the machine's disks and the lookups on it.

#include <QChar>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include "platform.h"

struct PartInfo {
    QString strLetter;     // "C:"; "E" when assigned during the enumeration; empty when none
    QString strLabel;
    QString strFsName;     // "NTFS", "FAT32", "FAT16", "NTFS5", "FAT", "UNKNOWN"; empty when unlettered
    int nPartNumber = 0;
    bool bActive = false;
    bool bPrimary = false;
    bool bNoLetter = true;
    quint8 byType = 0;
    qint64 llStart = 0;
    qint64 llLength = 0;
    qint64 llUsed = 0;
};

struct DiskInfo {
    int nDiskNumber = -1;
    quint32 dwSignature = 0;
    qint64 llDiskSize = 0;
    int nStyle = 0;        // 0 MBR, 1 GPT
    QVector<PartInfo> vecParts;
};

struct MbrEntry {
    bool bActive = false;
    quint8 byType = 0;
    quint32 dwStartLba = 0;
    quint32 dwSectorCount = 0;
};

typedef QVector<DiskInfo> DiskList;

// File-system codes stored in images; only FS_FAT32 and FS_NTFS can be imaged.
enum FsType { FS_OTHER = 0, FS_FAT16 = 2, FS_FAT32 = 3, FS_NTFS = 4 };

// Diagnostic lines of the disk functions. Use the functions below; the mutex
// guards every access to the list.
extern QStringList g_LogList;
extern QMutex g_LogListMutex;
QStringList GetLogList();
void AppendLogList(const QString& line);
void ClearLogList();

// Enumeration
bool EnumerateDisks(QVector<DiskInfo>& list);
bool ReadDiskLayout(int diskNumber, DiskInfo& disk);
QStringList GetFixedLetters();
bool GetVolumeDiskNumber(QString letter, int& diskNumber);
qint64 GetVolumeOffset(QString letter);
bool GetVolumeSize(QString letter, qint64& size);
bool ReadMbrTable(DeviceHandle disk, QVector<MbrEntry>& entries);
bool GetDiskIdAndSize(DeviceHandle disk, quint32& signature, qint64& size);
void FindUnusedLetter(QChar& letter);
// What a lettered volume's contents say of it: used bytes, label and
// file-system name, read from the volume now into `part`.
void ReadVolumeFacts(PartInfo& part);
// The list holds those facts as they were when it was built: a job reads
// them again for its partition when it starts. False when the list has no
// partition of that letter.
bool RefreshVolumeFacts(QChar letter, QVector<DiskInfo>& list);

// Lookups
void GetDiskOfLetter(QChar letter, const QVector<DiskInfo>& list, int& diskNumber, quint32& signature,
                     qint64& diskSize);
QVector<qint64> GetPartStarts(int diskNumber, const QVector<DiskInfo>& list);
QVector<qint64> GetPartLengths(int diskNumber, const QVector<DiskInfo>& list);
int GetPartCount(int diskNumber, const QVector<DiskInfo>& list);
int GetFsTypeOfLetter(QChar letter, const QVector<DiskInfo>& list);
qint64 GetPartStart(QChar letter, const QVector<DiskInfo>& list);
qint64 GetPartLength(QChar letter, const QVector<DiskInfo>& list);
qint64 GetPartFree(QChar letter, const QVector<DiskInfo>& list);
qint64 GetPartUsed(QChar letter, const QVector<DiskInfo>& list);
QString GetPartLabel(QChar letter, const QVector<DiskInfo>& list);
bool IsPartActive(QChar letter, const QVector<DiskInfo>& list);
bool IsPartPrimary(QChar letter, const QVector<DiskInfo>& list);
bool IsBootPart(QChar letter, const QVector<DiskInfo>& list);
