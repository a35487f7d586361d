/*
 * Reads the command line in two passes around the opening of the log, sets up language, style
 * sheet, codec and disk list, then picks the unattended job or the main window. PrepareRun keeps
 * the order: defaults, log switches, the log's first complaints, run-wide switches, language,
 * disks. The record of run-wide values and complaints is emptied by SetStartupDefaults, filled by
 * both passes, and read by RunChosenPath together with the unattended parser's verdict. Without a
 * display, RunUnattended serves the dialog from a plain event loop and prints progress on the
 * error output; DisplayAvailable probes the socket the environment names.
 */
#include "startup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLibraryInfo>
#include <QProgressBar>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "backupcorethread.h"
#include "bmessagebox.h"
#include "cprogressbar.h"
#include "gbk.h"
#include "logfile.h"
#include "rastimargs.h"
#include "rastimprocdlg.h"
#include "startbkwidget.h"

namespace {

// The run-wide switches' values as first given, and the complaints about
// switches given again with another value.
SwitchValues g_runWideValues;
QStringList g_runWideComplaints;

// `compared` is the form handed to Note for comparison; the language passes it lowercased, so two
// spellings differing only in case are not a repeat. A non-empty answer is a complaint kept for
// RunWideComplaints.
void NoteRunWide(const char *name, const QString &value, const QString &compared)
{
    const QString repeated = g_runWideValues.Note(QLatin1String(name), value, compared);
    if (!repeated.isEmpty())
        g_runWideComplaints << repeated;
}

// Value switches take the next argument unchanged; given last, they get an
// empty value.
QString TakeValue(const QStringList &args, int &i)
{
    // Advancing `i` past the value makes the caller's loop skip it. For args {"/LogPath"} at i=0,
    // 1 < 1 fails, so the result is empty and i stays 0.
    return i + 1 < args.size() ? args.at(++i) : QString();
}

} // namespace

QStringList RunWideComplaints()
{
    // Returned by value, so a caller looping over it is not disturbed when a later pass appends.
    return g_runWideComplaints;
}

void SetStartupDefaults(const QString &programFolder)
{
    // Both the value record and the complaints start empty, so each start-up compares only the
    // switches of its own command line.
    g_runWideValues = SwitchValues();
    g_runWideComplaints.clear();
    g_LogEnabled = 0;
    g_UseImageList = 0;
    g_ImageListFolderGiven = 0;
    g_AppSettings.LogFolder = programFolder;
    g_AppSettings.ImageListFolder = programFolder;
    g_AppSettings.LanguageName = DefaultLanguageName();
}

QStringList TakeLogSwitches(const QStringList &args)
{
    QStringList rest;
    for (int i = 0; i < args.size(); ++i) {
        // Matching is done on an upper-cased copy, so "/log" and "/Log" count too; unmatched
        // arguments are passed on in their original case.
        const QString sw = args.at(i).toUpper();
        if (sw == QLatin1String("/LOG")) {
            g_LogEnabled = 1;
        } else if (sw == QLatin1String("/LOGPATH")) {
            const QString folder = TakeValue(args, i);
            NoteRunWide("/LogPath", folder, folder);
            // An empty folder would put the log at the file-system root: keep
            // the program's folder instead.
            if (!folder.isEmpty())
                g_AppSettings.LogFolder = folder;
        } else {
            rest << args.at(i);
        }
    }
    return rest;
}

