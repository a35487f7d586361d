// Adapts a volume to the run reader's cluster source, so the same reader
// serves a live volume (backup) and other sources (tests, images).
#include "engine/ntfs/volumesource.h"

#include "disk/volumedevice.h"

bool VolumeSource::SeekTo(qint64 position)
{
    return m_device && m_device->Seek(position, 0);
}

qint64 VolumeSource::ReadBytes(void* buffer, qint64 length)
{
    return m_device ? m_device->Read(buffer, length) : -1;
}
