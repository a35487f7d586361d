// The image explorer and the tools page as a user meets them, on images of a
// real NTFS volume (full and incremental, with and without a password): Open
// through the file dialog, the password asked before any tree is shown, the
// tree browsed, a file and a folder extracted by right click into a chosen
// folder and judged byte for byte against ntfscat of the source; refusals,
// a missing volume, the busy state, and screenshots in three languages.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <memory>

#include <sys/stat.h>

#include "app_helpers.h"
#include "engine/image/imagefile.h"
#include "engine/wantedimage.h"
#include "appsettings.h"
#include "cprogressbar.h"
#include "fixtures.h"
#include "imagewidget.h"
#include "logfile.h"
#include "logwidget.h"
#include "maindlg.h"
#include "mainwidget.h"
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

const char kPassword[] = "secret99";

// The index of the entry at `path` ("/dir/sub/deep.txt"), expanded into view.
QModelIndex Find(QTreeView *view, const QString &path)
{
    QAbstractItemModel *model = view->model();
    if (!model)
        return {};
    QModelIndex at;
    for (const QString &name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QModelIndex found;
        for (int row = 0; row < model->rowCount(at); ++row) {
            const QModelIndex child = model->index(row, 0, at);
            if (child.data().toString() == name) {
                found = child;
                break;
            }
        }
        if (!found.isValid())
            return {};
        if (at.isValid())
            view->expand(at);
        at = found;
    }
    view->scrollTo(at);
    return at;
}

// A press with `button` on the row of `index`, as the mouse gives it.
void PressRow(QTreeView *view, const QModelIndex &index, Qt::MouseButton button)
{
    const QPoint at = view->visualRect(index).center();
    QTest::mousePress(view->viewport(), button, Qt::KeyboardModifiers(), at);
    QTest::mouseRelease(view->viewport(), button, Qt::KeyboardModifiers(), at);
}

QStringList Lines(const QList<SeenBox> &boxes)
{
    QStringList out;
    for (const SeenBox &box : boxes)
        out << box.line();
    return out;
}

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestImageWidget : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    apptest::JobDisks m_disks;
    // 0 full, 1 its increment, 2 protected full, 3 its increment.
    QString m_images[4];
    // The source volume as each image saw it: 0 before the change, 1 after.
    QString m_volumes[2];
    QList<fixtures::FileEntry> m_entries[2];
    QString m_fatImage;
    QString m_shots;

    // Opens `image` through the Open button, answering the dialogs with
    // `answers` after the file ("pwd:..." or box tokens); returns the boxes.
    QList<SeenBox> Open(ImageWidget &explorer, const QString &image, const QStringList &answers = {});
    // Right-presses `path`, chooses "&Save As" and `folder`; returns the boxes.
    QList<SeenBox> SaveAs(ImageWidget &explorer, const QString &path, const QString &folder);
    QString Judge(int stage, const QString &path, const QString &out);

