// The resource tree compiled into the program: every image at the size the windows lay
// themselves out by, the application style sheet and what its rules do to buttons, and
// both translations with every text the program's tables translate.

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPushButton>
#include <QRegularExpression>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// One expected picture: a file name under the :/images/ prefix and the width and height in pixels
// that imageSizes compares against the decoded image.
struct ImageSize
{
    // Bare file name without the ":/images/" prefix. imageSizes_data also uses it as the row tag,
    // so a failing row is reported by this name.
    const char *name;
    int width;
    int height;
};

// Each entry becomes one row of imageSizes. Every state of one control shares one size, for
// example the three close_* pictures at 30x31. styleSheetButtonStates relies on this, because it
// grabs both buttons at the size of whichever state image it compares.
const ImageSize kImages[] = {
    {"Back_N.png", 110, 110}, {"Back_H.png", 110, 110}, {"Back_P.png", 110, 110},
    {"Restore_N.png", 110, 110}, {"Restore_H.png", 110, 110}, {"Restore_P.png", 110, 110},
    {"Create_Disc_N.png", 110, 110}, {"Create_Disc_H.png", 110, 110}, {"Create_Disc_P.png", 110, 110},
    {"Button_D.png", 140, 34}, {"Button_FN.png", 140, 34}, {"Button_H.png", 140, 34},
    {"Button_N.png", 140, 34}, {"Button_P.png", 140, 34},
    {"close_n.png", 30, 31}, {"close_h.png", 30, 31}, {"close_p.png", 30, 31},
    {"minimize_n.png", 32, 21}, {"minimize_h.png", 32, 21}, {"minimize_p.png", 32, 21},
    {"help_N.png", 29, 35}, {"help_H.png", 29, 35}, {"help_P.png", 29, 35},
    {"Information_n.png", 27, 27}, {"Information_h.png", 27, 27}, {"Information_p.png", 27, 27},
    {"BigBang_n.png", 27, 27}, {"BigBang_h.png", 27, 27}, {"BigBang_p.png", 27, 27},
    {"MsgIcon_Info.png", 77, 77}, {"MsgIcon_Question.png", 77, 77},
    {"MsgIcon_Stop.png", 77, 77}, {"MsgIcon_Warning.png", 77, 77},
    {"Msg_BG.png", 401, 256},
    {"main_bg.png", 800, 600}, {"Step_BG.png", 800, 600},
    {"MainPage_BG.png", 760, 485}, {"StepPage_BG.png", 760, 485},
    {"FileBrowser_BG.png", 600, 500},
    {"progress_BG.png", 530, 52},
    {"progressbg.png", 486, 16},
    {"Edit.png", 336, 35},
    {"ComboBox_R.png", 28, 31},
    {"combox_bg_no_arraw.png", 266, 31},
    {"arrow_Step.png", 15, 28},
    {"arrow_AP_Desc.png", 28, 25},
    {"divider.png", 649, 2},
    {"logo_1.png", 262, 38},
    {"radion_norN.png", 24, 24}, {"radion_norC.png", 24, 24},
    {"warning_L.png", 60, 54},
};

// Push-button rules of the application style sheet: object names and the image of each
// state (null: the rule sets nothing for that state).
struct ButtonRule
{
    // Every object name listed here gets the same four images. styleSheetButtonStates_data expands
    // each name into its own rows, so a three-name entry checks three buttons.
    QStringList names;
    // Image names here carry no ":/images/" prefix either. A nullptr in any of the four state
    // fields means styleSheetButtonStates_data makes no row for that state.
    const char *normal;
    const char *hover;
    const char *pressed;
    // Only the checkBtn/recoverBtn entry and the last entry set this. The other entries produce
    // only normal, hover and pressed rows.
    const char *disabled;
};

// Worked example: the m_exitButton entry has 3 names and 3 non-null states, so it yields 9 rows.
// The checkBtn entry has 2 names and 4 states, so it yields 8 rows.
const ButtonRule kButtonRules[] = {
    {{"m_closeButton"}, "close_n.png", "close_h.png", "close_p.png", nullptr},
    {{"m_minButton"}, "minimize_n.png", "minimize_h.png", "minimize_p.png", nullptr},
    {{"m_helpButton"}, "help_N.png", "help_H.png", "help_P.png", nullptr},
    {{"m_infoButton"}, "Information_n.png", "Information_h.png", "Information_p.png", nullptr},
    {{"m_bigButton"}, "BigBang_n.png", "BigBang_h.png", "BigBang_p.png", nullptr},
    {{"m_bkButton"}, "Back_N.png", "Back_H.png", "Back_P.png", nullptr},
    {{"m_rtButton"}, "Restore_N.png", "Restore_H.png", "Restore_P.png", nullptr},
    {{"m_toolButton"}, "Create_Disc_N.png", "Create_Disc_H.png", "Create_Disc_P.png", nullptr},
    {{"m_quitButton"}, "Button_N.png", "Button_H.png", "Button_P.png", nullptr},
    {{"m_exitButton", "m_okButton", "m_cancelButton"},
     "Button_FN.png", "Button_H.png", "Button_P.png", nullptr},
    {{"checkBtn", "recoverBtn"}, "Button_FN.png", "Button_H.png", "Button_P.png", "Button_D.png"},
    {{"m_returnBtn", "m_optionBtn", "okBtn", "m_nextBtn", "m_pCancelBtn", "m_pStartBtn", "m_preBtn",
      "makeBtn", "installBtn", "scanBtn", "cancelBtn", "savBtn", "clearBtn"},
     "Button_N.png", "Button_H.png", "Button_P.png", "Button_D.png"},
};

// Every translation the program carries: context, English source, simplified Chinese,
// traditional Chinese. An empty cell means the file has no translation for the text.
struct Translation
{
    // Passed as the context of QTranslator::translate, which matches it case-sensitively. That is
    // why "Volume" appears separately under BkWidget1, rtwidget2 and RtWidget2, and why bkwidget2
    // and BkWidget2 are distinct contexts.
    const char *context;
    // English key as UTF-8. It may hold "\n", which translations_data escapes only in the row tag,
    // never in the looked-up text.
    const char *source;
    // Compared exactly against the cn file's output, including full-width punctuation such as "！"
    // and "：".
    const char *simplified;
    // Compared exactly against the tw file's output. It often differs from the simplified cell in
    // more than the script, for example "卷標" against "卷".
    const char *traditional;
};

