// The main window and its start page, the wizard's pages and dialogs in the
// three languages: title, hover descriptions, page switching, the language
// list re-translating every page and dialog, names for assistive tools,
// texts that fit their widgets, and screenshots of every page and dialog in
// <build>/screenshots/ for review.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEnterEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include "app_helpers.h"
#include "appsettings.h"
#include "backupwidget.h"
#include "bkwidget1.h"
#include "bkwidget2.h"
#include "bmessagebox.h"
#include "maindlg.h"
#include "mainwidget.h"
#include "restorewidget.h"
#include "optiondlg.h"
#include "platform/platform.h"
#include "pwddlg.h"
#include "startbkwidget.h"
#include "startup.h"
#include "toolwidget.h"
#include "testenv.h"
#include "wizard_helpers.h"

using namespace wizardtest;

namespace {

// Sends an enter event at the widget's centre, as when the mouse moves onto it. Hover handling
// runs without moving a real pointer. For example, a 100 by 40 widget is entered at (50, 20).
void Enter(QWidget *widget)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QEnterEvent event(at, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
}

// Texts of visible labels and buttons that do not fit their widget, as
// "class 'text' needs N of M pixels".
QStringList TextsCutOff(QWidget *root)
{
    QStringList cut;
    const QList<QWidget *> widgets = root->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        // Only widgets that would be shown along with root are checked, so hidden pages do not
        // count.
        if (!w->isVisibleTo(root))
            continue;
        // Polishing applies the style sheet first, so the font metrics match what is actually
        // drawn.
        w->ensurePolished();
        QString text;
        int room = 0;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            // Word-wrapping labels are skipped because their text can break over several lines.
            if (label->wordWrap() || label->text().isEmpty())
                continue;
            text = label->text();
            // contentsRect leaves out the frame and margins, so only the width that text can use
            // is counted.
            room = label->contentsRect().width();
        } else if (auto *button = qobject_cast<QPushButton *>(w)) {
            if (button->text().isEmpty())
                continue;
            text = button->text();
            // 8 pixels are set aside for button padding, so a 100-pixel button leaves 92 pixels
            // for text.
            room = button->width() - 8;
        } else if (auto *radio = qobject_cast<QRadioButton *>(w)) {
            if (radio->text().isEmpty())
                continue;
            text = radio->text();
            // 30 pixels are set aside for the radio indicator and its spacing.
            room = radio->width() - 30;
        } else {
            continue;
        }
        // The text is measured in the widget's own font. A text needing 95 pixels in a room of 92
        // is reported as "needs 95 of 92 pixels".
        const int need = w->fontMetrics().horizontalAdvance(text);
        if (need > room)
            cut << QStringLiteral("%1 '%2' needs %3 of %4 pixels")
                       .arg(QLatin1String(w->metaObject()->className()), text)
                       .arg(need)
                       .arg(room);
    }
    return cut;
}

// A text a Chinese run must not show: ASCII only and holding a word, other
// than the product name, a drive letter, a file system, a size or a path.
bool IsEnglishWord(const QString &text)
{
    // Any character above 127 means the text is translated, so it does not count as English.
    for (const QChar ch : text)
        if (ch.unicode() > 127)
            return false;
    // Allowed texts are: the title with its version, a drive letter with or without a colon, file
    // system names, sizes such as "200 KB", "1.5 GB/S" or "3 GB / 10 GB", Windows paths and paths
    // starting with a slash.
    static const QRegularExpression allowed(QStringLiteral(
        "^(TamSor Recover 3\\.1\\.6|[A-Z]:?|NTFS|FAT32|FAT16|FAT|exFAT|UNKNOWN"
        "|[\\d.]+ ?[KMGT]?B(/S)?( / [\\d.]+ ?[KMGT]?B)?|[A-Za-z]:[\\\\/].*|/.*)$"));
    // A word is two or more letters in a row, so "E" or "3" alone is not one.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    // For example, "Backup" returns true, while "NTFS" and "C:\data" return false.
    return !allowed.match(text).hasMatch() && word.match(text).hasMatch();
}

