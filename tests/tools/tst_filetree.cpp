// The file tree of a scanned image: how entries are placed (folders first,
// names in order, entries whose folder is missing left out, cycles and a
// folder chain thousands deep without recursion), and the checkable model
// (checks spread to the subtree, the header, the size and check columns).

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "engine/image/imagefile.h"
#include "scanimage.h"
#include "treeitem.h"
#include "treemodel.h"
#include "restorefilter.h"
#include "restorewidget.h"

namespace {

ScanEntry Entry(const QString &name, quint32 number, quint32 parent, bool folder, qint64 size = 0)
{
    ScanEntry e;
    e.name = name;
    e.number = number;
    e.parent = parent;
    e.flags = folder ? kScanFolderFlag : 0x20;
    e.size = size;
    return e;
}

QStringList Names(const TreeItem *folder)
{
    QStringList out;
    for (int i = 0; i < folder->childCount(); ++i)
        out << folder->child(i)->data(0).toString();
    return out;
}

} // namespace

class TestFileTree : public QObject
{
    Q_OBJECT
private slots:
    void foldersFirstAndNamesInOrder();
    void unplacedEntriesStayPending();
    void cycleAndDuplicateFoldersEndTheBuild();
    void deepChainNeedsNoRecursion();
    void rootAndEntryColumns();
    void modelChecksSpreadToTheSubtree();
    void modelDisplayAndHeader();
    void readOnlyModelHasNoBoxes();
    void fileCheckedTwiceStandsTwice();
    void spaceNeededNeverBelowZero_data();
    void spaceNeededNeverBelowZero();
    void scanButtonFollowsThePath();
    void filterDialogDragsByItsTopBand();
    void scanKeepsWhatAUserSees_data();
    void scanKeepsWhatAUserSees();
    void modelRefusesWhatItIgnores_data();
    void modelRefusesWhatItIgnores();
    void modelRefusesForeignIndexAndNoState();
    void modelKeepsItsTreeAcrossScans();
};

void TestFileTree::foldersFirstAndNamesInOrder()
{
    QVector<ScanEntry> pending{Entry("b.txt", 20, 5, false), Entry("Zeta", 21, 5, true), Entry("a.txt", 22, 5, false),
                               Entry("alpha", 23, 5, true), Entry("inner.txt", 24, 21, false)};
    TreeItem *root = TreeItem::NewRoot();
    QCOMPARE(BuildFileTree(root, pending), 5u);
    QCOMPARE(Names(root), (QStringList{"alpha", "Zeta", "a.txt", "b.txt"}));
    QCOMPARE(Names(root->child(1)), QStringList{"inner.txt"});
    QCOMPARE(root->child(1)->child(0)->parent(), root->child(1));
    QCOMPARE(root->child(3)->row(), 3);
    QVERIFY(pending.isEmpty());
    delete root;
}

void TestFileTree::unplacedEntriesStayPending()
{
    // 40 lies below folder 30, which is not in the list (a system folder or
    // one not in use): neither is shown.
    QVector<ScanEntry> pending{Entry("kept", 20, 5, false), Entry("orphan", 40, 30, false)};
    TreeItem *root = TreeItem::NewRoot();
    QCOMPARE(BuildFileTree(root, pending), 1u);
    QCOMPARE(pending.size(), 1);
    QCOMPARE(pending.first().name, QStringLiteral("orphan"));
    delete root;
}

void TestFileTree::cycleAndDuplicateFoldersEndTheBuild()
{
    // 20 and 21 are each other's parent below the root; 22 names itself.
    QVector<ScanEntry> pending{Entry("a", 20, 5, true), Entry("b", 21, 20, true), Entry("a-again", 20, 21, true),
                               Entry("self", 22, 22, true), Entry("x", 23, 20, false)};
    TreeItem *root = TreeItem::NewRoot();
    const quint32 placed = BuildFileTree(root, pending);
    QCOMPARE(placed, 4u);
    QCOMPARE(Names(root), QStringList{"a"});
    QCOMPARE(Names(root->child(0)), (QStringList{"b", "x"}));
    // The second folder 20 is placed but gets no children of its own.
    QCOMPARE(Names(root->child(0)->child(0)), QStringList{"a-again"});
    QCOMPARE(root->child(0)->child(0)->child(0)->childCount(), 0);
    delete root;
}

