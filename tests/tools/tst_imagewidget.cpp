// The image explorer and the tools page as a user meets them, on images of a
// real NTFS volume (full and incremental, with and without a password): Open
// through the file dialog, the password asked before any tree is shown, the
// tree browsed, a file and a folder extracted by right click into a chosen
// folder and judged byte for byte against ntfscat of the source; refusals,
// a missing volume, the busy state, and screenshots in three languages.

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QScrollBar>
#include <QTreeView>
#include <QTreeWidget>

#include <memory>

#include <sys/stat.h>

#include "app_helpers.h"
#include "engine/image/imagefile.h"
#include "engine/enginejob.h"
#include "engine/wantedimage.h"
#include "jobbuilder.h"
#include "appsettings.h"
#include "backupwidget.h"
#include "bmessagebox.h"
#include "cprogressbar.h"
#include "disk/volumeinfo.h"
#include "fixtures.h"
#include "imagewidget.h"
#include "logfile.h"
#include "logwidget.h"
#include "maindlg.h"
#include "mainwidget.h"
#include "restorefilter.h"
#include "restorewidget.h"
#include "savethread.h"
#include "scanimage.h"
#include "startup.h"
#include "testenv.h"
#include "tools_helpers.h"
#include "toolwidget.h"
#include "treeitem.h"
#include "treemodel.h"
#include "wizard_helpers.h"

using namespace wizardtest;

namespace {

// Drives the image explorer, the restore filter and the tools page with real clicks and scripted
// modal answers, then checks their widgets, boxes, log lines and extracted files. initTestCase
// builds everything once: four NTFS images (full and increment, each plain and with kPassword), a
// FAT32 image, and for each stage a raw copy of the source volume with its file listing, all kept
// in the m_ fields the tests read. Open and SaveAs queue a ModalScript of answers before they
// click, then wait until the widget is idle and every answer is used, and return the boxes seen.
// Judge compares what was extracted with ntfscat output from the volume copy of the matching
// stage. init sets English and the temporary folder as current before each test, and screenshots
// switches back to English when it ends.
const char kPassword[] = "secret99";

// The index of the entry at `path` ("/dir/sub/deep.txt"), expanded into view.
QModelIndex Find(QTreeView *view, const QString &path)
{
    // Returns an invalid index when the view has no model yet, as before any image is opened.
    QAbstractItemModel *model = view->model();
    if (!model)
        return {};
    // `at` moves down one level per path part, starting at the invisible root: "/dir/sub/deep.txt"
    // gives the parts dir, sub and deep.txt, and the walk ends on deep.txt's index.
    QModelIndex at;
    for (const QString &name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QModelIndex found;
        // Rows are read through the model, not the view, so a level is found whether or not it is
        // expanded; the first exact match in column 0 wins.
        for (int row = 0; row < model->rowCount(at); ++row) {
            const QModelIndex child = model->index(row, 0, at);
            if (child.data().toString() == name) {
                found = child;
                break;
            }
        }
        // A missing part gives an invalid index; levels expanded before it stay expanded.
        if (!found.isValid())
            return {};
        // The parent of each found item is expanded, so the final row is visible for a later
        // press; the final item itself stays collapsed.
        if (at.isValid())
            view->expand(at);
        at = found;
    }
    // Scrolled into the viewport so that visualRect gives PressRow a point inside it.
    view->scrollTo(at);
    return at;
}

// A press with `button` on the row of `index`, as the mouse gives it.
void PressRow(QTreeView *view, const QModelIndex &index, Qt::MouseButton button)
{
    // Press and release land at the centre of the row's first-column cell, in viewport
    // coordinates, because the viewport is the widget that takes the view's mouse events.
    const QPoint at = view->visualRect(index).center();
    QTest::mousePress(view->viewport(), button, Qt::KeyboardModifiers(), at);
    QTest::mouseRelease(view->viewport(), button, Qt::KeyboardModifiers(), at);
}

// Turns the boxes a script saw into their one-line forms, so a whole sequence compares with one
// QCOMPARE; no boxes gives an empty list.
QStringList Lines(const QList<SeenBox> &boxes)
{
    QStringList out;
    for (const SeenBox &box : boxes)
        out << box.line();
    return out;
}

// A file that cannot be opened reads as the text "<missing>", which differs from any expected
// content, the empty file's included, so an absent output fails its comparison.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// True only when the file opened, was truncated and took every byte.
bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Every item of a model below `at`, by path ("/dir/sub/deep.txt").
void ModelPaths(const QAbstractItemModel *model, const QModelIndex &at, const QString &prefix,
                QHash<QString, QModelIndex> &out)
{
    // Depth first: each child is stored under its full path, then its own children under that
    // path. With prefix "" and child "dir" this gives "/dir" and then "/dir/sub". A second child
    // of the same name under one parent replaces the first in the hash.
    for (int row = 0; row < model->rowCount(at); ++row) {
        const QModelIndex child = model->index(row, 0, at);
        const QString path = prefix + QLatin1Char('/') + child.data().toString();
        out.insert(path, child);
        ModelPaths(model, child, path, out);
    }
}

// Reads the header texts of the first four columns, the ones a user sees; column 4 is checked to
// be hidden in screenshots.
QStringList HeaderTexts(const QTreeView *view)
{
    QStringList out;
    for (int column = 0; column < 4; ++column)
        out << view->model()->headerData(column, Qt::Horizontal).toString();
    return out;
}

} // namespace

// The fields are built once in initTestCase and read by every test and data row.
class TestImageWidget : public QObject
{
    Q_OBJECT

private:
    // Holds every image, volume copy and output folder of the run, and is removed with the test
    // object.
    QTemporaryDir m_tmp;
    // The fixture disks that the images are backed up from; an empty source makes initTestCase
    // skip the whole class.
    apptest::JobDisks m_disks;
    // 0 full, 1 its increment, 2 protected full, 3 its increment.
    QString m_images[4];
    // The source volume as each image saw it: 0 before the change, 1 after.
    QString m_volumes[2];
    // The source NTFS partition listed at each stage by fixtures::entries, with kind, path, size
    // and hash for each entry; Judge and the size and replace tests read it.
    QList<fixtures::FileEntry> m_entries[2];
    // A backup of drive E, used as the FAT32 image.
    QString m_fatImage;
    // Screenshots go under the build folder, outside m_tmp, so they outlive the run.
    QString m_shots;

    // Opens `image` through the Open button, answering the dialogs with
    // `answers` after the file ("pwd:..." or box tokens); returns the boxes.
    QList<SeenBox> Open(ImageWidget &explorer, const QString &image, const QStringList &answers = {});
    // Right-presses `path`, chooses "&Save As" and `folder`, answers the boxes
    // with `answers`; returns the boxes.
    QList<SeenBox> SaveAs(ImageWidget &explorer, const QString &path, const QString &folder,
                          const QStringList &answers = {QStringLiteral("ok")});
    QString Judge(int stage, const QString &path, const QString &out);

private slots:
    void initTestCase();
    void init();
    void extractFilesAndFolders_data();
    void extractFilesAndFolders();
    void passwordGuardsTheTree_data();
    void passwordGuardsTheTree();
    void filterScanAsksThePassword_data();
    void filterScanAsksThePassword();
    void saveAsOverExistingFiles_data();
    void saveAsOverExistingFiles();
    void sizesAreTheFilesData();
    void logKeepsEveryJob();
    void refusedImages_data();
    void refusedImages();
    void damagedNameListSaysSo();
    void fat32ImageSaysSo_data();
    void fat32ImageSaysSo();
    void newOpenForgetsThePressedItem();
    void leftPressClearsThePressedItem();
    void busyWhileExtracting();
    void missingVolumeIsAskedFor();
    void unsafeFolderNamesStayInside();
    void progressStepsPerFileName();
    void toolPagePressAreas_data();
    void toolPagePressAreas();
    void toolPageKeepsItsPage();
    void screenshots();
};

