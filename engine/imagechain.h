#pragma once
// Reading an image chain: the volumes of an image and the images of a chain,
// found by name, by search and by asking the user, each checked before it is
// read; the data sets read ahead; progress, cancel and damage reports. The
// restores and the file extraction read their images through this.

#include "engine/image/datasetio.h"
#include "engine/image/imagefile.h"
#include "engine/image/imagerecords.h"
#include "enginejob.h"
#include "wantedimage.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

class DataSetPrefetch;

class ImageChainReader
{
public:
    // Reads the chain of `imagePath` for `job`, which outlives the reader and
    // is its thread's current job while the reader lives.
    ImageChainReader(QString imagePath, EngineJob& job);
    virtual ~ImageChainReader();
    ImageChainReader(const ImageChainReader&) = delete;
    ImageChainReader& operator=(const ImageChainReader&) = delete;

    // Next volume of the image being read, positioned at its llBodyPos.
    bool OpenNextVolume();
    // First volume of the image the current one extends, positioned at its llBodyPos.
    bool OpenPreviousImage();
    // Image `index` of the chain, newest first, for a walk of the chain: 0
    // is the image given (opened by OpenImageFile), each next one the image
    // the one before extends (OpenPreviousImage). The open volume and its
    // records; false after logging why not.
    bool OpenChainImage(int index, ImageFile** file, ImageRecords* records);

    // Before the target is touched: finds every volume of the image given
    // and, with `wholeChain`, of every image it extends (by name, by the
    // search of the chain's folders and by asking the user), and checks each
    // one's header, end record and place in the chain. `checkImage` adds the
    // engine's own checks of each image's open first volume (the path, and
    // the log level of its complaints). What is found is remembered, so that
    // the restore reads the same files without asking again. False when the
    // chain cannot be completed; the reason is logged.
    using ImageCheck =
        std::function<bool(ImageFile& file, const ImageRecords& records, const QString& path, int level)>;
    bool CheckChain(bool wholeChain, const ImageCheck& checkImage);

    // A volume of the given chain, level and index in the search folders.
    // imageTime >= 0 also requires that image time, imageId != 0 that image
    // id (one image: its volumes, or the exact previous image of an increment).
    // Paths in `skip` (absolute) are passed over.
    QString FindVolume(qint64 chainId, int level, int index, qint64 imageTime = -1, quint64 imageId = 0,
                       const QSet<QString>& skip = QSet<QString>());
    bool IsMatchingVolume(QString path, qint64 chainId, int level, int index, qint64 imageTime = -1,
                          quint64 imageId = 0);

    // Creates the image object and buffer if needed and opens imagePath; the
    // first time its header, end record and records are checked and kept
    // (m_Header, m_Options, m_Disk, m_Partition, m_EndRecord), later opens
    // (and opens after SetImageRecords) reuse them. Leaves the file at its end.
    bool OpenImageFile();
    // Records of imagePath that the caller has already checked with
    // ImageFile::OpenFirstVolume; the engine does not judge them again.
    void SetImageRecords(const ImageRecords& records);

    // A data-set reader bound to this image that follows continued sets
    // through OpenNextVolume.
    DataSetReader MakeDataSetReader();

    // A check value of the image that did not match (in `file`, or in the
    // volume being read when null) is logged once, at error level, in the
    // words of ImageFile::DamageText. False when there was one: the job has
    // then failed, whatever else it did.
    bool ReportDamage(const ImageFile* file = nullptr);

    // Hands `bytes` of work done to the job; false when the
    // user stops the job there, which is then logged once with `cancelText`
    // and remembered (Cancelled).
    bool ReportProgress(qint64 bytes, const QString& cancelText);
    // The user stopped the job: at the progress callback or by giving up a
    // missing volume or image. Failures that follow from it are not data errors.
    bool Cancelled() const { return m_bCancelled; }

