#pragma once
// Volume queries and the size, speed and time texts every page shows.

#include <QChar>
#include <QString>
#include <QtGlobal>

QString LastErrorText();
QString SizeToText(qint64 bytes);
QString SpeedToText(double bytesPerSecond);
QString FsTypeName(int code);
// root: a drive text such as "C:" (or an absolute Linux path, answered by statvfs).
bool GetFreeSpace(QString root, qint64* total, qint64* free);
QString GetVolumeLabel(QString letter);
QString GetFsName(QString letter);
bool IsWindowsVolume(QChar letter);
// time: 100 ns ticks since 1601-01-01 UTC (a FILETIME as one number).
QString FileTimeToText(quint64 time);
