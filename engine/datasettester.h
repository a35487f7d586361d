#pragma once
// Tests whole data sets of an image on worker threads while the caller walks
// on past them: each set is read and tested by the data-set reader's own test
// (DataSetReader::Skip with SkipMode::Test, through a file object of the
// worker's own), frame by frame across volumes, nothing decoded. The caller
// (the check of a chain before a restore formats its target) only passes
// over the sets (BeginHeld and a passing Skip, which judge their headers)
// and hands each one over by where its first frame header stands.
//
// Results come back in the order the sets were handed over: the first set
// that fails is the one reported, with the damage its reader found.
//
// A set may come with a check of its contents (an NTFS index's blocks): its
// worker then reads and decodes the set, frames tested as ever, and judges
// what it holds.

#include "engine/image/datasetio.h"

#include <QString>
#include <QVector>

#include <deque>
#include <functional>
#include <memory>

class OrderedPool;
struct SetTestTask;

class DataSetTester
{
public:
    // One volume of the image whose sets are handed over: its path and where
    // its body begins (a set that goes on there goes on at that place).
    struct Volume {
        QString path;
        qint64 bodyPos = 0;
    };
    // Why a set failed, for the caller's own words.
    struct Failure {
        quint32 tag = 0;              // what Add was given: the set's owner
        DataSetError error = DataSetError::None;
        QString volumeFault;          // why a volume could not be opened, in the engines' words
        QString damageFile;           // where a check value did not match
        qint64 damageAt = -1;
        QString contentFault;         // what the contents' check found wrong
    };
    // What a set's contents must hold: `bytes` of contents, stored at the
    // image's compression `level`, sound when `judge` finds nothing wrong
    // (it returns why not, and may change the bytes it is given).
    struct ContentCheck {
        int level = 0;
        qint64 bytes = 0;
        std::function<QString(QByteArray& contents)> judge;
    };

    DataSetTester();
    // Stops the workers; sets not tested yet are dropped.
    ~DataSetTester();
    DataSetTester(const DataSetTester&) = delete;
    DataSetTester& operator=(const DataSetTester&) = delete;

    // The image whose sets come next: its volumes by index, and its version.
    void BeginImage(const QVector<Volume>& volumes, quint16 version);
    // The set whose first frame header stands at `pos` of volume `volume`;
    // `storedBytes` is about what it holds (sets are handed to the workers in
    // batches of about a few MiB).
    void Add(int volume, qint64 pos, quint32 tag, qint64 storedBytes,
             std::shared_ptr<const ContentCheck> check = nullptr);
    // Whether a set tested so far failed, without waiting for the rest.
    bool Failed();
    // Waits for every set handed over; false with the first that failed.
    bool Finish(Failure* failure);

private:
    void Submit();
    // Collects the oldest batch when it is done (or, with `wait`, once it
    // is); false when it failed, which then stays the result.
    bool CollectFront(bool wait);

    std::unique_ptr<OrderedPool> m_pPool;
    std::shared_ptr<const QVector<Volume>> m_pVolumes;
    quint16 m_nVersion = 0;
    std::shared_ptr<SetTestTask> m_pBatch;
    qint64 m_llBatchBytes = 0;
    std::deque<std::shared_ptr<SetTestTask>> m_inFlight;
    bool m_bFailed = false;
    Failure m_Failure;
};