private slots:
    void initTestCase();
    void init();
    void extractFilesAndFolders_data();
    void extractFilesAndFolders();
    void passwordGuardsTheTree_data();
    void passwordGuardsTheTree();
    void refusedImages_data();
    void refusedImages();
    void damagedNameListSaysSo();
    void fat32ImageShowsNothing();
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
    m_disks = apptest::MakeJobDisks(m_tmp.path() + QStringLiteral("/disks"));
    if (m_disks.source.isEmpty())
        QSKIP("the fixture disks cannot be built here");
    apptest::UseJobDisks(m_disks);
    ApplyStyleSheet(*qApp);
    qApp->setQuitOnLastWindowClosed(false);
    m_shots = testenv::binaryDir() + QStringLiteral("/screenshots");
    QVERIFY(QDir().mkpath(m_shots));

    const fixtures::Partition part = fixtures::partition(m_disks.source, apptest::kJobNtfsPart);
    QVERIFY(part.number == apptest::kJobNtfsPart);
    const QString dir = m_tmp.path();
    QString why;
    for (int stage = 0; stage < 2; ++stage) {
        if (stage == 1) {
            QVERIFY(fixtures::mutate(m_disks.source, apptest::kJobNtfsPart, 1));
            apptest::UseJobDisks(m_disks);
        }
        for (int pw = 0; pw < 2; ++pw) {
            const int i = pw * 2 + stage;
            m_images[i] = dir + QStringLiteral("/%1%2.bkp").arg(pw ? "secret" : "plain", stage ? "-inc" : "");
            // The plain full image in 1 MiB volumes, for the missing-volume case.
            QVERIFY2(toolstest::BackupImage(QLatin1Char('N'), m_images[i], stage ? m_images[i - 1] : QString(),
                                            pw ? QString::fromLatin1(kPassword) : QString(),
                                            (i == 0) ? (1 << 20) : -1, &why),
                     qPrintable(why));
        }
        m_volumes[stage] = dir + QStringLiteral("/source%1.ntfs").arg(stage);
        QVERIFY(fixtures::extractPartition(m_disks.source, part, m_volumes[stage]));
        m_entries[stage] = fixtures::entries(m_disks.source, apptest::kJobNtfsPart);
    }
    QVERIFY(QFile::exists(dir + QStringLiteral("/plain1.bkp")));
    m_fatImage = dir + QStringLiteral("/fat.bkp");
    QVERIFY2(toolstest::BackupImage(QLatin1Char('E'), m_fatImage, QString(), QString(), -1, &why), qPrintable(why));
}

void TestImageWidget::init()
{
    g_LanguageIndex = 2;
    InstallLanguage(2);
    QVERIFY(QDir::setCurrent(m_tmp.path()));
}

QList<SeenBox> TestImageWidget::Open(ImageWidget &explorer, const QString &image, const QStringList &answers)
{
    ModalScript script;
    script.Add([image](QWidget *w) { toolstest::ChooseInFileDialog(w, image); });
    script.AddTokens(answers);
    Click(explorer.OpenButton());
    if (!QTest::qWaitFor([&] { return !explorer.IsBusy() && script.Pending() == 0; }, 60000))
        qWarning("the scan did not end");
    QTest::qWait(1); // the scan's end slot
    if (!script.unexpected.isEmpty())
        qWarning("unexpected: %s", qPrintable(script.unexpected.join(QStringLiteral(", "))));
    return script.boxes;
}

QList<SeenBox> TestImageWidget::SaveAs(ImageWidget &explorer, const QString &path, const QString &folder)
{
    QTreeView *view = explorer.TreeView();
    const QModelIndex index = Find(view, path);
    if (!index.isValid()) {
        qWarning("%s is not in the tree", qPrintable(path));
        return {};
    }
    PressRow(view, index, Qt::RightButton);
    if (!explorer.PressedItem() || explorer.PressedItem()->Name() != index.data().toString())
        qWarning("the right press did not take");
    // The right press put the action into the view's context menu.
    if (!view->actions().contains(explorer.SaveAsAction()) || view->contextMenuPolicy() != Qt::ActionsContextMenu)
        qWarning("no context menu");
    ModalScript script;
    script.Add([folder](QWidget *w) { toolstest::ChooseInFileDialog(w, folder); });
    script.AddTokens({QStringLiteral("ok")});
    explorer.SaveAsAction()->trigger();
    if (!QTest::qWaitFor([&] { return script.Pending() == 0 && !explorer.IsBusy(); }, 120000))
        qWarning("the extraction did not end");
    return script.boxes;
}

