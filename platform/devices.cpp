// Device handles: a disk of the table, or a lettered volume as its partition
// node or as a window of its disk; reads, writes, flushes and the queries
// that stand in for the disk ioctls.
#include "disktable.h"
#include "workerthread.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// Starts the disk on what a handle has written so far, on a thread of its
// own: the call waits whenever the disk's queue is full, and the writes that
// follow must not wait with it.
class WriteBackStarter
{
public:
    explicit WriteBackStarter(int fd) : m_fd(fd) {}
    WriteBackStarter(const WriteBackStarter&) = delete;
    WriteBackStarter& operator=(const WriteBackStarter&) = delete;

    void Kick()
    {
        bool here;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bPending = true;
            if (m_Starter.Count() == 0 && !m_bNoThread)
                m_bNoThread = !m_Starter.Start([this] { Run(); });
            here = m_bNoThread;
        }
        if (here)
            Start();
        else
            m_Starter.WakeOne();
    }

private:
    void Start() { ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE); }
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_Starter.Wait(lock, [this] { return m_bPending; });
            // A handle that closes is flushed first: nothing is left to start.
            if (m_Starter.Stopping())
                return;
            m_bPending = false;
            lock.unlock();
            Start();
            lock.lock();
        }
    }

    const int m_fd;
    std::mutex m_mutex;
    bool m_bPending = false;
    bool m_bNoThread = false; // no thread to be had: started on the writer's
    WorkerThread m_Starter{m_mutex}; // last: stopped and joined first
};

using namespace plat;