// Visible label, button, radio button, group box and tree header texts of
// `root` that are still English, as "class 'text'".
QStringList EnglishTexts(QWidget *root)
{
    QStringList english;
    const QList<QWidget *> widgets = root->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (!w->isVisibleTo(root))
            continue;
        QStringList texts;
        // QAbstractButton covers push buttons, radio buttons and check boxes, and is tested after
        // QLabel.
        if (auto *label = qobject_cast<QLabel *>(w))
            texts << label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            texts << button->text();
        else if (auto *group = qobject_cast<QGroupBox *>(w))
            texts << group->title();
        else if (auto *tree = qobject_cast<QTreeWidget *>(w)) {
            // Only the headers of visible columns are collected.
            for (int column = 0; column < tree->columnCount(); ++column)
                if (!tree->isColumnHidden(column))
                    texts << tree->headerItem()->text(column);
        }
        for (const QString &text : std::as_const(texts))
            if (IsEnglishWord(text))
                english << QStringLiteral("%1 '%2'").arg(QLatin1String(w->metaObject()->className()), text);
    }
    return english;
}

// Indexed by language number, 0 to 2, as passed to Open. The names go into the screenshot file
// names.
const char *const kLanguageNames[3] = {"zh_CN", "zh_TW", "english"};

} // namespace

// Tests of the main window and its pages. Every test opens its own window through Open, and init
// resets the shared globals before each one.
class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    // Temporary folder for the whole run. The disk images and the log folder live under it.
    QTemporaryDir m_tmp;
    // Disks are made once in initTestCase, then applied again by init before every test.
    apptest::JobDisks m_disks;
    // Screenshots go in a folder under the build directory, which is kept after the run.
    QString m_shots;
    std::unique_ptr<MainDlg> Open(int language);

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void titleNamesTheVersion();
    void hoverMovesTheArrowAndShowsOnePair();
    void restoreAndToolsLeadToTheirPages();
    void returnKeyKeepsTheWindow();
    void pagesSwitchWithTheirBackground();
    void languageListReTranslatesEverything_data();
    void languageListReTranslatesEverything();
    void windowsAndPictureButtonsAreNamed_data();
    void windowsAndPictureButtonsAreNamed();
    void optionsKeepTheirStoredValues();
    void sourcePageRows();
    void screenshots();
};

void TestMainWindow::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    // The disk set must have a source disk, or the backup wizard tests would have nothing to pick.
    m_disks = apptest::MakeJobDisks(m_tmp.path() + QStringLiteral("/disks"));
    QVERIFY(!m_disks.source.isEmpty());
    m_shots = testenv::binaryDir() + QStringLiteral("/screenshots");
    QVERIFY(QDir().mkpath(m_shots));
    // The application's style sheet is applied, so the positions and pixel widths checked below
    // match what is drawn.
    ApplyStyleSheet(*qApp);
    // Closing the window, as the Quit button does, must not end the test application.
    qApp->setQuitOnLastWindowClosed(false);
    // The variable is cleared so a value in the environment cannot affect these tests.
    qunsetenv("TAMSOR_TEST_AUTOANSWER");
}

void TestMainWindow::init()
{
    // Tests change global state, sourcePageRows rebuilds the disk list for example, so each test
    // starts again from the same disks and log folder.
    apptest::UseJobDisks(m_disks);
    g_AppSettings.LogFolder = m_tmp.path();
    g_ImageListFolderGiven = 0;
}

void TestMainWindow::cleanupTestCase()
{
    // The process is left in English, language index 2.
    g_LanguageIndex = 2;
    InstallLanguage(2);
}

std::unique_ptr<MainDlg> TestMainWindow::Open(int language)
{
    // As start-up does: the start language is installed before the window.
    g_LanguageIndex = language;
    InstallLanguage(language);
    // The unique_ptr destroys the window at the end of each test that calls Open.
    std::unique_ptr<MainDlg> window(new MainDlg(nullptr));
    // The window's texts are set for the language after it is built, the same path the language
    // list takes.
    window->OnLanguageChanged(language);
    window->show();
    return window;
}