// Compares what was extracted at `out` (a file, or a folder and all below it)
// with the source volume at `path`; empty when equal.
QString TestImageWidget::Judge(int stage, const QString &path, const QString &out)
{
    QStringList diffs;
    int files = 0;
    for (const fixtures::FileEntry &e : std::as_const(m_entries[stage])) {
        if (e.kind != QLatin1String("file") || (e.path != path && !e.path.startsWith(path + QLatin1Char('/'))))
            continue;
        ++files;
        const QString local = out + e.path.mid(path.size());
        const fixtures::ToolResult cat = fixtures::run(QStringLiteral("ntfscat"), {m_volumes[stage], e.path});
        if (!cat.ok()) {
            diffs << QStringLiteral("ntfscat %1 failed").arg(e.path);
            continue;
        }
        const QByteArray got = ReadFile(local);
        if (got != cat.out || QFileInfo(local).size() != e.size)
            diffs << QStringLiteral("%1: %2 bytes, the source has %3").arg(local).arg(got.size()).arg(cat.out.size());
    }
    if (files == 0)
        diffs << QStringLiteral("no file of the source at %1").arg(path);
    return diffs.join(QLatin1Char('\n'));
}

void TestImageWidget::extractFilesAndFolders_data()
{
    QTest::addColumn<int>("image");
    QTest::newRow("full") << 0;
    QTest::newRow("increment") << 1;
    QTest::newRow("protected full") << 2;
    QTest::newRow("protected increment") << 3;
}

void TestImageWidget::extractFilesAndFolders()
{
    QFETCH(int, image);
    const int stage = image % 2;
    ImageWidget explorer;
    explorer.show();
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

    const QStringList chosen = {"/hello.txt", "/empty.txt", "/sparse.bin", "/dir", "/compressed", "/data", "/中文目录"};
    for (int i = 0; i < chosen.size(); ++i) {
        const QString path = chosen.at(i);
        if (!Find(explorer.TreeView(), path).isValid()) {
            QVERIFY2(stage == 1, qPrintable(path)); // the change may remove files
            continue;
        }
        const QString out = m_tmp.path() + QStringLiteral("/out-%1-%2").arg(image).arg(i);
        QVERIFY(QDir().mkpath(out));
        const QList<SeenBox> boxes = SaveAs(explorer, path, out);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.at(0).line(), QStringLiteral("information: Success | Save files Success"));
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        const QString diff = Judge(stage, path, out + QLatin1Char('/') + name);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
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
    QTest::newRow("wrong") << 2 << "pwd:secret98";
    QTest::newRow("empty") << 2 << "pwd:";
    QTest::newRow("escape") << 3 << "pwd:<esc>";
}

void TestImageWidget::passwordGuardsTheTree()
{
    QFETCH(int, image);
    QFETCH(QString, answer);
    ImageWidget explorer;
    explorer.show();
    // A tree already shown stays, with its image.
    QCOMPARE(Lines(Open(explorer, m_images[0])), QStringList());
    TreeModel *before = explorer.Model();
    QVERIFY(before);
    const QList<SeenBox> boxes = Open(explorer, m_images[image], {answer, QStringLiteral("ok")});
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).line(), QStringLiteral("error: Passward Error | Your enter passward was wrong!"));
    QCOMPARE(explorer.Model(), before);
    QCOMPARE(explorer.ImagePath(), m_images[0]);
    QCOMPARE(explorer.FileNameEdit()->text(), m_images[0]);
    // Without a tree from the start, none is shown.
    ImageWidget fresh;
    fresh.show();
    Open(fresh, m_images[image], {answer, QStringLiteral("ok")});
    QVERIFY(!fresh.Model());
    QVERIFY(!fresh.Scanner());
    QVERIFY(fresh.ImagePath().isEmpty());
}