void TestImageWidget::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    // Builds the fixture disks inside the temporary folder and makes them the drives the backup
    // code sees.
    m_disks = apptest::MakeJobDisks(m_tmp.path() + QStringLiteral("/disks"));
    if (m_disks.source.isEmpty())
        QSKIP("the fixture disks cannot be built here");
    apptest::UseJobDisks(m_disks);
    // Set once for the whole class; closing a test's window must not end the application.
    ApplyStyleSheet(*qApp);
    qApp->setQuitOnLastWindowClosed(false);
    m_shots = testenv::binaryDir() + QStringLiteral("/screenshots");
    QVERIFY(QDir().mkpath(m_shots));

    // The NTFS partition of the source disk; extractPartition copies its byte range so that
    // ntfscat can read it.
    const fixtures::Partition part = fixtures::partition(m_disks.source, apptest::kJobNtfsPart);
    QVERIFY(part.number == apptest::kJobNtfsPart);
    const QString dir = m_tmp.path();
    QString why;
    // Stage 0 backs up the source as built; stage 1 changes it and backs up increments on top of
    // the stage 0 images.
    for (int stage = 0; stage < 2; ++stage) {
        if (stage == 1) {
            // mutate changes files of the partition, and the disks are applied again so the next
            // backups read the changed state.
            QVERIFY(fixtures::mutate(m_disks.source, apptest::kJobNtfsPart, 1));
            apptest::UseJobDisks(m_disks);
        }
        for (int pw = 0; pw < 2; ++pw) {
            // For pw 1 and stage 1 the index is 3; an increment is based on m_images[i - 1], the
            // full image with the same password.
            const int i = pw * 2 + stage;
            // The names are plain.bkp, plain-inc.bkp, secret.bkp and secret-inc.bkp.
            m_images[i] = dir + QStringLiteral("/%1%2.bkp").arg(pw ? "secret" : "plain", stage ? "-inc" : "");
            // The plain full image in 1 MiB volumes, for the missing-volume case.
            QVERIFY2(toolstest::BackupImage(QLatin1Char('N'), m_images[i], stage ? m_images[i - 1] : QString(),
                                            pw ? QString::fromLatin1(kPassword) : QString(),
                                            (i == 0) ? (1 << 20) : -1, &why),
                     qPrintable(why));
        }
        // Each stage's volume is copied after that stage's backups, so it holds what the images of
        // that stage saw.
        m_volumes[stage] = dir + QStringLiteral("/source%1.ntfs").arg(stage);
        QVERIFY(fixtures::extractPartition(m_disks.source, part, m_volumes[stage]));
        m_entries[stage] = fixtures::entries(m_disks.source, apptest::kJobNtfsPart);
    }
    // Only image 0 is split into volumes of 1 << 20 = 1048576 bytes, and its second volume must
    // exist for the refused-image and missing-volume tests.
    QVERIFY(QFile::exists(dir + QStringLiteral("/plain1.bkp")));
    m_fatImage = dir + QStringLiteral("/fat.bkp");
    // No base image, no password and no volume size.
    QVERIFY2(toolstest::BackupImage(QLatin1Char('E'), m_fatImage, QString(), QString(), -1, &why), qPrintable(why));
}

void TestImageWidget::init()
{
    // Every test starts in language index 2, the "english" entry of screenshots' list, with the
    // temporary folder as current folder, whatever the test before left.
    g_LanguageIndex = 2;
    InstallLanguage(2);
    QVERIFY(QDir::setCurrent(m_tmp.path()));
}

QList<SeenBox> TestImageWidget::Open(ImageWidget &explorer, const QString &image, const QStringList &answers)
{
    ModalScript script;
    // The first entry answers the file dialog with the image, and the tokens then answer later
    // prompts and boxes in order.
    script.Add([image](QWidget *w) { toolstest::ChooseInFileDialog(w, image); });
    script.AddTokens(answers);
    Click(explorer.OpenButton());
    // Done means idle with every scripted answer used. After 60 s this only warns, so the caller's
    // own checks report what went wrong.
    if (!QTest::qWaitFor([&] { return !explorer.IsBusy() && script.Pending() == 0; }, 60000))
        qWarning("the scan did not end");
    QTest::qWait(1); // the scan's end slot
    // Dialogs that had no scripted answer are collected in unexpected; here they only raise a
    // warning, and the returned boxes let the caller fail.
    if (!script.unexpected.isEmpty())
        qWarning("unexpected: %s", qPrintable(script.unexpected.join(QStringLiteral(", "))));
    return script.boxes;
}

QList<SeenBox> TestImageWidget::SaveAs(ImageWidget &explorer, const QString &path, const QString &folder,
                                       const QStringList &answers)
{
    QTreeView *view = explorer.TreeView();
    const QModelIndex index = Find(view, path);
    if (!index.isValid()) {
        qWarning("%s is not in the tree", qPrintable(path));
        return {};
    }
    // A right press records the row as the pressed item and sets up the context menu; the two
    // checks after it only warn.
    PressRow(view, index, Qt::RightButton);
    if (!explorer.PressedItem() || explorer.PressedItem()->Name() != index.data().toString())
        qWarning("the right press did not take");
    // The right press put the action into the view's context menu.
    if (!view->actions().contains(explorer.SaveAsAction()) || view->contextMenuPolicy() != Qt::ActionsContextMenu)
        qWarning("no context menu");
    ModalScript script;
    script.Add([folder](QWidget *w) { toolstest::ChooseInFileDialog(w, folder); });
    script.AddTokens(answers);
    // The action is triggered directly, so no menu has to be opened and navigated.
    explorer.SaveAsAction()->trigger();
    // Allows 120 s, twice Open's limit.
    if (!QTest::qWaitFor([&] { return script.Pending() == 0 && !explorer.IsBusy(); }, 120000))
        qWarning("the extraction did not end");
    if (!script.unexpected.isEmpty())
        qWarning("unexpected: %s", qPrintable(script.unexpected.join(QStringLiteral(", "))));
    return script.boxes;
}

// Compares what was extracted at `out` (a file, or a folder and all below it)
// with the source volume at `path`; empty when equal.
QString TestImageWidget::Judge(int stage, const QString &path, const QString &out)
{
    // diffs collects one line per difference; files counts the source files found at or below
    // `path`.
    QStringList diffs;
    int files = 0;
    for (const fixtures::FileEntry &e : std::as_const(m_entries[stage])) {
        // Only regular files are checked: `path` itself when it is a file, or each file below it.
        // The match is on a whole path part, so "/dir" does not take "/dir2/x".
        if (e.kind != QLatin1String("file") || (e.path != path && !e.path.startsWith(path + QLatin1Char('/'))))
            continue;
        ++files;
        // The remainder after `path` is appended to `out`. For path "/dir" and out
        // ".../out-0-3/dir", the entry "/dir/sub/deep.txt" is looked for at
        // ".../out-0-3/dir/sub/deep.txt"; for a file the remainder is empty and `out` is the file
        // itself.
        const QString local = out + e.path.mid(path.size());
        // ntfscat on the stage's own volume copy gives the expected bytes without going through
        // the image code.
        const fixtures::ToolResult cat = fixtures::run(QStringLiteral("ntfscat"), {m_volumes[stage], e.path});
        if (!cat.ok()) {
            diffs << QStringLiteral("ntfscat %1 failed").arg(e.path);
            continue;
        }
        const QByteArray got = ReadFile(local);
        // Both the bytes and the size on disk must match; the size is taken from the listing, not
        // from ntfscat.
        if (got != cat.out || QFileInfo(local).size() != e.size)
            diffs << QStringLiteral("%1: %2 bytes, the source has %3").arg(local).arg(got.size()).arg(cat.out.size());
    }
    // A path with no source file below it counts as a difference, so a mistyped path cannot pass.
    if (files == 0)
        diffs << QStringLiteral("no file of the source at %1").arg(path);
    return diffs.join(QLatin1Char('\n'));
}

void TestImageWidget::extractFilesAndFolders_data()
{
    QTest::addColumn<int>("image");
    // Each row names an index into m_images.
    QTest::newRow("full") << 0;
    QTest::newRow("increment") << 1;
    QTest::newRow("protected full") << 2;
    QTest::newRow("protected increment") << 3;
}

void TestImageWidget::extractFilesAndFolders()
{
    QFETCH(int, image);
    // Images 0 and 2 are full (stage 0) and 1 and 3 are increments (stage 1), so each is judged
    // against the matching volume.
    const int stage = image % 2;
    ImageWidget explorer;
    explorer.show();
    // Only the protected images, 2 and 3, get a password token.
    const QStringList answers = image >= 2 ? QStringList{QStringLiteral("pwd:") + QLatin1String(kPassword)} : QStringList();
    QCOMPARE(Lines(Open(explorer, m_images[image], answers)), QStringList());
    QVERIFY(explorer.Model());
    QCOMPARE(explorer.FileNameEdit()->text(), m_images[image]);
    QVERIFY(explorer.ProgressBar()->isHidden());
    QVERIFY(explorer.OpenButton()->isEnabled());
    // The root folder as the source has it, folders first, the system files left out.
    QStringList top;
    for (int row = 0; row < explorer.Model()->rowCount(); ++row)
        top << explorer.Model()->index(row, 0).data().toString();
    QVERIFY(top.contains(QStringLiteral("dir")));
    QVERIFY(top.contains(QStringLiteral("hello.txt")));
    QVERIFY(!top.contains(QStringLiteral("$MFT")));
    QVERIFY(top.indexOf(QStringLiteral("dir")) < top.indexOf(QStringLiteral("hello.txt")));

    // Files of several kinds plus folders, one with a non-ASCII name. The position i in this list
    // names the output folder, so "/dir" (i = 3) lands in out-<image>-3.
    const QStringList chosen = {"/hello.txt", "/empty.txt", "/sparse.bin", "/dir", "/compressed", "/data", "/中文目录"};
    for (int i = 0; i < chosen.size(); ++i) {
        const QString path = chosen.at(i);
        // A path missing from the tree is accepted only for the changed stage.
        if (!Find(explorer.TreeView(), path).isValid()) {
            QVERIFY2(stage == 1, qPrintable(path)); // the change may remove files
            continue;
        }
        const QString out = m_tmp.path() + QStringLiteral("/out-%1-%2").arg(image).arg(i);
        QVERIFY(QDir().mkpath(out));
        // Each item goes into its own empty folder, so exactly one Success box and no replace
        // question are expected.
        const QList<SeenBox> boxes = SaveAs(explorer, path, out);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.at(0).line(), QStringLiteral("information: Success | Save files Success"));
        // The last path part, such as "dir" for "/dir", which the extraction creates inside `out`.
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        const QString diff = Judge(stage, path, out + QLatin1Char('/') + name);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        // Every queued extraction entry must target the chosen folder or a folder below it.
        for (const ExtractEntry &e : explorer.Entries())
            QVERIFY(e.strDestFolder.startsWith(out));
    }
    // A folder is made with every folder below it, empty ones too.
    QVERIFY(QFileInfo(m_tmp.path() + QStringLiteral("/out-%1-3/dir/sub").arg(image)).isDir());
}