void TestMainWindow::titleNamesTheVersion()
{
    const auto window = Open(2);
    // The window has a fixed 800 by 600 size.
    QCOMPARE(window->size(), QSize(800, 600));
    QCOMPARE(window->windowTitle(), QStringLiteral("TamSor Recover 3.1.6"));
    QCOMPARE(window->findChild<QLabel *>()->text(), QStringLiteral("TamSor Recover 3.1.6"));
    QCOMPARE(window->accessibleName(), QStringLiteral("TamSor Recover 3.1.6"));
    // Title buttons from right to left: close at 735, then minimise 32 pixels further left, then
    // 30-pixel steps, all at y 9.
    const int xs[] = {735, 703, 673, 643, 613};
    const char *const names[] = {"m_closeButton", "m_minButton", "m_helpButton", "m_infoButton", "m_bigButton"};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(Button(window.get(), names[i])->pos(), QPoint(xs[i], 9));
    // The start page and the backup page share the same place below the title bar.
    QCOMPARE(window->StartPage()->pos(), QPoint(20, 70));
    QCOMPARE(window->BackupPage()->pos(), QPoint(20, 70));
}

void TestMainWindow::hoverMovesTheArrowAndShowsOnePair()
{
    const auto window = Open(2);
    MainWidget *page = window->StartPage();
    // The arrow starts under the backup button, at x 150.
    QCOMPARE(page->ArrowLabel()->geometry(), QRect(150, 234, 28, 25));
    QVERIFY(page->Heading(0)->isVisible());
    QVERIFY(!page->Heading(2)->isVisible());
    struct Case {
        QWidget *button;
        int arrowX;
        int shown;
    };
    // Hovering tools, then restore, then backup moves the arrow to x 550, 350 and 150, 200 pixels
    // apart. Ending on backup returns to the first state.
    const Case cases[] = {{page->ToolsButton(), 550, 2}, {page->RestoreButton(), 350, 1}, {page->BackupButton(), 150, 0}};
    for (const Case &c : cases) {
        Enter(c.button);
        QCOMPARE(page->ArrowLabel()->pos(), QPoint(c.arrowX, 234));
        for (int i = 0; i < 3; ++i) {
            // Exactly one heading and description pair is visible at a time: the one for the
            // hovered button.
            QCOMPARE(page->Heading(i)->isVisible(), i == c.shown);
            QCOMPARE(page->Description(i)->isVisible(), i == c.shown);
        }
    }
    QCOMPARE(page->Heading(2)->text(), QStringLiteral("Tools"));
    QCOMPARE(page->Description(2)->text(), QStringLiteral("There are log view tool and TamSor image explorer tool!"));
}

void TestMainWindow::restoreAndToolsLeadToTheirPages()
{
    // The window is opened in language 0, so the tool tip is checked in translation too.
    const auto window = Open(0);
    MainWidget *page = window->StartPage();
    QVERIFY(page->BackupButton()->isEnabled());
    QVERIFY(page->RestoreButton()->isEnabled());
    QVERIFY(page->ToolsButton()->isEnabled());
    QCOMPARE(page->ToolsButton()->toolTip(), QStringLiteral("工具"));
    // The restore wizard and the tools page have their pages, with the wizards' background.
    const std::pair<QPushButton *, QWidget *> pages[] = {{page->RestoreButton(), window->RestorePage()},
                                                        {page->ToolsButton(), window->ToolPage()}};
    // Each button hides the start page, shows its own page and switches to the step background.
    // Its return button undoes all three.
    for (const auto &[button, shown] : pages) {
        Click(button);
        QVERIFY(!page->isVisible());
        QVERIFY(shown->isVisible());
        QCOMPARE(window->BackgroundImage(), QStringLiteral(":images/Step_BG.png"));
        Click(Button(shown, "m_returnBtn"));
        QVERIFY(page->isVisible());
        QVERIFY(!shown->isVisible());
        QCOMPARE(window->BackgroundImage(), QStringLiteral(":images/main_bg.png"));
    }
}

// Return, pressed on the start page or after typing an image path into the
// restore wizard's list, neither closes the window nor leaves the page.
void TestMainWindow::returnKeyKeepsTheWindow()
{
    const auto window = Open(2);
    // The test waits until the window is exposed, so key events reach a shown window.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(window.get(), key);
        QVERIFY(window->isVisible());
        QVERIFY(window->StartPage()->isVisible());
    }
    Click(window->StartPage()->RestoreButton());
    QVERIFY(window->RestorePage()->isVisible());
    QComboBox *images = nullptr;
    // The visible editable combo box is taken as the image list. If there were several, the last
    // one found would win.
    for (QComboBox *box : window->RestorePage()->findChildren<QComboBox *>())
        if (box->isVisible() && box->isEditable())
            images = box;
    QVERIFY(images);
    images->setFocus();
    // A path to a file that does not exist is typed, then Return and Enter are pressed in the same
    // line edit.
    QTest::keyClicks(images->lineEdit(), QStringLiteral("/nowhere/image.bkp"));
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(images->lineEdit(), key);
        QVERIFY(window->isVisible());
        QVERIFY(window->RestorePage()->isVisible());
    }
}

