#include "loopdevices.h"

#include "fixtures.h"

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

} // namespace fixtures
