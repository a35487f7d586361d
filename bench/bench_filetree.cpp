// Time and peak memory of the image scan and of the file tree it builds, on
// synthetic NTFS images of 500,000 records (the first volume's header, $MFT
// bitmap, info list and end record; no file data): folders at random, one
// flat folder holding every file, and a chain of folders 10,000 deep. Each
// case runs in a child process so that its peak memory is its own.
//   bench_filetree [records] [work folder]

#include "engine/image/imagefile.h"
#include "scanimage.h"
#include "treeitem.h"
#include "treemodel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr quint32 kFirstUser = 24; // records below are system files or reserved

// The parent of each user record; folders[i] says whether record i is a folder.
struct Layout {
    QVector<quint32> parent;
    QVector<bool> folder;
};

Layout MakeLayout(const QString &kind, quint32 records)
{
    Layout l;
    l.parent.resize(int(records));
    l.folder.resize(int(records));
    QRandomGenerator rng(42);
    QVector<quint32> folders{5};
    quint32 chainEnd = 5;
    for (quint32 i = kFirstUser; i < records; ++i) {
        if (kind == QLatin1String("random")) {
            // One record in ten is a folder, placed below any earlier folder.
            l.folder[int(i)] = rng.bounded(10) == 0;
            l.parent[int(i)] = folders.at(int(rng.bounded(quint32(folders.size()))));
            if (l.folder.at(int(i)))
                folders.append(i);
        } else if (kind == QLatin1String("flat")) {
            l.folder[int(i)] = i == kFirstUser;
            l.parent[int(i)] = i == kFirstUser ? 5 : kFirstUser;
        } else { // chain: 10,000 folders each in the previous, files along it
            const bool link = i < kFirstUser + 10000;
            l.folder[int(i)] = link;
            l.parent[int(i)] = link ? chainEnd : kFirstUser + rng.bounded(10000u);
            if (link)
                chainEnd = i;
        }
    }
    return l;
}

bool WriteImage(const QString &path, const Layout &l)
{
    const quint32 records = quint32(l.parent.size());
    ImageFile f;
    if (!f.Open(path, ImageOpenWrite | ImageOpenTruncate))
        return false;
    ImageHeader h;
    h.wVersion = kImageVersion;
    h.llChainId = 1;
    h.llTime = 1;
    h.strFileName = QStringLiteral("bench.bkp");
    f.WriteHeader(h);
    VolumeEndRecord end;
    end.llMftBitmapPos = f.Pos();
    f.WriteBytes(qCompress(QByteArray(int((records + 7) / 8), char(0xff))));
    end.llMftInfoPos = f.Pos();
    for (quint32 i = 0; i < records; ++i) {
        MftInfoRecord info;
        info.nMftNo = qint32(i);
        if (i >= kFirstUser) {
            info.strName = QStringLiteral("%1-%2.%3").arg(l.folder.at(int(i)) ? "folder" : "file").arg(i).arg(i % 7);
            info.nParentRef = qint32(l.parent.at(int(i)));
            info.nNameFlags = l.folder.at(int(i)) ? 0x10000000 : 0x20;
            info.llDataSize = i * 13;
            info.llCreateTime = 133000000000000000LL + i;
            info.llModifyTime = info.llCreateTime;
        }
        f.WriteMftInfo(info);
    }
    end.llBodyPos = f.Pos();
    end.llMftNumbersPos = f.Pos();
    end.dwClusterSize = 4096;
    end.dwBytesPerSector = 512;
    end.dwRecordCount = records;
    end.dwRecordSize = 1024;
    end.bLastVolume = 1;
    return f.WriteEndRecord(end) && f.Close();
}

void RunCase(const QString &kind, quint32 records, const QString &folder)
{
    const QString path = QStringLiteral("%1/%2.bkp").arg(folder, kind);
    QElapsedTimer t;
    t.start();
    if (!WriteImage(path, MakeLayout(kind, records))) {
        std::printf("%-7s cannot write %s\n", qPrintable(kind), qPrintable(path));
        return;
    }
    const qint64 written = t.restart();

    std::shared_ptr<TreeItem> root(TreeItem::NewRoot());
    ScanImage scan(path);
    const bool ok = scan.Scan(root.get());
    const qint64 scanned = t.restart();

    // Browsing: the model over the tree, the top level and the first row of
    // every level down to the bottom.
    TreeModel model(nullptr, true);
    model.SetRootItem(root);
    QModelIndex at;
    int depth = 0;
    while (model.rowCount(at) > 0) {
        at = model.index(0, 0, at);
        model.data(at, Qt::DisplayRole);
        ++depth;
    }
    const int top = model.rowCount();
    // Ticking the root folder's first entry ticks its whole subtree.
    model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole);
    const qsizetype ticked = model.CheckedItems().size();
    const qint64 browsed = t.restart();
    model.SetRootItem(nullptr);
    root.reset();
    const qint64 freed = t.restart();
    QFile::remove(path);
    std::printf("%-7s %s placed %u of %u, top rows %d, depth %d, ticked %lld | write %lld ms, scan+tree %lld ms, "
                "browse+tick %lld ms, free %lld ms",
                qPrintable(kind), ok ? "ok" : "FAILED", scan.Count(), scan.Total(), top, depth,
                static_cast<long long>(ticked), static_cast<long long>(written), static_cast<long long>(scanned),
                static_cast<long long>(browsed), static_cast<long long>(freed));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const quint32 records = argc > 1 ? quint32(QByteArray(argv[1]).toUInt()) : 500000;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();
    std::printf("file tree bench: %u records\n", records);
    for (const char *kind : {"random", "flat", "chain"}) {
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            RunCase(QLatin1String(kind), records, folder);
            std::fflush(stdout);
            _exit(0);
        }
        int status = 0;
        struct rusage usage {};
        wait4(pid, &status, 0, &usage);
        std::printf(", peak %ld MiB%s\n", usage.ru_maxrss / 1024,
                    WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : " (crashed)");
    }
    return 0;
}
