#include "scanimage.h"

#include <QHash>
#include <QStack>

#include <algorithm>

#include "engine/image/imagefile.h"
#include "engine/ntfs/mftinfolist.h"
#include "ondisk/ntfslayout.h"

bool ScanEntryFromInfo(quint32 index, const MftInfoRecord &info, ScanEntry *entry)
{
    // The first 15 entries are the NTFS system files: never shown.
    if (index < 15 || info.strName.isEmpty())
        return false;
    entry->name = info.strName;
    entry->parent = quint32(info.nParentRef);
    entry->number = quint32(info.nMftNo);
    entry->size = info.llDataSize;
    entry->creationTime = info.llCreateTime;
    entry->modifyTime = info.llModifyTime;
    entry->flags = quint32(info.nNameFlags);
    return true;
}

namespace {

// Folders first, then by name ignoring case, then by record number so that
// the order never depends on the sort.
bool DirsFirstLessThan(const ScanEntry *a, const ScanEntry *b)
{
    if (a->IsFolder() != b->IsFolder())
        return a->IsFolder();
    const int c = a->name.compare(b->name, Qt::CaseInsensitive);
    if (c != 0)
        return c < 0;
    return a->number < b->number;
}

} // namespace

quint32 BuildFileTree(TreeItem *root, QVector<ScanEntry> &pending, const std::function<void(quint32)> &placed)
{
    const int n = int(pending.size());
    // Parent number -> indexes of its entries, in list order: one sort of
    // (parent, index) pairs, then one range per parent.
    QVector<QPair<quint32, int>> byParent;
    byParent.reserve(n);
    for (int i = 0; i < n; ++i)
        byParent.append(qMakePair(pending.at(i).parent, i));
    std::sort(byParent.begin(), byParent.end());
    QHash<quint32, QPair<int, int>> ranges; // parent -> [first, end) in byParent
    ranges.reserve(n / 4 + 16);
    for (int i = 0; i < n;) {
        int j = i + 1;
        while (j < n && byParent.at(j).first == byParent.at(i).first)
            ++j;
        ranges.insert(byParent.at(i).first, qMakePair(i, j));
        i = j;
    }

    QVector<bool> isPlaced(n, false);
    quint32 count = 0;
    QStack<TreeItem *> folders;
    folders.push(root);
    QVector<const ScanEntry *> children;
    while (!folders.isEmpty()) {
        TreeItem *folder = folders.pop();
        const quint32 number = quint32(folder->data(4).toLongLong());
        const auto it = ranges.constFind(number);
        if (it == ranges.constEnd())
            continue;
        const QPair<int, int> range = it.value();
        // A folder number is expanded once: a second folder with the same
        // number (or a cycle) gets no children.
        ranges.erase(it);
        children.clear();
        for (int k = range.first; k < range.second; ++k) {
            const int index = byParent.at(k).second;
            if (!isPlaced.at(index)) {
                isPlaced[index] = true;
                children.append(&pending.at(index));
            }
        }
        std::sort(children.begin(), children.end(), DirsFirstLessThan);
        folder->ReserveChildren(int(children.size()));
        for (const ScanEntry *e : std::as_const(children)) {
            auto *item = new TreeItem(*e, folder);
            folder->appendChild(item);
            if (e->IsFolder())
                folders.push(item);
        }
        count += quint32(children.size());
        if (placed)
            placed(count);
    }

    if (count) {
        QVector<ScanEntry> left;
        left.reserve(n - int(count));
        for (int i = 0; i < n; ++i)
            if (!isPlaced.at(i))
                left.append(pending.at(i));
        pending.swap(left);
    }
    return count;
}

// ---------------------------------------------------------------- ScanImage

ScanImage::ScanImage(const QString &path, const std::atomic<bool> *stop, QObject *parent)
    : QObject(parent), m_path(path), m_pStop(stop)
{
}

ScanImage::~ScanImage() = default;

bool ScanImage::Scan(TreeItem *root)
{
    m_count = 0;
    m_total = 0;
    m_lastPercent = -1;
    m_error.clear();

    ImageFile image;
    ImageRecords records;
    auto damaged = [&] {
        if (!image.Damaged())
            return false;
        m_error = image.DamageText();
        return true;
    };
    // Only a first volume holds the info list of the whole image.
    if (image.OpenFirstVolume(m_path, records) != VolumeCheck::Ok) {
        if (!damaged())
            m_error = QObject::tr("%1 is not the first volume of a sound image.").arg(m_path);
        return false;
    }
    const ImageHeader &header = records.header;
    const VolumeEndRecord &end = records.end;
    // FAT32 images store no info list (position 0).
    if (end.llMftInfoPos == 0) {
        m_error = QObject::tr("%1 holds no list of files: it is not an image of an NTFS partition.").arg(m_path);
        return false;
    }
    // As the restore and the extraction refuse it: a list placed past the
    // data would read as an empty one.
    if (!NtfsListsInside(end, image.Size())) {
        m_error = QObject::tr("%1 is damaged: its lists of files lie outside it.").arg(m_path);
        return false;
    }
    if (!ReadImageMftBitmap(image, end, &m_bitmap)) {
        if (!damaged())
            m_error = QObject::tr("Read the list of files of %1 failed!").arg(m_path);
        return false;
    }

    ntfs::SwapFileRule swapRule(header.wVersion);
    QVector<ScanEntry> pending;
    const qint64 read = ReadImageMftInfoList(image, end, [&](quint32 index, const MftInfoRecord &info) {
        if (Stopped())
            return false;
        ScanEntry entry;
        if (!ScanEntryFromInfo(index, info, &entry))
            return true;
        if (!MftRecordInUse(m_bitmap, entry.number))
            return true;
        // The page and hibernation files hold no data in the image; which
        // records they are follows the rule of the image's version.
        if (swapRule.ObserveName(entry.number, entry.name, entry.parent, entry.IsFolder()) != ntfs::SwapFileKind::None)
            return true;
        pending.append(entry);
        return true;
    });
    // Every entry of the list is read and tested: a damaged one ends the scan.
    if (Stopped())
        return false;
    if (damaged())
        return false;
    if (read < 0) {
        m_error = QObject::tr("Read the list of files of %1 failed!").arg(m_path);
        return false;
    }
    m_total = quint32(pending.size());
    BuildTree(root, pending);
    return !Stopped();
}

void ScanImage::BuildTree(TreeItem *folder, QVector<ScanEntry> &pending)
{
    BuildFileTree(folder, pending, [this](quint32 placed) {
        m_count = placed;
        const int percent = m_total ? int(double(placed) / double(m_total) * 100.0) : 0;
        if (percent != m_lastPercent) {
            m_lastPercent = percent;
            emit SigProgress(percent);
        }
    });
}

// ---------------------------------------------------------------- ScanThread

ScanThread::ScanThread() = default;

ScanThread::~ScanThread()
{
    m_stop = true;
    wait();
}

void ScanThread::StartScan()
{
    if (isRunning())
        return;
    m_result = true;
    m_stop = false;
    start();
}

void ScanThread::RecvProgress(int percent)
{
    emit SigProgress(percent);
}

void ScanThread::run()
{
    ScanImage scanner(m_imagePath, &m_stop);
    connect(&scanner, &ScanImage::SigProgress, this, &ScanThread::RecvProgress);
    std::shared_ptr<TreeItem> root(TreeItem::NewRoot());
    m_result = scanner.Scan(root.get());
    m_error = scanner.ErrorText();
    // The last scan's tree, for whoever asks after finished().
    m_root = std::move(root);
}