void TestImageWidget::passwordGuardsTheTree_data()
{
    QTest::addColumn<int>("image");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("box");
    // Every row expects this wrong-password box except the emoji row, which has its own text.
    const QString wrong = QStringLiteral("error: Passward Error | Your enter passward was wrong!");
    QTest::newRow("wrong") << 2 << "pwd:secret98" << wrong;
    QTest::newRow("empty") << 2 << "pwd:" << wrong;
    // Escape on the password prompt ends like a wrong password; this row uses the protected
    // increment.
    QTest::newRow("escape") << 3 << "pwd:<esc>" << wrong;
    QTest::newRow("emoji") << 2 << "pwd:😀😀😀😀😀😀😀😀"
                           << "error: Passward Error | The password holds characters that an image cannot store, such as emoji. An image made earlier with such a password opens with a \"?\" in place of each of them.";
}

void TestImageWidget::passwordGuardsTheTree()
{
    QFETCH(int, image);
    QFETCH(QString, answer);
    QFETCH(QString, box);
    ImageWidget explorer;
    explorer.show();
    // A tree already shown stays, with its image.
    QCOMPARE(Lines(Open(explorer, m_images[0])), QStringList());
    // The model pointer is kept to show that the refused open neither replaces nor rebuilds the
    // tree.
    TreeModel *before = explorer.Model();
    QVERIFY(before);
    // The answer goes to the password prompt and "ok" dismisses the error box.
    const QList<SeenBox> boxes = Open(explorer, m_images[image], {answer, QStringLiteral("ok")});
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).line(), box);
    QCOMPARE(explorer.Model(), before);
    QCOMPARE(explorer.ImagePath(), m_images[0]);
    QCOMPARE(explorer.FileNameEdit()->text(), m_images[0]);
    // Without a tree from the start, none is shown.
    ImageWidget fresh;
    fresh.show();
    // A second widget that never had a tree: the refused open must leave it with no model, no
    // scanner and no image path.
    Open(fresh, m_images[image], {answer, QStringLiteral("ok")});
    QVERIFY(!fresh.Model());
    QVERIFY(!fresh.Scanner());
    QVERIFY(fresh.ImagePath().isEmpty());
}

void TestImageWidget::filterScanAsksThePassword_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("shown");
    // Three refusals and one right password, all for the protected full image.
    QTest::newRow("wrong") << "pwd:secret98" << false;
    QTest::newRow("empty") << "pwd:" << false;
    QTest::newRow("escape") << "pwd:<esc>" << false;
    QTest::newRow("right") << QStringLiteral("pwd:") + QLatin1String(kPassword) << true;
}

// The restore filter's Scan asks a protected image's password as the
// explorer does: without it no name of the image shows.
void TestImageWidget::filterScanAsksThePassword()
{
    QFETCH(QString, answer);
    QFETCH(bool, shown);
    RestoreFilterDlg dialog;
    dialog.Retranslate();
    dialog.show();
    RestoreFilterWidget *filter = dialog.Widget();
    // Setting the image path enables Scan, and the scan is then started through the button.
    filter->SetImagePath(m_images[2]);
    QVERIFY(filter->ScanButton()->isEnabled());
    ModalScript script;
    // The filter opens no file dialog, so the first token answers the password prompt.
    script.AddTokens({answer});
    // Only a refusal shows a box that needs "ok".
    if (!shown)
        script.AddTokens({QStringLiteral("ok")});
    Click(filter->ScanButton());
    QTRY_VERIFY_WITH_TIMEOUT(script.Pending() == 0 && !filter->IsScanning(), 60000);
    QTest::qWait(1); // the scan's end slot
    QCOMPARE(script.unexpected, QStringList());
    QList<FilterEntry> entries;
    // When refused there is no thread and no model, the view has no model, Scan is enabled again
    // for another try, and no entry is checked.
    if (!shown) {
        QCOMPARE(Lines(script.boxes), QStringList{"error: Passward Error | Your enter passward was wrong!"});
        // Nothing of the image was scanned.
        QVERIFY(!filter->Thread());
        QVERIFY(!filter->Model());
        QVERIFY(!filter->TreeView()->model());
        QVERIFY(filter->ScanButton()->isEnabled());
        dialog.CheckedEntries(entries);
        QVERIFY(entries.isEmpty());
        return;
    }
    QCOMPARE(Lines(script.boxes), QStringList());
    QVERIFY(filter->Model());
    QCOMPARE(filter->TreeView()->model(), static_cast<QAbstractItemModel *>(filter->Model()));
    QHash<QString, QModelIndex> paths;
    // Every path of the filter's tree, so a nested file can be reached without expanding the view.
    ModelPaths(filter->Model(), QModelIndex(), QString(), paths);
    QVERIFY(paths.contains(QStringLiteral("/hello.txt")));
    QVERIFY(paths.contains(QStringLiteral("/dir/sub/deep.txt")));
    // Checking one file through the model must give exactly that file as the only checked entry.
    QVERIFY(filter->Model()->setData(paths.value(QStringLiteral("/hello.txt")), Qt::Checked, Qt::CheckStateRole));
    dialog.CheckedEntries(entries);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.at(0).name, QStringLiteral("hello.txt"));
}

void TestImageWidget::refusedImages_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("box");
    // <dir> and <path> are placeholders, replaced with the temporary folder and the chosen file.
    QTest::newRow("not an image") << "<dir>/notimage.bkp" << "error: Error | <path> is invalide image file!";
    // plain1.bkp is the second volume of the split image 0, refused when opened on its own.
    QTest::newRow("later volume") << "<dir>/plain1.bkp" << "error: Error | <path> is invalide image file!";
    QTest::newRow("damaged end") << "<dir>/damaged.bkp" << "error: Error | <path> is invalide image file!";
    QTest::newRow("a folder") << "<dir>/unreadable.bkp" << "error: Error | The image file <path> is not a regular file!";
    QTest::newRow("a FIFO") << "<dir>/fifo.bkp" << "error: Error | The image file <path> is not a regular file!";
}