void TestImageWidget::refusedImages_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("box");
    QTest::newRow("not an image") << "<dir>/notimage.bkp" << "error: Error | <path> is invalide image file!";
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
        QFile f(dir + QStringLiteral("/notimage.bkp"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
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
    if (file.endsWith(QLatin1String("unreadable.bkp")) || file.endsWith(QLatin1String("fifo.bkp"))) {
        // The file dialog would open the folder: the seam answers instead.
        qputenv("TAMSOR_TEST_AUTOANSWER", (file + QStringLiteral("|ok")).toUtf8());
        toolstest::StderrCapture capture;
        Click(explorer.OpenButton());
        qunsetenv("TAMSOR_TEST_AUTOANSWER");
        const QStringList answers = capture.Answers();
        QCOMPARE(answers.size(), 2);
        QCOMPARE(answers.at(1), box.replace(QStringLiteral("error: "), QStringLiteral("error: ")) + QStringLiteral(" -> ok"));
    } else {
        boxes = Open(explorer, file, {QStringLiteral("ok")});
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.at(0).line(), box);
    }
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
        ImageFile f;
        ImageRecords records;
        QCOMPARE(f.OpenVolume(image, records), VolumeCheck::Ok);
        QVERIFY(records.header.wVersion >= kFirstCheckedVersion);
        list = records.end.llMftInfoPos;
    }
    {
        QFile f(image);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(list + 60)); // inside the first entries of the list
        char c = 0;
        QVERIFY(f.getChar(&c));
        QVERIFY(f.seek(list + 60));
        QVERIFY(f.putChar(char(c ^ 0x10)));
    }
    ImageWidget explorer;
    explorer.show();
    const QList<SeenBox> boxes = Open(explorer, image, {QStringLiteral("ok")});
    QCOMPARE(boxes.size(), 1);
    const QString line = boxes.at(0).line();
    QVERIFY2(line.startsWith(QStringLiteral("error: Error | %1 is invalide image file!").arg(image)), qPrintable(line));
    QVERIFY2(line.contains(QStringLiteral("Image damaged: check value mismatch in %1 at offset").arg(image)),
             qPrintable(line));
    QVERIFY(!explorer.Model());
    QVERIFY(explorer.ImagePath().isEmpty());
}

void TestImageWidget::fat32ImageShowsNothing()
{
    ImageWidget explorer;
    explorer.show();
    QCOMPARE(Lines(Open(explorer, m_fatImage)), QStringList());
    QVERIFY(explorer.Scanner());
    QVERIFY(!explorer.Model());
    QVERIFY(explorer.ImagePath().isEmpty());
    QCOMPARE(explorer.FileNameEdit()->text(), m_fatImage);
    QVERIFY(explorer.ProgressBar()->isHidden());
    // Save As has nothing to save: no dialog opens.
    ModalScript script;
    explorer.SaveAsAction()->trigger();
    QTest::qWait(50);
    QVERIFY(script.unexpected.isEmpty());
}

void TestImageWidget::newOpenForgetsThePressedItem()
{
    ImageWidget explorer;
    explorer.show();
    Open(explorer, m_images[0]);
    const QModelIndex index = Find(explorer.TreeView(), QStringLiteral("/hello.txt"));
    QVERIFY(index.isValid());
    PressRow(explorer.TreeView(), index, Qt::RightButton);
    QVERIFY(explorer.PressedItem());
    // Another image: its tree replaces the old one, whose item is gone.
    Open(explorer, m_images[1]);
    QVERIFY(explorer.Model());
    QCOMPARE(explorer.PressedItem(), nullptr);
    ModalScript script;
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
    tools->ShowPage(1);
    ImageWidget &explorer = *tools->Explorer();
    Open(explorer, m_images[0]);
    QVERIFY(explorer.Model());

    const QString out = m_tmp.path() + QStringLiteral("/busy");
    QVERIFY(QDir().mkpath(out));
    const QModelIndex index = Find(explorer.TreeView(), QStringLiteral("/data"));
    PressRow(explorer.TreeView(), index, Qt::RightButton);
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
    window->close();
    QTRY_COMPARE(script.Pending(), 0);
    QVERIFY(window->isVisible());
    QCOMPARE(script.boxes.last().title, QStringLiteral("Cancel confirm"));
    script.AddTokens({QStringLiteral("ok")});
    gate.Release();
    QTRY_VERIFY_WITH_TIMEOUT(!explorer.IsBusy() && script.Pending() == 0, 60000);
    QCOMPARE(script.boxes.last().line(), QStringLiteral("information: Success | Save files Success"));
    QVERIFY(explorer.OpenButton()->isEnabled());
    QVERIFY(explorer.SaveAsAction()->isEnabled());
    QVERIFY(tools->ReturnButton()->isEnabled());
    QVERIFY(explorer.ProgressBar()->isHidden());
    QCOMPARE(explorer.ProgressBar()->value(), 100);
    QVERIFY2(Judge(0, QStringLiteral("/data"), out + QStringLiteral("/data")).isEmpty(), "data differs");
    QCOMPARE(script.unexpected, QStringList());

    // Cancelled through the window while it runs: the extraction fails.
    PressRow(explorer.TreeView(), index, Qt::RightButton);
    apptest::JobGate second(apptest::JobGate::HoldAtState);
    script.Add([out](QWidget *w) { toolstest::ChooseInFileDialog(w, out + QStringLiteral("/again")); });
    QVERIFY(QDir().mkpath(out + QStringLiteral("/again")));
    explorer.SaveAsAction()->trigger();
    QVERIFY(second.WaitHeld());
    script.AddTokens({QStringLiteral("yes"), QStringLiteral("ok")});
    window->close();
    QTRY_COMPARE(script.Pending(), 1);
    second.Release();
    QTRY_VERIFY_WITH_TIMEOUT(!explorer.IsBusy() && script.Pending() == 0, 60000);
    QVERIFY(script.boxes.last().line().startsWith(QStringLiteral("error: Error | Save files error")));
    QVERIFY(window->isVisible());
}

