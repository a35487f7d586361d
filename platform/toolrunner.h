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
bool PlatCheckVolume(QChar letter);