void TestImageWidget::refusedImages()
{
    QFETCH(QString, file);
    QFETCH(QString, box);
    const QString dir = m_tmp.path();
    file.replace(QStringLiteral("<dir>"), dir);
    box.replace(QStringLiteral("<path>"), file);
    {
        // The fixtures are made again for every row; this one is 4096 'x' bytes, which is not an
        // image.
        QFile f(dir + QStringLiteral("/notimage.bkp"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    // damaged.bkp is a fresh copy of the full image each time, with its last 85 bytes then
    // overwritten by 'x'.
    QFile::remove(dir + QStringLiteral("/damaged.bkp"));
    QVERIFY(QFile::copy(m_images[0], dir + QStringLiteral("/damaged.bkp")));
    {
        QFile f(dir + QStringLiteral("/damaged.bkp"));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(f.size() - 85)); // the end record
        f.write(QByteArray(85, 'x'));
    }
    // A folder by the name of an image cannot be opened as a file; a FIFO
    // is not even opened (reading it would wait for a writer).
    QDir().mkpath(dir + QStringLiteral("/unreadable.bkp"));
    ::mkfifo(QFile::encodeName(dir + QStringLiteral("/fifo.bkp")).constData(), 0600);

    ImageWidget explorer;
    explorer.show();
    QList<SeenBox> boxes;
    // The sink collects the log lines written while it lives, for the check after the open.
    apptest::ScopedSink log;
    if (file.endsWith(QLatin1String("unreadable.bkp")) || file.endsWith(QLatin1String("fifo.bkp"))) {
        // The file dialog would open the folder: the seam answers instead.
        qputenv("TAMSOR_TEST_AUTOANSWER", (file + QStringLiteral("|ok")).toUtf8());
        // The capture reads back from standard error each answer the widget took: the file, then
        // the box's line followed by " -> ok".
        toolstest::StderrCapture capture;
        Click(explorer.OpenButton());
        // Unset right after the click, so no later dialog is answered from the environment.
        qunsetenv("TAMSOR_TEST_AUTOANSWER");
        const QStringList answers = capture.Answers();
        QCOMPARE(answers.size(), 2);
        QCOMPARE(answers.at(1), box.replace(QStringLiteral("error: "), QStringLiteral("error: ")) + QStringLiteral(" -> ok"));
    } else {
        boxes = Open(explorer, file, {QStringLiteral("ok")});
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.at(0).line(), box);
    }
    // The log says why, in the box's words.
    QVERIFY2(log.sink.lines.contains(QStringLiteral("2:") + box.section(QStringLiteral(" | "), 1)),
             qPrintable(log.sink.lines.join(QLatin1Char('\n'))));
    // A refused image leaves no model, no scanner and an empty file name.
    QVERIFY(!explorer.Model());
    QVERIFY(!explorer.Scanner());
    QVERIFY(explorer.FileNameEdit()->text().isEmpty());
}

// A byte changed in the list of names the tree is built from: the scan stops
// at its check value, the tree stays empty and a box says which file is
// damaged and where.
void TestImageWidget::damagedNameListSaysSo()
{
    const QString image = m_tmp.path() + QStringLiteral("/listdamage.bkp");
    QFile::remove(image);
    QVERIFY(QFile::copy(m_images[0], image));
    qint64 list = 0;
    {
        // The end record of the first volume gives the offset of the list of names. Only an image
        // version with check values can detect the change, so the version is checked first.
        ImageFile f;
        ImageRecords records;
        QCOMPARE(f.OpenVolume(image, records), VolumeCheck::Ok);
        QVERIFY(records.header.wVersion >= kFirstCheckedVersion);
        list = records.end.llMftInfoPos;
    }
    {
        QFile f(image);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Flips bit 0x10 of the byte 60 bytes into the list, so 0x41 becomes 0x51; reading the
        // byte first keeps every other bit as it was.
        QVERIFY(f.seek(list + 60)); // inside the first entries of the list
        char c = 0;
        QVERIFY(f.getChar(&c));
        QVERIFY(f.seek(list + 60));
        QVERIFY(f.putChar(char(c ^ 0x10)));
    }
    ImageWidget explorer;
    explorer.show();
    apptest::ScopedSink log;
    // The only answer dismisses the error box.
    const QList<SeenBox> boxes = Open(explorer, image, {QStringLiteral("ok")});
    QCOMPARE(boxes.size(), 1);
    const QString line = boxes.at(0).line();
    // The box's text, the reason included, is the log's line.
    QVERIFY2(log.sink.lines.contains(QStringLiteral("2:") + LogLineOf(line.section(QStringLiteral(" | "), 1))),
             qPrintable(log.sink.lines.join(QLatin1Char('\n'))));
    // The box starts with the general invalid-image text and also gives the damage reason, naming
    // the file.
    QVERIFY2(line.startsWith(QStringLiteral("error: Error | %1 is invalide image file!").arg(image)), qPrintable(line));
    QVERIFY2(line.contains(QStringLiteral("Image damaged: check value mismatch in %1 at offset").arg(image)),
             qPrintable(line));
    QVERIFY(!explorer.Model());
    QVERIFY(explorer.ImagePath().isEmpty());
}

void TestImageWidget::fat32ImageSaysSo_data()
{
    QTest::addColumn<bool>("filter");
    QTest::newRow("explorer") << false;
    QTest::newRow("restore filter") << true;
}

// A FAT32 image keeps no list of files: the explorer and the filter say so
// (and the log), instead of showing an empty tree.
void TestImageWidget::fat32ImageSaysSo()
{
    QFETCH(bool, filter);
    // %1 is the FAT32 image path; the same sentence, without kind and title, is looked for in the
    // log once either branch is done.
    const QString box = QStringLiteral("warning: Warning | %1 holds a FAT32 partition: its file tree cannot be shown.")
                            .arg(m_fatImage);
    apptest::ScopedSink log;
    // Both branches dismiss the warning with "ok". The filter's script holds only tokens, since
    // its Scan opens no file dialog.
    if (filter) {
        RestoreFilterDlg dialog;
        dialog.Retranslate();
        dialog.show();
        RestoreFilterWidget *widget = dialog.Widget();
        widget->SetImagePath(m_fatImage);
        ModalScript script;
        script.AddTokens({QStringLiteral("ok")});
        Click(widget->ScanButton());
        QTRY_COMPARE(script.Pending(), 0);
        QCOMPARE(Lines(script.boxes), QStringList{box});
        QCOMPARE(script.unexpected, QStringList());
        QVERIFY(!widget->Thread());
        QVERIFY(!widget->Model());
        QVERIFY(widget->ScanButton()->isEnabled());
    } else {
        ImageWidget explorer;
        explorer.show();
        QCOMPARE(Lines(Open(explorer, m_fatImage, {QStringLiteral("ok")})), QStringList{box});
        QVERIFY(!explorer.Scanner());
        QVERIFY(!explorer.Model());
        QVERIFY(explorer.ImagePath().isEmpty());
        QVERIFY(explorer.ProgressBar()->isHidden());
        // Save As has nothing to save: no dialog opens.
        ModalScript script;
        // An empty script records any dialog as unexpected, and the 50 ms wait gives a queued
        // dialog time to appear.
        explorer.SaveAsAction()->trigger();
        QTest::qWait(50);
        QVERIFY(script.unexpected.isEmpty());
    }
    QVERIFY2(log.sink.lines.contains(QStringLiteral("1:%1 holds a FAT32 partition: its file tree cannot be shown.")
                                         .arg(m_fatImage)),
             qPrintable(log.sink.lines.join(QLatin1Char('\n'))));
}

void TestImageWidget::saveAsOverExistingFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("replace");
    QTest::newRow("file, kept") << "/hello.txt" << false;
    QTest::newRow("file, replaced") << "/hello.txt" << true;
    QTest::newRow("folder, kept") << "/many" << false;
    QTest::newRow("folder, replaced") << "/many" << true;
}

