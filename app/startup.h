#pragma once
// Start-up: the run-wide switches, the log, the language, the style sheet, the
// text codec and the disk list, then the choice between the unattended and the
// interactive path. main() only strings these together.

#include <QString>
#include <QStringList>
#include <QVector>

#include "appsettings.h"
#include "language.h"

class QApplication;

// Defaults before the switches are read: no log file, no catalogue, both
// folders the program's folder, language "zh_CN".
void SetStartupDefaults(const QString &programFolder);

// First pass (before the log exists): "/LOG" and "/LOGPATH folder" are taken
// out; every other argument is returned in order.
QStringList TakeLogSwitches(const QStringList &args);

// Second pass (the log exists): "/LANGUAGE name", "/IMAGEXML" and
// "/IMAGEXMLPATH folder" are taken out; a language other than zh_CN, zh_TW or
// english (any case) is logged and replaced by "english".
QStringList TakeRunWideSwitches(const QStringList &args);

// Run-wide switches given twice with different values, one complaint each
// (the later value is in force): such a command line is refused. Emptied
// by SetStartupDefaults; the second pass logs its complaints at once, the
// first pass's are logged by PrepareRun once the log exists.
QStringList RunWideComplaints();


// Sets ":/qss/stylesheet.qss" as the application's style sheet; a missing
// resource is logged at level 1 and leaves the style sheet empty.
bool ApplyStyleSheet(QApplication &app, const QString &resource = QStringLiteral(":/qss/stylesheet.qss"));

// Empties g_AppSettings.DiskList and fills it from the disk enumeration.
void BuildDiskList();

// Copies the disk functions' notes into the log, then logs every disk and
// partition: lettered partitions are numbered from 1 per disk, the numbers
// that "[disk:part]" references use.
void LogDiskList(const QVector<DiskInfo> &disks);

// Everything up to the choice of path, for the command line `args` (program
// path first). Returns the arguments left for the unattended-switch parser.
QStringList PrepareRun(QApplication &app, const QStringList &args);

// True when arguments besides the program path remain, the parser accepts
// them (g_RastimOptions then holds the job) and no run-wide switch was given
// twice with different values.
bool IsUnattendedRun(const QStringList &rest);

// The unattended path; returns the process's exit code: -1 when its job is
// not started, 0 when the job succeeded and 1 when it ran and failed. The
// interactive path, RunInteractive, opens the main window (window/maindlg.h).
int RunUnattended();
// Whether a window can be opened: a platform was chosen (QT_QPA_PLATFORM), or
// the X11 or Wayland display that the environment names accepts a connection.
// Called before the application object exists.
bool DisplayAvailable();

// Chooses and runs the path for the arguments PrepareRun left: the unattended
// dialog for an accepted job line; for a refused one, a box listing the
// reasons, then the main window, and -1 (a script must never read a refused
// line as a success); the main window when no arguments remain. Without a
// display (g_Headless) the job runs without windows, and everything else
// says on the error output that it needs a display and returns -1.
// `interactive` opens the main window; the window lives above this library.
int RunChosenPath(QApplication &app, const QStringList &rest, int (*interactive)(QApplication &));

