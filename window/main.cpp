#include <QApplication>

#include <csignal>
#include <vector>

#include <QtGlobal>

#include "appsettings.h"
#include "maindlg.h"
#include "startup.h"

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
    return RunChosenPath(app, rest, RunInteractive);
}