void TestMainWindow::pagesSwitchWithTheirBackground()
{
    const auto window = Open(2);
    Click(window->StartPage()->BackupButton());
    QVERIFY(!window->StartPage()->isVisible());
    QVERIFY(window->BackupPage()->isVisible());
    QCOMPARE(window->BackgroundImage(), QStringLiteral(":images/Step_BG.png"));
    // The wizard is moved to step 2, then left with its return button.
    Click(Button(window->BackupPage(), "m_nextBtn"));
    Click(Button(window->BackupPage(), "m_returnBtn"));
    QVERIFY(window->StartPage()->isVisible());
    QCOMPARE(window->BackgroundImage(), QStringLiteral(":images/main_bg.png"));
    // Showing the wizard again keeps the step it was left at.
    Click(window->StartPage()->BackupButton());
    // Step 2 is the destination page.
    QVERIFY(window->BackupPage()->DestinationPage()->isVisible());
    // The Quit button closes the window.
    Click(Button(window->BackupPage(), "m_returnBtn"));
    Click(window->StartPage()->QuitButton());
    QVERIFY(!window->isVisible());
}

void TestMainWindow::languageListReTranslatesEverything_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("expected"); // in the order checked below
    QTest::newRow("simplified Chinese")
        << 0
        << QStringList{"备份分区", "备份一个分区到一个镜像文件，你可以用这个镜像文件恢复你的分区！", "简体中文",
                       "选择分区", "备份分区", "卷", "创建一个新的全备份镜像", "备份选项", "快速压缩", "正在备份",
                       "关闭", "密码对话框", "确定"};
    QTest::newRow("traditional Chinese")
        << 1
        << QStringList{"備份分割區", "備份你的分割區到一個鏡像，你可以用這個鏡像恢復你的分割區！", "繁體中文",
                       "選擇分割區", "備份分割區", "卷標", "創建一個新的全備份鏡像", "備份選項", "快速壓縮", "正在備份",
                       "關閉窗口", "密碼對話框", "確定"};
    QTest::newRow("English") << 2
                             << QStringList{"Backup Partition",
                                            "Backup your partition to an image, you can restore your partition from "
                                            "this image!",
                                            "English", "choose partition ", "Partitions to Back up", "Volume",
                                            "Create new backup archive", "Backup Option", "Fast Compress", "Backuping",
                                            "Close Window", "Password Dialog", "Ok"};
}

// The list starts on the language in use; choosing another one installs it
// and sets every page's and dialog's texts again, the wizard staying where it
// was left.
void TestMainWindow::languageListReTranslatesEverything()
{
    QFETCH(int, language);
    QFETCH(QStringList, expected);
    // The start language is always different from the target: (language + 1) % 3, so 2 starts at 0
    // and 0 starts at 1.
    const int start = (language + 1) % 3;
    const auto window = Open(start);
    MainWidget *page = window->StartPage();
    QCOMPARE(page->LanguageList()->currentIndex(), start);
    // The wizard is left at step 2 before switching, so the new texts are checked on a wizard
    // stopped partway.
    Click(page->BackupButton());
    Click(Button(window->BackupPage(), "m_nextBtn"));
    Click(Button(window->BackupPage(), "m_returnBtn"));

    // Setting the index fires the same change a user's choice would. It installs the language and
    // updates g_LanguageIndex.
    page->LanguageList()->setCurrentIndex(language);
    QCOMPARE(g_LanguageIndex, language);
    BackupWidget *wizard = window->BackupPage();
    const OptionWidget::Form &options = wizard->Options()->Form()->Ui();
    // The password dialog is created after the switch, so it must pick up the new language when
    // built.
    PwdDlg password;
    // Texts come from the start page, each wizard step, the options dialog, the progress page, the
    // close button's name and the password dialog. Their order matches the data rows.
    const QStringList shown{page->Heading(0)->text(),
                            page->Description(0)->text(),
                            page->LanguageList()->itemText(language),
                            wizard->findChild<QLabel *>(QStringLiteral("m_step1Hint"))->text(),
                            wizard->SourcePage()->findChild<QLabel *>()->text(),
                            wizard->SourcePage()->Tree()->headerItem()->text(2),
                            wizard->DestinationPage()->Ui().bk2_newRadioBtn->text(),
                            wizard->Options()->windowTitle(),
                            options.compressBox->itemText(0),
                            wizard->ProgressPage()->TitleLabel()->text(),
                            Button(window.get(), "m_closeButton")->accessibleName(),
                            password.windowTitle(),
                            password.OkButton()->text()};
    QCOMPARE(shown, expected);
    // Still at step 2.
    Click(page->BackupButton());
    QVERIFY(wizard->DestinationPage()->isVisible());
    // Boxes opened later use the language as well.
    BMessageBox box(BOX_KIND_INFO, QStringLiteral("t"), QStringLiteral("x"), BOX_OK);
    // The message box's first button shows the Ok text, the last expected entry.
    QCOMPARE(box.FirstButton()->text(), expected.last());
}