namespace {

// Bytes written between two starts of the write-back. Started on a thread of
// its own, it costs the writes nothing; the less is left unstarted at the
// end, the shorter the flush there.
constexpr qint64 kWriteBackStep = 8 << 20;

// Repeats a positioned transfer until all of it is moved, the file ends or it fails;
// `step(done)` moves what it can of the rest, starting `done` bytes in.
template <typename Step>
qint64 transferAll(qint64 len, Step step)
{
    qint64 done = 0;
    while (done < len) {
        ssize_t n = step(done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            t_lastError = errno;
            return -1;
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

qint64 pwriteAll(int fd, qint64 pos, const void* buf, qint64 len)
{
    return transferAll(len, [&](qint64 done) {
        return ::pwrite(fd, static_cast<const char*>(buf) + done, size_t(len - done), off_t(pos + done));
    });
}

} // namespace

namespace plat {

thread_local int t_lastError = 0;

qint64 preadAll(int fd, qint64 pos, void* buf, qint64 len)
{
    return transferAll(len, [&](qint64 done) {
        return ::pread(fd, static_cast<char*>(buf) + done, size_t(len - done), off_t(pos + done));
    });
}

qint64 fdSize(int fd, bool& isBlock)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    isBlock = S_ISBLK(st.st_mode);
    if (isBlock) {
        quint64 sz = 0;
        if (ioctl(fd, BLKGETSIZE64, &sz) != 0)
            return -1;
        return qint64(sz);
    }
    return S_ISREG(st.st_mode) ? qint64(st.st_size) : -1;
}

} // namespace plat

int PlatLastError() { return t_lastError; }

QString PlatErrorText(int code)
{
    if (code == 0)
        return QString();
    return QString::fromLocal8Bit(strerror(code));
}

DeviceHandle PlatOpenDevice(const QString& path, bool writable)
{
    static const QRegularExpression diskRe(QStringLiteral("^\\\\\\\\\\.\\\\PHYSICALDRIVE(\\d+)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression volRe(QStringLiteral("^\\\\\\\\\\.\\\\(.):$"));
    const int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC;

    QRegularExpressionMatch m = diskRe.match(path);
    if (m.hasMatch()) {
        bool ok = false;
        int n = m.captured(1).toInt(&ok);
        DiskEntry d;
        {
            QMutexLocker lock(&g_tableMutex);
            ensureBuilt();
            if (ok && n >= 0 && n < g_tables.disks.size())
                d = g_tables.disks[n];
        }
        if (!d.valid) {
            t_lastError = ENOENT;
            return kInvalidDevice;
        }
        int fd = ::open(QFile::encodeName(d.path).constData(), flags);
        if (fd < 0) {
            t_lastError = errno;
            return kInvalidDevice;
        }
        bool isBlock = false;
        qint64 size = fdSize(fd, isBlock);
        if (size < 0) {
            t_lastError = errno ? errno : EIO;
            ::close(fd);
            return kInvalidDevice;
        }
        auto* h = new PlatDevice;
        h->fd = fd;
        h->length = size;
        h->writable = writable;
        h->disk = n;
        return h;
    }

    m = volRe.match(path);
    if (m.hasMatch()) {
        LetterEntry le;
        DiskEntry d;
        PlatPartition p;
        if (!lookupLetter(m.captured(1).at(0), le, d, p)) {
            t_lastError = ENOENT;
            return kInvalidDevice;
        }
        QString node = d.isBlock ? partitionNode(d.path, le.part) : QString();
        if (!node.isEmpty() && !QFileInfo::exists(node))
            node.clear();   // no partition node (no partition scan): a window of the disk device
        int fd = ::open(QFile::encodeName(node.isEmpty() ? d.path : node).constData(), flags);
        if (fd < 0) {
            t_lastError = errno;
            return kInvalidDevice;
        }
        auto* h = new PlatDevice;
        h->fd = fd;
        h->isVolume = true;
        h->writable = writable;
        h->disk = le.disk;
        h->part = le.part;
        h->node = node;
        if (!node.isEmpty()) {
            bool isBlock = false;
            h->length = fdSize(fd, isBlock);
            if (h->length < 0) {
                t_lastError = errno ? errno : EIO;
                PlatCloseDevice(h);
                return kInvalidDevice;
            }
        } else {
            h->base = p.llStart;
            h->length = p.llLength;
            bool isBlock = false;
            if (fdSize(fd, isBlock) < p.llStart + p.llLength) {   // image shorter than its table says
                t_lastError = EIO;
                PlatCloseDevice(h);
                return kInvalidDevice;
            }
        }
        return h;
    }
    t_lastError = ENOENT;
    return kInvalidDevice;
}

void PlatCloseDevice(DeviceHandle h)
{
    if (!h)
        return;
    if (h->locked)
        PlatUnlockVolume(h);
    // A close has no result to give; a restore flushes first and checks.
    PlatFlushDevice(h);
    h->writeBack.reset();
    if (h->fd >= 0)
        ::close(h->fd);
    delete h;
}

qint64 PlatReadAt(DeviceHandle h, qint64 pos, void* buf, qint64 len)
{
    if (!h || pos < 0 || len < 0) {
        t_lastError = EINVAL;
        return -1;
    }
    if (pos >= h->length)
        return 0;
    len = qMin(len, h->length - pos);
    return preadAll(h->fd, h->base + pos, buf, len);
}

qint64 PlatWriteAt(DeviceHandle h, qint64 pos, const void* buf, qint64 len)
{
    if (!h || pos < 0 || len < 0 || !h->writable) {
        t_lastError = h && !h->writable ? EBADF : EINVAL;
        return -1;
    }
    // Test seam: TAMSOR_TEST_DISK_WRITE_FAILS=1 makes every write to a whole
    // disk (the first sector's boot code) fail, as on a disk whose firmware
    // guards its first sector; the volumes stay writable.
    if (!h->isVolume && qEnvironmentVariableIntValue("TAMSOR_TEST_DISK_WRITE_FAILS") == 1) {
        t_lastError = EIO;
        return -1;
    }
    if (pos >= h->length)
        return 0;
    len = qMin(len, h->length - pos);
    h->dirty = true;
    const qint64 n = pwriteAll(h->fd, h->base + pos, buf, len);
    // A long run of writes starts the disk on what it has written so far, so
    // that the flush at the end has little left to wait for.
    h->unflushed += qMax<qint64>(n, 0);
    if (h->unflushed >= kWriteBackStep) {
        h->unflushed = 0;
        if (!h->writeBack)
            h->writeBack = std::make_unique<WriteBackStarter>(h->fd);
        h->writeBack->Kick();
    }
    return n;
}

bool PlatFlushDevice(DeviceHandle h)
{
    if (!h) {
        t_lastError = EBADF;
        return false;
    }
    if (!h->dirty)
        return true;
    // Test seam: TAMSOR_TEST_FLUSH_FAILS=1 makes the disk refuse the flush,
    // as a disk does whose write-back met a bad sector.
    if (qEnvironmentVariableIntValue("TAMSOR_TEST_FLUSH_FAILS") == 1) {
        t_lastError = EIO;
        return false;
    }
    if (::fsync(h->fd) != 0) {
        t_lastError = errno;
        return false;
    }
    h->dirty = false;
    return true;
}

bool PlatGetLength(DeviceHandle h, qint64& length)
{
    if (!h) {
        t_lastError = EBADF;
        return false;
    }
    length = h->length;
    return true;
}

bool PlatGetDeviceNumber(DeviceHandle h, int& diskNumber, int& partNumber)
{
    if (!h) {
        t_lastError = EBADF;
        return false;
    }
    diskNumber = h->disk;
    partNumber = h->part;
    return true;
}

bool PlatGetDriveLayout(DeviceHandle h, PlatLayout& layout)
{
    if (!h || h->isVolume) {
        t_lastError = EINVAL;
        return false;
    }
    QMutexLocker lock(&g_tableMutex);
    ensureBuilt();
    if (h->disk < 0 || h->disk >= g_tables.disks.size()) {
        t_lastError = ENOENT;
        return false;
    }
    layout = g_tables.disks[h->disk].layout;
    return true;
}

bool PlatGetPartitionInfo(DeviceHandle h, PlatPartition& part)
{
    if (!h || !h->isVolume) {
        t_lastError = EINVAL;
        return false;
    }
    QMutexLocker lock(&g_tableMutex);
    ensureBuilt();
    const PlatPartition* p = h->disk < g_tables.disks.size() ? findPart(g_tables.disks[h->disk], h->part) : nullptr;
    if (!p) {
        t_lastError = ENOENT;
        return false;
    }
    part = *p;
    return true;
}

bool PlatGetGeometry(DeviceHandle h, PlatGeometry& geo)
{
    if (!h) {
        t_lastError = EBADF;
        return false;
    }
    QMutexLocker lock(&g_tableMutex);
    ensureBuilt();
    if (h->disk < 0 || h->disk >= g_tables.disks.size()) {
        t_lastError = ENOENT;
        return false;
    }
    const DiskEntry& d = g_tables.disks[h->disk];
    geo = PlatGeometry();
    geo.llDiskSize = d.size;
    geo.nTracksPerCylinder = d.heads;
    geo.nSectorsPerTrack = d.sectorsPerTrack;
    geo.llCylinders = d.size / (qint64(d.heads) * d.sectorsPerTrack * 512);
    return true;
}
