// The restore wizard's refusals as a user meets them: the real pages and
// buttons on fixture disks (offscreen), images made by the real backup, boxes
// and the password dialog answered as they open. Every check of Start with
// its box, a wrong or unusable password, the boot code restored alone, and
// damaged boot code or password records: nothing is written to any disk
// unless the user said yes to a sound image. The restores that run a job are
// tst_restorewizard.

#include "restorewizard_bench.h"

class TestRestoreRefusals : public RestoreWizardBench
{
    Q_OBJECT

private slots:
    void initTestCase() { SetUpBench(); }
    void init() { SetUpCase(); }
    void cleanup() { CleanUpCase(); }

    void password_data();
    void password();
    void refusals_data();
    void refusals();
    void bootCodeOnly_data();
    void bootCodeOnly();
    void damagedBootCodeRefused();
    void damagedPasswordRecordIsNoImage();
};

// ---------------------------------------------------------------- password

void TestRestoreRefusals::password_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("right");
    QTest::addColumn<QString>("box"); // the refusal's text
    const QString wrong = QStringLiteral("Your enter passward was wrong!");
    QTest::newRow("right") << "secret99" << true << "";
    QTest::newRow("wrong") << "secret98" << false << wrong;
    QTest::newRow("empty") << "" << false << wrong;
    // Not taken for a wrong password: the box says what is wrong with it.
    QTest::newRow("emoji") << "😀😀😀😀😀😀😀😀" << false
                           << "The password holds characters that an image cannot store, such as emoji. An image made earlier with such a password opens with a \"?\" in place of each of them.";
}

void TestRestoreRefusals::password()
{
    QFETCH(QString, typed);
    QFETCH(bool, right);
    QFETCH(QString, box);
    const QString image = m_disks.dir + QStringLiteral("/img/p.bkp");
    QVERIFY(Backup({"/TYPE", "FULL_BACKUP", "/PARTITION", "N:", "/IMAGEFILE", image, "/PASSWORD", "secret99"}));
    const QByteArray targetBefore = FileHash(m_disks.target);
    const Outcome o = Restore(image, QLatin1Char('U'), QStringList{"pwd:" + typed} + (right ? QStringList{"yes", "ok"} : QStringList{"ok"}));
    QCOMPARE(o.started, right);
    if (right) {
        QVERIFY(o.result);
        const QString judged = apptest::JudgeRestore(m_disks, kJobNtfsPart, QStringLiteral("ntfs"), m_disks.source);
    QVERIFY2(judged.isEmpty(), qPrintable(judged));
    } else {
        QCOMPARE(o.boxes, QStringList{"Passward Error | " + box});
        QVERIFY(!o.log.contains(QStringLiteral("0:Restore Partiton")));
        QCOMPARE(FileHash(m_disks.target), targetBefore);
    }
}

// ---------------------------------------------------------------- refusals

// Every check of Start with its box; nothing is written to any disk.
void TestRestoreRefusals::refusals_data()
{
    QTest::addColumn<QString>("image");   // "ntfs", "later volume", "none", or a path
    QTest::addColumn<QString>("target");  // letter, empty for none
    QTest::addColumn<QString>("ticks");   // "partition", "mbr", "none"
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("boxes");

    QTest::newRow("no image") << "ntfs" << "U" << "retyped " << QStringList{}
                              << QStringList{"Error | Select image file!"};
    QTest::newRow("no target") << "ntfs" << "" << "partition" << QStringList{}
                               << QStringList{"Error | Select partition to restore!"};
    QTest::newRow("image on the target") << "ntfs" << "U" << "retyped U:/img/r.bkp" << QStringList{}
                                         << QStringList{"Error | Can't no restore to U partition!"};
    QTest::newRow("target too small") << "ntfs" << "Z" << "partition" << QStringList{}
                                      << QStringList{"Error | The destinatin partition is small to restore!"};
    QTest::newRow("neither row ticked") << "ntfs" << "U" << "none" << QStringList{}
                                        << QStringList{"Error | You must select partition or MBR to Restore!"};
    QTest::newRow("a later volume") << "later volume" << "U" << "partition" << QStringList{}
                                    << QStringList{"Error | You must select first image volume!",
                                                   "Error | You must select partition or MBR to Restore!"};
    QTest::newRow("no to the overwrite question") << "ntfs" << "U" << "partition" << QStringList{"no"}
                                                  << QStringList{"Restore confirm"};
    QTest::newRow("boot code without target") << "ntfs" << "" << "mbr" << QStringList{}
                                              << QStringList{"Error | Select partition to restore!"};
}

