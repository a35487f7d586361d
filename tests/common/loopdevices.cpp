#include "loopdevices.h"

#include "fixtures.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace fixtures {

QString attachLoop(const QStringList& args, Undo& undo, bool partitions)
{
    QStringList all{QStringLiteral("--find"), QStringLiteral("--show")};
    if (partitions)
        all << QStringLiteral("--partscan");
    const ToolResult lo = run(QStringLiteral("losetup"), all + args);
    if (!lo.ok())
        return QString();
    const QString loop = QString::fromLocal8Bit(lo.out).trimmed();
    undo.Push([loop] { run(QStringLiteral("losetup"), {QStringLiteral("-d"), loop}); });
    // Kernels without the partition table's parser leave the nodes to
    // partx; where the kernel made them, there is nothing left to add.
    if (partitions && !QFile::exists(loop + QStringLiteral("p1")))
        run(QStringLiteral("partx"), {QStringLiteral("--add"), loop});
    return loop;
}

void unmount(const QString& path)
{
    for (int i = 0; i < 50; ++i) {
        if (run(QStringLiteral("umount"), {path}).ok())
            return;
        QThread::msleep(100);
    }
    run(QStringLiteral("umount"), {QStringLiteral("-l"), path});
}

OpenHolder::~OpenHolder()
{
    m_process.kill();
    m_process.waitForFinished();
}

bool OpenHolder::Start(const QString& path)
{
    m_process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec sleep 120 3<'%1'").arg(path)});
    if (!m_process.waitForStarted())
        return false;
    // Until the shell has become sleep, with the file open.
    QElapsedTimer t;
    t.start();
    auto comm = [this] {
        QFile f(QStringLiteral("/proc/%1/comm").arg(m_process.processId()));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
    };
    while (comm() != "sleep" && t.elapsed() < 10000)
        QThread::msleep(20);
    return comm() == "sleep";
}

} // namespace fixtures
