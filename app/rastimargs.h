#pragma once
// Unattended mode: the switches that describe one full backup, incremental
// backup or restore. Every complaint goes to the log in plain English; the user
// sees nothing, and a refused line leads to the main window.

#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include "appsettings.h"

// Reads the arguments that start-up left (program path first) into
// g_RastimOptions and checks them against g_AppSettings.DiskList. True when the
// options describe a job the unattended dialog can take.
bool ParseRastimArgs(const QStringList &args);
bool ParseRastimArgs(const QStringList &args, const QVector<DiskInfo> &disks, RastimOptions &options);

// "[disk:part]" -> the drive letter (one character) of the part-th lettered
// partition of that disk, or an empty text. The reference ends at the first "]".
QString ResolvePartitionRef(const QString &ref);
// `why` receives the line the resolver logged (empty when it logged none).
QString ResolvePartitionRef(const QString &ref, const QVector<DiskInfo> &disks, QString *why = nullptr);

// The reasons the last ParseRastimArgs gave for refusing its line, in order
// (empty after an accepted line).
QStringList LastParseComplaints();

// The values the switches of one command line were first given. A switch
// given again with another value makes the line ambiguous: which one the
// user meant is unknown, so the line is refused rather than the later one
// taken in silence ("/PARTITION E: ... /PARTITION F:").
class SwitchValues
{
public:
    // Notes `name`'s value as typed (`shown`) and as it is compared. Returns
    // the complaint, naming both values, when the switch was given before
    // with another one; else an empty text. A `secret` value (a password) is
    // not named.
    QString Note(const QString &name, const QString &shown, const QString &compared, bool secret = false);

private:
    QHash<QString, QPair<QString, QString>> m_first;
};

// Whether the folder or drive an image path names exists. A path that begins
// with a drive letter and a colon needs that letter to be a lettered partition
// of `disks` with a mounted file system; any other path needs its folder to
// exist. On false, `shown` is what the complaint names: the letter, or the
// folder of a plain path.
bool ImagePathDriveExists(const QString &path, const QVector<DiskInfo> &disks, QString *shown);