// Each entry produces two rows of translations, one checked against tamsor_cn.qm and one against
// tamsor_tw.qm. Entries may repeat a source under another context, and each pair is looked up
// separately.
const Translation kTranslations[] = {
    {"BackupcoreThread", "Not enough memory!", "内存不足！", "內存不足！"},
    {"BackupcoreThread", "Backup Success!", "备份成功！", "備份成功！"},
    {"BackupcoreThread", "Backup Failed!", "备份失败！", "備份失敗！"},
    {"BackupcoreThread", "Restore Success!", "还原成功！", "還原成功！"},
    {"BackupcoreThread", "Restore Failed!", "还原失败！", "還原失敗！"},
    {"RastimProcDlg", "Backup Image File (*.bkp)", "备份镜像文件(*.bkp)", "備份鏡像文件(*.bkp)"},
    {"RastimProcDlg", "Backup MBR failed!", "备份MBR失败！", "備份MBR失敗！"},
    {"RastimProcDlg", "Backup failed!", "备份失败！", "備份失敗"},
    {"RastimProcDlg", "Backup success!", "备份成功！", "備份成功"},
    {"RastimProcDlg", "Can't find %1!", "查找不到%1！", "找不到%1"},
    {"RastimProcDlg", "Error", "错误", "錯誤"},
    {"RastimProcDlg", "Failed", "失败", "失敗"},
    {"RastimProcDlg", "Get disk information failed (%1:)!", "获取硬盘信息失败（%1：）！", "獲取磁碟信息失敗（%1）"},
    {"RastimProcDlg", "Image file %1 is invalide!", "镜像文件%1损坏！", "鏡像%1已損壞"},
    {"RastimProcDlg", "Invalide BackupType!", "无效的备份类型！", "無效的備份類型！"},
    {"RastimProcDlg", "Next file", "下一文件", "下一個鏡像"},
    {"RastimProcDlg", "Not memory enough!", "内存不足！", "記憶體空間不足！"},
    {"RastimProcDlg", "Open Image file %1 failed!", "打开镜像%1失败！", "打開鏡像%1失敗"},
    {"RastimProcDlg", "Password", "密码", "密碼"},
    {"RastimProcDlg", "Restore failed!", "恢复失败！", "恢復失敗"},
    {"RastimProcDlg", "Restore success!", "恢复成功！", "恢復成功"},
    {"RastimProcDlg", "Select %1", "选择%1", "選擇%1"},
    {"RastimProcDlg", "Success", "成功", "成功"},
    {"RastimProcDlg", "Your input password is invalid!", "输入密码错误！", "輸入密碼錯誤!"},
    {"RastimProcDlg", "start backup", "开始备份", "開始備份"},
    // The destination rules that the command line and the wizard share.
    {"RastimProcDlg", "The image file %1 lies on the partition %2: that is being backed up!",
     "镜像文件%1位于正在备份的分区%2:上！", "鏡像檔案%1位於正在備份的分割區%2:上！"},
    {"RastimProcDlg", "The file %1 exists and is not an image of this program: it is not overwritten!",
     "文件%1已存在且不是本程序的镜像文件：不会覆盖它！", "檔案%1已存在且不是本程式的鏡像檔案：不會覆蓋它！"},
    {"RastimProcDlg", "The image file %1 is not a regular file!", "镜像文件%1不是普通文件！", "鏡像檔案%1不是一般檔案！"},
    {"BackupWidget", "choose destination", "选择保存位置", "選擇存放位置"},
    {"BackupWidget", "choose partition ", "选择分区", "選擇分割區"},
    {"BackupWidget", "Destinate partition have not enough space!\nDo you want to continue?", "目的分区没有足够的剩余空间！\n是否继续？", "目的分割器無足夠剩餘空間！\n是否繼續？"},
    {"BackupWidget", "Destinate partition is the same of source partition!", "保存分区和源分区不能是同一个分区！", "存放所在分割區和源分區不能相同"},
    {"BackupWidget", "Get %1: partition used size failed!", "获取%1分区使用空间失败！", "獲取%1分區使用空間失敗！"},
    {"BackupWidget", "Get destination partition %1: free size failed!", "获取目的分区%1剩余空间失败！", "獲取存放分割區%1剩餘空間失敗！"},
    {"BackupWidget", "Partition %1 and image file %2 is not the same partition!", "分区%1和镜像文件%2不是同一个分区！", "分割區%1和鏡像%2不屬於同一個分割區"},
    {"BackupWidget", "Passward must be empty or 6 words at least!", "密码至少6个字符！", "密碼必須至少6個字符"},
    {"BackupWidget", "Please Select a destination!", "请选择保存位置！", "選擇存放位置"},
    {"BackupWidget", "Please Select a partition previous backup image!", "请选择前一个备份镜像文件！", "請選擇這個分區的前一個備份鏡像！"},
    {"BackupWidget", "Please select a partitition to backup!", "请选择分区备份！", "請選擇備份分割區"},
    {"BackupWidget", "Your first input passward is different to the second!", "两次密码输入不相同！", "兩次輸入密碼不同"},
    {"BaseDlg", "About", "关于", "關於"},
    {"BaseDlg", "About Software", "关于", "關於"},
    {"BaseDlg", "Author", "作者", "作者"},
    {"BaseDlg", "Close Window", "关闭", "關閉窗口"},
    {"BaseDlg", "Home Page", "主页", "主頁"},
    {"BaseDlg", "Minimized Window", "最小化", "最小化"},
    {"BaseDlg", "Version:%1.%2.%3", "版本：%1.%2.%3", "版本:%1.%2.%3"},
    {"BaseDlg", "Vesion", "版本", "版本"},
    {"BkWidget1", "Volume", "卷", "卷標"},
    {"BkWidget2", "%1 is invalide!", "%1已损坏！", "鏡像%1已損壞"},
    {"BkWidget2", "%1 not the first volume!", "%1不是第一个分卷！", "%1不是第一個分卷！"},
    {"BkWidget2", "Can't not open %1 file!", "打开文件%1失败！", "打開鏡像%1失敗"},
    {"BkWidget2", "Save your backup image", "保存镜像", "保存備份鏡像"},
    {"ImageWidget", "&Save As", "另存为", "另存為"},
    {"ImageWidget", "Save file to ...!", "保存文件到...", "保存危機到 ..."},
    {"ImageWidget", "Save to", "保存到", "存儲到"},
    {"LogWidget", "Clear", "清除", "清除"},
    {"LogWidget", "Contents", "内容", "內容"},
    {"LogWidget", "Critical", "严重", "嚴重"},
    {"LogWidget", "Don't save log to WinPE partition!", "不能保存记录到WINPE的分区！", "不能保存記錄到WinPE分割區中！"},
    {"LogWidget", "Notice", "注意", "注意"},
    {"LogWidget", "Save", "保存", "保存"},
    {"LogWidget", "Warrning", "警告", "警告"},
    {"MainWidget", "Backup Partition", "备份分区", "備份分割區"},
    {"MainWidget", "Backup your partition to an image, you can restore your partition from this image!", "备份一个分区到一个镜像文件，你可以用这个镜像文件恢复你的分区！", "備份你的分割區到一個鏡像，你可以用這個鏡像恢復你的分割區！"},
    {"MainWidget", "Chinese", "简体中文", "簡體中文"},
    {"MainWidget", "English", "英语", "英文"},
    {"MainWidget", "Restore Partition", "还原分区", "恢復分割區"},
    {"MainWidget", "TaiWan", "繁体中文", "繁體中文"},
    {"MainWidget", "Tools", "工具", "工具"},
    {"MainWidget", "You can restore a partition from an image which you backup before!", "你可以从之前备份的镜像恢复一个分区！", "你可以選擇一個鏡像來恢復你的分割區！"},
    {"OptionWidget", "Auto", "自动", "自動"},
    {"OptionWidget", "Backup Option", "备份选项", "備份選項"},
    {"OptionWidget", "Compress level", "压缩", "壓縮"},
    {"OptionWidget", "Confirm:", "确定：", "確認："},
    {"OptionWidget", "Fast Compress", "快速压缩", "快速壓縮"},
    {"OptionWidget", "Fixed size", "分卷大小", "分卷大小"},
    {"OptionWidget", "High Compress", "高压缩", "高壓縮"},
    {"OptionWidget", "Nomal Compress", "中等压缩", "中等壓縮"},
    {"RastimProcWidget", "Backuping", "正在备份", "正在備份"},
    {"RastimProcWidget", "Cancel process", "取消过程", "取消過程"},
    {"RastimProcWidget", "Don't turn off power when you are backuping your partition!", "备份过程中请不要关闭电源！", "備份過程中請勿關閉電源！"},
    {"RastimProcWidget", "Don't turn off power when you are restoring your partition!", "恢复过程中请不要关闭电源！", "恢復過程中請勿關閉電源！"},
    {"RastimProcWidget", "File Name", "文件名", "文件名"},
    {"RastimProcWidget", "Proccess Bytes", "已处理大小", "已處理大小"},
    {"RastimProcWidget", "Remain Time", "剩余时间", "剩餘時間"},
    {"RastimProcWidget", "Restoring", "正在恢复", "正在恢復"},
    {"RastimProcWidget", "Speed", "速度", "速度"},
    {"RastimProcWidget", "Spend Time", "已花时间", "已花時間"},
    {"RastimProcWidget", "State", "状态", "狀態"},
    {"RestoreFilterWidget", "Scan", "扫描", "掃描"},
    {"RestoreFilterWidget", "Select file or folder to Filter", "选择需要过滤的文件或者文件夹", "選擇需要過濾的文件或者文件夾"},
    {"RestoreWidget", "%1 is invalide", "%1是不正确的镜像文件！", "%1是不正確的鏡像文件"},
    {"StartBkWidget", "Backuping", "正在备份", "正在備份"},
    {"StartBkWidget", "Don't turn off power when you are backuping your partition!", "备份过程中请不要关闭电源！", "備份過程中請勿關閉電源！"},
    {"StartBkWidget", "Don't turn off power when you are restoring your partition!", "恢复过程中请不要关闭电源！", "恢復過程中請勿關閉電源！"},
    {"StartBkWidget", "File Name", "文件名", "文件名"},
    {"StartBkWidget", "Proccess Bytes", "已处理大小", "已處理大小"},
    {"StartBkWidget", "Remain Time", "剩余时间", "剩餘時間"},
    {"StartBkWidget", "Restoring", "正在恢复", "正在恢復"},
    {"StartBkWidget", "Speed", "速度", "速度"},
    {"StartBkWidget", "Spend Time", "已花时间", "已花時間"},
    {"StartBkWidget", "State", "状态", "狀態"},
    {"ToolWidget", "Explorer", "提取", "提取"},
    {"ToolWidget", "extract file", "文件提取", "文件提取"},
    {"ToolWidget", "Log", "记录", "記錄"},
    {"ToolWidget", "operation log", "操作记录", "操作記錄"},
    {"bkwidget1", "Partitions to Back up", "备份分区", "備份分割區"},
    {"bkwidget2", "Add to existing backup archive", "在一个镜像文件的基础上做增量备份", "在一個已備份的鏡像的基礎上進行增量備份"},
    {"bkwidget2", "Backup location:", "备份位置：", "保存位置"},
    {"bkwidget2", "Create new backup archive", "创建一个新的全备份镜像", "創建一個新的全備份鏡像"},
    {"bkwidget2", "select an existing archive to update", "选择上一个镜像文件", "選擇一個已存在的鏡像"},
    {"bkwidget2", "Target backup achieve", "备份目的", "備份目的"},
    {"bkwidget2", "Target selection", "选择备份类型", "備份類型"},
    {"rtwidget2", "Volume", "卷", "卷標"},
    {"WizardFrame", "Step 1", "步骤1", "步驟1"},
    {"RestoreWidget", "choose image", "选择镜像", "選擇鏡像"},
    {"WizardFrame", "step 2", "步骤2", "步驟2"},
    {"RestoreWidget", "choose destination", "选择目的分区", "選擇目的分割區"},
    {"WizardFrame", "Return", "返回", "返回"},
    {"WizardFrame", "Previous", "上一步", "上一步"},
    {"WizardFrame", "Next", "下一步", "下一步"},
    {"WizardFrame", "Cancel", "取消", "取消"},
    {"WizardFrame", "Start", "开始", "開始"},
    {"RestoreWidget", "Error", "错误", "錯誤"},
    {"RestoreWidget", "Select image file!", "选择镜像！", "選擇備份鏡像"},
    {"RestoreWidget", "Select partition to restore!", "选择恢复的分区！", "選擇要恢復的分割區"},
    {"RestoreWidget", "Can't no restore to %1 partition!", "不能恢复到%1分区!", "不能恢復到%1分割區"},
    {"RestoreWidget", "The destinatin partition is small to restore!", "目的分区太小，不能恢复！", "目的分割區空間太小而不能恢復！"},
    {"RestoreWidget", "Passward Error", "密码错误", "密碼錯誤"},
    {"RestoreWidget", "Your enter passward was wrong!", "输入密码错误！", "輸入密碼錯誤"},
    {"RestoreWidget", "You must select first image volume!", "你必须选择第一分卷镜像！", "你必須選擇第一分卷鏡像"},
    {"RestoreWidget", "Next file", "下一文件", "下一個鏡像"},
    {"RestoreWidget", "Can't find %1!", "查找不到%1！", "找不到%1"},
    {"RestoreWidget", "Select %1", "选择%1", "選擇%1"},
    {"RestoreWidget", "Backup Image File (*.bkp)", "备份镜像文件(*.bkp)", "備份鏡像文件(*.bkp)"},
    {"RestoreWidget", "start restore", "开始恢复", "開始恢復"},
    {"RestoreWidget", "Just restore MBR", "只恢复MBR", "只恢復MBR"},
    {"RestoreWidget", "The image file %1 has changed since it was shown: look at it again before you restore it!", "镜像文件%1在显示之后已被改变：请重新查看后再恢复！", "鏡像文件%1在顯示之後已被改變：請重新查看後再恢復！"},
    {"RestoreWidget", "Image file: %1", "镜像文件:%1", "鏡像文件:%1"},
    {"RestoreWidget", "Restore Partiton", "恢复分区", "恢復分割區"},
    {"rtwidget1", "Select images", "选择镜像", "選擇鏡像"},
    {"rtwidget1", "Browse", "浏览", "瀏覽"},
    {"rtwidget1", "Image information", "镜像信息", "鏡像信息"},
    {"rtwidget1", "Image Comments", "镜像注释", "鏡像註釋"},
    {"rtwidget1", "Option", "选项", "選項"},
    {"RtWidget1", "Partition", "分区", "分割區"},
    {"RtWidget1", "Capacity", "容量", "容量"},
    {"RtWidget1", "Used Space", "使用空间", "使用空間"},
    {"RtWidget1", "File System", "文件系统", "文件系統"},
    {"RtWidget1", "Backup Time", "备份时间", "備份時間"},
    {"RtWidget1", "Method", "备份类型", "類型"},
    {"RtWidget1", "Full", "全备份", "全備份"},
    {"RtWidget1", "Inc(%1)", "增量（%1）", "增量(%1)"},
    {"RtWidget1", "Error", "错误", "錯誤"},
    {"RtWidget1", "You must select first image volume!", "你必须选择第一分卷镜像！", "你必須選擇第一分卷鏡像"},
    {"RtWidget1", "TamSor backup images's file name is end of \".bkp\"!", "镜像文件的后缀名是.bkp", "鏡像是以.bkp為後綴名"},
    {"RtWidget1", "Select *.bkp File", "选择*.bkp文件", "選擇*.bkp文件"},
    {"RtWidget1", "Backup Image File (*.bkp)", "备份镜像文件(*.bkp)", "備份鏡像文件(*.bkp)"},
    {"RtWidget1", "Not memory enough!", "内存不足！", "記憶體空間不足！"},
    {"RtWidget1", "Open %1 failed!", "打开%1失败！", "打開%1失敗！"},
    {"RtWidget1", "Invalide image file volume --- %1!", "不正确的镜像文件 ---%1！", "錯誤的鏡像文件 --- %1"},
    {"RtWidget1", "You must select first image volume --- %1!", "你必须选择第一分卷镜像！ --- %1！", "你必須選擇第一分卷鏡像---%1"},
    {"rtwidget2", "Select a partition to restore", "选择恢复的分区！", "選擇恢復的分割區"},
    {"RtWidget2", "Partition", "分区", "分割區"},
    {"RtWidget2", "Volume", "卷", "卷標"},
    {"RtWidget2", "Type", "文件系统", "文件系統"},
    {"RtWidget2", "Flag", "标志", "標誌"},
    {"RtWidget2", "Capacity", "容量", "容量"},
    {"RtWidget2", "Used Space", "使用空间", "使用空間"},
    {"RtWidget2", "Pri", "主", "主"},
    {"RtWidget2", "Logic", "逻辑", "邏輯"},
    {"RtWidget2", ",Act", ",活动", ",活動"},
    {"PwdDlg", "Password Dialog", "密码对话框", "密碼對話框"},
    {"PwdDlg", "Input password:", "输入密码：", "輸入密碼："},
    {"PwdDlg", "Ok", "确定", "確定"},
    {"PwdDlg",
     "The password holds characters that an image cannot store, such as emoji. An image made earlier with such a "
     "password opens with a \"?\" in place of each of them.",
     "密码含有镜像无法保存的字符（例如表情符号）。以前用这种密码创建的镜像，用“?”代替其中每个这样的字符即可打开。",
     "密碼含有鏡像無法保存的字元（例如表情符號）。以前用這種密碼建立的鏡像，用「?」代替其中每個這樣的字元即可開啟。"},
    // The wizard and main window texts a Chinese run would otherwise show in English.
    {"BackupWidget", "Option", "选项", "選項"},
    {"BackupWidget", "Error", "错误", "錯誤"},
    {"BackupWidget", "Passward Error", "密码错误", "密碼錯誤"},
    {"BackupWidget", "Your enter passward was wrong!", "输入密码错误！", "輸入密碼錯誤"},
    {"BackupWidget", "Success", "成功", "成功"},
    {"BackupWidget", "Failed", "失败", "失敗"},
    {"BackupWidget", "Backup success!", "备份成功！", "備份成功"},
    {"BackupWidget", "Backup failed!", "备份失败！", "備份失敗"},
    {"BackupWidget", "start backup", "开始备份", "開始備份"},
    {"BackupWidget",
     "The image file %1 is a disk (or a device over a disk) that this program works on: a backup never writes over a "
     "disk!",
     "镜像文件%1是本程序所处理的磁盘（或磁盘上的设备）：备份绝不会覆盖磁盘！",
     "鏡像檔案%1是本程式所處理的磁碟（或磁碟上的裝置）：備份絕不會覆蓋磁碟！"},
    {"BackupWidget", "The image file %1 is not a regular file: a backup writes its image only to a regular file!",
     "镜像文件%1不是普通文件：备份只能写入普通文件！", "鏡像檔案%1不是一般檔案：備份只能寫入一般檔案！"},
    {"BaseDlg", "Infomation", "信息", "資訊"},
    {"BaseDlg", "TamSor Recover, 2010-2012\nAuthor: the tamsor developers\nContact: see the README of tamsor", "TamSor Recover, 2010-2012\n作者：tamsor 开发者\n联系：见 tamsor 的 README", "TamSor Recover, 2010-2012\n作者：tamsor 開發者\n聯繫：見 tamsor 的 README"},
    {"BaseDlg", "Contact: see the README of tamsor\nAuthor: the tamsor developers", "联系：见 tamsor 的 README\n作者：tamsor 开发者", "聯繫：見 tamsor 的 README\n作者：tamsor 開發者"},
    {"BkWidget1", "Partition", "分区", "分割區"},
    {"BkWidget1", "Type", "文件系统", "文件系統"},
    {"BkWidget1", "Flag", "标志", "標誌"},
    {"BkWidget1", "Capacity", "容量", "容量"},
    {"BkWidget1", "Used Space", "使用空间", "使用空間"},
    {"BkWidget1", "Pri", "主", "主"},
    {"BkWidget1", "Logic", "逻辑", "邏輯"},
    {"BkWidget1", ",Act", ",活动", ",活動"},
    {"BkWidget2", "Error", "错误", "錯誤"},
    {"BkWidget2", "Image file is end with .bkp!", "镜像文件的后缀名是.bkp", "鏡像是以.bkp為後綴名"},
    {"BkWidget2", "Select backup image", "选择备份镜像", "選擇備份鏡像"},
    {"BkWidget2", "TamSor Image (*.bkp);; All Files(*.*)", "TamSor镜像 (*.bkp);; 所有文件(*.*)", "TamSor鏡像 (*.bkp);; 所有檔案(*.*)"},
    {"MainWidget", "Backup", "备份", "備份"},
    {"MainWidget", "Restore", "还原", "恢復"},
    {"MainWidget", "Quit", "退出", "退出"},
    {"MainWidget", "There are log view tool and TamSor image explorer tool!", "这里有操作记录查看工具和TamSor镜像文件提取工具！", "這裡有操作記錄查看工具和TamSor鏡像檔案提取工具！"},
    {"MainDlg", "Cancel confirm", "取消确认", "取消確認"},
    {"MainDlg", "The job is still running.\nDo you want to cancel it?", "任务仍在运行。\n是否取消？", "任務仍在執行。\n是否取消？"},
    {"RastimProcDlg", "Cancel confirm", "取消确认", "取消確認"},
    {"RastimProcDlg", "The image file %1 would overwrite a file of the image chain it extends!",
     "镜像文件%1会覆盖它所基于的镜像链中的文件！", "鏡像檔案%1會覆蓋它所基於的鏡像鏈中的檔案！"},
    {"RastimProcDlg", "The image file %1 lies on the target partition %2: that the restore would overwrite!",
     "镜像文件%1位于将被恢复覆盖的目标分区%2:上！", "鏡像檔案%1位於將被恢復覆蓋的目標分割區%2:上！"},
    {"RastimProcDlg", "The job is still running.\nDo you want to cancel it?", "任务仍在运行。\n是否取消？", "任務仍在執行。\n是否取消？"},
    {"OptionWidget", "Passwrod:", "密码：", "密碼："},
    {"OptionWidget", "Achieve comments", "镜像注释", "鏡像註釋"},
    {"OptionWidget", "Ok", "确定", "確定"},
    {"bkwidget2", "Select", "选择", "選擇"},
    {"bkwidget2", "Browse", "浏览", "瀏覽"},
    // The tools page, the explorer, the restore filter and the password check.
    {"ImageWidget", "Open *.bkp", "打开 *.bkp", "打開 *.bkp"},
    {"ImageWidget", "Success", "成功", "成功"},
    {"ImageWidget", "Save files Success", "保存文件成功", "保存檔案成功"},
    {"ImageWidget", "Save files error", "保存文件失败", "保存檔案失敗"},
    {"ImageWidget", "Warning", "警告", "警告"},
    {"ImageWidget", "%1 holds a FAT32 partition: its file tree cannot be shown.", "%1 保存的是 FAT32 分区，无法显示其文件树。", "%1 保存的是 FAT32 分割區，無法顯示其檔案樹。"},
    {"ImageWidget", "Replace files", "替换文件", "取代檔案"},
    {"ImageWidget", "These files already exist in %1. Replace them?\nYes replaces them; No keeps them and saves only the other files.", "%1 中已有以下文件。是否替换？\n选“是”替换这些文件；选“否”保留这些文件，只保存其他文件。", "%1 中已有以下檔案。是否取代？\n選「是」取代這些檔案；選「否」保留這些檔案，只保存其他檔案。"},
    {"ImageWidget", "... and %1 more", "……另有 %1 个", "……另有 %1 個"},
    {"ImageWidget", "Kept as they were: %1.", "已保留原文件：%1。", "已保留原檔案：%1。"},
    {"ImageWidget", "Nothing was saved: the files were already there and are kept as they were.", "未保存任何文件：这些文件已存在，保持原样。", "未保存任何檔案：這些檔案已存在，保持原樣。"},
    {"RestoreFilterWidget", "Warning", "警告", "警告"},
    {"RestoreFilterWidget", "%1 holds a FAT32 partition: its file tree cannot be shown.", "%1 保存的是 FAT32 分区，无法显示其文件树。", "%1 保存的是 FAT32 分割區，無法顯示其檔案樹。"},
    {"PwdDlg", "Passward Error", "密码错误", "密碼錯誤"},
    {"PwdDlg", "Your enter passward was wrong!", "输入密码错误！", "輸入密碼錯誤！"},
    {"TreeModel", "File Name", "文件名", "檔案名稱"},
    {"TreeModel", "File Size", "文件大小", "檔案大小"},
    {"TreeModel", "Create Time", "创建时间", "建立時間"},
    {"TreeModel", "Last Modify Time", "最后修改时间", "最後修改時間"},
    {"LogWidget", "Save log as", "保存记录为", "保存記錄為"},
    {"QObject", "%1 already exists and is kept.", "%1 已存在，已保留原文件。", "%1 已存在，已保留原檔案。"},
    {"QObject", "%1 holds no list of files: it is not an image of an NTFS partition.", "%1 中没有文件列表：它不是 NTFS 分区的镜像。", "%1 中沒有檔案列表：它不是 NTFS 分割區的鏡像。"},
    {"QObject", "Read the list of files of %1 failed!", "读取%1的文件列表失败！", "讀取%1的檔案列表失敗！"},
    {"QObject", "%1 is not the first volume of a sound image.", "%1 不是完好镜像的第一分卷。", "%1 不是完好鏡像的第一分卷。"},
    {"QObject", "Wanted: %1 (level %2 of the chain)", "所需文件：%1（镜像链第%2级）", "所需檔案：%1（鏡像鏈第%2級）"},
    {"QObject", "Wanted: %1 (level %2 of the chain, made %3)", "所需文件：%1（镜像链第%2级，创建于%3）",
     "所需檔案：%1（鏡像鏈第%2級，建立於%3）"},
    {"QObject", "Checking image file ...", "正在检查镜像文件 ...", "正在檢查鏡像檔案 ..."},
    {"QObject",
     "The target partition %1 was formatted and is now incomplete: restore the image again before you use it!",
     "目标分区%1已被格式化，现在内容不完整：使用前请重新恢复镜像！", "目標分割區%1已被格式化，現在內容不完整：使用前請重新恢復鏡像！"},
};

