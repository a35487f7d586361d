#include <QApplication>

#include <csignal>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <QtGlobal>

#include "appsettings.h"
#include "maindlg.h"
#include "startup.h"
#include "stopsignals.h"

namespace {

QtMessageHandler g_defaultHandler = nullptr;

// Without a display the error output is the user's screen: it carries the
// program's own "tamsor:" lines, not the debug echo of every log line (the log
// file keeps those).
void HeadlessMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && g_defaultHandler)
        g_defaultHandler(type, context, message);
}

} // namespace

int main(int argc, char *argv[])
{
    // A write past the file-size limit must fail with EFBIG and be reported
    // like a full disk, not end the process without a word.
    std::signal(SIGXFSZ, SIG_IGN);
#ifdef __GLIBC__
    // A restore's read-ahead takes and frees buffers of about a megabyte on
    // several threads. Left to itself glibc raises its mmap threshold past
    // them after the first is freed, and the freed buffers then stay in the
    // threads' arenas. A fixed threshold gives each back when it is freed: on
    // a restore of 600 MiB in use, peak memory about 188 MiB instead of 239
    // MiB (fast compression) and 204 instead of 252 MiB (high), up to 271
    // MiB, for the same time. Set here, for both the window and the
    // unattended mode: the allocator belongs to the whole process.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    // Without a display the platform plugin would abort the program: run on
    // the offscreen platform instead, where no window is ever seen.
    const bool headless = !DisplayAvailable();
    std::vector<char *> args(argv, argv + argc);
    static char platformSwitch[] = "-platform";
    static char offscreen[] = "offscreen";
    if (headless) {
        g_defaultHandler = qInstallMessageHandler(HeadlessMessages);
        args.insert(args.begin() + (argc > 0 ? 1 : 0), {platformSwitch, offscreen});
    }
    int count = int(args.size());
    args.push_back(nullptr);
    QApplication app(count, args.data());
    g_Headless = headless;
    const QStringList rest = PrepareRun(app, app.arguments());
    InstallStopSignals();
    return RunChosenPath(app, rest, RunInteractive);
}
