#pragma once
// Byte-granular reads and writes of one lettered volume, carried out as whole
// 512-byte sector transfers that never leave the volume.

#include <QString>
#include <QtGlobal>

#include <atomic>

#include "platform.h"

class VolumeDevice
{
public:
    VolumeDevice();
    ~VolumeDevice();
    VolumeDevice(const VolumeDevice&) = delete;
    VolumeDevice& operator=(const VolumeDevice&) = delete;

    bool Open(QString letter);
    qint64 Pos() const { return m_llPos; }
    qint64 Size() const { return m_llSize; }
    bool Seek(qint64 offset, int whence);
    qint64 Read(void* buffer, qint64 length);
    qint64 Write(const void* buffer, qint64 length);
    qint64 ReadAt(qint64 position, void* buffer, qint64 length);
    // A read of whole sectors inside the volume that leaves the position
    // alone, so that several threads may read at once; false unless all
    // `length` bytes were read.
    bool ReadSectorsAt(qint64 position, void* buffer, qint64 length) const;
    // The same for a write: one thread may make these while another waits
    // for them to end; false unless all `length` bytes were written.
    bool WriteSectorsAt(qint64 position, const void* buffer, qint64 length);
    qint64 WriteAt(qint64 position, const void* buffer, qint64 length);
    bool Lock();
    bool Unlock();
    // What was written is on the disk; false when the disk did not take it.
    bool Flush();
    void Close();
    bool IsOpen() const { return m_hDevice != kInvalidDevice; }
    bool IsLocked() const { return m_bLocked; }
    // Locked, and the system's check tools can still open the volume.
    bool LockAdmitsTools() const { return m_bLocked && PlatLockAdmitsTools(m_hDevice); }
    // The open handle, for further device queries (geometry).
    DeviceHandle Handle() const { return m_hDevice; }
    // The system's words for why the last transfer or flush that failed did
    // ("No space left on device"); empty when none failed, or when the
    // volume's end, not the system, cut it short.
    QString ErrorText() const { return PlatErrorText(m_nError); }

private:
    qint64 ReadRawAt(qint64 position, void* buffer, qint64 length);
    // Whole sectors of an open volume, all of them inside it.
    bool WholeSectorsInside(qint64 position, qint64 length) const;
    qint64 WriteRawAt(qint64 position, const void* buffer, qint64 length);
    // How much of a bounce span at m_llPos to move so it stays inside the volume.
    qint64 SpanInVolume(qint64 head, qint64 span, qint64 length) const;

    // Notes the calling thread's last error when a transfer failed.
    void NoteError(bool failed);

    DeviceHandle m_hDevice;
    // Written by whichever thread's transfer failed (the restore writes on
    // a thread of its own), read after it has been waited for.
    std::atomic<int> m_nError{0};
    qint64 m_llPos;
    qint64 m_llSize;
    bool m_bLocked;
};