// The numeric values 0 to 3 index both the images array and stateNames in
// styleSheetButtonStates_data. The order must therefore stay the same as the normal, hover,
// pressed and disabled fields of ButtonRule.
enum ButtonState { Normal, Hover, Pressed, Disabled };

// Builds a fresh push button at a fixed size and puts it into the requested state. It returns its
// rendering as an ARGB32 image so two grabs can be compared pixel by pixel. It returns a null
// image when a hover button never gets exposed; the caller's size comparison then fails, since a
// null image is 0x0.
QImage grabButton(const QString &objectName, const QString &ownSheet, const QSize &size, ButtonState state)
{
    // A parentless stack button: it becomes its own top-level window when shown, and it is
    // destroyed on return, so no state leaks between rows.
    QPushButton button;
    button.setObjectName(objectName);
    // An empty ownSheet leaves only the application style sheet in effect. The reference button
    // instead passes its border image here.
    if (!ownSheet.isEmpty())
        button.setStyleSheet(ownSheet);
    // The size equals the image's own size, so a border image fills the button without scaling,
    // and the two grabs can be pixel-identical.
    button.setFixedSize(size);
    if (state == Hover) {
        // Hover comes from the pointer really entering the shown window.
        button.show();
        if (!QTest::qWaitForWindowExposed(&button))
            return QImage();
        // The pointer first goes to a point 40 pixels past the bottom-right corner and then to the
        // centre. The second move therefore crosses into the button and produces an enter, even if
        // the pointer already sat over it.
        QTest::mouseMove(&button, QPoint(size.width() + 40, size.height() + 40));
        QTest::mouseMove(&button, QPoint(size.width() / 2, size.height() / 2));
        // Delivers the queued enter and hover events before the grab, so the :hover rule is in
        // effect when the button paints.
        QCoreApplication::processEvents();
    }
    if (state == Pressed)
        button.setDown(true);
    if (state == Disabled)
        button.setEnabled(false);
    // Applies the style sheet now. Normal, pressed and disabled buttons are never shown, so
    // nothing else would polish them before the grab.
    button.ensurePolished();
    // Both grabs are converted to one format so that QImage's operator== compares pixels. It
    // reports images of different formats as unequal.
    return button.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Reads a whole file, usually a ":/" resource. It returns an empty array both when opening fails
// and when the file is empty, and callers treat empty as failure.
QByteArray readResource(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

} // namespace

// QtTest runs the private slots in declaration order after initTestCase. Each *_data slot feeds
// the rows of the slot of the same name. The stylesheet tests share m_styleSheet, and several
// slots change application-wide state: the style sheet, and an installed translator.
class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void imageSizes_data();
    void imageSizes();
    void styleSheetLoads();
    void styleSheetButtonStates_data();
    void styleSheetButtonStates();
    void styleSheetProgressBar();
    void translations_data();
    void translations();
    void translatorInstalledTranslatesByContext();
    void fileFiltersKeepTheirPattern();

private:
    // Filled once by initTestCase and read by all three stylesheet slots. It stays empty if the
    // resource cannot be read, which styleSheetLoads then reports.
    QString m_styleSheet;
};

