#pragma once
// Shared by the app tests: fixture disks and a log sink that records lines.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "logfile.h"

namespace apptest {

// Two raw disk images, built once and cached in the fixture folder:
//   disk 0 (MBR): 1 NTFS "SYS" -> C:, 2 type 0x83 unformatted (no letter),
//                 3 FAT32 "DATA" -> D:
//   disk 1 (MBR): 1 FAT32 "MORE" -> E:
// Returns the TAMSOR_DISKS value ("disk0:disk1"), empty on failure.
QString FixtureDisks();

// Points TAMSOR_DISKS at the fixture disks and reloads the platform's tables.
bool UseFixtureDisks();

// Records every line written to the log as "level:text".
class RecordingSink : public LogSink
{
public:
    void AddLogLine(const QDateTime &time, int level, const QString &text) override
    {
        times << time;
        lines << QStringLiteral("%1:%2").arg(level).arg(text);
    }
    void ClearLogLines() override { ++clears; }

    QList<QDateTime> times;
    QStringList lines;
    int clears = 0;
};

// Attaches a RecordingSink to the process-wide log for its lifetime.
class ScopedSink
{
public:
    ScopedSink() { LogFile::Instance()->SetView(&sink); }
    ~ScopedSink() { LogFile::Instance()->SetView(nullptr); }
    RecordingSink sink;
};

} // namespace apptest
