#pragma once
// Records of an image volume (".bkp").
//
// Stream records (ImageHeader ... MftNumberList) are serialised big-endian
// through ImageFile (QDataStream version 12 encoding). Raw blocks
// (VolumeEndRecord, DataSetHeader) are copied byte for byte: little-endian and
// packed, so their layout is fixed by the structs below.

#include "ondisk/crc32.h"
#include <QtGlobal>
#include <QByteArray>
#include <QChar>
#include <QString>
#include <QVector>
#include <cstddef>
#include <cstdint>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "raw image blocks are stored in host order, which must be little-endian");

// Version written into every volume by this program. Version 4 has the layout
// of version 3 but stores NTFS attribute extents and treats only the real page
// and hibernation files specially; readers apply the rules of the version they read.
// Version 5 keeps the rules of version 4 and adds a CRC-32 to everything stored:
// the header, each record and list, each raw block and each frame of a data set
// (see kFirstCheckedVersion). Version 6 has the layout of version 5, but every
// check value after the header also covers where its item belongs (see
// kFirstBoundVersion), so that items exchanged, repeated or moved are refused.
constexpr quint16 kImageVersion = 6;
// First version whose stored items carry check values.
constexpr quint16 kFirstCheckedVersion = 5;
// First version whose check values are bound to their place: each item's
// CRC-32 starts from ItemBinding (the image, the volume, the item's offset),
// each frame's from FrameBinding (the set's binding, the frame's place in the
// set). The header is not bound: it holds the image id and volume index itself.
constexpr quint16 kFirstBoundVersion = 6;
// First version whose header holds llImageId, llPrevTime and llPrevImageId.
constexpr quint16 kImageVersionImageId = 5;
constexpr quint16 kImageVersionMin = 3;
constexpr quint16 kImageVersionMax = 100;
constexpr quint16 kImageReservedMax = 1000;

// Stored in BackupOptions::baPassword when the image has no password.
constexpr char kNoPassword[] = "000000";

// Start of every volume.
struct ImageHeader {
    quint16 wVersion = 0;
    quint16 wReserved = 0;
    quint16 wCheckSum = 0;
    qint64 llChainId = 0;   // ms since 1970 UTC at the start of the chain's full backup
    qint64 llTime = 0;      // ms since 1970 UTC when this image was started
    quint16 wLevel = 0;     // 0 full, n-th increment
    quint16 wVolumeIndex = 0;
    QString strFileName;     // this volume's file name, no folder
    QString strPrevFileName; // image this one extends; empty for a full image
    // Version 5 and later: stored after the names (0 in older images),
    // followed by the CRC-32 of every header byte before it.
    quint64 llImageId = 0;     // random, the same in all volumes of one image
    qint64 llPrevTime = 0;     // llTime of the image this one extends; 0 for a full image
    quint64 llPrevImageId = 0; // llImageId of the image this one extends; 0 for a full image

    bool HasImageId() const { return wVersion >= kImageVersionImageId; }
    // An increment that names its previous image exactly (not only by chain and level).
    bool NamesExactPrevious() const { return HasImageId() && wLevel > 0 && (llPrevTime != 0 || llPrevImageId != 0); }
};

// First volume only, after the header.
struct BackupOptions {
    qint8 byCompressLevel = 0; // CompressKind: 0 store, 1 fast, 2 normal, 3 high
    qint64 llSplitSize = 0;    // -1: one volume
    QByteArray baPassword;     // "000000" or qCompress(MD5 of the GBK password bytes)
    QByteArray baComment;      // qCompress(trimmed comment in UTF-8)
};

// First volume only, after BackupOptions.
struct DiskLocation {
    qint8 byDiskNumber = 0;
    qint32 nSignature = 0;
    qint64 llDiskSize = 0;
    qint8 byReserved = 0;
    qint8 byPartCount = 0;
    QVector<qint64> vecPartStarts;
    QVector<qint64> vecPartLengths;
};

