#pragma once
// Process-wide settings and job records. Start-up fills the settings from the
// command line; the wizards and the unattended dialog fill a job record before
// each job; the job thread only reads it. Written by the GUI thread only.

#include <QList>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include "disk/disklist.h"
#include "engine/image/imagerecords.h"

struct AppSettings {
    QVector<DiskInfo> DiskList; // built once at start-up, read-only afterwards
    QString ImageListFolder;    // folder of ImageList.xml for the restore image page
    QString LogFolder;          // folder of the log file (and of the catalogue a backup updates)
    QString LanguageName;       // "/LANGUAGE" as typed; only start-up reads it
};
extern AppSettings g_AppSettings;

// 0 simplified Chinese, 1 traditional Chinese, 2 English.
extern int g_LanguageIndex;
// 1 with "/LOG": the log writes its file.
extern int g_LogEnabled;
// 1 with "/IMAGEXML": the restore image page keeps its list in the catalogue.
extern int g_UseImageList;
// 1 when "/IMAGEXMLPATH" was given.
extern int g_ImageListFolderGiven;
// Folder of the one catalogue that both a finished backup updates and the
// restore image page reads: the "/IMAGEXMLPATH" folder when given, else the
// log folder (so a backup never updates a catalogue the restore page ignores).
QString CatalogueFolder();
// CatalogueFolder() + "/ImageList.xml"
QString CataloguePath();
// True when the program runs without a display: no window is shown, boxes
// and progress become lines on the error output, and a question counts as No.
extern bool g_Headless;
// Major, minor, build.
extern const quint8 g_Version[3];
// "3.1.6"

// The options of one unattended job, as the switches gave them.
struct RastimOptions {
    QString Type;          // "FULL_BACKUP", "INC_BACKUP" or "RESTORE"
    QString Partition;     // first character is the drive letter
    QString ImageFile;
    QString PrevImageFile;
    QString CompressLevel; // "Fast", "Normal" or "High" in any case
    QString Comment;
    QString Password;
    QString FixSize;       // "Auto", "4GB" or "8GB" in any case
    QString RestoreMbr;    // "Yes" / "No"
    QString Confirm;       // "Yes" / "No"

    // The values every parse starts from.
    void Reset();
};
extern RastimOptions g_RastimOptions;

