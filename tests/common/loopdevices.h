#pragma once
// What the tests set up beside their fixture files (loop devices, mounts,
// helper processes), and the undoing of it.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace fixtures {

// Undoes what a test set up, newest first, however the test leaves.
class Undo
{
public:
    Undo() = default;
    Undo(const Undo&) = delete;
    Undo& operator=(const Undo&) = delete;
    ~Undo()
    {
        for (auto it = m_steps.rbegin(); it != m_steps.rend(); ++it)
            (*it)();
    }
    void Push(std::function<void()> step) { m_steps.push_back(std::move(step)); }

private:
    std::vector<std::function<void()>> m_steps;
};

// Attaches a loop device (`losetup --find --show` with `args`), detached by
// `undo`; with `partitions`, partition scanning on and the partition nodes
// of its table added (partx, where the kernel does not read the table
// itself). Empty when no loop device can be had.
QString attachLoop(const QStringList& args, Undo& undo, bool partitions = false);

// umount, retried while a FUSE daemon is still busy; lazily at last.
void unmount(const QString& path);

// Another process ("sleep") that holds a file or device open for as long as
// the object lives.
class OpenHolder
{
public:
    OpenHolder() = default;
    OpenHolder(const OpenHolder&) = delete;
    OpenHolder& operator=(const OpenHolder&) = delete;
    ~OpenHolder();
    // False when the process did not come to hold `path`.
    bool Start(const QString& path);
    qint64 Pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};

} // namespace fixtures