void TestImageWidget::missingVolumeIsAskedFor()
{
    const QString dir = m_tmp.path() + QStringLiteral("/moved");
    QVERIFY(QDir().mkpath(dir));
    const QString volume = m_tmp.path() + QStringLiteral("/plain2.bkp");
    QVERIFY(QFile::exists(volume));
    const QString moved = dir + QStringLiteral("/plain2.bkp");
    QVERIFY(QFile::rename(volume, moved));
    ImageRecords records;
    {
        ImageFile first;
        QVERIFY(first.OpenFirstVolume(m_images[0], records) == VolumeCheck::Ok);
    }
    // The question names the volume, and beneath it the image it belongs to.
    const QString wanted = WantedImageText({QStringLiteral("plain2.bkp"), 0, records.header.llTime});
    ImageWidget explorer;
    explorer.show();
    Open(explorer, m_images[0]);
    for (int answer = 0; answer < 2; ++answer) {
        const QString out = m_tmp.path() + QStringLiteral("/missing%1").arg(answer);
        QVERIFY(QDir().mkpath(out));
        const QModelIndex index = Find(explorer.TreeView(), QStringLiteral("/data"));
        PressRow(explorer.TreeView(), index, Qt::RightButton);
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
    QVERIFY(QFile::rename(moved, volume));
}

void TestImageWidget::unsafeFolderNamesStayInside()
{
    // A tree as a damaged or crafted image could give it.
    std::unique_ptr<TreeItem> root(TreeItem::NewRoot());
    auto folder = [](const QString &name, quint32 number, TreeItem *parent) {
        ScanEntry e;
        e.name = name;
        e.number = number;
        e.flags = kScanFolderFlag;
        auto *item = new TreeItem(e, parent);
        parent->appendChild(item);
        return item;
    };
    auto file = [](const QString &name, quint32 number, TreeItem *parent) {
        ScanEntry e;
        e.name = name;
        e.number = number;
        auto *item = new TreeItem(e, parent);
        parent->appendChild(item);
        return item;
    };
    TreeItem *top = folder(QStringLiteral("top"), 64, root.get());
    file(QStringLiteral("a.txt"), 65, folder(QStringLiteral(".."), 66, top));
    file(QStringLiteral("b.txt"), 67, folder(QStringLiteral("x/../../y"), 68, top));
    file(QStringLiteral("c.txt"), 69, folder(QString(), 70, top));
    TreeItem *empty = folder(QStringLiteral("empty"), 71, top);
    folder(QStringLiteral("deeper"), 72, empty);
    file(QStringLiteral("d.txt"), 73, folder(QStringLiteral("link"), 74, top));
    file(QStringLiteral("e.txt"), 75, top);

    const QString base = m_tmp.path() + QStringLiteral("/unsafe");
    const QString out = base + QStringLiteral("/out");
    QVERIFY(QDir().mkpath(out + QStringLiteral("/top")));
    QVERIFY(QDir().mkpath(base + QStringLiteral("/elsewhere")));
    QVERIFY(QFile::link(base + QStringLiteral("/elsewhere"), out + QStringLiteral("/top/link")));
    QList<ExtractEntry> entries;
    QStringList refused;
    CollectSelection(top, entries, out, &refused);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.at(0).strName, QStringLiteral("e.txt"));
    QCOMPARE(entries.at(0).nMftNo, 75);
    QCOMPARE(entries.at(0).strDestFolder, out + QStringLiteral("/top"));
    QCOMPARE(refused.size(), 4);
    QVERIFY(QFileInfo(out + QStringLiteral("/top/empty/deeper")).isDir());
    // Nothing was made outside the chosen folder.
    QCOMPARE(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{"elsewhere", "out"}));
    QVERIFY(QDir(base + QStringLiteral("/elsewhere")).isEmpty());
    QCOMPARE(QDir(out + QStringLiteral("/top")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"empty", "link"}));

    // A file below the chosen item keeps its folder; a file alone the chosen one.
    entries.clear();
    CollectSelection(top->child(5), entries, out);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.at(0).strDestFolder, out);
    entries.clear();
    CollectSelection(nullptr, entries, out);
    QVERIFY(entries.isEmpty());
}