// Save As over files that are already in the chosen folder asks once, naming
// them: No keeps every one of them as it is (and saves the others), Yes
// replaces them with the image's.
void TestImageWidget::saveAsOverExistingFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, replace);
    // Each row gets its own folder, named after its data tag and replace flag, so no row sees
    // another's files.
    const QString out = m_tmp.path() + QStringLiteral("/existing-%1-%2").arg(QTest::currentDataTag()).arg(replace);
    QVERIFY(QDir().mkpath(out));
    // The item's name without its leading slash, "hello.txt" or "many".
    const QString name = path.mid(1);
    ImageWidget explorer;
    explorer.show();
    Open(explorer, m_images[0]);
    QVERIFY(explorer.Model());

    // What the folder holds before: an edited file, and for a folder, a
    // first extraction with one file edited and another removed.
    QStringList files; // below `path`, relative to `out`
    QHash<QString, QByteArray> hashes;
    // Paths are stored relative to `out`, so "/many/entry-0003.txt" becomes "many/entry-0003.txt",
    // together with the listing's hash to compare against later.
    for (const fixtures::FileEntry &e : std::as_const(m_entries[0])) {
        if (e.kind == QLatin1String("file") && (e.path == path || e.path.startsWith(path + QLatin1Char('/')))) {
            files << e.path.mid(1);
            hashes.insert(e.path.mid(1), e.sha256);
        }
    }
    const bool folder = path != QLatin1String("/hello.txt");
    // The "/many" folder must hold at least 100 files, so the question has a long list to name.
    QVERIFY(files.size() >= (folder ? 100 : 1));
    // Sorted because the box's list is compared in order.
    std::sort(files.begin(), files.end());
    // The edited content is longer than the image's file, so a replacement that did not truncate
    // would leave bytes behind that the hash check catches.
    const QByteArray edited("edited by the user, and longer than anything the image holds here .......");
    QString editedFile = name;
    QString removedFile;
    // For the folder, a first Save As fills `out`; one file is then edited and another removed, so
    // the second Save As meets both cases.
    if (folder) {
        const QList<SeenBox> first = SaveAs(explorer, path, out);
        QCOMPARE(Lines(first), QStringList{"information: Success | Save files Success"});
        editedFile = QStringLiteral("many/entry-0003.txt");
        removedFile = QStringLiteral("many/entry-0001.txt");
        QVERIFY(files.contains(editedFile) && files.contains(removedFile));
        QVERIFY(QFile::remove(out + QLatin1Char('/') + removedFile));
    }
    QVERIFY(WriteFile(out + QLatin1Char('/') + editedFile, edited));
    // The files the question must name: all of them except the removed one.
    QStringList existing = files;
    existing.removeAll(removedFile);

    // The first answer goes to the replace question and "ok" to the result box.
    const QStringList answers = replace ? QStringList{"yes", "ok"} : QStringList{"no", "ok"};
    const QList<SeenBox> boxes = SaveAs(explorer, path, out, answers);
    QVERIFY(!boxes.isEmpty());
    // One question, naming the folder and every file that is there.
    const SeenBox &question = boxes.first();
    QCOMPARE(question.kind, QStringLiteral("warning"));
    QCOMPARE(question.title, QStringLiteral("Replace files"));
    QCOMPARE(question.text, QStringLiteral("These files already exist in %1. Replace them?\nYes replaces them; No "
                                           "keeps them and saves only the other files.")
                                .arg(out));
    // Every one of them, in the box's list.
    QCOMPARE(question.items, existing);

    // Gives the SHA-256 of a file's content in hex, the form compared with the listing's hashes; a
    // missing file hashes "<missing>" and so differs.
    auto sha = [](const QString &file) {
        return QCryptographicHash::hash(ReadFile(file), QCryptographicHash::Sha256).toHex();
    };
    // When replaced, every file, the edited one included, must again match the listing's hash.
    if (replace) {
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.at(1).line(), QStringLiteral("information: Success | Save files Success"));
        for (const QString &file : std::as_const(files))
            QVERIFY2(sha(out + QLatin1Char('/') + file) == hashes.value(file), qPrintable(file));
        return;
    }
    // Kept: the edited file as the user left it; a removed file written again.
    QCOMPARE(ReadFile(out + QLatin1Char('/') + editedFile), edited);
    // Only the single-file rows have nothing else to save.
    if (removedFile.isEmpty()) {
        // Nothing left to save, and the box says so.
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.at(1).line(), QStringLiteral("information: Save to | Nothing was saved: the files were already "
                                                    "there and are kept as they were."));
        return;
    }
    QCOMPARE(boxes.size(), 2);
    // The success text goes on to list what was kept: it names the edited file and not the removed
    // one, which was written again.
    QVERIFY2(boxes.at(1).line().startsWith(QStringLiteral("information: Success | Save files Success\nKept as they were: ")),
             qPrintable(boxes.at(1).line()));
    QVERIFY(boxes.at(1).text.contains(editedFile));
    QVERIFY(!boxes.at(1).text.contains(removedFile));
    // Every other file, the one written again included, matches the listing.
    for (const QString &file : std::as_const(files)) {
        if (file != editedFile)
            QVERIFY2(sha(out + QLatin1Char('/') + file) == hashes.value(file), qPrintable(file));
    }
}

// The size column shows each file's data as the extraction writes it, not
// the clusters allocated to it; a folder shows none.
void TestImageWidget::sizesAreTheFilesData()
{
    // Image 0 is compared with listing 0 and image 1 with listing 1, the stage each of them saw.
    for (int image : {0, 1}) {
        ImageWidget explorer;
        explorer.show();
        Open(explorer, m_images[image]);
        QVERIFY(explorer.Model());
        QHash<QString, QModelIndex> paths;
        ModelPaths(explorer.Model(), QModelIndex(), QString(), paths);
        int compared = 0;
        int partCluster = 0;
        for (const fixtures::FileEntry &e : std::as_const(m_entries[image])) {
            // Listing entries that are not in the tree, such as system files, are skipped.
            if (!paths.contains(e.path))
                continue;
            const QModelIndex index = paths.value(e.path);
            // The raw size comes from the tree item's column 1, and the shown text from the
            // model's column 1 of the same row.
            const TreeItem *item = static_cast<const TreeItem *>(index.internalPointer());
            const QString shown = explorer.Model()->index(index.row(), 1, index.parent()).data().toString();
            if (e.kind == QLatin1String("dir")) {
                QVERIFY(shown.isEmpty());
                continue;
            }
            if (e.kind != QLatin1String("file"))
                continue;
            QVERIFY2(item->data(1).toLongLong() == e.size,
                     qPrintable(QStringLiteral("%1: %2 shown, %3 on disk").arg(e.path).arg(item->data(1).toLongLong()).arg(e.size)));
            QCOMPARE(shown, SizeToText(e.size));
            ++compared;
            // A file of 5000 bytes counts, since it is above 1024 and 5000 % 4096 = 904; one of
            // 8192 bytes does not.
            if (e.size > 1024 && e.size % 4096) // not held in its record, and not whole clusters
                ++partCluster;
        }
        // At least ten compared files shows the tree matched more than a handful of paths.
        QVERIFY(compared >= 10);
        QVERIFY(partCluster >= 1); // a file whose clusters are larger than its data
    }
}

// The log view keeps every line since it was made: a job's start does not
// empty it; only Clear does.
void TestImageWidget::logKeepsEveryJob()
{
    std::unique_ptr<MainDlg> window(new MainDlg(nullptr));
    window->OnLanguageChanged(2);
    window->show();
    // Column 2 of each top-level row holds a log line's text.
    QTreeWidget *rows = window->ToolPage()->LogView()->Tree();
    auto texts = [rows] {
        QStringList out;
        for (int i = 0; i < rows->topLevelItemCount(); ++i)
            out << rows->topLevelItem(i)->text(2);
        return out;
    };
    // A line written before any job must still be there at the end.
    LogFile::Instance()->Write(QStringLiteral("a line before the jobs"), LOG_WARNING);
    // Two starts of the restore wizard that are refused, then a backup.
    Click(window->StartPage()->RestoreButton());
    Click(Button(window->RestorePage(), "m_nextBtn"));
    // Each refused start shows one box, answered with "ok", and is expected to log "start
    // restore".
    for (int i = 0; i < 2; ++i) {
        ModalScript script;
        script.AddTokens({QStringLiteral("ok")});
        QVERIFY(Button(window->RestorePage(), "m_pStartBtn")->isVisible());
        Click(Button(window->RestorePage(), "m_pStartBtn"));
        QTRY_COMPARE(script.Pending(), 0);
    }
    // Return goes back to the start page, from which the backup wizard is opened.
    Click(Button(window->RestorePage(), "m_returnBtn"));
    QVERIFY(window->StartPage()->isVisible());
    BackupWidget *wizard = window->BackupPage();
    Click(window->StartPage()->BackupButton());
    // Drive E is backed up into m_tmp.
    QVERIFY(SelectSource(wizard, QLatin1Char('E')));
    Click(Button(wizard, "m_nextBtn"));
    TypeDestination(wizard, m_tmp.path() + QStringLiteral("/logjobs.bkp"));
    {
        ModalScript script;
        script.AddTokens({QStringLiteral("ok")});
        Click(Button(wizard, "m_pStartBtn"));
        QVERIFY(WaitJobDone(wizard, script));
        QCOMPARE(Lines(script.boxes), QStringList{"information: Success | Backup success!"});
    }
    const QStringList seen = texts();
    QVERIFY2(seen.contains(QStringLiteral("a line before the jobs")), qPrintable(seen.join(QLatin1Char('\n'))));
    // Both refused restores stay next to the backup's start line, and the first line still comes
    // before the backup's.
    QCOMPARE(seen.count(QStringLiteral("start restore")), 2);
    QVERIFY(seen.contains(QStringLiteral("start backup")));
    QVERIFY(seen.indexOf(QStringLiteral("a line before the jobs")) < seen.indexOf(QStringLiteral("start backup")));
    // Clear empties it; the next line is the first row.
    Click(window->ToolPage()->LogView()->ClearButton());
    QCOMPARE(rows->topLevelItemCount(), 0);
    LogFile::Instance()->Write(QStringLiteral("after Clear"), LOG_NOTICE);
    QCOMPARE(texts(), QStringList{"after Clear"});
}

void TestImageWidget::newOpenForgetsThePressedItem()
{
    ImageWidget explorer;
    explorer.show();
    Open(explorer, m_images[0]);
    const QModelIndex index = Find(explorer.TreeView(), QStringLiteral("/hello.txt"));
    QVERIFY(index.isValid());
    // A right press sets the pressed item.
    PressRow(explorer.TreeView(), index, Qt::RightButton);
    QVERIFY(explorer.PressedItem());
    // Another image: its tree replaces the old one, whose item is gone.
    Open(explorer, m_images[1]);
    QVERIFY(explorer.Model());
    // The pressed item is cleared along with the old tree.
    QCOMPARE(explorer.PressedItem(), nullptr);
    ModalScript script;
    // With nothing pressed, Save As opens no dialog and queues no entry.
    explorer.SaveAsAction()->trigger();
    QTest::qWait(50);
    QVERIFY(script.unexpected.isEmpty());
    QVERIFY(explorer.Entries().isEmpty());
}