void TestFileTree::deepChainNeedsNoRecursion()
{
    // 50,000 folders each inside the previous, a file at the bottom: built,
    // checked through the model and deleted without recursion.
    const quint32 depth = 50000;
    QVector<ScanEntry> pending;
    for (quint32 i = 0; i < depth; ++i)
        pending.append(Entry(QStringLiteral("d%1").arg(i), 100 + i, i == 0 ? 5 : 99 + i, true));
    pending.append(Entry("bottom.txt", 100 + depth, 99 + depth, false, 7));
    const std::shared_ptr<TreeItem> tree(TreeItem::NewRoot());
    TreeItem *root = tree.get();
    QCOMPARE(BuildFileTree(root, pending), depth + 1);
    const TreeItem *item = root;
    int levels = 0;
    while (item->childCount()) {
        item = item->child(0);
        ++levels;
    }
    QCOMPARE(levels, int(depth) + 1);
    QCOMPARE(item->data(0).toString(), QStringLiteral("bottom.txt"));

    TreeModel model(nullptr, true);
    model.SetRootItem(tree);
    QVERIFY(model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(model.CheckedItems().size(), int(depth) + 1);
    QVERIFY(model.setData(model.index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(model.CheckedItems().size(), 0);
}

void TestFileTree::rootAndEntryColumns()
{
    TreeItem *root = TreeItem::NewRoot();
    QCOMPARE(root->columnCount(), 5);
    QCOMPARE(root->data(0).toString(), QStringLiteral("File Name"));
    QCOMPARE(root->data(4).toInt(), 5);
    QVERIFY(!root->data(5).isValid());
    QCOMPARE(root->row(), 0);
    auto *item = new TreeItem(QList<QVariant>{QStringLiteral("f"), qint64(9), qint64(1), qint64(2), 17, 0x20}, root);
    root->appendChild(item);
    QCOMPARE(item->columnCount(), 6);
    QCOMPARE(item->data(1).toLongLong(), 9);
    QCOMPARE(item->data(4).toInt(), 17);
    QVERIFY(!item->data(6).isValid());
    QVERIFY(!root->child(1));
    QVERIFY(!root->child(-1));
    delete root;
}

void TestFileTree::modelChecksSpreadToTheSubtree()
{
    QVector<ScanEntry> pending{Entry("dir", 20, 5, true), Entry("one.txt", 21, 20, false, 100),
                               Entry("two.txt", 22, 20, false, 200), Entry("other.txt", 23, 5, false, 5)};
    const std::shared_ptr<TreeItem> tree(TreeItem::NewRoot());
    TreeItem *root = tree.get();
    BuildFileTree(root, pending);
    TreeModel model(nullptr, true);
    model.SetRootItem(tree);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QModelIndex dir = model.index(0, 0);
    const QModelIndex one = model.index(0, 0, dir);
    // The file checked on its own, then again through its folder: unchecking
    // the folder leaves it checked once.
    model.setData(one, Qt::Checked, Qt::CheckStateRole);
    model.setData(dir, Qt::Checked, Qt::CheckStateRole);
    QList<QPersistentModelIndex> checked;
    model.CheckedIndexes(checked);
    QCOMPARE(checked.size(), 4);
    QCOMPARE(model.data(model.index(1, 0, dir), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    model.setData(dir, Qt::Unchecked, Qt::CheckStateRole);
    QCOMPARE(model.data(one, Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(model.data(dir, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(model.data(model.index(1, 0, dir), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(!model.data(model.index(0, 1, dir), Qt::CheckStateRole).isValid());
    QCOMPARE(int(model.flags(dir)), 49);
    QCOMPARE(int(model.flags(model.index(0, 1))), 33);
}

void TestFileTree::modelDisplayAndHeader()
{
    QVector<ScanEntry> pending{Entry("dir", 20, 5, true, 4096), Entry("zero.txt", 21, 5, false, 0)};
    const std::shared_ptr<TreeItem> tree(TreeItem::NewRoot());
    TreeItem *root = tree.get();
    BuildFileTree(root, pending);
    TreeModel model(nullptr, true);
    model.SetRootItem(tree);
    QCOMPARE(model.columnCount(), 5);
    QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Last Modify Time"));
    QVERIFY(!model.headerData(4, Qt::Horizontal).isValid());
    QCOMPARE(model.data(model.index(0, 1), Qt::DisplayRole).toString(), QString());
    QVERIFY(!model.data(model.index(1, 1), Qt::DisplayRole).toString().isEmpty());
    QVERIFY(!model.data(model.index(1, 4), Qt::DisplayRole).isValid());
    QVERIFY(model.data(model.index(0, 0), Qt::DecorationRole).isValid());
}

void TestFileTree::readOnlyModelHasNoBoxes()
{
    QVector<ScanEntry> pending{Entry("f", 20, 5, false)};
    const std::shared_ptr<TreeItem> tree(TreeItem::NewRoot());
    TreeItem *root = tree.get();
    BuildFileTree(root, pending);
    TreeModel model(nullptr, false);
    model.SetRootItem(tree);
    QVERIFY(!model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(!model.data(model.index(0, 0), Qt::CheckStateRole).isValid());
    QList<QPersistentModelIndex> checked{QPersistentModelIndex()};
    model.CheckedIndexes(checked);
    QVERIFY(checked.isEmpty());
}

// A ticked folder stands for itself and every item below; a file ticked on
// its own and through its folder stands twice, but is one record.
void TestFileTree::fileCheckedTwiceStandsTwice()
{
    QVector<ScanEntry> pending{Entry("dir", 20, 5, true, 4096), Entry("one.txt", 21, 20, false, 100),
                               Entry("two.txt", 22, 20, false, 200)};
    const std::shared_ptr<TreeItem> tree(TreeItem::NewRoot());
    TreeItem *root = tree.get();
    BuildFileTree(root, pending);
    TreeModel model(nullptr, true);
    model.SetRootItem(tree);
    const QModelIndex dir = model.index(0, 0);
    model.setData(model.index(1, 0, dir), Qt::Checked, Qt::CheckStateRole);
    model.setData(dir, Qt::Checked, Qt::CheckStateRole);
    QList<TreeItem *> items = model.CheckedItems();
    QCOMPARE(items.size(), 4);
    QSet<int> numbers;
    qint64 sizes = 0;
    for (TreeItem *i : items) {
        if (!numbers.contains(i->data(4).toInt()) && !i->IsFolder())
            sizes += i->Size();
        numbers.insert(i->data(4).toInt());
    }
    QCOMPARE(numbers.size(), 3);
    QCOMPARE(sizes, 300);
}

void TestFileTree::spaceNeededNeverBelowZero_data()
{
    QTest::addColumn<qint64>("used");
    QTest::addColumn<QList<qint64>>("sizes");
    QTest::addColumn<quint64>("need");
    QTest::newRow("nothing left out") << qint64(1000) << QList<qint64>{} << quint64(1000);
    QTest::newRow("files and a folder") << qint64(1000) << QList<qint64>{0, 300, 200} << quint64(500);
    QTest::newRow("more left out than used") << qint64(1000) << QList<qint64>{900, 900} << quint64(0);
    QTest::newRow("exactly the used size") << qint64(1000) << QList<qint64>{1000} << quint64(0);
    QTest::newRow("a negative size counts nothing") << qint64(1000) << QList<qint64>{-5000} << quint64(1000);
}

void TestFileTree::spaceNeededNeverBelowZero()
{
    QFETCH(qint64, used);
    QFETCH(QList<qint64>, sizes);
    QFETCH(quint64, need);
    QList<FilterEntry> entries;
    for (qint64 size : sizes)
        entries << FilterEntry{QStringLiteral("x"), int(20 + entries.size()), size};
    QCOMPARE(RestoreSpaceNeeded(used, entries), need);
}

// "Scan" is there for a path, and without a scan the filter leaves nothing out.
void TestFileTree::scanButtonFollowsThePath()
{
    RestoreFilterDlg dialog;
    RestoreFilterWidget *w = dialog.Widget();
    QVERIFY(!w->ScanButton()->isEnabled());
    dialog.SetImagePath(QStringLiteral("/nowhere/a.bkp"));
    QVERIFY(w->ScanButton()->isEnabled());
    QVERIFY(w->FileNameEdit()->isReadOnly());
    QList<FilterEntry> out{FilterEntry()};
    dialog.CheckedEntries(out);
    QVERIFY(out.isEmpty());
    dialog.SetImagePath(QString());
    QVERIFY(!w->ScanButton()->isEnabled());
}

// The dialog follows a drag that starts in its top band, and no other.
void TestFileTree::filterDialogDragsByItsTopBand()
{
    RestoreFilterDlg dialog;
    dialog.move(100, 100);
    dialog.show();
    auto send = [&dialog](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(local), QPointF(dialog.mapToGlobal(local)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(&dialog, &e);
    };
    const QPoint start = dialog.pos();
    send(QEvent::MouseButtonPress, QPoint(20, 30), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(60, 50), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(60, 50), Qt::NoButton);
    QCOMPARE(dialog.pos(), start + QPoint(40, 20));
    const QPoint moved = dialog.pos();
    send(QEvent::MouseButtonPress, QPoint(20, 450), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(80, 470), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(80, 470), Qt::NoButton);
    QCOMPARE(dialog.pos(), moved);
}

// A first volume holding only what the scan reads: header, $MFT bitmap,
// info list (one entry per record number) and end record.
struct InfoEntry {
    quint32 number;
    QString name;
    quint32 parent;
    bool folder;
};

static bool WriteScanImage(const QString &path, int version, const QList<InfoEntry> &entries, quint32 records,
                           const QSet<quint32> &unused, int volumeIndex = 0, bool withList = true)
{
    ImageFile f;
    if (!f.Open(path, ImageOpenWrite | ImageOpenTruncate))
        return false;
    ImageHeader h;
    h.wVersion = quint16(version);
    h.llChainId = 7;
    h.llTime = 7;
    h.wVolumeIndex = quint16(volumeIndex);
    h.strFileName = QStringLiteral("s.bkp");
    f.WriteHeader(h);
    VolumeEndRecord end;
    end.llMftBitmapPos = f.Pos();
    // The bitmap covers 64 records; numbers past it are unused.
    QByteArray bitmap(8, char(0xff));
    for (quint32 n : unused)
        bitmap[int(n / 8)] = char(uchar(bitmap.at(int(n / 8))) & ~(1u << (n % 8)));
    f.WriteBytes(qCompress(bitmap));
    end.llMftInfoPos = f.Pos();
    for (quint32 i = 0; i < records; ++i) {
        MftInfoRecord info;
        info.nMftNo = qint32(i);
        for (const InfoEntry &e : entries) {
            if (e.number != i)
                continue;
            info.strName = e.name;
            info.nParentRef = qint32(e.parent);
            info.nNameFlags = e.folder ? 0x10000000 : 0x20;
        }
        f.WriteMftInfo(info);
    }
    // Every record listed, as in a full image; no record follows.
    end.llMftNumbersPos = f.Pos();
    QVector<int> numbers;
    for (quint32 i = 0; i < records; ++i)
        numbers << int(i);
    f.WriteMftNumbers(numbers);
    end.llBodyPos = f.Pos();
    end.dwClusterSize = 4096;
    end.dwBytesPerSector = 512;
    end.dwRecordCount = records;
    end.dwRecordSize = 1024;
    // As a FAT32 image: no list of files.
    if (!withList)
        end.llMftInfoPos = 0;
    return f.WriteEndRecord(end) && f.Close();
}

static QStringList TreePaths(const TreeItem *folder, const QString &prefix = QString())
{
    QStringList out;
    for (int i = 0; i < folder->childCount(); ++i) {
        const TreeItem *c = folder->child(i);
        const QString path = prefix + QLatin1Char('/') + c->data(0).toString();
        out << path << TreePaths(c, path);
    }
    return out;
}

void TestFileTree::scanKeepsWhatAUserSees_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("volumeIndex");
    QTest::addColumn<QStringList>("paths"); // empty: the scan fails
    QTest::addColumn<bool>("withList");
    QTest::addColumn<QString>("error");     // the reason a failed scan gives
    // Version 4: the real page file (first, in the root, not a folder) is
    // hidden; a folder of that name and a name below another folder are not.
    QTest::newRow("version 4") << 4 << 0
                               << QStringList{"/dir", "/pagefile.sys", "/dir/hiberfil.sys", "/dir/keep.txt",
                                              "/notes.txt"}
                               << true << QString();
    // Version 3: the first long name of each, anywhere, folder or not.
    QTest::newRow("version 3") << 3 << 0
                               << QStringList{"/dir", "/dir/keep.txt", "/PAGEFILE.SYS", "/hiberfil.sys", "/notes.txt"}
                               << true << QString();
    QTest::newRow("a later volume") << 4 << 1 << QStringList{} << true
                                    << "<path> is not the first volume of a sound image.";
    QTest::newRow("no list of files") << 4 << 0 << QStringList{} << false
                                      << "<path> holds no list of files: it is not an image of an NTFS partition.";
}

void TestFileTree::scanKeepsWhatAUserSees()
{
    QFETCH(int, version);
    QFETCH(int, volumeIndex);
    QFETCH(QStringList, paths);
    QFETCH(bool, withList);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/s.bkp");
    const QList<InfoEntry> entries{
        {3, QStringLiteral("system-named"), 5, false}, // a system record: never shown
        {16, QStringLiteral("dir"), 5, true},
        {17, QStringLiteral("pagefile.sys"), 5, true},      // a folder of that name
        {18, QStringLiteral("hiberfil.sys"), 16, false},    // below another folder
        {19, QStringLiteral("PAGEFILE.SYS"), 5, false},     // the page file (version 4)
        {20, QStringLiteral("keep.txt"), 16, false},
        {21, QStringLiteral("hiberfil.sys"), 5, false},     // the hibernation file (version 4)
        {22, QStringLiteral("notes.txt"), 5, false},
        {23, QStringLiteral("gone.txt"), 5, false},         // not in use
        {30, QStringLiteral("orphan.txt"), 25, false},      // its folder is no entry
        {70, QStringLiteral("beyond.txt"), 5, false},       // past the bitmap: unused
    };
    QVERIFY(WriteScanImage(path, version, entries, 72, {23}, volumeIndex, withList));
    TreeItem *root = TreeItem::NewRoot();
    ScanImage scan(path);
    const bool ok = scan.Scan(root);
    QCOMPARE(ok, !paths.isEmpty());
    // A failed scan says why; the explorer and the filter show it.
    QCOMPARE(scan.ErrorText(), error.replace(QStringLiteral("<path>"), path));
    QStringList got = TreePaths(root);
    QStringList want = paths;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    QCOMPARE(got, want);
    delete root;
}

// Only the check box of the name column, checked or unchecked, is taken:
// everything else is refused, and nothing changes.
void TestFileTree::modelRefusesWhatItIgnores_data()
{
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("taken");
    const int check = Qt::CheckStateRole;
    QTest::newRow("name box checked") << true << 0 << check << int(Qt::Checked) << true;
    QTest::newRow("name box unchecked") << true << 0 << check << int(Qt::Unchecked) << true;
    QTest::newRow("partly checked") << true << 0 << check << int(Qt::PartiallyChecked) << false;
    QTest::newRow("edit role") << true << 0 << int(Qt::EditRole) << int(Qt::Checked) << false;
    QTest::newRow("display role") << true << 0 << int(Qt::DisplayRole) << int(Qt::Checked) << false;
    QTest::newRow("size column") << true << 1 << check << int(Qt::Checked) << false;
    QTest::newRow("read-only model") << false << 0 << check << int(Qt::Checked) << false;
}

void TestFileTree::modelRefusesWhatItIgnores()
{
    QFETCH(bool, checkable);
    QFETCH(int, column);
    QFETCH(int, role);
    QFETCH(int, state);
    QFETCH(bool, taken);
    QVector<ScanEntry> pending{Entry("dir", 20, 5, true), Entry("one.txt", 21, 20, false, 100)};
    const std::shared_ptr<TreeItem> tree(TreeItem::NewRoot());
    BuildFileTree(tree.get(), pending);
    TreeModel model(nullptr, checkable);
    model.SetRootItem(tree);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QModelIndex index = model.index(0, column);
    QVERIFY(index.isValid());
    QCOMPARE(model.setData(index, state, role), taken);
    QCOMPARE(changed.isEmpty(), !taken);
    QCOMPARE(model.CheckedItems().size(), taken && state == Qt::Checked ? 2 : 0);
    QVERIFY(!model.setData(QModelIndex(), Qt::Checked, Qt::CheckStateRole));
}

// Neither an index of another model of the same tree nor a value that is no
// state changes anything: a checked item stays checked.
void TestFileTree::modelRefusesForeignIndexAndNoState()
{
    QVector<ScanEntry> pending{Entry("dir", 20, 5, true), Entry("one.txt", 21, 20, false, 100)};
    const std::shared_ptr<TreeItem> tree(TreeItem::NewRoot());
    BuildFileTree(tree.get(), pending);
    TreeModel model(nullptr, true);
    model.SetRootItem(tree);
    TreeModel other(nullptr, true);
    other.SetRootItem(tree);
    QVERIFY(model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(!model.setData(other.index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(!model.setData(model.index(0, 0), QVariant(), Qt::CheckStateRole));
    QVERIFY(!model.setData(model.index(0, 0), QStringLiteral("no"), Qt::CheckStateRole));
    QVERIFY(changed.isEmpty());
    QCOMPARE(model.CheckedItems().size(), 2);
    QVERIFY(other.CheckedItems().isEmpty());
}

// The model shares the tree with the scan that made it: another scan, or
// the scan's thread going away, leaves the tree a view shows alive.
void TestFileTree::modelKeepsItsTreeAcrossScans()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/s.bkp");
    QVERIFY(WriteScanImage(path, 4, {{16, QStringLiteral("dir"), 5, true}, {20, QStringLiteral("keep.txt"), 16, false}},
                           72, {}));
    auto *thread = new ScanThread;
    thread->SetImagePath(path);
    thread->StartScan();
    QVERIFY(thread->wait(60000));
    QVERIFY(thread->Result());
    TreeModel model(nullptr, true);
    model.SetRootItem(thread->Root());
    const std::weak_ptr<TreeItem> shown = thread->Root();
    // Scanned again, the thread holds a tree of its own.
    thread->StartScan();
    QVERIFY(thread->wait(60000));
    QVERIFY(thread->Root() != shown.lock());
    // A thread asked to go while it scans stops and waits for its scan.
    thread->StartScan();
    delete thread;
    QVERIFY(!shown.expired());
    QCOMPARE(model.rowCount(), 1);
    const QModelIndex top = model.index(0, 0);
    QCOMPARE(model.data(top, Qt::DisplayRole).toString(), QStringLiteral("dir"));
    QCOMPARE(model.data(model.index(0, 0, top), Qt::DisplayRole).toString(), QStringLiteral("keep.txt"));
    QVERIFY(model.setData(top, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(model.CheckedItems().size(), 2);
}

QTEST_MAIN(TestFileTree)
#include "tst_filetree.moc"