    // Compression level of the image now being read (each image of a chain
    // has its own).
    int CurrentCompressLevel() const { return m_CurOptions.byCompressLevel; }
    QString ImagePath() const { return m_strImagePath; }
    const ImageHeader& Header() const { return m_Header; }
    // The volume now being read (null before OpenImageFile) and its end record.
    ImageFile* Image() const { return m_pImage; }
    const VolumeEndRecord& EndRecord() const { return m_EndRecord; }
    // The volumes CheckChain found for each image of the chain, newest image
    // first, by volume index.
    QVector<QStringList> ChainVolumes() const;
    // The contents (`expected` bytes) of the data set whose first header was
    // just read, decompressed ahead on the worker threads; null when the
    // caller must read the set itself. `unread`: bytes of the set's first
    // frame the reader has left in the file (DataSetReader::Unread).
    std::shared_ptr<const QByteArray> TakeDecoded(qint64 expected, bool compressed, qint64 unread = 0);

protected:
    // Starts decompressing the data sets of the chain CheckChain found ahead
    // of the restore; `walk` reads the record or directory stream as the
    // engine will (on the lookahead's thread).
    void StartPrefetch(const std::function<void(DataSetPrefetch&)>& walk);
    // Stops the lookahead and its workers.
    void StopPrefetch();
    // Stops them when it goes, however the job ends.
    struct PrefetchScope {
        ImageChainReader* owner;
        ~PrefetchScope() { owner->StopPrefetch(); }
    };

    ImageFile* m_pImage;
    char* m_pBuffer;
    int m_nBufferSize;
    QString m_strImagePath;
    QString m_strVolumePrefix;
    QStringList m_lstSearchFolders;
    EngineJob& m_Job;
    EngineJob::Scope m_JobScope;
    ImageHeader m_Header;
    BackupOptions m_Options;
    DiskLocation m_Disk;
    PartitionRecord m_Partition;
    VolumeEndRecord m_EndRecord;
    // Options of the image now being read (m_Options stays the given image's).
    BackupOptions m_CurOptions;
    // Place in the chain of the image now being read (0: the given image).
    int m_nImageOrdinal = 0;
    std::unique_ptr<DataSetPrefetch> m_pPrefetch;
    // The given image's first volume as checked once.
    ImageRecords m_Given;
    bool m_bGivenChecked = false;
    bool m_bDamageReported = false;
    bool m_bCancelled = false;

private:
    // One file of the chain being looked for.
    struct ChainWanted {
        qint64 chainId = 0;
        int level = 0;
        qint64 time = -1;   // -1: any image of that level (a previous image of an old increment)
        quint64 imageId = 0;
        bool exactImage = false; // time and imageId must both match (images that carry an id)
        qint64 before = -1; // a previous image must be started before this time
        int index = 0;
        bool previous = false;
        QString remembered; // found by CheckChain; tried first
        QString expected;   // tried next
        QString question;   // handed to the next-file callback
        QString owner;      // the image named in the messages
        QString newer;      // the image a previous image is wanted for
        QString cancelText; // logged when the user gives up
        WantedImage wanted; // what the question and the log say about the file
    };
    // One image of the chain as CheckChain found it, newest first.
    struct ChainImage {
        qint64 time = 0;
        int level = 0;
        QStringList volumes; // absolute paths, by volume index
    };

    bool CreateObjects();
    void AddSearchFolder(const QString& path);
    // Opens `want` with the image file: the remembered path, the expected
    // one, what the search finds, then the user's answers, until one passes
    // the header, end record and chain tests and `accept` (which logs its
    // own complaint). False when the user gives up. `records` are the found
    // volume's.
    using ChainAccept = std::function<bool(const QString& path, const ImageRecords& records)>;
    bool LocateChainFile(const ChainWanted& want, const ChainAccept& accept, QString& path, ImageRecords& records);
    bool IsWantedFile(const QString& path, const ChainWanted& want, ImageRecords& records);
    // Holds an image of the chain, found at `path` with `records`, for the
    // rest of the job (shared: no backup replaces it meanwhile), and makes
    // sure it is still there. False (logged) when another job is writing it
    // or has replaced it.
    bool HoldChainImage(const QString& path, const ImageRecords& records);
    // Volume `index` of the image whose header is `header` (first volume
    // `imagePath`, volume prefix `prefix`), and the image that one extends.
    static ChainWanted NextVolumeWanted(const ImageHeader& header, int index, const QString& prefix,
                                        const QString& imagePath);
    static ChainWanted PreviousImageWanted(const ImageHeader& header, const QString& imagePath);
    QString RememberedVolume(qint64 time, int level, int index) const;
    QString RememberedImage(int level) const;

    QVector<ChainImage> m_vecChain;
};
