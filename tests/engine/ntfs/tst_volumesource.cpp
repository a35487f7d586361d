// The engines' cluster source: RunReader reading a real ntfs-3g volume
// through the volume device's window, compared with ntfscat.

#include <QtTest>

#include "engine/ntfs/volumesource.h"
#include "ondisk/ntfslayout.h"
#include "ondisk/runlist.h"
#include "ntfsvolume_fixture.h"
#include "platform.h"
#include "volumedevice.h"
#include "skip.h"

using namespace ntfsvol;

class TestVolumeSource : public QObject
{
    Q_OBJECT

private slots:
    void throughVolumeDevice();
};

// The engines read through VolumeDevice: put the volume into a disk image as
// partition 1 and read a fragmented file through the device's window.
void TestVolumeSource::throughVolumeDevice()
{
    // EnsureVolume returns the path of a volume image, or an empty string with its reason in
    // `why`, in which case the test is skipped.
    QString why;
    const QString image = EnsureVolume(&why);
    if (image.isEmpty()) TAMSOR_SKIP_MISSING(why);
    Mft mft;
    QVERIFY2(LoadMft(image, &mft), qPrintable(mft.error));

    QTemporaryDir tmp;
    const QString disk = tmp.filePath(QStringLiteral("disk.img"));
    QFile in(image);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray volume = in.readAll();
    // The partition starts at sector 2048, which is 1 MiB into the disk.
    const qint64 start = 2048;
    QByteArray mbr(512, 0);
    // The first partition entry lies at 0x1BE. Byte 4 holds the type 0x07, bytes 8 and 12 hold the
    // starting sector and the sector count, offset 440 holds the disk signature, and 0x55 0xAA
    // ends the sector.
    uchar* e = reinterpret_cast<uchar*>(mbr.data()) + 0x1BE;
    e[4] = 0x07;
    PutLe32(e + 8, quint32(start));
    PutLe32(e + 12, quint32(volume.size() / 512));
    PutLe32(reinterpret_cast<uchar*>(mbr.data()) + 440, 0x1234ABCD);
    mbr[510] = char(0x55);
    mbr[511] = char(0xAA);
    QFile out(disk);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QVERIFY(out.write(mbr) == 512);
    // The resize zero-fills the space between the MBR and the partition.
    QVERIFY(out.resize(start * 512));
    QVERIFY(out.seek(start * 512));
    QVERIFY(out.write(volume) == volume.size());
    QVERIFY(out.resize(start * 512 + volume.size() + 1024 * 1024)); // some space behind the partition
    out.close();

    qputenv("TAMSOR_DISKS", disk.toLocal8Bit());
    qputenv("TAMSOR_LETTERS", "E=0:1");
    PlatReloadDisks();
    VolumeDevice dev;
    QVERIFY(dev.Open(QStringLiteral("E:")));
    // The device's size matches the volume, not the whole disk, so its window starts and ends with
    // the partition.
    QCOMPARE(dev.Size(), qint64(volume.size()));

    const int inode = Inode(image, QStringLiteral("/frag_b.bin"));
    ntfs::FileRecord rec = mft.Record(inode);
    ntfs::Attribute data;
    QVERIFY(ntfs::FindAttribute(rec, ntfs::kAttrData, QString(), &data));
    VolumeSource source(&dev);
    // The reader maps the $DATA runs of a fragmented file onto clusters read through the device
    // window.
    RunReader reader(&source, data, mft.boot.clusterSize);
    QVERIFY(reader.BuildRuns());
    QByteArray ours(int(data.dataSize()), 0);
    quint32 done = 0;
    QVERIFY2(reader.Read(0, ours.data(), quint32(ours.size()), done), qPrintable(reader.ErrorText()));
    QCOMPARE(qint64(done), data.dataSize());
    // The result must match what ntfscat gives for the same inode.
    QVERIFY(ours == Run(QStringLiteral("ntfscat"), {"-i", QString::number(inode), image}));
    // A run that points past the partition fails: the device never reads outside it.
    QByteArray r = synth::EmptyRecord();
    // Run header 0x31 means one length byte and three offset bytes: a run of 1 cluster at LCN
    // `clusters`, the first cluster past the volume, followed by the 0 that ends the list.
    const qint64 clusters = volume.size() / mft.boot.clusterSize;
    QByteArray runs = QByteArray::fromHex("31") + char(1) + char(uchar(clusters)) + char(uchar(clusters >> 8)) +
                      char(uchar(clusters >> 16)) + QByteArray(1, 0);
    synth::AddAttribute(r, synth::NonResident(ntfs::kAttrData, runs, 0, 0, mft.boot.clusterSize));
    RunReader outside(&source, synth::FirstAttribute(r), mft.boot.clusterSize);
    QVERIFY(outside.BuildRuns());
    QVERIFY(!outside.Read(0, ours.data(), 16, done));
    // A read past the window fails with the device's error text rather than returning bytes from
    // behind the partition.
    QCOMPARE(outside.ErrorText(), QStringLiteral("Read partition failed!"));
    dev.Close();
    // Clears the disk settings so that later tests start without this disk.
    qputenv("TAMSOR_DISKS", "");
    qunsetenv("TAMSOR_LETTERS");
    PlatReloadDisks();
}

QTEST_GUILESS_MAIN(TestVolumeSource)
#include "tst_volumesource.moc"