// First volume only, after DiskLocation.
struct PartitionRecord {
    QChar chLetter;
    QString strLabel;
    qint64 llStart = 0;
    qint64 llLength = 0;
    qint64 llUsed = 0;
    qint8 byFsType = 0; // FsType (disk/disklist.h): FS_NTFS or FS_FAT32
    bool bActive = false;
    bool bWindows = false;
    bool bBootPart = false;
    bool bPrimary = false;
    QByteArray baMbrSector; // sector 0 of the source disk (512 bytes)
};

// NTFS images: one per MFT entry. An unused entry keeps a null strName,
// which is stored as the null length.
struct MftInfoRecord {
    qint32 nMftNo = 0;
    qint8 byNonResidentCount = 0;
    qint64 llDataSize = 0;
    qint64 llCreateTime = 0;
    qint64 llModifyTime = 0;
    qint32 nAttributes = 0;
    qint32 nNameFlags = 0;
    qint32 nParentRef = 0;
    QString strName;
};

// NTFS images: MFT record numbers in the order of the record stream.
using MftNumberList = QVector<qint32>;

// Packed: fields may be misaligned, so copy them into a value before binding
// a reference (QCOMPARE, std::min, std::max take references).
#pragma pack(push, 1)

// Last 85 bytes of every volume. From version 5 on, the first four reserved
// bytes hold the CRC-32 of the record with those four bytes taken as zero.
struct VolumeEndRecord {
    int64_t llBootBlockPos = 0;
    int64_t llMftBitmapPos = 0;
    int64_t llMftInfoPos = 0;
    int64_t llBodyPos = 0;
    int64_t llMftNumbersPos = 0;
    uint8_t byReserved[16] = {};
    uint32_t dwClusterSize = 0;
    uint32_t dwBytesPerSector = 0;
    uint32_t dwRecordCount = 0;
    uint32_t dwRecordSize = 0;
    uint32_t dwIndexRecordSize = 0;
    int64_t llCheckSum = 0;
    uint8_t bLastVolume = 0;

    // llBootBlockPos + (dwClusterSize + dwBytesPerSector mod 2^32), mod 2^64.
    int64_t ComputeCheckSum() const;
    void UpdateCheckSum() { llCheckSum = ComputeCheckSum(); }
    bool CheckSumValid() const { return llCheckSum == ComputeCheckSum(); }

    // The CRC-32 kept in byReserved[0..3] (version 5 on); `seed` is where
    // it starts (version 6: the record's ItemBinding).
    quint32 ComputeCrc(quint32 seed = 0) const;
    quint32 StoredCrc() const;
    void UpdateCrc(quint32 seed = 0);
};

// In front of the stored bytes of one data set in one volume. From version 5
// on, it heads each frame of a set instead (see datasetio.h): the length is
// the frame's, and bContinued tells where the next frame stands.
struct DataSetHeader {
    uint8_t bStoredRaw = 0;      // stored uncompressed (already-compressed file type)
    uint64_t llStoredLength = 0; // stored bytes of this set that follow in this volume
    uint8_t bContinued = 0;      // set goes on at llBodyPos of the next volume
};

// bContinued of a frame (version 5 on).
enum : uint8_t {
    kFrameLast = 0,       // the set ends with this frame
    kFrameMore = 1,       // the next frame follows directly
    kFrameNextVolume = 2, // the next frame stands at llBodyPos of the next volume
};

#pragma pack(pop)

static_assert(sizeof(VolumeEndRecord) == 85, "VolumeEndRecord must be 85 bytes");
static_assert(sizeof(DataSetHeader) == 10, "DataSetHeader must be 10 bytes");
static_assert(offsetof(VolumeEndRecord, dwClusterSize) == 56, "VolumeEndRecord layout");
static_assert(offsetof(VolumeEndRecord, llCheckSum) == 76, "VolumeEndRecord layout");
static_assert(offsetof(VolumeEndRecord, bLastVolume) == 84, "VolumeEndRecord layout");
static_assert(offsetof(DataSetHeader, bContinued) == 9, "DataSetHeader layout");