void TestImageWidget::leftPressClearsThePressedItem()
{
    ImageWidget explorer;
    explorer.show();
    Open(explorer, m_images[0]);
    const QModelIndex index = Find(explorer.TreeView(), QStringLiteral("/hello.txt"));
    PressRow(explorer.TreeView(), index, Qt::RightButton);
    QVERIFY(explorer.PressedItem());
    // A left press on the same row clears it, and Save As then does nothing.
    PressRow(explorer.TreeView(), index, Qt::LeftButton);
    QCOMPARE(explorer.PressedItem(), nullptr);
    ModalScript script;
    explorer.SaveAsAction()->trigger();
    QTest::qWait(50);
    QVERIFY(script.unexpected.isEmpty());
}

void TestImageWidget::busyWhileExtracting()
{
    g_LanguageIndex = 2;
    std::unique_ptr<MainDlg> window(new MainDlg(nullptr));
    window->OnLanguageChanged(2);
    window->show();
    Click(window->StartPage()->ToolsButton());
    ToolWidget *tools = window->ToolPage();
    QVERIFY(tools->isVisible());
    // Page 1 is the explorer.
    tools->ShowPage(1);
    ImageWidget &explorer = *tools->Explorer();
    Open(explorer, m_images[0]);
    QVERIFY(explorer.Model());

    const QString out = m_tmp.path() + QStringLiteral("/busy");
    QVERIFY(QDir().mkpath(out));
    const QModelIndex index = Find(explorer.TreeView(), QStringLiteral("/data"));
    PressRow(explorer.TreeView(), index, Qt::RightButton);
    // The gate holds the started job so the busy state can be checked; WaitHeld returns once the
    // job is held.
    apptest::JobGate gate(apptest::JobGate::HoldAtState);
    ModalScript script;
    script.Add([out](QWidget *w) { toolstest::ChooseInFileDialog(w, out); });
    explorer.SaveAsAction()->trigger();
    QVERIFY(gate.WaitHeld());
    // Open, Save As and Return wait; the progress bar shows.
    QVERIFY(explorer.IsBusy());
    QVERIFY(!explorer.OpenButton()->isEnabled());
    QVERIFY(!explorer.SaveAsAction()->isEnabled());
    QVERIFY(!tools->ReturnButton()->isEnabled());
    QVERIFY(explorer.ProgressBar()->isVisible());
    // Closing the window asks to cancel; "No" keeps it and the extraction.
    script.AddTokens({QStringLiteral("no")});
    // close() asks a question instead of closing while the job runs.
    window->close();
    QTRY_COMPARE(script.Pending(), 0);
    QVERIFY(window->isVisible());
    // The question is recognised by its title.
    QCOMPARE(script.boxes.last().title, QStringLiteral("Cancel confirm"));
    // This "ok" answers the success box, which comes only after the release.
    script.AddTokens({QStringLiteral("ok")});
    gate.Release();
    QTRY_VERIFY_WITH_TIMEOUT(!explorer.IsBusy() && script.Pending() == 0, 60000);
    QCOMPARE(script.boxes.last().line(), QStringLiteral("information: Success | Save files Success"));
    QVERIFY(explorer.OpenButton()->isEnabled());
    QVERIFY(explorer.SaveAsAction()->isEnabled());
    QVERIFY(tools->ReturnButton()->isEnabled());
    QVERIFY(explorer.ProgressBar()->isHidden());
    // The bar reached 100 before it was hidden.
    QCOMPARE(explorer.ProgressBar()->value(), 100);
    // Once released, the held job still extracts every byte.
    QVERIFY2(Judge(0, QStringLiteral("/data"), out + QStringLiteral("/data")).isEmpty(), "data differs");
    QCOMPARE(script.unexpected, QStringList());

    // Cancelled through the window while it runs: the extraction fails.
    PressRow(explorer.TreeView(), index, Qt::RightButton);
    // A second gate holds the new job the same way.
    apptest::JobGate second(apptest::JobGate::HoldAtState);
    // A fresh subfolder, so no replace question is asked.
    script.Add([out](QWidget *w) { toolstest::ChooseInFileDialog(w, out + QStringLiteral("/again")); });
    QVERIFY(QDir().mkpath(out + QStringLiteral("/again")));
    explorer.SaveAsAction()->trigger();
    QVERIFY(second.WaitHeld());
    // "yes" confirms the cancel, and "ok" waits for the error box.
    script.AddTokens({QStringLiteral("yes"), QStringLiteral("ok")});
    window->close();
    // One answer left means the cancel was confirmed and the error box has not appeared yet; it
    // appears only after the gate lets the job run on to its stop.
    QTRY_COMPARE(script.Pending(), 1);
    second.Release();
    QTRY_VERIFY_WITH_TIMEOUT(!explorer.IsBusy() && script.Pending() == 0, 60000);
    QVERIFY(script.boxes.last().line().startsWith(QStringLiteral("error: Error | Save files error")));
    // Confirming cancels the job, not the window.
    QVERIFY(window->isVisible());
}

void TestImageWidget::missingVolumeIsAskedFor()
{
    const QString dir = m_tmp.path() + QStringLiteral("/moved");
    QVERIFY(QDir().mkpath(dir));
    // plain2.bkp is the second volume of the split image 0; once it is moved away, extracting
    // /data asks for it.
    const QString volume = m_tmp.path() + QStringLiteral("/plain2.bkp");
    QVERIFY(QFile::exists(volume));
    const QString moved = dir + QStringLiteral("/plain2.bkp");
    QVERIFY(QFile::rename(volume, moved));
    ImageRecords records;
    {
        // The first volume's header gives the image time that the question text is built from.
        ImageFile first;
        QVERIFY(first.OpenFirstVolume(m_images[0], records) == VolumeCheck::Ok);
    }
    // The question names the volume, and beneath it the image it belongs to.
    // Then which volume of which image it is, and where it was looked for.
    const QString wanted = WantedImageText({QStringLiteral("plain2.bkp"), 0, records.header.llTime})
        + QStringLiteral("\nIt is volume 2 of the image %1.\nLooked for it in: %2")
              .arg(QFileInfo(m_images[0]).fileName(), QFileInfo(m_images[0]).absolutePath());
    ImageWidget explorer;
    explorer.show();
    Open(explorer, m_images[0]);
    // Answer 0 points the question at the moved file; answer 1 cancels its file dialog.
    for (int answer = 0; answer < 2; ++answer) {
        const QString out = m_tmp.path() + QStringLiteral("/missing%1").arg(answer);
        QVERIFY(QDir().mkpath(out));
        const QModelIndex index = Find(explorer.TreeView(), QStringLiteral("/data"));
        PressRow(explorer.TreeView(), index, Qt::RightButton);
        // The script runs in this order: the folder dialog, "ok" on the Next file box, the
        // volume's file dialog (chosen or rejected), then "ok" on the result box.
        ModalScript script;
        script.Add([out](QWidget *w) { toolstest::ChooseInFileDialog(w, out); });
        script.AddTokens({QStringLiteral("ok")});
        if (answer == 0)
            script.Add([moved](QWidget *w) { toolstest::ChooseInFileDialog(w, moved); });
        else
            script.Add([](QWidget *w) { QMetaObject::invokeMethod(w, "reject"); });
        script.AddTokens({QStringLiteral("ok")});
        explorer.SaveAsAction()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!explorer.IsBusy() && script.Pending() == 0, 60000);
        QVERIFY(script.boxes.size() >= 2);
        QCOMPARE(script.boxes.first().line(),
                 QStringLiteral("information: Next file | Can't find plain2.bkp!\n") + wanted);
        if (answer == 0) {
            QCOMPARE(script.boxes.last().line(), QStringLiteral("information: Success | Save files Success"));
            const QString diff = Judge(0, QStringLiteral("/data"), out + QStringLiteral("/data"));
            QVERIFY2(diff.isEmpty(), qPrintable(diff));
        } else {
            QVERIFY(script.boxes.last().line().startsWith(QStringLiteral("error: Error | Save files error")));
        }
        QCOMPARE(script.unexpected, QStringList());
    }
    // Moved back so the tests that follow find the volume where the image expects it.
    QVERIFY(QFile::rename(moved, volume));
}