// A failure here stops QtTest from running any other slot, so a missing stylesheet resource shows
// as one failure instead of many.
void TestResources::initTestCase()
{
    // Nothing registers the tree by hand: linking tamsor_app must be enough.
    QVERIFY(QFile::exists(QStringLiteral(":/qss/stylesheet.qss")));
    // Decoded as UTF-8. It is not applied yet: styleSheetLoads and styleSheetButtonStates each set
    // it themselves.
    m_styleSheet = QString::fromUtf8(readResource(QStringLiteral(":/qss/stylesheet.qss")));
}

// One row per kImages entry, tagged by file name, carrying the name and the expected QSize.
void TestResources::imageSizes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    for (const ImageSize &img : kImages)
        QTest::newRow(img.name) << QString::fromLatin1(img.name) << QSize(img.width, img.height);
}

void TestResources::imageSizes()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    const QString path = QStringLiteral(":/images/") + name;
    // Reading through QImageReader, rather than QImage directly, lets the test check the detected
    // format and report errorString when decoding fails.
    QImageReader reader(path);
    // The reader's format must be "png", so a picture stored in another encoding under a .png name
    // fails this row.
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    // Worked example: "divider.png" must decode to exactly 649x2. A picture one pixel off fails
    // here.
    QCOMPARE(image.size(), size);
    // The windows name the same pictures without the slash after the colon.
    QCOMPARE(QImage(QStringLiteral(":images/") + name).size(), size);
}