void TestMainWindow::windowsAndPictureButtonsAreNamed_data()
{
    QTest::addColumn<int>("language");
    QTest::newRow("zh_CN") << 0;
    QTest::newRow("zh_TW") << 1;
    QTest::newRow("english") << 2;
}

void TestMainWindow::windowsAndPictureButtonsAreNamed()
{
    QFETCH(int, language);
    const auto window = Open(language);
    BackupWidget *wizard = window->BackupPage();
    OptionDlg *options = wizard->Options();
    PwdDlg password;
    BMessageBox box(BOX_KIND_STOP, QStringLiteral("Error"), QStringLiteral("text"), BOX_OK);
    // For each window, the title and the name for assistive tools must both equal the text its
    // title label shows.
    const std::pair<QWidget *, QString> windows[] = {
        {window.get(), window->findChild<QLabel *>()->text()},
        {options, options->Form()->Ui().label_2->text()},
        {&password, password.findChild<QLabel *>()->text()},
        {&box, box.TitleLabel()->text()},
    };
    for (const auto &[w, title] : windows) {
        QVERIFY(!title.isEmpty());
        QCOMPARE(w->windowTitle(), title);
        QCOMPARE(w->accessibleName(), title);
    }
    // Every button that shows only a picture is named, in the language in use.
    for (QWidget *root : {static_cast<QWidget *>(window.get()), static_cast<QWidget *>(options)}) {
        // A button with no text shows only a picture, so it needs an accessible name. A failure
        // prints the button's object name.
        for (QPushButton *button : root->findChildren<QPushButton *>()) {
            if (!button->text().isEmpty())
                continue;
            QVERIFY2(!button->accessibleName().isEmpty(), button->objectName().toLatin1().constData());
        }
    }
    // These arrays are indexed by the language number.
    const QString closeNames[] = {QStringLiteral("关闭"), QStringLiteral("關閉窗口"), QStringLiteral("Close Window")};
    QCOMPARE(Button(window.get(), "m_closeButton")->accessibleName(), closeNames[language]);
    const QString backupNames[] = {QStringLiteral("备份"), QStringLiteral("備份"), QStringLiteral("Backup")};
    QCOMPARE(window->StartPage()->BackupButton()->accessibleName(), backupNames[language]);
    const QString optionClose[] = {QStringLiteral("关闭"), QStringLiteral("關閉"), QStringLiteral("Close")};
    QCOMPARE(options->Form()->Ui().closeBtn->accessibleName(), optionClose[language]);
}