void TestRestoreRefusals::refusals()
{
    QFETCH(QString, image);
    QFETCH(QString, target);
    QFETCH(QString, ticks);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, boxes);
    const QString ntfs = m_disks.dir + QStringLiteral("/img/r.bkp");
    QVERIFY(MakeFirstPartitionActive(m_disks.source));
    QVERIFY(Backup({"/TYPE", "FULL_BACKUP", "/PARTITION", "N:", "/IMAGEFILE", ntfs}, image == "later volume" ? 2 << 20 : 0));
    QString path = image == QLatin1String("ntfs") ? ntfs : image == QLatin1String("none") ? QString() : image;
    if (image == QLatin1String("later volume")) {
        path = m_disks.dir + QStringLiteral("/img/r1.bkp");
        QVERIFY(QFile::exists(path));
    }
    const QByteArray targetBefore = FileHash(m_disks.target);
    const QByteArray smallBefore = FileHash(m_disks.small);
    const QByteArray sourceBefore = FileHash(m_disks.source);
    // Each box is answered with Ok unless the row says otherwise.
    if (answers.isEmpty())
        for (int i = 0; i < boxes.size(); ++i)
            answers << QStringLiteral("ok");
    const Outcome o = Restore(path, target.isEmpty() ? QChar() : target.at(0), answers, [&](RestoreWidget &page, ModalScript &) {
        RtWidget1 *p1 = page.ImagePage();
        if (ticks.startsWith(QLatin1String("retyped ")))
            p1->ImageBox()->setEditText(ticks.mid(8));
        if (ticks == QLatin1String("none") && p1->PartitionItem())
            p1->PartitionItem()->setCheckState(0, Qt::Unchecked);
        if (ticks == QLatin1String("mbr")) {
            QVERIFY(p1->MbrItem() && !p1->MbrItem()->isHidden());
            p1->PartitionItem()->setCheckState(0, Qt::Unchecked);
            p1->MbrItem()->setCheckState(0, Qt::Checked);
        }
    });
    QVERIFY(!o.started);
    QCOMPARE(o.boxes.size(), boxes.size());
    for (int i = 0; i < boxes.size(); ++i)
        QVERIFY2(o.boxes.at(i).startsWith(boxes.at(i)), qPrintable(o.boxes.at(i)));
    // The log says why, in the words of the last box.
    const QString last = o.boxes.last();
    if (last.startsWith(QLatin1String("Error | ")))
        QVERIFY2(o.log.contains(QStringLiteral("2:") + last.mid(8)), qPrintable(o.log.join(QLatin1Char('\n'))));
    else
        QVERIFY2(o.log.last().endsWith(QLatin1String(" No: nothing is written.")), qPrintable(o.log.last()));
    QCOMPARE(FileHash(m_disks.target), targetBefore);
    QCOMPARE(FileHash(m_disks.small), smallBefore);
    QCOMPARE(FileHash(m_disks.source), sourceBefore);
}