void TestResources::styleSheetLoads()
{
    QVERIFY(!m_styleSheet.isEmpty());
    // Every picture the sheet names is in the tree.
    const QRegularExpression url(QStringLiteral("url\\(([^)]*)\\)"));
    int urls = 0;
    // ++urls sits in the loop's increment, so it counts one per match after that match's body has
    // run.
    for (auto it = url.globalMatch(m_styleSheet); it.hasNext(); ++urls) {
        const QString path = it.next().captured(1).trimmed();
        // The path is used as written, so each url must name something QImage can open, such as a
        // resource path.
        QVERIFY2(!QImage(path).isNull(), qPrintable(path));
    }
    // Without this check, a sheet with no url at all would pass the loop vacuously.
    QVERIFY(urls > 0);
    // Qt 6 reads numeric font weights on the 100-900 scale: only names or 900 belong here.
    QVERIFY(!m_styleSheet.contains(QRegularExpression(QStringLiteral("font(-weight)?\\s*:\\s*[1-8]\\d\\b"))));
    // Applied application-wide. The setting stays in effect for the slots that follow.
    qApp->setStyleSheet(m_styleSheet);
    QCOMPARE(qApp->styleSheet(), m_styleSheet);
}

// Columns are the object name, the state as an int, and the expected image name. One row is made
// per name and per state whose image is non-null.
void TestResources::styleSheetButtonStates_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("image");
    static const char *const stateNames[] = {"normal", "hover", "pressed", "disabled"};
    for (const ButtonRule &rule : kButtonRules) {
        // Laid out in ButtonState order, so images[s] and stateNames[s] describe the same state.
        const char *const images[] = {rule.normal, rule.hover, rule.pressed, rule.disabled};
        for (const QString &name : rule.names) {
            for (int s = Normal; s <= Disabled; ++s) {
                if (!images[s])
                    continue;
                // Worked example: the first rule yields the tag "m_closeButton hover" with state 1
                // and image "close_h.png".
                QTest::addRow("%s %s", qPrintable(name), stateNames[s])
                    << name << s << QString::fromLatin1(images[s]);
            }
        }
    }
}