constexpr int kVolumeEndRecordSize = int(sizeof(VolumeEndRecord));
constexpr int kDataSetHeaderSize = int(sizeof(DataSetHeader));
// Size of the check value behind a version-5 item.
constexpr int kCheckValueSize = 4;
// A frame (version 5 on): its DataSetHeader, the CRC-32 of that header and the
// frame's bytes, then the bytes. Frames hold at most kMaxFrameLength bytes.
constexpr int kFrameHeaderSize = kDataSetHeaderSize + kCheckValueSize;
constexpr quint32 kMaxFrameLength = 4u * 1024 * 1024;

// Version the backup writes: kImageVersion. Test seam: with
// TAMSOR_TEST_IMAGE_VERSION=4 it writes version 4 (the same rules, without
// check values), with 5 version 5 (check values not bound to their place), so
// that tests and benchmarks can compare them.
quint16 WrittenImageVersion();

// Whether images of `version` carry check values.
inline bool VersionChecked(quint16 version) { return version >= kFirstCheckedVersion; }
// Whether their check values are bound to their place.
inline bool VersionBound(quint16 version) { return version >= kFirstBoundVersion; }

// Version 6: where the CRC-32 of an item that starts at `offset` of volume
// `volume` of image `imageId` starts: the CRC-32 of the three, little-endian
// (8, 2 and 8 bytes). A data set's binding is that of the place where its
// first frame header stands, in the volume where the set begins.
quint32 ItemBinding(quint64 imageId, quint16 volume, qint64 offset);
// Version 6: where the CRC-32 of a frame starts: `setBinding` continued over
// the stored bytes of the set before the frame (8 bytes) and the number of
// frames before it (4 bytes), little-endian. The empty end marks are frames
// too, so a set cut short, lengthened or put together anew is refused.
quint32 FrameBinding(quint32 setBinding, quint64 storedBefore, quint32 framesBefore);


// Check value of a header: CRC-16/X-25 of the decimal texts of llChainId,
// llTime, wLevel and wVolumeIndex, concatenated. Names, version and the
// reserved word are not covered.
quint16 HeaderCheckSum(const ImageHeader &header);

// Whether a version/reserved pair is one this program reads.
bool HeaderVersionAccepted(quint16 version, quint16 reserved);

// Volume naming. The prefix is the first volume's path cut before the last
// ".bkp" (case-sensitive), or the whole path when it has none.
QString VolumePrefix(const QString &firstVolumePath);
// Path of volume `index` of the image whose first volume is `firstVolumePath`:
// index 0 is the path itself, index k >= 1 is prefix + k + ".bkp".
QString VolumePath(const QString &firstVolumePath, int index);

// Hidden names beside a volume's name while a backup replaces its image: the
// backup's own volume until the new image is complete ("." NAME "." TOKEN
// ".part"), and the older image's volume moved aside until the new volumes
// have their names ("." NAME "." TOKEN ".old"). NAME is the volume's file
// name, or "tamsor-" and a hash of it when the name is long; TOKEN is the
// same for every volume of one backup. Neither ends in ".bkp" nor shows in a
// folder listing, so no file dialog or user mistakes it for an image.
QString HiddenVolumeName(const QString &volumeName, const QString &token, bool aside);
// Whether a file name has the form of an aside name (of any volume and token).
bool IsAsideVolumeName(const QString &fileName);

// Cutting rule: a piece of `pieceLength` bytes cannot go into the current
// volume when counter + pieceLength > splitSize, all as unsigned 64-bit
// numbers (so a split size of -1 never cuts).
bool SplitNeeded(quint64 counter, quint64 pieceLength, qint64 splitSize);