// Ok stores what the form shows; the close button puts it back; the
// wizard reads the stored values.
void TestMainWindow::optionsKeepTheirStoredValues()
{
    const auto window = Open(2);
    BackupWidget *wizard = window->BackupPage();
    OptionDlg *options = wizard->Options();
    // The default comment is the current date and time as yyyy/MM/dd hh:mm:ss.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$")).match(options->Comment()).hasMatch());
    // With these arguments the stored compression level reads 3 and the volume size 8589934592
    // bytes, which is 8 × 1024³.
    SetOptions(wizard, QStringLiteral("secret99"), QStringLiteral("secret99"), QStringLiteral("mine"), 2, 2);
    QCOMPARE(options->Password(), QStringLiteral("secret99"));
    QCOMPARE(options->CompressLevel(), 3);
    QCOMPARE(options->VolumeSize(), 8589934592LL);
    QCOMPARE(options->Comment(), QStringLiteral("mine"));

    // ModalScript runs each added step against the next modal dialog that opens, in order.
    ModalScript script;
    script.Add([](QWidget *w) {
        auto *dialog = qobject_cast<OptionDlg *>(w);
        const OptionWidget::Form &f = dialog->Form()->Ui();
        QTest::keyClicks(f.pwdEdit1, QStringLiteral("more"));
        // The password and compression are changed, then the dialog is closed without Ok.
        QTest::keyClick(f.compressBox, Qt::Key_Up);
        Click(f.closeBtn);
    });
    // The option button opens the dialog modally, and the script acts while it is open.
    Click(Button(wizard, "m_optionBtn"));
    QCOMPARE(options->Password(), QStringLiteral("secret99"));
    QCOMPARE(options->Form()->Ui().pwdEdit1->text(), QStringLiteral("secret99"));
    QCOMPARE(options->CompressLevel(), 3);
    // After closing, the form shows the stored values again: the old password, and index 2, which
    // goes with level 3.
    QCOMPARE(options->Form()->Ui().compressBox->currentIndex(), 2);
}

// One row per lettered partition, never X:; only NTFS and FAT32 rows can be
// picked; primary and active partitions are coloured.
void TestMainWindow::sourcePageRows()
{
    // The letters in TAMSOR_LETTERS are loaded again before the disk list is built, so the rows
    // below come from them.
    qputenv("TAMSOR_LETTERS", "N=0:1,E=0:2,X=1:1,T=1:2");
    PlatReloadDisks();
    BuildDiskList();
    // T: is relabelled exFAT in the built list, giving one lettered partition whose file system
    // cannot be picked.
    for (DiskInfo &disk : g_AppSettings.DiskList)
        for (PartInfo &part : disk.vecParts)
            if (part.strLetter == QLatin1String("T:"))
                part.strFsName = QStringLiteral("exFAT");
    const auto window = Open(2);
    BackupWidget *wizard = window->BackupPage();
    Click(window->StartPage()->BackupButton());
    QStringList rows;
    for (QTreeWidgetItem *item : wizard->SourcePage()->Items())
        rows << QStringList{item->text(1), item->text(3), item->text(4)}.join(QLatin1Char(' '));
    // No row starts with X.
    QVERIFY(!rows.filter(QRegularExpression(QStringLiteral("^X "))).size());
    QVERIFY(rows.contains(QStringLiteral("N NTFS Pri")));
    QVERIFY(rows.contains(QStringLiteral("E FAT32 Pri")));
    QVERIFY(rows.contains(QStringLiteral("T exFAT Pri")));
    QVERIFY(rows.contains(QStringLiteral("D FAT32 Logic")));
    QTreeWidgetItem *n = nullptr;
    QTreeWidgetItem *t = nullptr;
    for (QTreeWidgetItem *item : wizard->SourcePage()->Items()) {
        if (item->text(1) == QLatin1String("N"))
            n = item;
        if (item->text(1) == QLatin1String("T"))
            t = item;
    }
    QVERIFY(n && t);
    // Primary partitions are dark red in both the letter column and the type column.
    QCOMPARE(n->foreground(1).color(), QColor(128, 0, 0));
    QCOMPARE(n->foreground(4).color(), QColor(128, 0, 0));
    // T's row is disabled, which greys it out.
    QVERIFY(!(t->flags() & Qt::ItemIsEnabled));
    // A greyed row cannot be picked, by its radio button or its row.
    QVERIFY(!SelectSource(wizard, QLatin1Char('T')));
    QVERIFY(SelectSource(wizard, QLatin1Char('N')));
    QVERIFY(!SelectSource(wizard, QLatin1Char('T')));
    QCOMPARE(wizard->SourcePage()->SelectedLetter(), QChar('N'));
    QVERIFY(SelectSource(wizard, QLatin1Char('E')));
    // After E is picked, exactly one radio button is checked, so a new pick replaces the old one.
    int on = 0;
    for (QRadioButton *radio : wizard->SourcePage()->Radios())
        on += radio->isChecked() ? 1 : 0;
    QCOMPARE(on, 1);
}