// A button with the rule's object name must look exactly like an unnamed button that
// carries the expected image as its own border image.
void TestResources::styleSheetButtonStates()
{
    QFETCH(QString, objectName);
    QFETCH(int, state);
    QFETCH(QString, image);
    // Set again here so these rows still hold when this slot is run on its own, without
    // styleSheetLoads.
    qApp->setStyleSheet(m_styleSheet);
    // The grab size comes from the expected picture itself. A missing picture gives an empty size
    // and stops the row before any button is built.
    const QSize size = QImage(QStringLiteral(":/images/") + image).size();
    QVERIFY(!size.isEmpty());
    // This button has no sheet of its own, so only the application sheet's rule for its object
    // name can give it a look.
    const QImage styled = grabButton(objectName, QString(), size, ButtonState(state));
    // The reference uses a name that the rules in kButtonRules do not list, and it is always
    // grabbed in the Normal state. A hover or pressed image is thus compared with the same picture
    // drawn as a plain border image.
    const QImage expected = grabButton(QStringLiteral("unnamed"),
                                       QStringLiteral("border-image: url(:/images/%1);").arg(image),
                                       size, Normal);
    // Comparing sizes first gives a clear failure when the hover grab returned a null image.
    QCOMPARE(styled.size(), expected.size());
    QVERIFY2(styled == expected, qPrintable(QStringLiteral("%1 does not show %2").arg(objectName, image)));
}