void TestImageWidget::unsafeFolderNamesStayInside()
{
    // A tree as a damaged or crafted image could give it.
    std::unique_ptr<TreeItem> root(TreeItem::NewRoot());
    // Builds a folder item with the given name and number and appends it to `parent`.
    auto folder = [](const QString &name, quint32 number, TreeItem *parent) {
        ScanEntry e;
        e.name = name;
        e.number = number;
        e.flags = kScanFolderFlag;
        auto *item = new TreeItem(e, parent);
        parent->appendChild(item);
        return item;
    };
    // The same without the folder flag, which makes a file.
    auto file = [](const QString &name, quint32 number, TreeItem *parent) {
        ScanEntry e;
        e.name = name;
        e.number = number;
        auto *item = new TreeItem(e, parent);
        parent->appendChild(item);
        return item;
    };
    TreeItem *top = folder(QStringLiteral("top"), 64, root.get());
    // Four folders have names that must not become paths: "..", a name that climbs out through
    // slashes, an empty name, and "link", which on disk is a symbolic link out of the chosen
    // folder.
    file(QStringLiteral("a.txt"), 65, folder(QStringLiteral(".."), 66, top));
    file(QStringLiteral("b.txt"), 67, folder(QStringLiteral("x/../../y"), 68, top));
    file(QStringLiteral("c.txt"), 69, folder(QString(), 70, top));
    // A valid folder holding only an empty folder; it has no file, yet must be created.
    TreeItem *empty = folder(QStringLiteral("empty"), 71, top);
    folder(QStringLiteral("deeper"), 72, empty);
    file(QStringLiteral("d.txt"), 73, folder(QStringLiteral("link"), 74, top));
    // The only file that may be collected.
    file(QStringLiteral("e.txt"), 75, top);

    const QString base = m_tmp.path() + QStringLiteral("/unsafe");
    const QString out = base + QStringLiteral("/out");
    QVERIFY(QDir().mkpath(out + QStringLiteral("/top")));
    QVERIFY(QDir().mkpath(base + QStringLiteral("/elsewhere")));
    // out/top/link points at elsewhere, so writing through it would leave `out`.
    QVERIFY(QFile::link(base + QStringLiteral("/elsewhere"), out + QStringLiteral("/top/link")));
    QList<ExtractEntry> entries;
    QStringList refused;
    // CollectSelection creates folders as it walks, queues files, and lists the items it refuses
    // in `refused`.
    CollectSelection(top, entries, out, &refused);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.at(0).strName, QStringLiteral("e.txt"));
    // nMftNo carries the item's number, 75, and the file goes into its parent's folder, top.
    QCOMPARE(entries.at(0).nMftNo, 75);
    QCOMPARE(entries.at(0).strDestFolder, out + QStringLiteral("/top"));
    // Each of the four bad folders is refused once, and their files are not queued.
    QCOMPARE(refused.size(), 4);
    QVERIFY(QFileInfo(out + QStringLiteral("/top/empty/deeper")).isDir());
    // Nothing was made outside the chosen folder.
    QCOMPARE(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{"elsewhere", "out"}));
    QVERIFY(QDir(base + QStringLiteral("/elsewhere")).isEmpty());
    // top holds only the valid empty folder and the link made beforehand; nothing was created for
    // the bad names.
    QCOMPARE(QDir(out + QStringLiteral("/top")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"empty", "link"}));

    // A file below the chosen item keeps its folder; a file alone the chosen one.
    entries.clear();
    // child(5) is e.txt, the sixth child appended to top; chosen on its own, it goes straight into
    // `out`.
    CollectSelection(top->child(5), entries, out);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.at(0).strDestFolder, out);
    entries.clear();
    // No selection gives no entries.
    CollectSelection(nullptr, entries, out);
    QVERIFY(entries.isEmpty());
}

void TestImageWidget::progressStepsPerFileName()
{
    SaveThread thread;
    // Four default entries against an image path that does not exist, so the first run fails
    // quickly.
    thread.SetRequest(BuildExtractRequest(QStringLiteral("/nonexistent.bkp"), QList<ExtractEntry>(4)));
    QList<int> seen;
    connect(&thread, &SaveThread::SigProgress, this, [&seen](int p) { seen << p; });
    thread.StartSave();
    QVERIFY(thread.wait(30000));
    QVERIFY(!thread.Result());
    // Delivers the progress signals queued by the failed run, which are then dropped.
    QCoreApplication::processEvents();
    seen.clear();
    // Called from the test's own thread, so each signal reaches the lambda at once. Each file name
    // adds 100 / 4 = 25, giving 25, 50, 75 and 100, and the fifth call stays at 100.
    for (int i = 0; i < 5; ++i)
        thread.RecvFileName(QStringLiteral("f"));
    QCOMPARE(seen, (QList<int>{25, 50, 75, 100, 100}));
    // A job the thread follows stops at the stop flag, and asks nothing then.
    EngineJob job;
    // Following the job links its progress and next-file requests to the thread's stop flag.
    thread.Follow(&job);
    QStringList asked;
    // A direct connection, so a request would be recorded at once, without an event loop.
    connect(&thread, &SaveThread::SigNeedNextFile, this, [&asked](QString *p) { asked << *p; },
            Qt::DirectConnection);
    // Progress returns true until the stop flag is set and false after.
    QVERIFY(job.Progress(10));
    thread.SetStop(true);
    QVERIFY(!job.Progress(10));
    QString path = QStringLiteral("b.002");
    // After the stop, the next-file request fails without emitting SigNeedNextFile.
    QVERIFY(!job.AskNextFile(&path));
    QVERIFY(asked.isEmpty());
}

void TestImageWidget::toolPagePressAreas_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("page"); // the page shown after the press, from the explorer
    // The log's press area includes (118, 70); one pixel further right or down is outside it, and
    // the explorer stays.
    QTest::newRow("log corner") << QPoint(118, 70) << 0;
    QTest::newRow("right of log") << QPoint(119, 70) << 1;
    QTest::newRow("below log") << QPoint(118, 71) << 1;
    // At this height the explorer's press area starts at x 18.
    QTest::newRow("explorer corner") << QPoint(18, 100) << 1;
    QTest::newRow("left of explorer") << QPoint(17, 100) << 1;
    QTest::newRow("log title") << QPoint(30, 20) << 0;
    // A point of the explorer's caption outside its press area leaves the explorer shown.
    QTest::newRow("explorer caption beyond the area") << QPoint(150, 150) << 1;
}

void TestImageWidget::toolPagePressAreas()
{
    QFETCH(QPoint, at);
    QFETCH(int, page);
    ToolWidget tools;
    tools.show();
    tools.ShowPage(1);
    // From the log view for the explorer's own area.
    if (at == QPoint(18, 100) || at == QPoint(17, 100))
        tools.ShowPage(0);
    // From the log, (18, 100) switches to the explorer, while (17, 100) is outside the area and
    // leaves the log shown, so page 0 is expected whatever the row says.
    const int expected = (at == QPoint(17, 100)) ? 0 : page;
    QTest::mousePress(&tools, Qt::LeftButton, Qt::KeyboardModifiers(), at);
    QCOMPARE(tools.CurrentPage(), expected);
    QCOMPARE(tools.LogView()->isVisible(), expected == 0);
    QCOMPARE(tools.Explorer()->isVisible(), expected == 1);
    // The arrow marks the shown page: x 167, with y 40 for the log and 130 for the explorer.
    QCOMPARE(tools.Arrow()->pos(), QPoint(167, expected == 0 ? 40 : 130));
    // The shown page's title (label 0 for the log, 2 for the explorer) has the highlight color and
    // the other title the plain one.
    QVERIFY(tools.TitleLabel(expected == 0 ? 0 : 2)->styleSheet().contains(QStringLiteral("rgb(240, 141, 60)")));
    QVERIFY(tools.TitleLabel(expected == 0 ? 2 : 0)->styleSheet().contains(QStringLiteral("rgb(66, 66, 66)")));
    // There is no page 5, so the call leaves the page as it was.
    tools.ShowPage(5);
    QCOMPARE(tools.CurrentPage(), expected);
}

void TestImageWidget::toolPageKeepsItsPage()
{
    std::unique_ptr<MainDlg> window(new MainDlg(nullptr));
    window->OnLanguageChanged(2);
    window->show();
    ToolWidget *tools = window->ToolPage();
    // A new window starts on the log page, with fixed geometry for the page and for both views,
    // which share one position.
    QCOMPARE(tools->CurrentPage(), 0);
    QCOMPARE(tools->pos(), QPoint(20, 70));
    QCOMPARE(tools->LogView()->pos(), QPoint(190, 20));
    QCOMPARE(tools->Explorer()->pos(), QPoint(190, 20));
    QCOMPARE(tools->Explorer()->size(), QSize(530, 450));
    QCOMPARE(tools->LogView()->size(), QSize(530, 400));
    // The view was attached when the window was built: every line shows.
    LogFile::Instance()->Write(QStringLiteral("seen by the tools page"), LOG_WARNING);
    QTreeWidget *rows = tools->LogView()->Tree();
    // The last row shows the line just written.
    QCOMPARE(rows->topLevelItem(rows->topLevelItemCount() - 1)->text(2), QStringLiteral("seen by the tools page"));
    Click(window->StartPage()->ToolsButton());
    // (50, 120) is inside the explorer's press area, so page 1 is shown.
    QTest::mousePress(tools, Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(50, 120));
    QCOMPARE(tools->CurrentPage(), 1);
    // Leaving through Return and coming back keeps the explorer as the shown page.
    Click(tools->ReturnButton());
    QVERIFY(window->StartPage()->isVisible());
    QVERIFY(!tools->isVisible());
    Click(window->StartPage()->ToolsButton());
    QVERIFY(tools->Explorer()->isVisible());
    QVERIFY(!tools->LogView()->isVisible());
}

