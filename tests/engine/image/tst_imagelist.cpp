#include <QtTest>
#include "engine/image/imagelist.h"

// The catalogue of made images, "ImageList.xml".
class TestImageList : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_path;

    void writeRaw(const QByteArray& bytes)
    {
        QFile f(m_path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray readRaw()
    {
        QFile f(m_path);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray("<unreadable>");
        return f.readAll();
    }
    QStringList entries()
    {
        QStringList list;
        if (!ReadImageList(m_path, &list))
            return QStringList{QStringLiteral("<read failed>")};
        return list;
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(kImageListFileName);
        QFile::remove(m_path);
    }

    void addToMissingFileCreatesIt()
    {
        QVERIFY(AddImageToList(m_path, "/img/a.bkp"));
        QByteArray bytes = readRaw();
        QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        QVERIFY(bytes.contains("<ImageList>\n    <Image>/img/a.bkp</Image>\n</ImageList>"));
        QCOMPARE(entries(), QStringList{"/img/a.bkp"});
    }

    void newestFirst()
    {
        QVERIFY(AddImageToList(m_path, "/img/a.bkp"));
        QVERIFY(AddImageToList(m_path, "/img/b.bkp"));
        QVERIFY(AddImageToList(m_path, "/img/c.bkp"));
        QCOMPARE(entries(), (QStringList{"/img/c.bkp", "/img/b.bkp", "/img/a.bkp"}));
    }

    // A listed path keeps its place and the file is not even rewritten.
    void addingListedPathChangesNothing()
    {
        const QByteArray custom = "<ImageList><Image>/x/b.bkp</Image><Image>/x/a.bkp</Image></ImageList>";
        writeRaw(custom);
        QVERIFY(!AddImageToList(m_path, "/x/a.bkp"));
        QCOMPARE(readRaw(), custom);
    }

    void caseDifferentPathIsAnotherEntry()
    {
        QVERIFY(AddImageToList(m_path, "/img/A.bkp"));
        QVERIFY(AddImageToList(m_path, "/img/a.bkp"));
        QCOMPARE(entries(), (QStringList{"/img/a.bkp", "/img/A.bkp"}));
    }

    void utf8Paths()
    {
        const QString path = QString::fromUtf8("/备份/系统 & <盘>.bkp");
        QVERIFY(AddImageToList(m_path, path));
        QByteArray bytes = readRaw();
        QVERIFY(bytes.contains(QString::fromUtf8("备份").toUtf8()));
        QVERIFY(bytes.contains("&amp;"));
        QCOMPARE(entries(), QStringList{path});
    }

    void removeLastLeavesEmptyRoot()
    {
        QVERIFY(AddImageToList(m_path, "/img/a.bkp"));
        QVERIFY(RemoveImageFromList(m_path, "/img/a.bkp"));
        QVERIFY(readRaw().contains("<ImageList/>"));
        QCOMPARE(entries(), QStringList());
    }

    void removeMatchesExactly_data()
    {
        QTest::addColumn<QString>("remove");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("exact, all copies") << "/x/a.bkp" << QStringList{"/x/A.bkp", "/x/b.bkp"} << true;
        // Only case matches: the file is rewritten but the entry stays.
        QTest::newRow("case only") << "/X/B.BKP" << QStringList{"/x/a.bkp", "/x/A.bkp", "/x/b.bkp", "/x/a.bkp"} << true;
        QTest::newRow("absent") << "/x/c.bkp" << QStringList{"/x/a.bkp", "/x/A.bkp", "/x/b.bkp", "/x/a.bkp"} << false;
    }
    void removeMatchesExactly()
    {
        QFETCH(QString, remove);
        QFETCH(QStringList, left);
        QFETCH(bool, rewritten);
        const QByteArray custom = "<ImageList><Image>/x/a.bkp</Image><Image>/x/A.bkp</Image>"
                                  "<Image>/x/b.bkp</Image><Image>/x/a.bkp</Image></ImageList>";
        writeRaw(custom);
        QVERIFY(RemoveImageFromList(m_path, remove));
        QCOMPARE(entries(), left);
        QCOMPARE(readRaw() != custom, rewritten);
    }

    void removeSeveral()
    {
        const QByteArray custom = "<ImageList><Image>/x/a.bkp</Image><Image>/x/b.bkp</Image>"
                                  "<Image>/x/c.bkp</Image></ImageList>";
        writeRaw(custom);
        QVERIFY(RemoveImagesFromList(m_path, {"/x/c.bkp", "/x/A.bkp", "/x/zzz.bkp"}));
        QCOMPARE(entries(), (QStringList{"/x/a.bkp", "/x/b.bkp"}));
        // Rewritten in the writer's own layout even when nothing goes.
        writeRaw(custom);
        QVERIFY(RemoveImagesFromList(m_path, {"/x/none.bkp"}));
        QVERIFY(readRaw() != custom);
        QCOMPARE(entries(), (QStringList{"/x/a.bkp", "/x/b.bkp", "/x/c.bkp"}));
    }

    void removeFromMissingFile()
    {
        QVERIFY(RemoveImageFromList(m_path, "/x/a.bkp"));
        QVERIFY(RemoveImagesFromList(m_path, {"/x/a.bkp"}));
        QVERIFY(!QFile::exists(m_path));
    }

    void readLayouts_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("other element inside")
            << QByteArray("<?xml version=\"1.0\"?><ImageList><Image>/a.bkp</Image>"
                          "<Note><Image>/hidden.bkp</Image></Note><Image>/b.bkp</Image></ImageList>")
            << QStringList{"/a.bkp", "/b.bkp"};
        QTest::newRow("no ImageList root")
            << QByteArray("<?xml version=\"1.0\"?><Other><Image>/a.bkp</Image></Other>") << QStringList{};
        QTest::newRow("content outside the root ignored")
            << QByteArray("<Top><Image>/out.bkp</Image><ImageList><Image>/in.bkp</Image></ImageList></Top>")
            << QStringList{"/in.bkp"};
        QTest::newRow("malformed keeps what came before")
            << QByteArray("<ImageList><Image>/a.bkp</Image><Image>/b.bkp</Image><Image>/c.b")
            << QStringList{"/a.bkp", "/b.bkp"};
        QTest::newRow("not xml") << QByteArray("\x01\x02 garbage") << QStringList{};
        QTest::newRow("empty file") << QByteArray() << QStringList{};
    }
    void readLayouts()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, expected);
        writeRaw(xml);
        QStringList list{"stale"};
        QVERIFY(ReadImageList(m_path, &list));
        QCOMPARE(list, expected);
    }

    void missingFileLeavesListUntouched()
    {
        QStringList list{"keep"};
        QVERIFY(!ReadImageList(m_path, &list));
        QCOMPARE(list, QStringList{"keep"});
    }

    // A catalogue that exists but cannot be opened is never replaced by a
    // fresh one, which would lose every entry it holds.
    void unreadableCatalogueIsNotOverwritten()
    {
        QVERIFY(AddImageToList(m_path, "/img/a.bkp"));
        const QByteArray before = readRaw();
        QFile f(m_path);
        QVERIFY(f.setPermissions(QFileDevice::Permissions()));
        QFile probe(m_path);
        if (probe.open(QIODevice::ReadOnly)) {
            // Running as root: permissions do not stop us, so use a folder
            // in the catalogue's place, which no one can open as a file.
            probe.close();
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QString other = m_dir.filePath("sub");
            QVERIFY(QDir().mkpath(other + "/" + kImageListFileName));
            QStringList list{"keep"};
            QVERIFY(!ReadImageList(other + "/" + kImageListFileName, &list));
            QCOMPARE(list, QStringList{"keep"});
            QVERIFY(!AddImageToList(other + "/" + kImageListFileName, "/img/b.bkp"));
            QVERIFY(QFileInfo(other + "/" + kImageListFileName).isDir());
            return;
        }
        QStringList list{"keep"};
        QVERIFY(!ReadImageList(m_path, &list));
        QCOMPARE(list, QStringList{"keep"});
        QVERIFY(!AddImageToList(m_path, "/img/b.bkp"));
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(readRaw(), before);
    }

    void unwritableFolderFails()
    {
        QVERIFY(!AddImageToList(m_dir.filePath("no/such/folder/ImageList.xml"), "/img/a.bkp"));
    }
};

QTEST_GUILESS_MAIN(TestImageList)
#include "tst_imagelist.moc"
