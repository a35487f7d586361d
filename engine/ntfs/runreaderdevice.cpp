// The engines' RunReader reads through the volume device. Kept in its own
// file so code that reads from another ClusterSource does not pull the
// device in.
#include "engine/ntfs/runlist.h"

#include "disk/volumedevice.h"

namespace {

class VolumeDeviceSource : public ClusterSource
{
public:
    explicit VolumeDeviceSource(VolumeDevice* device) : m_device(device) {}
    bool SeekTo(qint64 position) override { return m_device && m_device->Seek(position, 0); }
    qint64 ReadBytes(void* buffer, qint64 length) override { return m_device ? m_device->Read(buffer, length) : -1; }

private:
    VolumeDevice* m_device;
};

} // namespace

RunReader::RunReader(VolumeDevice* device, const ntfs::Attribute& attribute, quint32 clusterSize)
    : m_source(nullptr), m_attr(attribute), m_clusterSize(clusterSize)
{
    m_ownedSource = new VolumeDeviceSource(device);
    m_source = m_ownedSource;
}
