#pragma once
// The first sector of the disk that holds a volume, its boot code, and the disk's heads.

#include <QByteArray>
#include <QString>

bool ReadMbrSector(QString letter, QByteArray& sector);
// code must be a 512-byte sector; only its bytes 0-439 are written, the disk
// keeps its signature, partition table and 0x55AA. On failure `why`, when
// given, receives the system's reason (empty for a sector of another size).
bool WriteBootCode(QString letter, QByteArray code, QString* why = nullptr);
bool GetDiskHeads(int diskNumber, int& heads);