QStringList TakeRunWideSwitches(const QStringList &args)
{
    LogFile *log = LogFile::Instance();
    // Complaints already present come from the first pass and are logged by PrepareRun; only those
    // from index `known` on are written at the end of this pass.
    const int known = g_runWideComplaints.size();
    QStringList rest;
    for (int i = 0; i < args.size(); ++i) {
        const QString sw = args.at(i).toUpper();
        if (sw == QLatin1String("/LANGUAGE")) {
            g_AppSettings.LanguageName = TakeValue(args, i);
            // The name is noted before the check below, so the record holds the name as given, not
            // its replacement.
            NoteRunWide("/Language", g_AppSettings.LanguageName, g_AppSettings.LanguageName.toLower());
            const QString &name = g_AppSettings.LanguageName;
            if (!IsKnownLanguageName(name)) {
                log->Write(QStringLiteral("\"/Language\" must be zh_CN or zh_TW or english"), LOG_NOTICE);
                log->Write(QStringLiteral("set language to english"), LOG_NOTICE);
                g_AppSettings.LanguageName = FallbackLanguageName();
            }
        } else if (sw == QLatin1String("/IMAGEXML")) {
            g_UseImageList = 1;
        } else if (sw == QLatin1String("/IMAGEXMLPATH")) {
            const QString folder = TakeValue(args, i);
            NoteRunWide("/ImageXmlPath", folder, folder);
            // An empty value keeps the program's folder and leaves the "folder given" flag at 0.
            if (!folder.isEmpty()) {
                g_AppSettings.ImageListFolder = folder;
                g_ImageListFolderGiven = 1;
            }
        } else {
            rest << args.at(i);
        }
    }
    for (int k = known; k < g_runWideComplaints.size(); ++k)
        log->Write(g_runWideComplaints.at(k), LOG_WARNING);
    return rest;
}

bool ApplyStyleSheet(QApplication &app, const QString &resource)
{
    QFile qss(resource);
    if (!qss.open(QIODevice::ReadOnly)) {
        LogFile::Instance()->Write(QCoreApplication::translate("QObject", "Open qss file failed!"), LOG_WARNING);
        // Clearing on failure drops any style sheet set earlier, so the application falls back to
        // its default look; PrepareRun ignores the result.
        app.setStyleSheet(QString());
        return false;
    }
    app.setStyleSheet(QString::fromUtf8(qss.readAll()));
    return true;
}

void BuildDiskList()
{
    // Cleared first, so calling this again does not append the same disks twice.
    g_AppSettings.DiskList.clear();
    EnumerateDisks(g_AppSettings.DiskList);
}

void LogDiskList(const QVector<DiskInfo> &disks)
{
    LogFile *log = LogFile::Instance();
    const QStringList notes = GetLogList();
    for (const QString &line : notes)
        log->Write(line, LOG_NOTICE);

    for (const DiskInfo &disk : disks) {
        log->Write(QStringLiteral("disk no: %1").arg(disk.nDiskNumber), LOG_NOTICE);
        // Restarted for each disk, and only lettered partitions advance it: for partitions [C,
        // unlettered, D], C is number 1, the unlettered one is "no" and D is number 2.
        int lettered = 0;
        for (const PartInfo &part : disk.vecParts) {
            if (!part.strLetter.isEmpty()) {
                log->Write(QStringLiteral("part letter: %1").arg(part.strLetter), LOG_NOTICE);
                log->Write(QStringLiteral("part number: %1").arg(++lettered), LOG_NOTICE);
            } else {
                log->Write(QStringLiteral("part letter: NULL"), LOG_NOTICE);
                log->Write(QStringLiteral("part number: no"), LOG_NOTICE);
            }
            log->Write(QStringLiteral("part inner number: %1").arg(part.nPartNumber), LOG_NOTICE);
        }
    }
}

QStringList PrepareRun(QApplication &app, const QStringList &args)
{
    SetStartupDefaults(QCoreApplication::applicationDirPath());
    // The log switches are taken before LogFile::Instance opens the log, which uses the folder and
    // on/off setting they set.
    QStringList rest = TakeLogSwitches(args);
    // Opens the log file now, so the language complaint below reaches it.
    LogFile *log = LogFile::Instance();
    // Complaints from the first pass could not be logged when they arose; they are written here,
    // and the second pass writes only its own.
    for (const QString &complaint : RunWideComplaints())
        log->Write(complaint, LOG_WARNING);
    rest = TakeRunWideSwitches(rest);
    // Uses the name after any fallback, so an unknown language ends up as the fallback's index.
    g_LanguageIndex = LanguageIndexOf(g_AppSettings.LanguageName);
    InstallLanguage(g_LanguageIndex);
    ApplyStyleSheet(app);
    SetGbkCodecForLocale();
    BuildDiskList();
    LogDiskList(g_AppSettings.DiskList);
    return rest;
}