void TestImageWidget::progressStepsPerFileName()
{
    SaveThread thread;
    thread.SetEntries(QList<ExtractEntry>(4));
    QList<int> seen;
    connect(&thread, &SaveThread::SigProgress, this, [&seen](int p) { seen << p; });
    thread.SetImagePath(QStringLiteral("/nonexistent.bkp"));
    thread.StartSave();
    QVERIFY(thread.wait(30000));
    QVERIFY(!thread.Result());
    QCoreApplication::processEvents();
    seen.clear();
    for (int i = 0; i < 5; ++i)
        thread.RecvFileName(QStringLiteral("f"));
    QCOMPARE(seen, (QList<int>{25, 50, 75, 100, 100}));
    // The callbacks without the thread do nothing; with it, the stop flag stops.
    QString path;
    QCOMPARE(SaveThread::SaveProgressCallback(10, nullptr), 0);
    QCOMPARE(SaveThread::SaveNextFileCallback(&path, nullptr), 0);
    QCOMPARE(SaveThread::SaveProgressCallback(10, &thread), 0);
    thread.SetStop(true);
    QCOMPARE(SaveThread::SaveProgressCallback(10, &thread), -1);
    QCOMPARE(SaveThread::SaveNextFileCallback(&path, &thread), -1);
}

void TestImageWidget::toolPagePressAreas_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("page"); // the page shown after the press, from the explorer
    QTest::newRow("log corner") << QPoint(118, 70) << 0;
    QTest::newRow("right of log") << QPoint(119, 70) << 1;
    QTest::newRow("below log") << QPoint(118, 71) << 1;
    QTest::newRow("explorer corner") << QPoint(18, 100) << 1;
    QTest::newRow("left of explorer") << QPoint(17, 100) << 1;
    QTest::newRow("log title") << QPoint(30, 20) << 0;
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
    const int expected = (at == QPoint(17, 100)) ? 0 : page;
    QTest::mousePress(&tools, Qt::LeftButton, Qt::KeyboardModifiers(), at);
    QCOMPARE(tools.CurrentPage(), expected);
    QCOMPARE(tools.LogView()->isVisible(), expected == 0);
    QCOMPARE(tools.Explorer()->isVisible(), expected == 1);
    QCOMPARE(tools.Arrow()->pos(), QPoint(167, expected == 0 ? 40 : 130));
    QVERIFY(tools.TitleLabel(expected == 0 ? 0 : 2)->styleSheet().contains(QStringLiteral("rgb(240, 141, 60)")));
    QVERIFY(tools.TitleLabel(expected == 0 ? 2 : 0)->styleSheet().contains(QStringLiteral("rgb(66, 66, 66)")));
    tools.ShowPage(5);
    QCOMPARE(tools.CurrentPage(), expected);
}