// Checks the progress bar rules as text only: no progress bar is built or grabbed.
void TestResources::styleSheetProgressBar()
{
    // "QProgressBar\s*\{" requires the brace right after the type, so it skips the ::chunk block.
    // The [^}]* pieces keep the border-image inside that one block.
    QVERIFY(m_styleSheet.contains(QRegularExpression(
        QStringLiteral("QProgressBar\\s*\\{[^}]*border-image:\\s*url\\(:/images/progressbg\\.png\\)[^}]*\\}"))));
    // x1:0, y1:1 to x2:0, y2:0 runs the chunk's gradient from bottom to top.
    QVERIFY(m_styleSheet.contains(QRegularExpression(QStringLiteral(
        "QProgressBar::chunk\\s*\\{[^}]*qlineargradient\\([^)]*x1:0,\\s*y1:1,\\s*x2:0,\\s*y2:0"))));
    // Plain substring checks with exact spacing, so "margin-top:-1px" without the space would
    // fail. They do not tie a declaration to a block: any rule containing the text satisfies them.
    for (const char *stop : {"stop:0 rgba(255, 167, 0, 255)", "stop:0.525773 rgba(255, 139, 1, 255)",
                             "stop:1 rgba(255, 206, 89, 255)", "margin-top: -1px", "margin-bottom: 1px",
                             "padding-bottom: 20px", "text-align: center", "color: rgb(255, 255, 255)"})
        QVERIFY2(m_styleSheet.contains(QLatin1String(stop)), stop);
}

// Two rows per kTranslations entry, with the resource path of the compiled .qm file as the first
// column.
void TestResources::translations_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");
    for (const Translation &t : kTranslations) {
        // Newlines in a source become the two characters backslash and n, so a tag such as
        // "Destinate partition have not enough space!\nDo you want to continue?" stays on one line
        // in the test log.
        const QByteArray tag = QByteArray(t.source).replace('\n', "\\n");
        QTest::addRow("cn %s / %s", t.context, tag.constData())
            << QStringLiteral(":/translate/tamsor_cn.qm") << QString::fromUtf8(t.context)
            << QString::fromUtf8(t.source) << QString::fromUtf8(t.simplified);
        QTest::addRow("tw %s / %s", t.context, tag.constData())
            << QStringLiteral(":/translate/tamsor_tw.qm") << QString::fromUtf8(t.context)
            << QString::fromUtf8(t.source) << QString::fromUtf8(t.traditional);
    }
}

