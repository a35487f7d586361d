#pragma once
// Shared by the fixture tests (tst_fixtures: the catalogue; tst_fixturebuilder:
// the builder's own behaviour): a partition of a fixture extracted once per
// binary, and judged by the checkers and by its manifest's contents.

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

#include "fixtures.h"

namespace fixturecheck {

class Volumes
{
public:
    bool Valid() const { return m_tmp.isValid(); }
    QString FilePath(const QString& name) const { return m_tmp.filePath(name); }

    // The partition's bytes in a file of their own, extracted once.
    QString Extract(const QString& image, int number)
    {
        const QByteArray key = QCryptographicHash::hash(image.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
        const QString out = m_tmp.filePath(QFileInfo(image).baseName() + QLatin1Char('-') + QString::fromLatin1(key)
                                           + QStringLiteral("-p%1.part").arg(number));
        if (!QFile::exists(out) && !fixtures::extractPartition(image, fixtures::partition(image, number), out))
            return {};
        return out;
    }

    void CheckNtfs(const QString& image, int number) { Check(image, number, QStringLiteral("ntfs")); }
    void CheckFat(const QString& image, int number) { Check(image, number, QStringLiteral("fat32")); }

    // The first `limit` files of the manifest (no folders, no /fill/) read back alike.
    void CheckContents(const QString& image, int number, int limit)
    {
        const fixtures::Partition p = fixtures::partition(image, number);
        const QString vol = Extract(image, number);
        QList<fixtures::FileEntry> some = fixtures::entries(image, number);
        some.erase(std::remove_if(some.begin(), some.end(),
                                  [](const fixtures::FileEntry& e) {
                                      return e.kind == QLatin1String("dir") || e.path.startsWith(QLatin1String("/fill/"));
                                  }),
                   some.end());
        QVERIFY(!some.isEmpty());
        const QStringList diffs = fixtures::compareContents(vol, p.fs, some.mid(0, limit));
        QVERIFY2(diffs.isEmpty(), qPrintable(diffs.join(QLatin1Char('\n'))));
    }

private:
    void Check(const QString& image, int number, const QString& fs)
    {
        const QString vol = Extract(image, number);
        QVERIFY(!vol.isEmpty());
        QString report;
        QVERIFY2(fixtures::checkVolume(vol, fs, &report), qPrintable(report));
    }

    QTemporaryDir m_tmp;
};

} // namespace fixturecheck