// Only "MBR and Track0" ticked: the saved boot code goes to the first sector
// of the target's disk at once, without a job, after the image's password
// and a question that names that disk; a No or a wrong password writes
// nothing.
void TestRestoreRefusals::bootCodeOnly_data()
{
    QTest::addColumn<QString>("password"); // of the image
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("box"); // the last box
    QTest::addColumn<QString>("logged"); // the log's last line
    const QString no = QStringLiteral("1:The boot code in the first sector of disk 1 (%1, %2), the disk that "
                                      "holds the partition U: \"BLANK\", will be overwritten by the boot code saved in "
                                      "the image. The partition table of that disk is kept. Do you want to write it? "
                                      "No: nothing is written.");
    QTest::newRow("yes") << "" << QStringList{"yes", "ok"} << true << "Success | Restore MBR success!"
                         << "0:Restore MBR success!";
    QTest::newRow("no") << "" << QStringList{"no"} << false << "Restore confirm" << no;
    QTest::newRow("protected, right password") << "secret99" << QStringList{"pwd:secret99", "yes", "ok"} << true
                                               << "Success | Restore MBR success!" << "0:Restore MBR success!";
    QTest::newRow("protected, wrong password")
        << "secret99" << QStringList{"pwd:secret98", "ok"} << false << "Passward Error | Your enter passward was wrong!"
        << "2:Your enter passward was wrong!";
}

void TestRestoreRefusals::bootCodeOnly()
{
    QFETCH(QString, password);
    QFETCH(QStringList, answers);
    QFETCH(bool, written);
    QFETCH(QString, box);
    QFETCH(QString, logged);
    int diskNumber = -1;
    quint32 signature = 0;
    qint64 diskSize = 0;
    GetDiskOfLetter(QLatin1Char('U'), g_AppSettings.DiskList, diskNumber, signature, diskSize);
    QCOMPARE(diskNumber, 1);
    logged.replace(QLatin1String("%1"), m_disks.target).replace(QLatin1String("%2"), SizeToText(diskSize));
    const QString image = m_disks.dir + QStringLiteral("/img/b.bkp");
    QVERIFY(MakeFirstPartitionActive(m_disks.source));
    QStringList args{"/TYPE", "FULL_BACKUP", "/PARTITION", "N:", "/IMAGEFILE", image};
    if (!password.isEmpty())
        args << "/PASSWORD" << password;
    QVERIFY(Backup(args));
    QFile src(m_disks.source);
    QVERIFY(src.open(QIODevice::ReadOnly));
    const QByteArray sourceSector = src.read(512);
    // Marks the target's boot code, so that the write is seen.
    {
        QFile t(m_disks.target);
        QVERIFY(t.open(QIODevice::ReadWrite));
        t.write(QByteArray(440, '\x5a'));
    }
    const QByteArray targetBefore = FileHash(m_disks.target);
    QFile tgt(m_disks.target);
    QVERIFY(tgt.open(QIODevice::ReadOnly));
    const QByteArray before = tgt.read(512);
    tgt.close();
    const Outcome o = Restore(image, QLatin1Char('U'), answers, [](RestoreWidget &page, ModalScript &) {
        RtWidget1 *p1 = page.ImagePage();
        p1->PartitionItem()->setCheckState(0, Qt::Unchecked);
        p1->MbrItem()->setCheckState(0, Qt::Checked);
    });
    QVERIFY(!o.started);
    QVERIFY2(!o.boxes.isEmpty() && o.boxes.last().startsWith(box), qPrintable(o.boxes.join('\n')));
    QCOMPARE(o.log.mid(0, 2), (QStringList{"0:start restore", "0:Just restore MBR"}));
    QCOMPARE(o.log.last(), logged);
    if (password.isEmpty() || answers.contains(QStringLiteral("pwd:secret99"))) {
        // The question names the disk whose first sector it writes.
        const QString question = o.boxes.value(o.boxes.size() - (written ? 2 : 1));
        QVERIFY2(question.startsWith(QStringLiteral("Restore confirm | The boot code in the first sector of disk 1 "
                                                    "(%1, %2)")
                                         .arg(m_disks.target, SizeToText(diskSize))),
                 qPrintable(question));
    }
    QVERIFY(tgt.open(QIODevice::ReadOnly));
    const QByteArray after = tgt.read(512);
    if (written) {
        QCOMPARE(after.left(440), sourceSector.left(440));
        QCOMPARE(after.mid(440), before.mid(440));
    } else {
        QCOMPARE(after, before);
        QCOMPARE(FileHash(m_disks.target), targetBefore);
    }
}

