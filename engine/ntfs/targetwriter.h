#pragma once
// The restore's data writes to the target, gathered: the data of files
// placed one behind the other goes out in one large write instead of one per
// file. Whoever reads or writes the target past this writer flushes it first.

#include <QtGlobal>

class VolumeDevice;

class TargetWriter
{
public:
    explicit TargetWriter(VolumeDevice& device);
    ~TargetWriter();
    TargetWriter(const TargetWriter&) = delete;
    TargetWriter& operator=(const TargetWriter&) = delete;

    // Where the next Write goes; false when it lies outside the volume.
    bool Seek(qint64 pos);
    // Writes `length` bytes at the current position (perhaps later, in
    // order); false when the write, or a gathered one it flushed, failed.
    bool Write(const char* data, qint64 length);
    // Puts out what is gathered; false when the device took less.
    bool Flush();

    // At most this much is held back.
    static constexpr qint64 kCapacity = 1 << 20;
    // Writes of this size or more go straight out: gathering them saves
    // fewer calls than copying them costs.
    static constexpr qint64 kDirect = 256 << 10;

private:
    VolumeDevice& m_Device;
    char* m_pBuffer = nullptr;
    qint64 m_llStart = 0; // target position of the gathered bytes
    qint64 m_llFill = 0;
    qint64 m_llPos = 0;
};