// The tools page, the explorer and the restore filter in the three
// languages: every text of theirs translated, the columns wide enough, the
// tree clear of the band that holds Return and the progress bar; the
// pictures are kept for a person to look at.
void TestImageWidget::screenshots()
{
    // Indexes 0 to 2 select the language; each array gives that language's file suffix, header
    // texts, Open button text and success box line.
    const char *const names[3] = {"zh_CN", "zh_TW", "english"};
    const QStringList headers[3] = {{"文件名", "文件大小", "创建时间", "最后修改时间"},
                                    {"檔案名稱", "檔案大小", "建立時間", "最後修改時間"},
                                    {"File Name", "File Size", "Create Time", "Last Modify Time"}};
    const char *const openTexts[3] = {"打开", "打開", "Open"};
    const char *const success[3] = {"information: 成功 | 保存文件成功", "information: 成功 | 保存檔案成功",
                                    "information: Success | Save files Success"};
    for (int language = 0; language < 3; ++language) {
        g_LanguageIndex = language;
        InstallLanguage(language);
        // A fresh window for each language, so every text is built in that language.
        std::unique_ptr<MainDlg> window(new MainDlg(nullptr));
        window->OnLanguageChanged(language);
        window->show();
        Click(window->StartPage()->ToolsButton());
        ToolWidget *tools = window->ToolPage();
        LogWidget *log = tools->LogView();
        // Four log lines at four levels, for the picture.
        log->ClearRows();
        LogFile::Instance()->Write(QStringLiteral("Backup partition N: to /images/plain.bkp"), LOG_NOTICE);
        LogFile::Instance()->Write(QStringLiteral("Replacing an old volume /images/plain1.bkp"), LOG_WARNING);
        LogFile::Instance()->Write(QStringLiteral("Backup Failed!"), LOG_ERROR);
        LogFile::Instance()->Write(QStringLiteral("Allocate memory failed!"), LOG_CRITICAL);
        const QString suffix = QStringLiteral("-%1.png").arg(QLatin1String(names[language]));
        QVERIFY(window->grab().save(m_shots + QStringLiteral("/tools-log") + suffix));

        // Switches to the explorer page.
        QTest::mousePress(tools, Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(50, 120));
        ImageWidget *explorer = tools->Explorer();
        QCOMPARE(explorer->OpenButton()->text(), QString::fromUtf8(openTexts[language]));
        // The protected image: one token answers the password prompt, and no box is expected.
        QCOMPARE(Lines(Open(*explorer, m_images[2], {QStringLiteral("pwd:") + QLatin1String(kPassword)})), QStringList());
        QTreeView *view = explorer->TreeView();
        QCOMPARE(HeaderTexts(view), headers[language]);
        // Every size and time shown whole, however long its date; an
        // ordinary long name fits in what is left, a longer one is elided
        // and shown whole in its tooltip: the view never scrolls sideways at
        // its own size, also with a long folder open beside its vertical
        // scroll bar.
        auto columnsFit = [](QTreeView *tree) {
            QCoreApplication::processEvents();
            const QHeaderView *header = tree->header();
            const QFontMetrics cells = tree->fontMetrics();
            // An ordinary name needs its text width plus one indentation step, the icon width and
            // 8 pixels.
            const int nameWidth = cells.horizontalAdvance(QStringLiteral("an-ordinary-name.txt")) + tree->indentation()
                + tree->iconSize().width() + 8;
            QVERIFY2(header->sectionSize(0) >= nameWidth, qPrintable(QString::number(header->sectionSize(0))));
            QCOMPARE(header->sectionResizeMode(0), QHeaderView::Stretch);
            // Samples of the widest size and time texts. Each of columns 1 to 3 must also fit the
            // text of every top-level row, plus 6 pixels.
            const QString widestOf[4] = {QString(), QStringLiteral("1023.99 KB"), QStringLiteral("2026/12/31 23:59:59"),
                                         QStringLiteral("2026/12/31 23:59:59")};
            for (int column = 1; column < 4; ++column) {
                int widest = cells.horizontalAdvance(widestOf[column]);
                for (int row = 0; row < tree->model()->rowCount(); ++row)
                    widest = qMax(widest, cells.horizontalAdvance(tree->model()->index(row, column).data().toString()));
                QVERIFY2(header->sectionSize(column) >= widest + 6,
                         qPrintable(QStringLiteral("column %1: %2 < %3").arg(column).arg(header->sectionSize(column)).arg(widest)));
                QCOMPARE(header->sectionResizeMode(column), QHeaderView::Interactive);
            }
            // Column 4 exists in the model but stays hidden.
            QVERIFY(header->isSectionHidden(4));
            // Together the columns fit the viewport, so the horizontal scroll range is zero.
            QVERIFY2(header->length() <= tree->viewport()->width(),
                     qPrintable(QStringLiteral("%1 > %2").arg(header->length()).arg(tree->viewport()->width())));
            QCOMPARE(tree->horizontalScrollBar()->maximum(), 0);
            const QModelIndex first = tree->model()->index(0, 0);
            // The first row's tooltip holds its full name, which an elided cell would not show.
            QCOMPARE(first.data(Qt::ToolTipRole).toString(), first.data().toString());
        };
        columnsFit(view);
        // Expanding /many brings up the vertical scroll bar, which narrows the viewport, so the
        // columns are checked again in that state.
        QVERIFY(Find(view, QStringLiteral("/many/entry-0003.txt")).isValid());
        QTRY_VERIFY(view->verticalScrollBar()->isVisible());
        columnsFit(view);
        // The tree ends above the band of Return and the progress bar.
        const QRect tree(view->mapTo(tools, QPoint(0, 0)), view->size());
        QVERIFY(tree.bottom() < tools->ReturnButton()->geometry().top());
        const QRect bar(explorer->ProgressBar()->mapTo(tools, QPoint(0, 0)), explorer->ProgressBar()->size());
        QVERIFY(!tree.intersects(bar));
        // Expands /dir for the picture.
        Find(view, QStringLiteral("/dir/sub"));
        QVERIFY(window->grab().save(m_shots + QStringLiteral("/tools-explorer") + suffix));
        // The bar is shown at 40 only for the picture, then hidden again.
        explorer->ProgressBar()->setValue(40);
        explorer->ProgressBar()->show();
        QVERIFY(window->grab().save(m_shots + QStringLiteral("/tools-explorer-progress") + suffix));
        explorer->ProgressBar()->hide();
        // The result box speaks the language too.
        const QString out = m_tmp.path() + QStringLiteral("/shots-") + QLatin1String(names[language]);
        QVERIFY(QDir().mkpath(out));
        // Any earlier copy is removed, so the save asks no replace question and shows only the
        // success box.
        QFile::remove(out + QStringLiteral("/hello.txt"));
        QCOMPARE(Lines(SaveAs(*explorer, QStringLiteral("/hello.txt"), out)), QStringList{QString::fromUtf8(success[language])});

        // The restore filter over the same image.
        RestoreFilterDlg filter;
        filter.Retranslate();
        // The filter gets the same protected image and asks for its password when Scan is clicked.
        filter.SetImagePath(m_images[2]);
        filter.show();
        {
            ModalScript script;
            script.AddTokens({QStringLiteral("pwd:") + QLatin1String(kPassword)});
            Click(filter.Widget()->ScanButton());
            // Done once a model exists and the scan has finished.
            QTRY_VERIFY_WITH_TIMEOUT(filter.Widget()->Model() && !filter.Widget()->IsScanning(), 60000);
            QCOMPARE(script.unexpected, QStringList());
        }
        QTreeView *filterView = filter.Widget()->TreeView();
        QCOMPARE(HeaderTexts(filterView), headers[language]);
        columnsFit(filterView);
        QVERIFY(Find(filterView, QStringLiteral("/many/entry-0003.txt")).isValid());
        QTRY_VERIFY(filterView->verticalScrollBar()->isVisible());
        columnsFit(filterView);
        QVERIFY(filter.grab().save(m_shots + QStringLiteral("/filter") + suffix));
    }
    // Back to English, as init sets it, for any test that follows.
    g_LanguageIndex = 2;
    InstallLanguage(2);
}

// Creates the application object and runs every private slot as a test.
QTEST_MAIN(TestImageWidget)
#include "tst_imagewidget.moc"
