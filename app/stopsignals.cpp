#include "stopsignals.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "appsettings.h"
#include "engine/enginejob.h"
#include "logfile.h"

namespace {

// The handler only passes the signal's number to the watcher thread: nothing
// else is safe inside a handler.
int s_pipe[2] = {-1, -1};
std::atomic<int> s_exitCode{-1};

void OnStopSignal(int sig)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &number, 1);
    errno = saved;
}

struct StopSignal {
    int number;
    const char *name;
    QString reason; // what the stopped job logs, in the user's language
};

std::array<StopSignal, 3> s_signals{{{SIGINT, "SIGINT", {}}, {SIGTERM, "SIGTERM", {}}, {SIGHUP, "SIGHUP", {}}}};

const StopSignal *Find(int number)
{
    for (const StopSignal &s : s_signals)
        if (s.number == number)
            return &s;
    return nullptr;
}

// Says so in the log and on the error output, here and now, and ends the
// process by the signal itself, as it would have ended without a handler.
[[noreturn]] void EndAtOnce(const StopSignal &s)
{
    const QString line = EngineJob::LiveCount() > 0
        ? QStringLiteral("Signal %1 again: the program ends at once, before the job it stopped has finished.")
              .arg(QLatin1String(s.name))
        : QStringLiteral("Signal %1: the program ends.").arg(QLatin1String(s.name));
    // And the lines the jobs have no time left to write.
    const QStringList lines = QStringList(line) + EngineJob::EndNotes();
    for (const QString &text : lines) {
        LogFile::Instance()->WriteNow(text);
        PrintLine(text);
    }
    const int code = s_exitCode;
    if (code >= 0)
        ::_exit(code);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(s.number, &action, nullptr);
    ::raise(s.number);
    ::_exit(128 + s.number);
}

// A signal this soon after the one that stopped the jobs is the same request
// delivered twice: `timeout` and a kill of a process group send it to the
// program and again to its group at once. A person's second Ctrl+C comes later.
constexpr auto kSameRequest = std::chrono::milliseconds(250);

void Watch()
{
    std::chrono::steady_clock::time_point stopped;
    bool stopping = false;
    for (;;) {
        unsigned char number = 0;
        const ssize_t n = ::read(s_pipe[0], &number, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1)
            return;
        const StopSignal *s = Find(number);
        if (!s)
            continue;
        // Only jobs that no signal has stopped yet make this one a cancel.
        if (EngineJob::CancelAll(s->reason) == 0) {
            if (stopping && std::chrono::steady_clock::now() - stopped < kSameRequest)
                continue;
            EndAtOnce(*s);
        }
        stopping = true;
        stopped = std::chrono::steady_clock::now();
        const QString line = QStringLiteral("Signal %1: the job stops at its next safe point; a second signal ends "
                                            "the program at once.")
                                 .arg(QLatin1String(s->name));
        // Queued to the log's thread, behind what the job has logged so far.
        LogFile::Instance()->Write(line, LOG_WARNING);
        if (g_Headless)
            PrintLine(line);
    }
}

} // namespace

void InstallStopSignals()
{
    if (s_pipe[0] >= 0 || ::pipe2(s_pipe, O_CLOEXEC) != 0)
        return;
    // A full pipe must never hold the handler up: the watcher drains it.
    ::fcntl(s_pipe[1], F_SETFL, ::fcntl(s_pipe[1], F_GETFL) | O_NONBLOCK);
    for (StopSignal &s : s_signals)
        s.reason = QCoreApplication::translate("QObject", "The job was stopped by the signal %1.")
                       .arg(QLatin1String(s.name));
    std::thread(Watch).detach();
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Calls of the other threads go on where they were.
    action.sa_flags = SA_RESTART;
    for (const StopSignal &s : s_signals) {
        // A signal the program was started with ignored stays ignored: nohup
        // ignores SIGHUP so that a job outlives its terminal, and a shell
        // ignores SIGINT for a script's background jobs so that Ctrl+C at the
        // terminal does not reach them.
        struct sigaction inherited {};
        if (::sigaction(s.number, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        ::sigaction(s.number, &action, nullptr);
    }
}

void SetStopExitCode(int code)
{
    s_exitCode = code;
}