bool IsUnattendedRun(const QStringList &rest)
{
    // rest[0] is the program path, so at least two entries are needed; short-circuiting means the
    // parser runs only when there are switches, and it runs before the complaint check so
    // g_RastimOptions is filled either way.
    return rest.size() > 1 && ParseRastimArgs(rest) && RunWideComplaints().isEmpty();
}

namespace {

// Progress of a job without a display: each state, and the bar's value at
// each new ten, on the error output.
void PrintProgress(BackupcoreThread *thread, RastimProcWidget *panel)
{
    QObject::connect(thread, &BackupcoreThread::sigProcState, panel,
                     [](const QString &state) { PrintLine(state); });
    // Shared so that every call of the copied lambda sees and updates the same last value.
    auto lastShown = std::make_shared<int>(-1);
    QObject::connect(panel->Bar()->Inner(), &QProgressBar::valueChanged, panel, [thread, lastShown](int percent) {
        // The full bar of a failed job only marks its end.
        if (thread->isFinished() && !thread->m_bResult)
            return;
        // Prints when the tens digit changes: after 37, 41 prints and 45 does not. -1 / 10 is 0 in
        // C++, so the first line appears at 10.
        if (percent / 10 != *lastShown / 10) {
            *lastShown = percent;
            PrintLine(QStringLiteral("%1 %").arg(percent));
        }
    });
}

// Outcome line of a job that did not start; its reason was logged before it.
void LogNotStarted()
{
    // The type is compared without regard to case, as in RastimProcWidget.
    const bool restore = g_RastimOptions.Type.compare(QLatin1String("RESTORE"), Qt::CaseInsensitive) == 0;
    const QString line = restore ? QStringLiteral("Restore not started!") : QStringLiteral("Backup not started!");
    LogFile::Instance()->Write(line, LOG_NOTICE);
    if (g_Headless)
        PrintLine(line);
}

// Connects to a Unix socket at `path` (a leading '@' names an abstract one).
bool SocketAnswers(const QByteArray &path)
{
    sockaddr_un addr{};
    // A path filling sun_path would leave no room for the terminating NUL counted below.
    if (path.isEmpty() || size_t(path.size()) >= sizeof(addr.sun_path))
        return false;
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size()));
    // For an abstract name the '@' becomes the leading NUL and the length excludes any trailing
    // NUL, since abstract names are matched byte for byte; a path name adds one byte for the NUL
    // of the zeroed address.
    if (path.startsWith('@'))
        addr.sun_path[0] = '\0';
    else
        length += 1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), length) == 0;
    // Closed whether or not the connection succeeded; only the outcome is kept.
    close(fd);
    return ok;
}

bool X11DisplayAnswers(const QByteArray &display)
{
    // "[host]:number[.screen]"; a remote host is taken on trust.
    const int colon = display.lastIndexOf(':');
    if (colon < 0)
        return false;
    const QByteArray host = display.left(colon);
    // A host that is neither empty, "unix" nor a path is remote: reported as available without any
    // connection.
    if (!host.isEmpty() && host != "unix" && !host.startsWith('/'))
        return true;
    // For ":1.0" the number becomes "1", so the socket tried is "/tmp/.X11-unix/X1", as a path and
    // then as an abstract name.
    QByteArray number = display.mid(colon + 1);
    const int dot = number.indexOf('.');
    if (dot >= 0)
        number.truncate(dot);
    if (host.startsWith('/')) // a socket path (launchd style)
        return SocketAnswers(host + ':' + number);
    const QByteArray socket = "/tmp/.X11-unix/X" + number;
    return SocketAnswers(socket) || SocketAnswers('@' + socket);
}