void TestMainWindow::screenshots()
{
    // One image path in the temporary folder is used for both destination shots and for the job.
    const QString image = m_tmp.path() + QStringLiteral("/shots/a.bkp");
    QDir().mkpath(m_tmp.path() + QStringLiteral("/shots"));
    for (int language = 0; language < 3; ++language) {
        // For example, language 0 gives "-zh_CN.png", so the first shot is main-start-zh_CN.png.
        const QString suffix = QStringLiteral("-%1.png").arg(QLatin1String(kLanguageNames[language]));
        // Each shot is saved, then checked for cut-off text in every language. It is checked for
        // leftover English only in the Chinese runs, 0 and 1.
        auto save = [&](QWidget *w, const char *name) {
            QVERIFY(w->grab().save(m_shots + QStringLiteral("/main-%1").arg(QLatin1String(name)) + suffix));
            const QStringList cut = TextsCutOff(w);
            QVERIFY2(cut.isEmpty(), qPrintable(QLatin1String(name) + QStringLiteral(": ") + cut.join(QStringLiteral("; "))));
            if (language != 2) {
                const QStringList english = EnglishTexts(w);
                QVERIFY2(english.isEmpty(),
                         qPrintable(QLatin1String(name) + QStringLiteral(" shows English: ") + english.join(QStringLiteral("; "))));
            }
        };
        const auto window = Open(language);
        BackupWidget *wizard = window->BackupPage();
        save(window.get(), "start");
        // Hovering tools shows the other heading pair for a second shot. The backup button is
        // hovered again afterwards.
        Enter(window->StartPage()->ToolsButton());
        save(window.get(), "start-tools");
        Enter(window->StartPage()->BackupButton());

        Click(window->StartPage()->BackupButton());
        QVERIFY(SelectSource(wizard, QLatin1Char('E')));
        save(window.get(), "step1");
        Click(Button(wizard, "m_nextBtn"));
        // The second destination choice is clicked for the step 2 shot. The new-archive choice is
        // restored after it.
        Click(wizard->DestinationPage()->Ui().incRadioBtn);
        TypeDestination(wizard, image);
        save(window.get(), "step2");
        Click(wizard->DestinationPage()->Ui().bk2_newRadioBtn);

        ModalScript dialogs;
        dialogs.Add([&](QWidget *w) {
            auto *dialog = qobject_cast<OptionDlg *>(w);
            QTest::keyClicks(dialog->Form()->Ui().pwdEdit1, QStringLiteral("secret99"));
            save(dialog, "options");
            Click(dialog->Form()->Ui().closeBtn);
        });
        Click(Button(wizard, "m_optionBtn"));
        // The password dialog is shown directly, not modally, so it can be typed into and grabbed
        // in place.
        PwdDlg password;
        password.show();
        QTest::keyClicks(password.PasswordEdit(), QStringLiteral("abc"));
        save(&password, "password");
        password.hide();

        // A check's box, then the running job and its result box.
        TypeDestination(wizard, QString());
        dialogs.Add([&](QWidget *w) {
            save(w, "check-box");
            Click(qobject_cast<BMessageBox *>(w)->FirstButton());
        });
        Click(Button(wizard, "m_pStartBtn"));
        TypeDestination(wizard, image);
        // The image is removed so the job starts without an existing file.
        QFile::remove(image);
        // JobGate holds the job once it starts, so the progress page can be shot while the job is
        // running.
        apptest::JobGate gate;
        dialogs.Add([&](QWidget *w) {
            save(w, "result-box");
            Click(qobject_cast<BMessageBox *>(w)->FirstButton());
        });
        Click(Button(wizard, "m_pStartBtn"));
        QVERIFY(gate.WaitHeld());
        StartBkWidget *progress = wizard->ProgressPage();
        // A state the job sends, translated as the job thread does.
        progress->RecvProcState(QCoreApplication::translate("QObject", "Start backup files ..."));
        progress->RecvFileName(QStringLiteral("/docs/numbers.txt"));
        // 200 × 1024 bytes processed.
        progress->RecvProcessBytes(200 * 1024);
        progress->updateSpendTime();
        save(window.get(), "progress");
        gate.Release();
        // The test waits for the job to end, and the script answers the result box.
        QVERIFY(WaitJobDone(wizard, dialogs));
        // No dialog opened without a matching script step.
        QCOMPARE(dialogs.unexpected, QStringList());
        QVERIFY(window->StartPage()->isVisible());
    }
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
