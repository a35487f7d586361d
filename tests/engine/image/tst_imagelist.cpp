/*
 * Tests the image catalogue functions against a file in a temporary folder: tests write raw bytes
 * to set up odd or damaged layouts and read bytes and entries back to check the result. Each test
 * starts in init with the catalogue path set and no file present. The cases cover newest-first
 * order, moving an already listed path to the top, salvaging and keeping aside damaged XML, a
 * simulated full disk, concurrent adds, waiting on a hold taken through PlatHoldImage, exact-case
 * matching, escaping of UTF-8 paths, and catalogues that cannot be opened or created.
 */
#include <QtTest>

#include <csignal>

#include <sys/resource.h>

#include "engine/image/imagelist.h"
#include "platform/platform.h"

#include <atomic>
#include <thread>
#include <vector>

// The catalogue of made images, "ImageList.xml".
class TestImageList : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Path of the catalogue inside m_dir, set in init; the folder itself lives as long as the test
    // object, so it is shared by every test.
    QString m_path;

    // Writes exact bytes so a test can start from layouts the writer would not produce; a failing
    // QVERIFY here returns only from this helper, not from the calling test.
    void writeRaw(const QByteArray& bytes)
    {
        QFile f(m_path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray readRaw()
    {
        QFile f(m_path);
        // An unopenable file yields a marker rather than empty bytes, so a comparison cannot pass
        // by matching an empty file.
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray("<unreadable>");
        return f.readAll();
    }
    QStringList entries()
    {
        QStringList list;
        // A failed read yields a marker entry, so it can never compare equal to an expected empty
        // catalogue.
        if (!ReadImageList(m_path, &list))
            return QStringList{QStringLiteral("<read failed>")};
        return list;
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(kImageListFileName);
        // The folder is shared across tests, so a catalogue left by the previous test is removed
        // here.
        QFile::remove(m_path);
    }

    void addToMissingFileCreatesIt()
    {
        QVERIFY(AddImageToList(m_path, "/img/a.bkp"));
        QByteArray bytes = readRaw();
        QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        // The writer's layout puts each entry on its own line, indented by four spaces.
        QVERIFY(bytes.contains("<ImageList>\n    <Image>/img/a.bkp</Image>\n</ImageList>"));
        QCOMPARE(entries(), QStringList{"/img/a.bkp"});
    }

    void newestFirst()
    {
        QVERIFY(AddImageToList(m_path, "/img/a.bkp"));
        QVERIFY(AddImageToList(m_path, "/img/b.bkp"));
        QVERIFY(AddImageToList(m_path, "/img/c.bkp"));
        // Each add puts its path first, so three adds read back in reverse order.
        QCOMPARE(entries(), (QStringList{"/img/c.bkp", "/img/b.bkp", "/img/a.bkp"}));
    }

    // A backup made over a listed image is the newest: its entry moves to
    // the top, once. Already on top, the file is not even rewritten.
    void addingListedPathMovesItToTheTop()
    {
        // Here /x/a.bkp is listed twice and not first; after adding it, it appears once on top and
        // the other entries keep their order: a, b, c.
        const QByteArray custom = "<ImageList><Image>/x/b.bkp</Image><Image>/x/a.bkp</Image>"
                                  "<Image>/x/c.bkp</Image><Image>/x/a.bkp</Image></ImageList>";
        writeRaw(custom);
        // Preset to a non-empty value to show that a successful add with nothing to report clears
        // the note.
        QString note = QStringLiteral("stale");
        QVERIFY(AddImageToList(m_path, "/x/a.bkp", &note));
        QCOMPARE(note, QString());
        QCOMPARE(entries(), (QStringList{"/x/a.bkp", "/x/b.bkp", "/x/c.bkp"}));
        const QByteArray once = readRaw();
        QVERIFY(AddImageToList(m_path, "/x/a.bkp"));
        // Identical bytes show that adding the path that is already first leaves the file
        // untouched.
        QCOMPARE(readRaw(), once);
        QVERIFY(AddImageToList(m_path, "/x/c.bkp"));
        QCOMPARE(entries(), (QStringList{"/x/c.bkp", "/x/a.bkp", "/x/b.bkp"}));
    }

    // A catalogue with an XML error between its entries: the entries before
    // the error and the whole ones after it are read; every change keeps a
    // copy of the whole file beside it before writing them, and says so; the
    // file is never written over with fewer entries and no copy. A change
    // that writes nothing leaves it alone.
    void damagedCatalogueIsKeptAside_data()
    {
        QTest::addColumn<QString>("change");     // "add", "add listed", "remove", "remove several", "remove unlisted"
        QTest::addColumn<QStringList>("after");  // entries of the catalogue afterwards
        QTest::addColumn<bool>("kept");          // a copy was kept and the file written again
        // Each row's expected list starts from the salvaged entries a, b, d and e&f; "add" puts
        // the new path in front of all four.
        QTest::newRow("add")
            << "add" << QStringList{"/x/new.bkp", "/x/a.bkp", "/x/b.bkp", "/x/d.bkp", "/x/e&f.bkp"} << true;
        QTest::newRow("add an image listed before the error")
            << "add listed" << QStringList{"/x/b.bkp", "/x/a.bkp", "/x/d.bkp", "/x/e&f.bkp"} << true;
        // /x/d.bkp is one of the entries read after the error, so it moves to the top as b does in
        // the row above: d, a, b, e&f.
        QTest::newRow("add an image listed after the error")
            << "add listed after" << QStringList{"/x/d.bkp", "/x/a.bkp", "/x/b.bkp", "/x/e&f.bkp"} << true;
        QTest::newRow("remove") << "remove" << QStringList{"/x/b.bkp", "/x/d.bkp", "/x/e&f.bkp"} << true;
        QTest::newRow("remove several") << "remove several" << QStringList{"/x/e&f.bkp"} << true;
        // /x/c.bkp lies inside the broken element and is not among the readable entries, so
        // nothing changes: no copy, no rewrite and no note.
        QTest::newRow("remove what is not listed")
            << "remove unlisted" << QStringList{"/x/a.bkp", "/x/b.bkp", "/x/d.bkp", "/x/e&f.bkp"} << false;
    }
    void damagedCatalogueIsKeptAside()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, after);
        QFETCH(bool, kept);
        // Two entries, a broken element, two more (one written with an
        // entity, one repeated) and a broken one at the end.
        const QByteArray damaged = "<?xml version=\"1.0\"?>\n<ImageList>\n    <Image>/x/a.bkp</Image>\n"
                                   "    <Image>/x/b.bkp</Image>\n    <Image>/x/c.bkp</Imag>\n"
                                   "    <Image>/x/d.bkp</Image>\n    <Image>/x/e&amp;f.bkp</Image>\n"
                                   "    <Image>/x/a.bkp</Image>\n    <Image>/x/g&bad;.bkp</Image>\n</ImageList>\n";
        writeRaw(damaged);
        QCOMPARE(entries(), (QStringList{"/x/a.bkp", "/x/b.bkp", "/x/d.bkp", "/x/e&f.bkp"}));
        QString note;
        if (change == QLatin1String("add"))
            QVERIFY(AddImageToList(m_path, "/x/new.bkp", &note));
        else if (change == QLatin1String("add listed"))
            QVERIFY(AddImageToList(m_path, "/x/b.bkp", &note));
        else if (change == QLatin1String("add listed after"))
            QVERIFY(AddImageToList(m_path, "/x/d.bkp", &note));
        else if (change == QLatin1String("remove"))
            QVERIFY(RemoveImageFromList(m_path, "/x/a.bkp", &note));
        else if (change == QLatin1String("remove several"))
            QVERIFY(RemoveImagesFromList(m_path, {"/x/a.bkp", "/x/b.bkp", "/x/d.bkp"}, &note));
        else
            QVERIFY(RemoveImageFromList(m_path, "/x/c.bkp", &note));
        QCOMPARE(entries(), after);
        // Kept copies are found by their name prefix beside the catalogue.
        const QStringList copies = QDir(m_dir.path()).entryList({QStringLiteral("ImageList.xml.damaged-*")});
        if (!kept) {
            QCOMPARE(readRaw(), damaged);
            QCOMPARE(copies, QStringList());
            QCOMPARE(note, QString());
            return;
        }
        // Exactly one copy, byte for byte the damaged file.
        QCOMPARE(copies.size(), 1);
        const QString copy = m_dir.filePath(copies.first());
        QFile f(copy);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), damaged);
        // The note names the catalogue and the error position at its start, and the copy's path
        // and the count of surviving entries (4) at its end.
        QVERIFY2(note.startsWith(QStringLiteral("The image list %1 could not be read in full (line 5").arg(m_path)),
                 qPrintable(note));
        QVERIFY2(note.endsWith(QStringLiteral(": a copy of it was kept as %1, and the list was written again with "
                                              "the entries that could still be read (4 of them).")
                                   .arg(copy)),
                 qPrintable(note));
        // Written whole now: the next change keeps no further copy.
        QVERIFY(AddImageToList(m_path, "/x/later.bkp", &note));
        QCOMPARE(note, QString());
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("ImageList.xml.damaged-*")}), copies);
        // Removed so that the next data row, which shares the folder, starts with no copy.
        QVERIFY(QFile::remove(copy));
    }

    // Where no copy can be made (here: no file may grow, as on a full
    // disk), the damaged catalogue is left as it was, and the note says why.
    void damagedCatalogueWithoutRoomForACopyIsLeftAlone()
    {
        // The element closed by </Imag> leaves the file unreadable past that point, and the file
        // also lacks a closing root tag.
        const QByteArray damaged = "<ImageList><Image>/x/a.bkp</Image><Image>/x/b</Imag><Image>/x/c.bkp</Image>";
        writeRaw(damaged);
        struct rlimit before;
        // The soft file size limit is set to 0 so that any write that grows a file fails; with
        // SIGXFSZ ignored, such a write returns an error instead of ending the process.
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        const auto oldAction = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit none = before;
        none.rlim_cur = 0;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &none), 0);
        QString note;
        // The limit and the signal action are restored right after the call and before any check,
        // because a failing check returns from the test and would leave later tests unable to
        // write.
        const bool added = AddImageToList(m_path, "/x/new.bkp", &note);
        ::setrlimit(RLIMIT_FSIZE, &before);
        ::signal(SIGXFSZ, oldAction);
        QVERIFY(!added);
        QCOMPARE(note, QStringLiteral("The image list %1 could not be read in full (line 1, column 52: Opening and "
                                      "ending tag mismatch.) and no copy of it could be kept: it was left as it was.")
                           .arg(m_path));
        QCOMPARE(readRaw(), damaged);
        // Only the catalogue is in the folder: no partial copy was left behind.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList{kImageListFileName});
    }

    // Jobs that end together each add their image: every one stays listed.
    // The lock is one the platform's holds keep across processes, so
    // threads here meet on it as processes do.
    void changesTogetherLoseNothing()
    {
        // Six jobs of twenty adds each give 120 distinct paths.
        constexpr int kJobs = 6, kEach = 20;
        std::atomic<int> failed{0};
        std::vector<std::thread> jobs;
        for (int j = 0; j < kJobs; ++j)
            jobs.emplace_back([&, j] {
                for (int i = 0; i < kEach; ++i)
                    if (!AddImageToList(m_path, QStringLiteral("/x/%1-%2.bkp").arg(j).arg(i)))
                        ++failed;
            });
        for (std::thread& t : jobs)
            t.join();
        QCOMPARE(failed.load(), 0);
        QStringList listed = entries();
        QCOMPARE(listed.size(), kJobs * kEach);
        listed.removeDuplicates();
        // Still 120 after removing duplicates: no add was lost and none was listed twice.
        QCOMPARE(listed.size(), kJobs * kEach);
    }

    // A change waits while another job changes the catalogue.
    void changeWaitsForAnotherJob()
    {
        AddImageToList(m_path, "/x/a.bkp");
        // Takes the catalogue's hold directly, so the add below has to wait until the thread lets
        // it go after 400 ms.
        HoldHandle other = PlatHoldImage(m_path, true);
        QVERIFY(other);
        std::thread letGo([other] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            PlatReleaseHold(other);
        });
        QElapsedTimer took;
        took.start();
        QString note;
        const bool added = AddImageToList(m_path, "/x/b.bkp", &note);
        const qint64 ms = took.elapsed();
        letGo.join();
        QVERIFY2(added, qPrintable(note));
        // The add must have waited. The bound is 300 rather than 400 because the thread starts
        // sleeping before the timer starts.
        QVERIFY2(ms >= 300, qPrintable(QString::number(ms)));
        QCOMPARE(entries(), (QStringList{"/x/b.bkp", "/x/a.bkp"}));
    }

    void caseDifferentPathIsAnotherEntry()
    {
        QVERIFY(AddImageToList(m_path, "/img/A.bkp"));
        QVERIFY(AddImageToList(m_path, "/img/a.bkp"));
        // Paths that differ only in case are separate entries.
        QCOMPARE(entries(), (QStringList{"/img/a.bkp", "/img/A.bkp"}));
    }

    void utf8Paths()
    {
        // The path mixes non-ASCII characters with & and < >, which must be escaped in XML.
        const QString path = QString::fromUtf8("/备份/系统 & <盘>.bkp");
        QVERIFY(AddImageToList(m_path, path));
        QByteArray bytes = readRaw();
        QVERIFY(bytes.contains(QString::fromUtf8("备份").toUtf8()));
        // The ampersand is written as an entity, and the read gives back the original path.
        QVERIFY(bytes.contains("&amp;"));
        QCOMPARE(entries(), QStringList{path});
    }

    void removeLastLeavesEmptyRoot()
    {
        QVERIFY(AddImageToList(m_path, "/img/a.bkp"));
        QVERIFY(RemoveImageFromList(m_path, "/img/a.bkp"));
        // Removing the last entry writes an empty, self-closing root instead of deleting the file.
        QVERIFY(readRaw().contains("<ImageList/>"));
        QCOMPARE(entries(), QStringList());
    }

    void removeMatchesExactly_data()
    {
        QTest::addColumn<QString>("remove");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<bool>("rewritten");
        // An exact match removes both copies of /x/a.bkp, while /x/A.bkp stays.
        QTest::newRow("exact, all copies") << "/x/a.bkp" << QStringList{"/x/A.bkp", "/x/b.bkp"} << true;
        // Only case matches: the file is rewritten but the entry stays.
        QTest::newRow("case only") << "/X/B.BKP" << QStringList{"/x/a.bkp", "/x/A.bkp", "/x/b.bkp", "/x/a.bkp"} << true;
        // Nothing matches, so the custom bytes remain as they were; contrast RemoveImagesFromList
        // below, which rewrites the file even when nothing is removed.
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
        // The custom bytes have no declaration and no indentation, so any rewrite in the writer's
        // layout changes them.
        QCOMPARE(readRaw() != custom, rewritten);
    }

    void removeSeveral()
    {
        const QByteArray custom = "<ImageList><Image>/x/a.bkp</Image><Image>/x/b.bkp</Image>"
                                  "<Image>/x/c.bkp</Image></ImageList>";
        writeRaw(custom);
        // Only /x/c.bkp goes: /x/A.bkp does not match /x/a.bkp by case, and /x/zzz.bkp is simply
        // absent.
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
        // Removing from a catalogue that does not exist succeeds and does not create the file.
        QVERIFY(RemoveImageFromList(m_path, "/x/a.bkp"));
        QVERIFY(RemoveImagesFromList(m_path, {"/x/a.bkp"}));
        QVERIFY(!QFile::exists(m_path));
    }

    void readLayouts_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("expected");
        // An Image element nested in another element is not an entry.
        QTest::newRow("other element inside")
            << QByteArray("<?xml version=\"1.0\"?><ImageList><Image>/a.bkp</Image>"
                          "<Note><Image>/hidden.bkp</Image></Note><Image>/b.bkp</Image></ImageList>")
            << QStringList{"/a.bkp", "/b.bkp"};
        // A file whose root is not ImageList is still a successful read, with no entries.
        QTest::newRow("no ImageList root")
            << QByteArray("<?xml version=\"1.0\"?><Other><Image>/a.bkp</Image></Other>") << QStringList{};
        // The ImageList element need not be the document root; Image elements outside it are
        // ignored.
        QTest::newRow("content outside the root ignored")
            << QByteArray("<Top><Image>/out.bkp</Image><ImageList><Image>/in.bkp</Image></ImageList></Top>")
            << QStringList{"/in.bkp"};
        QTest::newRow("malformed keeps what came before")
            << QByteArray("<ImageList><Image>/a.bkp</Image><Image>/b.bkp</Image><Image>/c.b")
            << QStringList{"/a.bkp", "/b.bkp"};
        // A stray "<" breaks the XML, yet complete entries after it, even on a later line, are
        // still read.
        QTest::newRow("malformed keeps the whole entries after the error")
            << QByteArray("<ImageList><Image>/a.bkp</Image><<Image>/b.bkp</Image>\n<Image>/c.bkp</Image></ImageList>")
            << QStringList{"/a.bkp", "/b.bkp", "/c.bkp"};
        QTest::newRow("not xml") << QByteArray("\x01\x02 garbage") << QStringList{};
        // Bytes that are not XML and an empty file both read successfully as an empty list.
        QTest::newRow("empty file") << QByteArray() << QStringList{};
    }
    void readLayouts()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, expected);
        writeRaw(xml);
        // Preset so that a successful read is seen to replace the list's contents rather than
        // append to them.
        QStringList list{"stale"};
        QVERIFY(ReadImageList(m_path, &list));
        QCOMPARE(list, expected);
    }

    void missingFileLeavesListUntouched()
    {
        QStringList list{"keep"};
        // A missing file returns false and leaves the caller's list as it was.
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
        // Clears every permission bit so that the file cannot be opened.
        QVERIFY(f.setPermissions(QFileDevice::Permissions()));
        QFile probe(m_path);
        // If it still opens, permissions are not enforced for this user.
        if (probe.open(QIODevice::ReadOnly)) {
            // Running as root: permissions do not stop us, so use a folder
            // in the catalogue's place, which no one can open as a file.
            probe.close();
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QString other = m_dir.filePath("sub");
            // A directory created at the catalogue's path cannot be opened as a file.
            QVERIFY(QDir().mkpath(other + "/" + kImageListFileName));
            QStringList list{"keep"};
            QVERIFY(!ReadImageList(other + "/" + kImageListFileName, &list));
            QCOMPARE(list, QStringList{"keep"});
            QVERIFY(!AddImageToList(other + "/" + kImageListFileName, "/img/b.bkp"));
            // The failed add left the directory in place rather than replacing it.
            QVERIFY(QFileInfo(other + "/" + kImageListFileName).isDir());
            return;
        }
        QStringList list{"keep"};
        QVERIFY(!ReadImageList(m_path, &list));
        QCOMPARE(list, QStringList{"keep"});
        QVERIFY(!AddImageToList(m_path, "/img/b.bkp"));
        // Permissions are restored so the file can be read back and the temporary folder removed.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(readRaw(), before);
    }

    void unwritableFolderFails()
    {
        // AddImageToList returns false when the catalogue's folder does not exist.
        QVERIFY(!AddImageToList(m_dir.filePath("no/such/folder/ImageList.xml"), "/img/a.bkp"));
    }
};

QTEST_GUILESS_MAIN(TestImageList)
#include "tst_imagelist.moc"
