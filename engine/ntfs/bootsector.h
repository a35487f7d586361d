#pragma once
// The restored volume's boot sector: the image's boot block written onto the
// target with the new MFT and mirror places, and its copy in the last sector.

#include <QByteArray>
#include <QString>

struct NtfsTarget;

// Largest boot block an image may claim ($Boot is 8 KiB on every real volume).
constexpr qint64 kMaxBootBlockBytes = 1 << 20;

// Writes `boot` (the image's $Boot contents, at least one sector) onto the
// target. A target formatted before the restore keeps its own BPB: only the
// MFT places, the record and index sizes and the boot code are taken over;
// otherwise the image's block is written whole with the target's size and
// heads. The device's position is kept. False with `error` set on failure.
bool WriteBootSector(const NtfsTarget& target, const QByteArray& boot, qint64 mftLcn, qint64 mirrorLcn,
                     QString* error);
