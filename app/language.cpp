/*
 * Maps the three interface language names to an index, installs the translators for a language,
 * and picks one of three texts by the global g_LanguageIndex. InstallLanguage always calls
 * RemoveInstalledLanguage first, so at most one program/Qt translator pair is installed at a time.
 * The program translator reads its catalogue in place from the bytes held in g_installed, which
 * stay alive until the next removal. ByLanguage reads g_LanguageIndex, not the installed
 * translators.
 */
#include "language.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>

#include "appsettings.h"
#include "logfile.h"

namespace {

const char kSimplified[] = "zh_CN";
const char kTraditional[] = "zh_TW";
const char kEnglish[] = "english";

// The installed translator pair. A translator loaded from memory does not copy
// its data, so the bytes live as long as the translator.
struct InstalledLanguage {
    QTranslator *program = nullptr;
    QTranslator *qt = nullptr;
    QByteArray programBytes;
};
InstalledLanguage g_installed;

// Each translator is taken out of the application's list before it is deleted. The bytes are
// cleared only after the program translator that reads them is gone.
void RemoveInstalledLanguage()
{
    if (g_installed.program) {
        QCoreApplication::removeTranslator(g_installed.program);
        delete g_installed.program;
        g_installed.program = nullptr;
    }
    if (g_installed.qt) {
        QCoreApplication::removeTranslator(g_installed.qt);
        delete g_installed.qt;
        g_installed.qt = nullptr;
    }
    g_installed.programBytes.clear();
}

} // namespace

QString DefaultLanguageName()
{
    return QLatin1String(kSimplified);
}

QString FallbackLanguageName()
{
    return QLatin1String(kEnglish);
}

// The match ignores case, so "ZH_cn" counts as known; an empty name matches none of the three.
bool IsKnownLanguageName(const QString &languageName)
{
    for (const char *known : {kSimplified, kTraditional, kEnglish})
        if (languageName.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Every other name, the empty one included, gives LANGUAGE_ENGLISH, so a name must pass
// IsKnownLanguageName first if unknown names are to be refused.
int LanguageIndexOf(const QString &languageName)
{
    if (languageName.compare(QLatin1String(kSimplified), Qt::CaseInsensitive) == 0)
        return LANGUAGE_SIMPLIFIED;
    if (languageName.compare(QLatin1String(kTraditional), Qt::CaseInsensitive) == 0)
        return LANGUAGE_TRADITIONAL;
    return LANGUAGE_ENGLISH;
}

bool InstallLanguage(int languageIndex, const QString &folder)
{
    // Removal comes first, so switching to English also uninstalls an earlier Chinese pair and
    // returns true.
    RemoveInstalledLanguage();
    if (languageIndex != LANGUAGE_SIMPLIFIED && languageIndex != LANGUAGE_TRADITIONAL)
        return true; // English: the texts as written

    const bool simplified = languageIndex == LANGUAGE_SIMPLIFIED;
    const QString locale = simplified ? QLatin1String(kSimplified) : QLatin1String(kTraditional);
    bool programRead = false;
    QFile qm(folder + (simplified ? QStringLiteral("/tamsor_cn.qm") : QStringLiteral("/tamsor_tw.qm")));
    if (qm.open(QIODevice::ReadOnly)) {
        // Kept in g_installed rather than a local: the translator loaded below points into these
        // bytes after this call returns.
        g_installed.programBytes = qm.readAll();
        programRead = true;
    } else {
        LogFile::Instance()->Write(QStringLiteral("Open %1 file failed!").arg(locale), LOG_NOTICE);
    }

    // Qt's own catalogue (standard dialog buttons and the like); a missing one
    // is not worth a line.
    g_installed.qt = new QTranslator;
    // Installed only when the catalogue loads; the translator object is kept either way and
    // deleted at the next removal.
    if (g_installed.qt->load(QStringLiteral("qt_") + locale, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(g_installed.qt);

    if (programRead) {
        g_installed.program = new QTranslator;
        if (g_installed.program->load(reinterpret_cast<const uchar *>(g_installed.programBytes.constData()),
                                      int(g_installed.programBytes.size())))
            QCoreApplication::installTranslator(g_installed.program);
    }
    // Reports only whether the file was read, e.g. ":/translate/tamsor_tw.qm" for
    // LANGUAGE_TRADITIONAL; a file that was read but that load rejected still returns true.
    return programRead;
}

QString ByLanguage(const QString &simplified, const QString &traditional, const QString &english)
{
    // Any index other than the two Chinese ones, an out-of-range one included, gives the English
    // text.
    switch (g_LanguageIndex) {
    case LANGUAGE_SIMPLIFIED:
        return simplified;
    case LANGUAGE_TRADITIONAL:
        return traditional;
    default:
        return english;
    }
}