bool WaylandDisplayAnswers(const QByteArray &display)
{
    // Qt needs its Wayland plugin as well; without it the X11 one is used.
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    // Either the generic or the EGL plugin is enough.
    if (!QFile::exists(plugins + QStringLiteral("/libqwayland-generic.so"))
        && !QFile::exists(plugins + QStringLiteral("/libqwayland-egl.so")))
        return false;
    if (display.startsWith('/'))
        return SocketAnswers(display);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // A relative name such as "wayland-0" lives under XDG_RUNTIME_DIR; without that variable
    // Wayland counts as absent.
    return !runtime.isEmpty() && SocketAnswers(runtime + '/' + display);
}

} // namespace

bool DisplayAvailable()
{
    // Any platform chosen explicitly, such as offscreen, counts as available without probing.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    // Wayland is tried first; X11 is the fallback.
    if (!wayland.isEmpty() && WaylandDisplayAnswers(wayland))
        return true;
    const QByteArray x11 = qgetenv("DISPLAY");
    return !x11.isEmpty() && X11DisplayAnswers(x11);
}

int RunChosenPath(QApplication &app, const QStringList &rest, int (*interactive)(QApplication &))
{
    const QStringList runWide = RunWideComplaints();
    if (rest.size() > 1 || !runWide.isEmpty()) {
        // The parser runs only when switches remain; a line holding only run-wide conflicts is
        // refused without it.
        const bool accepted = rest.size() > 1 && ParseRastimArgs(rest);
        if (accepted && runWide.isEmpty())
            return RunUnattended();
        // Parser complaints are added only when the parser ran for this line.
        const QStringList reasons = runWide + (rest.size() > 1 ? LastParseComplaints() : QStringList());
        const QString text = RastimProcDlg::tr("The command line was refused, no job was started:") + QLatin1Char('\n')
            + reasons.join(QLatin1Char('\n'));
        LogFile::Instance()->Write(QStringLiteral("The command line was refused, no job was started."), LOG_ERROR);
        ShowError(nullptr, RastimProcDlg::tr("Error"), text, BOX_OK);
        // The main window's own exit code is discarded: a refused line always returns -1.
        if (!g_Headless)
            interactive(app);
        else
            PrintLine(QStringLiteral("the main window needs a display (DISPLAY or WAYLAND_DISPLAY)."));
        return -1;
    }
    // No arguments and no display: nothing can run.
    if (g_Headless) {
        PrintLine(QStringLiteral("the main window needs a display (DISPLAY or WAYLAND_DISPLAY); "
                                 "an unattended command line runs without one."));
        return -1;
    }
    return interactive(app);
}

int RunUnattended()
{
    LogFile::Instance()->Write(QStringLiteral("it's auto proc"), LOG_NOTICE);
    // The constructor prepares and, when everything holds, starts the job.
    RastimProcDlg dialog(nullptr);
    dialog.SetLanguage(g_LanguageIndex);
    // m_bRun is false when the constructor did not start the job; the reason is already in the
    // log.
    if (!dialog.m_bRun) {
        LogNotStarted();
        return -1;
    }
    if (g_Headless) {
        // No window: the job's signals are served by a plain event loop.
        PrintProgress(dialog.Thread(), dialog.Panel());
        QEventLoop loop;
        // Connecting before the IsDone check means an end after the check still quits the loop,
        // while a dialog already done skips the loop entirely.
        QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
        if (!dialog.IsDone())
            loop.exec();
        return dialog.ExitCode();
    }
    dialog.exec();
    // The dialog closes only after its job has ended: 0 for a job that
    // succeeded, 1 for one that ran and failed.
    return dialog.ExitCode();
}
