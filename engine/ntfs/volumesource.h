#pragma once
// The engines' cluster source: a RunReader reading through the volume device.

#include "ondisk/runlist.h"

class VolumeDevice;

class VolumeSource : public ClusterSource
{
public:
    explicit VolumeSource(VolumeDevice* device) : m_device(device) {}
    bool SeekTo(qint64 position) override;
    qint64 ReadBytes(void* buffer, qint64 length) override;

private:
    VolumeDevice* m_device;
};
