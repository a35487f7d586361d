/*
 * Defines the process-wide settings, job options and flags that the header declares, picks the
 * catalogue folder, and resets a job record to its defaults.
 */
#include "appsettings.h"

#include "engine/image/imagelist.h"

AppSettings g_AppSettings;
RastimOptions g_RastimOptions;

int g_LanguageIndex = 0;
int g_LogEnabled = 0;
int g_UseImageList = 0;
int g_ImageListFolderGiven = 0;
bool g_Headless = false;
const quint8 g_Version[3] = {3, 1, 6};

QString CatalogueFolder()
{
    return g_ImageListFolderGiven ? g_AppSettings.ImageListFolder : g_AppSettings.LogFolder;
}

QString CataloguePath()
{
    return CatalogueFolder() + QLatin1Char('/') + QLatin1String(kImageListFileName);
}

void RastimOptions::Reset()
{
    Type.clear();
    Partition.clear();
    ImageFile.clear();
    PrevImageFile.clear();
    // Every parse starts from these values: Fast compression, automatic fixed size, no MBR restore
    // and a confirmation asked.
    CompressLevel = QStringLiteral("Fast");
    Comment.clear();
    Password.clear();
    FixSize = QStringLiteral("Auto");
    RestoreMbr = QStringLiteral("No");
    Confirm = QStringLiteral("Yes");
}