void TestResources::translations()
{
    QFETCH(QString, file);
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, expected);

    // The first translator loads by resource path, the way QTranslator::load(QString) resolves a
    // file.
    QTranslator byPath;
    QVERIFY(byPath.load(file));
    // translate takes const char pointers, so context and source are turned back into UTF-8 bytes,
    // the same encoding the table was written in.
    QCOMPARE(byPath.translate(context.toUtf8().constData(), source.toUtf8().constData()), expected);

    // The windows load the same bytes from memory; the bytes must outlive the translator.
    const QByteArray bytes = readResource(file);
    QVERIFY(!bytes.isEmpty());
    QTranslator byBytes;
    // This load overload reads from the buffer without owning it. bytes is declared before
    // byBytes, so it is destroyed after it.
    QVERIFY(byBytes.load(reinterpret_cast<const uchar *>(bytes.constData()), int(bytes.size())));
    // Both load paths must give the same text. A translation that is present through only one path
    // fails here.
    QCOMPARE(byBytes.translate(context.toUtf8().constData(), source.toUtf8().constData()), expected);
}

// Installs the tw translator application-wide and checks the lookup that tr-style calls go
// through, then removes it.
void TestResources::translatorInstalledTranslatesByContext()
{
    // bytes is declared before translator, so the buffer outlives the installed translator as the
    // memory load requires.
    const QByteArray bytes = readResource(QStringLiteral(":/translate/tamsor_tw.qm"));
    QTranslator translator;
    QVERIFY(translator.load(reinterpret_cast<const uchar *>(bytes.constData()), int(bytes.size())));
    // From here until removal, every QCoreApplication::translate call in the process goes through
    // this translator.
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // Same English word, three contexts, each looked up under its own.
    QCOMPARE(QCoreApplication::translate("BkWidget1", "Volume"), QString::fromUtf8("卷標"));
    QCOMPARE(QCoreApplication::translate("rtwidget2", "Volume"), QString::fromUtf8("卷標"));
    QCOMPARE(QCoreApplication::translate("RtWidget2", "Volume"), QString::fromUtf8("卷標"));
    QCOMPARE(QCoreApplication::translate("RastimProcDlg", "Invalide BackupType!"),
             QString::fromUtf8("無效的備份類型！"));
    // An unknown context makes the lookup fall back to the source text itself, even for a word
    // translated elsewhere.
    QCOMPARE(QCoreApplication::translate("NoSuchContext", "Error"), QStringLiteral("Error"));
    // Removal is checked and then proven: after it, "Volume" comes back untranslated, so later
    // slots see no installed translation.
    QVERIFY(QCoreApplication::removeTranslator(&translator));
    QCOMPARE(QCoreApplication::translate("BkWidget1", "Volume"), QStringLiteral("Volume"));
}

// A file dialog reads the pattern of a filter only between ASCII
// parentheses (a full-width pair lists no file): every translated filter
// keeps the English pattern.
void TestResources::fileFiltersKeepTheirPattern()
{
    // The rule of Qt's file dialogs for one filter: a name, then the pattern in parentheses.
    const QRegularExpression filter(QStringLiteral("^(.*)\\(([a-zA-Z0-9_.,*? +;#\\-\\[\\]@\\{\\}/!<>\\$%&=^~:\\|]*)\\)$"));
    // Counts every filter piece checked across both files. Each ";;"-separated part counts once.
    int filters = 0;
    for (const char *file : {"tamsor_cn.ts", "tamsor_tw.ts"}) {
        // Reads the .ts XML from the source tree instead of the compiled .qm, because only the XML
        // pairs each source with its translation in readable form.
        QFile ts(QStringLiteral(TAMSOR_SOURCE_DIR "/resources/translate/") + QLatin1String(file));
        QVERIFY(ts.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&ts);
        // Holds the most recent <source> text, so each <translation> is checked against the source
        // of its own message, which precedes it.
        QString source;
        while (!xml.atEnd()) {
            // Only start elements matter. Text, end elements and other tokens are skipped.
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("source")) {
                source = xml.readElementText();
            } else if (xml.name() == QLatin1String("translation") && source.contains(QLatin1String("(*."))) {
                const QString translation = xml.readElementText();
                // Worked example: "TamSor Image (*.bkp);; All Files(*.*)" splits into two pieces.
                // The translation must also split into two, or the size comparison fails.
                const QStringList sources = source.split(QStringLiteral(";;"));
                const QStringList translations = translation.split(QStringLiteral(";;"));
                QCOMPARE(translations.size(), sources.size());
                for (int i = 0; i < sources.size(); ++i) {
                    // Group 2 is the pattern: "All Files(*.*)" gives "*.*". A translation written
                    // with full-width parentheses, such as "（*.bkp）", does not match \( and fails
                    // the next check.
                    const QRegularExpressionMatch want = filter.match(sources.at(i).trimmed());
                    const QRegularExpressionMatch got = filter.match(translations.at(i).trimmed());
                    QVERIFY2(want.hasMatch(), qPrintable(source));
                    QVERIFY2(got.hasMatch(), qPrintable(QLatin1String(file) + QStringLiteral(": ") + translation));
                    // The translated pattern must equal the English one character for character.
                    // The name before the parentheses may differ freely.
                    QCOMPARE(got.captured(2), want.captured(2));
                    ++filters;
                }
            }
        }
        // The loop also ends at a parse error, since atEnd then turns true, so the reader's error
        // state must be checked separately.
        QVERIFY(!xml.hasError());
    }
    // A lower bound, so that a file whose filters all went unrecognised cannot pass with zero
    // checks.
    QVERIFY(filters >= 6);
}

// Builds the application object that qApp, the button grabs and the installed translator need,
// then runs the slots in order.
QTEST_MAIN(TestResources)
#include "tst_resources.moc"