// A changed byte in the saved first sector: the image's check value no longer
// matches, step 1 offers neither its partition nor its boot code, and Start
// writes no disk.
void TestRestoreRefusals::damagedBootCodeRefused()
{
    const QString image = m_disks.dir + QStringLiteral("/img/bd.bkp");
    QVERIFY(MakeFirstPartitionActive(m_disks.source));
    QVERIFY(Backup({"/TYPE", "FULL_BACKUP", "/PARTITION", "N:", "/IMAGEFILE", image}));
    QFile src(m_disks.source);
    QVERIFY(src.open(QIODevice::ReadOnly));
    const QByteArray sourceSector = src.read(512);
    src.close();
    {
        QFile f(image);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray all = f.readAll();
        const int at = all.indexOf(sourceSector.left(440));
        QVERIFY(at > 0);
        all[at + 100] = char(all[at + 100] ^ 0x01);
        QVERIFY(f.seek(0));
        QCOMPARE(f.write(all), qint64(all.size()));
    }
    const QByteArray targetBefore = FileHash(m_disks.target);
    const QByteArray sourceBefore = FileHash(m_disks.source);
    QStringList answers;
    for (int i = 0; i < 4; ++i)
        answers << QStringLiteral("ok");
    const Outcome o = Restore(image, QLatin1Char('U'), answers, [](RestoreWidget &page, ModalScript &) {
        RtWidget1 *p1 = page.ImagePage();
        QVERIFY(p1->ShownImage().isEmpty());
        QVERIFY(!p1->PartitionItem() || p1->PartitionItem()->isHidden());
        QVERIFY(!p1->MbrItem() || p1->MbrItem()->isHidden());
    });
    QVERIFY(!o.started);
    QVERIFY2(!o.boxes.isEmpty() && o.boxes.first().startsWith(QLatin1String("Error")), qPrintable(o.boxes.join('\n')));
    QVERIFY2(!o.boxes.join('\n').contains(QLatin1String("success")), qPrintable(o.boxes.join('\n')));
    QCOMPARE(FileHash(m_disks.target), targetBefore);
    QCOMPARE(FileHash(m_disks.source), sourceBefore);
}

// A protected image whose stored digest does not unpack is no image at all,
// never one without password.
void TestRestoreRefusals::damagedPasswordRecordIsNoImage()
{
    const QString image = m_disks.dir + QStringLiteral("/img/d.bkp");
    QVERIFY(Backup({"/TYPE", "FULL_BACKUP", "/PARTITION", "N:", "/IMAGEFILE", image, "/PASSWORD", "secret99"}));
    QByteArray stored;
    {
        ImageFile f;
        ImageHeader header;
        BackupOptions options;
        QVERIFY(f.Open(image, ImageOpenRead));
        f.ReadHeader(header).ReadOptions(options);
        stored = options.baPassword;
    }
    QVERIFY(stored.size() > 12);
    QFile file(image);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QByteArray bytes = file.readAll();
    const int at = bytes.indexOf(stored);
    QVERIFY(at > 0);
    QByteArray broken = stored;
    broken[8] = char(~broken.at(8));
    broken[9] = char(~broken.at(9));
    file.seek(at);
    file.write(broken);
    file.close();

    const Outcome o = Restore(image, QLatin1Char('U'), {"ok"}, [](RestoreWidget &page, ModalScript &) {
        QVERIFY(page.ImagePage()->ShownImage().isEmpty());
        QVERIFY(!page.ImagePage()->PartitionItem());
        QVERIFY(page.ImagePage()->PasswordDigest().isEmpty());
    });
    QVERIFY(!o.started);
    QCOMPARE(o.boxes, QStringList{"Error | You must select partition or MBR to Restore!"});
}

QTEST_MAIN(TestRestoreRefusals)
#include "tst_restorerefusals.moc"
