#pragma once
// Shared by the restore wizard tests (tst_restorewizard: restores that run
// a job, scans and the wizard's pages; tst_restorerefusals: what the wizard
// refuses or asks before anything is written), so that the two run side by
// side.

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QRadioButton>
#include <QSemaphore>
#include <QThread>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include "app_helpers.h"
#include "appsettings.h"
#include "autoanswer.h"
#include "backupcorethread.h"
#include "backupwidget.h"
#include "bmessagebox.h"
#include "bkwidget1.h"
#include "cprogressbar.h"
#include "disk/disklist.h"
#include "disk/volumeinfo.h"
#include "engine/backupcore.h"
#include "engine/image/imagefile.h"
#include "engine/enginejob.h"
#include "fixtures.h"
#include "logfile.h"
#include "maindlg.h"
#include "mainwidget.h"
#include "platform/platform.h"
#include "pwddlg.h"
#include "rastimargs.h"
#include "rastimprocdlg.h"
#include "restorefilter.h"
#include "restorewidget.h"
#include "rtwidget1.h"
#include "rtwidget2.h"
#include "scanimage.h"
#include "startbkwidget.h"
#include "startup.h"
#include "testenv.h"
#include "wizard_helpers.h"
#include "treeitem.h"
#include "treemodel.h"

namespace restorewizardtest {

using apptest::kJobFatPart;
using apptest::kJobNtfsPart;
using wizardtest::ModalScript;

// Besides the job disks, disk 2: the app fixture disk, whose partition 2 is
// 1 MiB (a target too small for any image).
const char kSmallLetter[] = ",Z=2:2";

using apptest::FileHash;

} // namespace restorewizardtest

using namespace restorewizardtest;

// The disks, backups and wizard runs both programs drive; each test
// function gets fresh copies of the disks (SetUpCase) in a folder of its own.
class RestoreWizardBench : public QObject
{
protected:
    struct Disks : apptest::JobDisks {
        QString small;
    };
    void SetUpBench();
    void SetUpCase();
    void CleanUpCase();
    Disks MakeDisks();
    // The real backup of `args` (unattended switches), made in this process
    // by the job object from the records the unattended dialog fills.
    bool Backup(const QStringList &args, qint64 splitSize = 0);
    // Runs the wizard: image typed into step 1, the target row picked, Start;
    // waits for the job. `answers` are ModalScript tokens; `setUp` runs on
    // step 1 before Next.
    struct Outcome {
        bool started = false;
        bool result = false;
        QStringList boxes;
        QStringList log;
    };
    Outcome Restore(const QString &image, QChar target, const QStringList &answers,
                    const std::function<void(RestoreWidget &, ModalScript &)> &setUp = {});

    QTemporaryDir m_tmp;
    QString m_smallFixture;
    int m_runs = 0;
    Disks m_disks;
};

inline void RestoreWizardBench::SetUpBench()
{
    QVERIFY(m_tmp.isValid());
    m_smallFixture = apptest::FixtureDisks().section(QLatin1Char(':'), 0, 0);
    QVERIFY(!m_smallFixture.isEmpty());
    g_LanguageIndex = 2;
    InstallLanguage(2);
    g_UseImageList = 0;
}

inline void RestoreWizardBench::SetUpCase()
{
    m_disks = MakeDisks();
}

inline void RestoreWizardBench::CleanUpCase()
{
    qunsetenv("TAMSOR_TEST_AUTOANSWER");
    autoanswer::Restart();
    QDir(m_disks.dir).removeRecursively();
}

inline RestoreWizardBench::Disks RestoreWizardBench::MakeDisks()
{
    Disks d;
    static_cast<apptest::JobDisks &>(d) = apptest::MakeJobDisks(m_tmp.path() + QStringLiteral("/run%1").arg(++m_runs));
    QDir().mkpath(d.dir + QStringLiteral("/img"));
    d.small = d.dir + QStringLiteral("/small.img");
    QFile::copy(m_smallFixture, d.small);
    apptest::UseJobDisks(d);
    qputenv("TAMSOR_DISKS", (d.env() + QLatin1Char(':') + d.small).toLocal8Bit());
    qputenv("TAMSOR_LETTERS", QByteArray(apptest::kJobLetters) + kSmallLetter);
    PlatReloadDisks();
    BuildDiskList();
    return d;
}

// Makes the source disk's first partition the active one, as a system disk's is.
inline bool MakeFirstPartitionActive(const QString &disk)
{
    QFile f(disk);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(446))
        return false;
    const bool ok = f.write("\x80", 1) == 1;
    f.close();
    PlatReloadDisks();
    BuildDiskList();
    return ok && IsPartActive(QLatin1Char('N'), g_AppSettings.DiskList);
}

inline bool RestoreWizardBench::Backup(const QStringList &args, qint64 splitSize)
{
    if (!ParseRastimArgs(QStringList{QStringLiteral("tamsor")} + args))
        return false;
    // The dialog fills the job record; the "No" to its question keeps it
    // from starting the job itself.
    qputenv("TAMSOR_TEST_AUTOANSWER", "no");
    autoanswer::Restart();
    bool started;
    JobRequest built;
    {
        RastimProcDlg filler;
        started = filler.m_bRun;
        if (!filler.BuildJob(false, &built))
            return false;
    }
    qunsetenv("TAMSOR_TEST_AUTOANSWER");
    if (started)
        return false;
    if (splitSize)
        built.options.llSplitSize = splitSize;
    BackupCore core;
    return core.DoBackup(built.header, built.options, built.disk, built.partition);
}

inline RestoreWizardBench::Outcome RestoreWizardBench::Restore(const QString &image, QChar target, const QStringList &answers,
                                                        const std::function<void(RestoreWidget &, ModalScript &)> &setUp)
{
    Outcome out;
    apptest::ScopedSink sink;
    ModalScript script;
    script.AddTokens(answers);
    RestoreWidget page;
    page.show();
    if (!image.isEmpty())
        page.ImagePage()->ImageBox()->setEditText(image);
    if (setUp)
        setUp(page, script);
    wizardtest::Click(wizardtest::Button(&page, "m_nextBtn"));
    const RtWidget2 *step2 = page.TargetPage();
    for (int i = 0; i < step2->Items().size(); ++i)
        if (step2->Items().at(i)->text(1) == QString(target))
            step2->Radios().at(i)->click();
    wizardtest::Click(wizardtest::Button(&page, "m_pStartBtn"));
    out.started = page.IsJobRunning();
    if (out.started) {
        QTest::qWaitFor([&] { return !page.IsJobRunning(); }, 180000);
        out.result = page.Thread()->m_bResult;
    }
    QTest::qWaitFor([&] { return script.Pending() == 0; }, 5000);
    for (const wizardtest::SeenBox &b : std::as_const(script.boxes))
        out.boxes << b.title + QStringLiteral(" | ") + b.text;
    out.boxes << script.unexpected;
    out.log = sink.sink.lines;
    return out;
}