void TestImageWidget::toolPageKeepsItsPage()
{
    std::unique_ptr<MainDlg> window(new MainDlg(nullptr));
    window->OnLanguageChanged(2);
    window->show();
    ToolWidget *tools = window->ToolPage();
    QCOMPARE(tools->CurrentPage(), 0);
    QCOMPARE(tools->pos(), QPoint(20, 70));
    QCOMPARE(tools->LogView()->pos(), QPoint(190, 20));
    QCOMPARE(tools->Explorer()->pos(), QPoint(190, 20));
    QCOMPARE(tools->Explorer()->size(), QSize(530, 450));
    QCOMPARE(tools->LogView()->size(), QSize(530, 400));
    // The view was attached when the window was built: every line shows.
    LogFile::Instance()->Write(QStringLiteral("seen by the tools page"), LOG_WARNING);
    QTreeWidget *rows = tools->LogView()->Tree();
    QCOMPARE(rows->topLevelItem(rows->topLevelItemCount() - 1)->text(2), QStringLiteral("seen by the tools page"));
    Click(window->StartPage()->ToolsButton());
    QTest::mousePress(tools, Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(50, 120));
    QCOMPARE(tools->CurrentPage(), 1);
    Click(tools->ReturnButton());
    QVERIFY(window->StartPage()->isVisible());
    QVERIFY(!tools->isVisible());
    Click(window->StartPage()->ToolsButton());
    QVERIFY(tools->Explorer()->isVisible());
    QVERIFY(!tools->LogView()->isVisible());
}

void TestImageWidget::screenshots()
{
    const char *const names[3] = {"zh_CN", "zh_TW", "english"};
    for (int language = 0; language < 3; ++language) {
        g_LanguageIndex = language;
        InstallLanguage(language);
        std::unique_ptr<MainDlg> window(new MainDlg(nullptr));
        window->OnLanguageChanged(language);
        window->show();
        Click(window->StartPage()->ToolsButton());
        ToolWidget *tools = window->ToolPage();
        LogWidget *log = tools->LogView();
        log->ClearRows();
        LogFile::Instance()->Write(QStringLiteral("Backup partition N: to /images/plain.bkp"), LOG_NOTICE);
        LogFile::Instance()->Write(QStringLiteral("Replacing an old volume /images/plain1.bkp"), LOG_WARNING);
        LogFile::Instance()->Write(QStringLiteral("Backup Failed!"), LOG_ERROR);
        LogFile::Instance()->Write(QStringLiteral("Allocate memory failed!"), LOG_CRITICAL);
        const QString suffix = QStringLiteral("-%1.png").arg(QLatin1String(names[language]));
        QVERIFY(window->grab().save(m_shots + QStringLiteral("/tools-log") + suffix));

        QTest::mousePress(tools, Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(50, 120));
        ImageWidget *explorer = tools->Explorer();
        QCOMPARE(Lines(Open(*explorer, m_images[2], {QStringLiteral("pwd:") + QLatin1String(kPassword)})), QStringList());
        Find(explorer->TreeView(), QStringLiteral("/dir/sub"));
        explorer->TreeView()->resizeColumnToContents(0);
        QVERIFY(window->grab().save(m_shots + QStringLiteral("/tools-explorer") + suffix));
        explorer->ProgressBar()->setValue(40);
        explorer->ProgressBar()->show();
        QVERIFY(window->grab().save(m_shots + QStringLiteral("/tools-explorer-progress") + suffix));
        explorer->ProgressBar()->hide();
    }
    g_LanguageIndex = 2;
    InstallLanguage(2);
}

QTEST_MAIN(TestImageWidget)
#include "tst_imagewidget.moc"
