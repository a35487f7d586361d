#pragma once
// One runner for every external tool: absolute paths only (TAMSOR_TOOL_DIR
// replaces the system folders for tests), standard input closed, output
// discarded, bounded waits, a tool that overstays is killed and reaped, and
// success means a normal exit with code 0.

#include <QChar>
#include <QString>
#include <QStringList>

struct ToolRun {
    bool bFound = false;      // an executable of that name was found
    bool bStarted = false;
    bool bFinished = false;   // ended within the wait (false: killed)
    bool bNormalExit = false;
    int nExitCode = -1;
    bool ok() const { return bStarted && bFinished && bNormalExit && nExitCode == 0; }
};

QString FindTool(const QString& name);          // absolute path or empty
ToolRun RunTool(const QString& name, const QStringList& args);
// The same, keeping the merged output.
ToolRun RunToolOutput(const QString& name, const QStringList& args, QByteArray& output);
void SetToolWaits(int startMs, int finishMs);   // defaults 30000 / 30000

// Format and check of a lettered partition with the Linux tools. Refused without
// starting anything for X:, a letter that is not a lettered partition, or a
// mounted one. clusterSize 0 lets the tool choose.
bool PlatFormatVolume(QChar letter, const QString& fileSystem, int clusterSize);

// What the check of a volume came to. The checker only reads (ntfsfix -n,
// fsck.fat -n): what it finds is reported, never repaired behind the user's
// back. Only an NTFS volume that checks clean and still carries the mark
// that asks for a check has that mark cleared (ntfsfix -d).
struct PlatCheck {
    enum Outcome { Clean, Faults, NotRun };
    enum Why {
        None,
        Refused,        // X:, not a lettered partition, mounted or in use
        NoFileSystem,   // neither NTFS nor FAT32 found there (counts as a fault)
        NoTool,         // the checker is not installed
        NoLoopDevice,   // a window of an image, and no loop device to be had
        Unfinished      // the checker did not end within the wait
    };
    Outcome outcome = NotRun;
    Why why = None;
    QString strTool;          // the checker's name
    QStringList lstOutput;    // its output lines, banner left out
    bool bMarkLeft = false;   // clean, but the check-me mark could not be cleared
    bool bKilled = false;     // the checker was ended by a signal (counts as faults): it found nothing
};
PlatCheck PlatCheckVolume(QChar letter);
