<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>BackupcoreThread</name>
    <message>
        <source>Not enough memory!</source>
        <translation>內存不足！</translation>
    </message>
    <message>
        <source>Backup Success!</source>
        <translation>備份成功！</translation>
    </message>
    <message>
        <source>Backup Failed!</source>
        <translation>備份失敗！</translation>
    </message>
    <message>
        <source>Restore Success!</source>
        <translation>還原成功！</translation>
    </message>
    <message>
        <source>Restore Failed!</source>
        <translation>還原失敗！</translation>
    </message>
</context>
<context>
    <name>RastimProcDlg</name>
    <message>
        <source>Cancel confirm</source>
        <translation>取消確認</translation>
    </message>
    <message>
        <source>The job is still running.
Do you want to cancel it?</source>
        <translation>任務仍在執行。
是否取消？</translation>
    </message>
    <message>
        <source>The image file %1 would overwrite a file of the image chain it extends!</source>
        <translation>鏡像檔案%1會覆蓋它所基於的鏡像鏈中的檔案！</translation>
    </message>
    <message>
        <source>The image file %1 lies on the target partition %2: that the restore would overwrite!</source>
        <translation>鏡像檔案%1位於將被恢復覆蓋的目標分割區%2:上！</translation>
    </message>
    <message>
        <source>The image %1 is protected by a password: give it with /PASSWORD!</source>
        <translation>鏡像%1有密碼保護，請用 /PASSWORD 給出密碼！</translation>
    </message>
    <message>
        <source>The file %1 exists already and will be overwritten!</source>
        <translation>檔案%1已存在，將被覆蓋！</translation>
    </message>
    <message>
        <source>The partition %1: &quot;%2&quot; (%3) will be overwritten with the image %4!</source>
        <translation>分割區%1: &quot;%2&quot; (%3) 將被鏡像%4覆蓋！</translation>
    </message>
    <message>
        <source>The command line was refused, no job was started:</source>
        <translation>命令列被拒絕，沒有開始任何任務：</translation>
    </message>
    <message>
        <source>Backup Image File (*.bkp)</source>
        <translation>備份鏡像文件(*.bkp)</translation>
    </message>
    <message>
        <source>Backup MBR failed!</source>
        <translation>備份MBR失敗！</translation>
    </message>
    <message>
        <source>Backup failed!</source>
        <translation>備份失敗</translation>
    </message>
    <message>
        <source>Backup success!</source>
        <translation>備份成功</translation>
    </message>
    <message>
        <source>Can&apos;t find %1!</source>
        <translation>找不到%1</translation>
    </message>
    <message>
        <source>%1 is not the file this restore needs: it belongs to another image chain or is damaged. Choose the right file!</source>
        <translation>%1 不是此次還原所需的檔案：它屬於另一個映像鏈或已損壞。請選擇正確的檔案！</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>錯誤</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失敗</translation>
    </message>
    <message>
        <source>Get disk information failed (%1:)!</source>
        <translation>獲取磁碟信息失敗（%1）</translation>
    </message>
    <message>
        <source>Image file %1 is invalide!</source>
        <translation>鏡像%1已損壞</translation>
    </message>
    <message>
        <source>Invalide BackupType!</source>
        <translation>無效的備份類型！</translation>
    </message>
    <message>
        <source>Next file</source>
        <translation>下一個鏡像</translation>
    </message>
    <message>
        <source>Not memory enough!</source>
        <translation>記憶體空間不足！</translation>
    </message>
    <message>
        <source>Open Image file %1 failed!</source>
        <translation>打開鏡像%1失敗</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密碼</translation>
    </message>
    <message>
        <source>Restore failed!</source>
        <translation>恢復失敗</translation>
    </message>
    <message>
        <source>Restore success!</source>
        <translation>恢復成功</translation>
    </message>
    <message>
        <source>Select %1</source>
        <translation>選擇%1</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>Your input password is invalid!</source>
        <translation>輸入密碼錯誤!</translation>
    </message>
    <message>
        <source>start backup</source>
        <translation>開始備份</translation>
    </message>
    <message>
        <source>The image file %1 is a disk (or a device over a disk) that this program works on: a backup never writes over a disk!</source>
        <translation>鏡像檔案%1是本程式所處理的磁碟（或磁碟上的裝置）：備份絕不會覆蓋磁碟！</translation>
    </message>
    <message>
        <source>The image file %1 lies on the partition %2: that is being backed up!</source>
        <translation>鏡像檔案%1位於正在備份的分割區%2:上！</translation>
    </message>
    <message>
        <source>The image file %1 is not a regular file: a backup writes its image only to a regular file!</source>
        <translation>鏡像檔案%1不是一般檔案：備份只能寫入一般檔案！</translation>
    </message>
    <message>
        <source>The file %1 exists and is not an image of this program: it is not overwritten!</source>
        <translation>檔案%1已存在且不是本程式的鏡像檔案：不會覆蓋它！</translation>
    </message>
    <message>
        <source>The image file %1 is not a regular file!</source>
        <translation>鏡像檔案%1不是一般檔案！</translation>
    </message>
</context>
<context>
    <name>BackupWidget</name>
    <message>
        <source>choose destination</source>
        <translation>選擇存放位置</translation>
    </message>
    <message>
        <source>choose partition </source>
        <translation>選擇分割區</translation>
    </message>
    <message>
        <source>Destinate partition have not enough space!
Do you want to continue?</source>
        <translation>目的分割器無足夠剩餘空間！
是否繼續？</translation>
    </message>
    <message>
        <source>Destinate partition is the same of source partition!</source>
        <translation>存放所在分割區和源分區不能相同</translation>
    </message>
    <message>
        <source>Get %1: partition used size failed!</source>
        <translation>獲取%1分區使用空間失敗！</translation>
    </message>
    <message>
        <source>Get destination partition %1: free size failed!</source>
        <translation>獲取存放分割區%1剩餘空間失敗！</translation>
    </message>
    <message>
        <source>Partition %1 and image file %2 is not the same partition!</source>
        <translation>分割區%1和鏡像%2不屬於同一個分割區</translation>
    </message>
    <message>
        <source>Passward must be empty or 6 words at least!</source>
        <translation>密碼必須至少6個字符</translation>
    </message>
    <message>
        <source>Please Select a destination!</source>
        <translation>選擇存放位置</translation>
    </message>
    <message>
        <source>Please Select a partition previous backup image!</source>
        <translation>請選擇這個分區的前一個備份鏡像！</translation>
    </message>
    <message>
        <source>Please select a partitition to backup!</source>
        <translation>請選擇備份分割區</translation>
    </message>
    <message>
        <source>Your first input passward is different to the second!</source>
        <translation>兩次輸入密碼不同</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>The file %1 already exists.
Do you want to replace it?</source>
        <translation>檔案%1已經存在。
是否取代？</translation>
    </message>
    <message>
        <source>The image file %1 would overwrite a file of the image chain it extends!</source>
        <translation>鏡像檔案%1會覆蓋它所基於的鏡像鏈中的檔案！</translation>
    </message>
    <message>
        <source>Option</source>
        <translation>選項</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>錯誤</translation>
    </message>
    <message>
        <source>Passward Error</source>
        <translation>密碼錯誤</translation>
    </message>
    <message>
        <source>Your enter passward was wrong!</source>
        <translation>輸入密碼錯誤</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失敗</translation>
    </message>
    <message>
        <source>Backup success!</source>
        <translation>備份成功</translation>
    </message>
    <message>
        <source>Backup failed!</source>
        <translation>備份失敗</translation>
    </message>
    <message>
        <source>start backup</source>
        <translation>開始備份</translation>
    </message>
    <message>
        <source>The image file %1 is a disk (or a device over a disk) that this program works on: a backup never writes over a disk!</source>
        <translation>鏡像檔案%1是本程式所處理的磁碟（或磁碟上的裝置）：備份絕不會覆蓋磁碟！</translation>
    </message>
    <message>
        <source>The image file %1 lies on the partition %2: that is being backed up!</source>
        <translation>鏡像檔案%1位於正在備份的分割區%2:上！</translation>
    </message>
    <message>
        <source>The image file %1 is not a regular file: a backup writes its image only to a regular file!</source>
        <translation>鏡像檔案%1不是一般檔案：備份只能寫入一般檔案！</translation>
    </message>
    <message>
        <source>The file %1 exists and is not an image of this program: it is not overwritten!</source>
        <translation>檔案%1已存在且不是本程式的鏡像檔案：不會覆蓋它！</translation>
    </message>
    <message>
        <source>The image file %1 is not a regular file!</source>
        <translation>鏡像檔案%1不是一般檔案！</translation>
    </message>
    <message>
        <source>The destination %1 is not a full path: type the whole path of the image file, from the top folder (for example /home/me/backup/system.bkp)!</source>
        <translation>目標%1不是完整路徑：請輸入鏡像檔案從最頂層資料夾開始的完整路徑（例如 /home/me/backup/system.bkp）！</translation>
    </message>
    <message>
        <source>The destination %1 names a folder: add the name of the image file!</source>
        <translation>目標%1是一個資料夾：請加上鏡像檔案的名稱！</translation>
    </message>
    <message>
        <source>The folder %1 does not exist: choose a folder that exists!</source>
        <translation>資料夾%1不存在：請選擇一個已存在的資料夾！</translation>
    </message>
    <message>
        <source>The image file is named %1: an image file ends with &quot;.bkp&quot;.</source>
        <translation>鏡像檔案名為%1：鏡像檔案以「.bkp」結尾。</translation>
    </message>
    <message>
        <source>%1 No: the backup does not start.</source>
        <translation>%1 否：備份不會開始。</translation>
    </message>
    <message>
        <source>Image file: none chosen yet</source>
        <translation>鏡像檔案：尚未選擇</translation>
    </message>
    <message>
        <source>Image file: %1</source>
        <translation>鏡像檔案：%1</translation>
    </message>
    <message>
        <source>Password: that of the image it extends</source>
        <translation>密碼：沿用所增量的鏡像的密碼</translation>
    </message>
    <message>
        <source>Password: none</source>
        <translation>密碼：無</translation>
    </message>
    <message>
        <source>Password: set</source>
        <translation>密碼：已設定</translation>
    </message>
    <message>
        <source>Comment: %1</source>
        <translation>註解：%1</translation>
    </message>
    <message>
        <source>Backup MBR failed!</source>
        <translation>備份MBR失敗！</translation>
    </message>
    <message>
        <source>Get disk information failed (%1:)!</source>
        <translation>獲取磁碟信息失敗（%1）</translation>
    </message>
    <message>
        <source>Image file %1 is invalide!</source>
        <translation>鏡像%1已損壞</translation>
    </message>
    <message>
        <source>Open Image file %1 failed!</source>
        <translation>打開鏡像%1失敗</translation>
    </message>
</context>
<context>
    <name>BaseDlg</name>
    <message>
        <source>About</source>
        <translation>關於</translation>
    </message>
    <message>
        <source>About Software</source>
        <translation>關於</translation>
    </message>
    <message>
        <source>Author</source>
        <translation>作者</translation>
    </message>
    <message>
        <source>Close Window</source>
        <translation>關閉窗口</translation>
    </message>
    <message>
        <source>Home Page</source>
        <translation>主頁</translation>
    </message>
    <message>
        <source>Minimized Window</source>
        <translation>最小化</translation>
    </message>
    <message>
        <source>Version:%1.%2.%3</source>
        <translation>版本:%1.%2.%3</translation>
    </message>
    <message>
        <source>Vesion</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>Infomation</source>
        <translation>資訊</translation>
    </message>
    <message>
        <source>TamSor Recover, 2010-2012
Author: the tamsor developers
Contact: see the README of tamsor</source>
        <translation>TamSor Recover, 2010-2012
作者：tamsor 開發者
聯繫：見 tamsor 的 README</translation>
    </message>
    <message>
        <source>Contact: see the README of tamsor
Author: the tamsor developers</source>
        <translation>聯繫：見 tamsor 的 README
作者：tamsor 開發者</translation>
    </message>
    <message>
        <source>TamSor Recover 3.0</source>
        <translation>TamSor Recover 3.0</translation>
    </message>
</context>
<context>
    <name>BkWidget1</name>
    <message>
        <source>Volume</source>
        <translation>卷標</translation>
    </message>
    <message>
        <source>Partition</source>
        <translation>分割區</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>文件系統</translation>
    </message>
    <message>
        <source>Flag</source>
        <translation>標誌</translation>
    </message>
    <message>
        <source>Capacity</source>
        <translation>容量</translation>
    </message>
    <message>
        <source>Used Space</source>
        <translation>使用空間</translation>
    </message>
    <message>
        <source>Pri</source>
        <translation>主</translation>
    </message>
    <message>
        <source>Logic</source>
        <translation>邏輯</translation>
    </message>
    <message>
        <source>,Act</source>
        <translation>,活動</translation>
    </message>
</context>
<context>
    <name>BkWidget2</name>
    <message>
        <source>%1 is invalide!</source>
        <translation>鏡像%1已損壞</translation>
    </message>
    <message>
        <source>%1 not the first volume!</source>
        <translation>%1不是第一個分卷！</translation>
    </message>
    <message>
        <source>Can&apos;t not open %1 file!</source>
        <translation>打開鏡像%1失敗</translation>
    </message>
    <message>
        <source>Save your backup image</source>
        <translation>保存備份鏡像</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>錯誤</translation>
    </message>
    <message>
        <source>Image file is end with .bkp!</source>
        <translation>鏡像是以.bkp為後綴名</translation>
    </message>
    <message>
        <source>Select backup image</source>
        <translation>選擇備份鏡像</translation>
    </message>
    <message>
        <source>TamSor Image (*.bkp);; All Files(*.*)</source>
        <translation>TamSor鏡像 (*.bkp);; 所有檔案(*.*)</translation>
    </message>
    <message>
        <source>The image file %1 is not a regular file!</source>
        <translation>鏡像檔案%1不是一般檔案！</translation>
    </message>
</context>
<context>
    <name>ImageWidget</name>
    <message>
        <source>&amp;Save As</source>
        <translation>另存為</translation>
    </message>
    <message>
        <source>Save file to ...!</source>
        <translation>保存危機到 ...</translation>
    </message>
    <message>
        <source>Save to</source>
        <translation>存儲到</translation>
    </message>
    <message>
        <source>Passward Error</source>
        <translation>密碼錯誤</translation>
    </message>
    <message>
        <source>Your enter passward was wrong!</source>
        <translation>輸入密碼錯誤</translation>
    </message>
    <message>
        <source>Not extracted: %1.</source>
        <translation>未提取：%1。</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打開</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>錯誤</translation>
    </message>
    <message>
        <source>Next file</source>
        <translation>下一檔案</translation>
    </message>
    <message>
        <source>Can&apos;t find %1!</source>
        <translation>找不到%1！</translation>
    </message>
    <message>
        <source>Select %1</source>
        <translation>選擇%1</translation>
    </message>
    <message>
        <source>Backup Image File (*.bkp)</source>
        <translation>備份鏡像檔案 (*.bkp)</translation>
    </message>
    <message>
        <source>Open %1 file failed!</source>
        <translation>打開文件%1失敗！</translation>
    </message>
    <message>
        <source>%1 is invalide image file!</source>
        <translation>%1是不正確的鏡像檔案！</translation>
    </message>
    <message>
        <source>%1 is not the file this restore needs: it belongs to another image chain or is damaged. Choose the right file!</source>
        <translation>%1 不是此次還原所需的檔案：它屬於另一個映像鏈或已損壞。請選擇正確的檔案！</translation>
    </message>
    <message>
        <source>Open *.bkp</source>
        <translation>打開 *.bkp</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>Save files Success</source>
        <translation>保存檔案成功</translation>
    </message>
    <message>
        <source>Save files error</source>
        <translation>保存檔案失敗</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>%1 holds a FAT32 partition: its file tree cannot be shown.</source>
        <translation>%1 保存的是 FAT32 分割區，無法顯示其檔案樹。</translation>
    </message>
    <message>
        <source>Replace files</source>
        <translation>取代檔案</translation>
    </message>
    <message>
        <source>These files already exist in %1. Replace them?
Yes replaces them; No keeps them and saves only the other files.</source>
        <translation>%1 中已有以下檔案。是否取代？
選「是」取代這些檔案；選「否」保留這些檔案，只保存其他檔案。</translation>
    </message>
    <message>
        <source>... and %1 more</source>
        <translation>……另有 %1 個</translation>
    </message>
    <message>
        <source>Kept as they were: %1.</source>
        <translation>已保留原檔案：%1。</translation>
    </message>
    <message>
        <source>Nothing was saved: the files were already there and are kept as they were.</source>
        <translation>未保存任何檔案：這些檔案已存在，保持原樣。</translation>
    </message>
    <message>
        <source>The image file %1 is not a regular file!</source>
        <translation>鏡像檔案%1不是一般檔案！</translation>
    </message>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
</context>
<context>
    <name>LogWidget</name>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>Contents</source>
        <translation>內容</translation>
    </message>
    <message>
        <source>Critical</source>
        <translation>嚴重</translation>
    </message>
    <message>
        <source>Don&apos;t save log to WinPE partition!</source>
        <translation>不能保存記錄到WinPE分割區中！</translation>
    </message>
    <message>
        <source>Notice</source>
        <translation>注意</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Warrning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Open %1 file failed!</source>
        <translation>打開文件%1失敗！</translation>
    </message>
    <message>
        <source>Write %1 file failed!</source>
        <translation>寫入文件%1失敗！</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>時間</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>類型</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>錯誤</translation>
    </message>
    <message>
        <source>Save log as</source>
        <translation>保存記錄為</translation>
    </message>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
</context>
<context>
    <name>MainWidget</name>
    <message>
        <source>Backup Partition</source>
        <translation>備份分割區</translation>
    </message>
    <message>
        <source>Backup your partition to an image, you can restore your partition from this image!</source>
        <translation>備份你的分割區到一個鏡像，你可以用這個鏡像恢復你的分割區！</translation>
    </message>
    <message>
        <source>Chinese</source>
        <translation>簡體中文</translation>
    </message>
    <message>
        <source>English</source>
        <translation>英文</translation>
    </message>
    <message>
        <source>Restore Partition</source>
        <translation>恢復分割區</translation>
    </message>
    <message>
        <source>TaiWan</source>
        <translation>繁體中文</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>工具</translation>
    </message>
    <message>
        <source>You can restore a partition from an image which you backup before!</source>
        <translation>你可以選擇一個鏡像來恢復你的分割區！</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>語言</translation>
    </message>
    <message>
        <source>The restore wizard is not available in this version.</source>
        <translation>此版本中恢復精靈不可用。</translation>
    </message>
    <message>
        <source>The tools are not available in this version.</source>
        <translation>此版本中工具不可用。</translation>
    </message>
    <message>
        <source>Backup</source>
        <translation>備份</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>恢復</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>There are log view tool and TamSor image explorer tool!</source>
        <translation>這裡有操作記錄查看工具和TamSor鏡像檔案提取工具！</translation>
    </message>
</context>
<context>
    <name>OptionWidget</name>
    <message>
        <source>Auto</source>
        <translation>自動</translation>
    </message>
    <message>
        <source>Backup Option</source>
        <translation>備份選項</translation>
    </message>
    <message>
        <source>Compress level</source>
        <translation>壓縮</translation>
    </message>
    <message>
        <source>Confirm:</source>
        <translation>確認：</translation>
    </message>
    <message>
        <source>Fast Compress</source>
        <translation>快速壓縮</translation>
    </message>
    <message>
        <source>Fixed size</source>
        <translation>分卷大小</translation>
    </message>
    <message>
        <source>High Compress</source>
        <translation>高壓縮</translation>
    </message>
    <message>
        <source>Nomal Compress</source>
        <translation>中等壓縮</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>Passwrod:</source>
        <translation>密碼：</translation>
    </message>
    <message>
        <source>Achieve comments</source>
        <translation>鏡像註釋</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>確定</translation>
    </message>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>4 GB</source>
        <translation>4 GB</translation>
    </message>
    <message>
        <source>8 GB</source>
        <translation>8 GB</translation>
    </message>
</context>
<context>
    <name>RastimProcWidget</name>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Backuping</source>
        <translation>正在備份</translation>
    </message>
    <message>
        <source>Cancel process</source>
        <translation>取消過程</translation>
    </message>
    <message>
        <source>Don&apos;t turn off power when you are backuping your partition!</source>
        <translation>備份過程中請勿關閉電源！</translation>
    </message>
    <message>
        <source>Don&apos;t turn off power when you are restoring your partition!</source>
        <translation>恢復過程中請勿關閉電源！</translation>
    </message>
    <message>
        <source>File Name</source>
        <translation>文件名</translation>
    </message>
    <message>
        <source>Proccess Bytes</source>
        <translation>已處理大小</translation>
    </message>
    <message>
        <source>Remain Time</source>
        <translation>剩餘時間</translation>
    </message>
    <message>
        <source>Restoring</source>
        <translation>正在恢復</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>速度</translation>
    </message>
    <message>
        <source>Spend Time</source>
        <translation>已花時間</translation>
    </message>
    <message>
        <source>State</source>
        <translation>狀態</translation>
    </message>
</context>
<context>
    <name>RestoreFilterWidget</name>
    <message>
        <source>Scan</source>
        <translation>掃描</translation>
    </message>
    <message>
        <source>Select file or folder to Filter</source>
        <translation>選擇需要過濾的文件或者文件夾</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>確定</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>錯誤</translation>
    </message>
    <message>
        <source>Open %1 file failed!</source>
        <translation>打開%1檔案失敗！</translation>
    </message>
    <message>
        <source>%1 is invalide image file!</source>
        <translation>%1是不正確的鏡像檔案！</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>%1 holds a FAT32 partition: its file tree cannot be shown.</source>
        <translation>%1 保存的是 FAT32 分割區，無法顯示其檔案樹。</translation>
    </message>
    <message>
        <source>The image file %1 is not a regular file!</source>
        <translation>鏡像檔案%1不是一般檔案！</translation>
    </message>
</context>
<context>
    <name>RestoreWidget</name>
    <message>
        <source>The image file %1 has changed since it was shown: look at it again before you restore it!</source>
        <translation>鏡像文件%1在顯示之後已被改變：請重新查看後再恢復！</translation>
    </message>
    <message>
        <source>%1 is not the file this restore needs: it belongs to another image chain or is damaged. Choose the right file!</source>
        <translation>%1 不是此次還原所需的檔案：它屬於另一個映像鏈或已損壞。請選擇正確的檔案！</translation>
    </message>
    <message>
        <source>%1 is invalide</source>
        <translation>%1是不正確的鏡像文件</translation>
    </message>
    <message>
        <source>choose image</source>
        <translation>選擇鏡像</translation>
    </message>
    <message>
        <source>choose destination</source>
        <translation>選擇目的分割區</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>錯誤</translation>
    </message>
    <message>
        <source>Select image file!</source>
        <translation>選擇備份鏡像</translation>
    </message>
    <message>
        <source>Select partition to restore!</source>
        <translation>選擇要恢復的分割區</translation>
    </message>
    <message>
        <source>Can&apos;t no restore to %1 partition!</source>
        <translation>不能恢復到%1分割區</translation>
    </message>
    <message>
        <source>The destinatin partition is small to restore!</source>
        <translation>目的分割區空間太小而不能恢復！</translation>
    </message>
    <message>
        <source>Passward Error</source>
        <translation>密碼錯誤</translation>
    </message>
    <message>
        <source>Your enter passward was wrong!</source>
        <translation>輸入密碼錯誤</translation>
    </message>
    <message>
        <source>You must select first image volume!</source>
        <translation>你必須選擇第一分卷鏡像</translation>
    </message>
    <message>
        <source>Next file</source>
        <translation>下一個鏡像</translation>
    </message>
    <message>
        <source>Can&apos;t find %1!</source>
        <translation>找不到%1</translation>
    </message>
    <message>
        <source>Select %1</source>
        <translation>選擇%1</translation>
    </message>
    <message>
        <source>Backup Image File (*.bkp)</source>
        <translation>備份鏡像文件(*.bkp)</translation>
    </message>
    <message>
        <source>start restore</source>
        <translation>開始恢復</translation>
    </message>
    <message>
        <source>Just restore MBR</source>
        <translation>只恢復MBR</translation>
    </message>
    <message>
        <source>Image file: %1</source>
        <translation>鏡像文件:%1</translation>
    </message>
    <message>
        <source>Restore Partiton</source>
        <translation>恢復分割區</translation>
    </message>
    <message>
        <source>Restore confirm</source>
        <translation>還原確認</translation>
    </message>
    <message>
        <source>The partition %1 will be formatted and overwritten by the image: everything on it is lost.
Do you want to restore?</source>
        <translation>分割區%1將被格式化並被鏡像覆蓋，其上的所有資料都會遺失。
您確定進行恢復嗎?</translation>
    </message>
    <message>
        <source>The image file %1 is not a regular file!</source>
        <translation>鏡像檔案%1不是一般檔案！</translation>
    </message>
    <message>
        <source>%1 No: nothing is written.</source>
        <translation>%1 否：不寫入任何內容。</translation>
    </message>
    <message>
        <source>The boot code in the first sector of disk %1 (%2, %3), the disk that holds the partition %4, will be overwritten by the boot code saved in the image. The partition table of that disk is kept.
Do you want to write it?</source>
        <translation>磁碟%1（%2，%3，即分割區%4所在的磁碟）第一磁區中的引導代碼將被鏡像中保存的引導代碼覆蓋。該磁碟的分割表保持不變。
您要寫入嗎？</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失敗</translation>
    </message>
    <message>
        <source>Restore success!</source>
        <translation>恢復成功！</translation>
    </message>
    <message>
        <source>Restore failed!</source>
        <translation>恢復失敗！</translation>
    </message>
    <message>
        <source>Restore MBR success!</source>
        <translation>恢復MBR成功！</translation>
    </message>
    <message>
        <source>Restore MBR failed!</source>
        <translation>恢復MBR失敗！</translation>
    </message>
    <message>
        <source>Open %1 failed</source>
        <translation>打開%1鏡像文件出錯</translation>
    </message>
</context>
<context>
    <name>StartBkWidget</name>
    <message>
        <source>Backuping</source>
        <translation>正在備份</translation>
    </message>
    <message>
        <source>Don&apos;t turn off power when you are backuping your partition!</source>
        <translation>備份過程中請勿關閉電源！</translation>
    </message>
    <message>
        <source>Don&apos;t turn off power when you are restoring your partition!</source>
        <translation>恢復過程中請勿關閉電源！</translation>
    </message>
    <message>
        <source>File Name</source>
        <translation>文件名</translation>
    </message>
    <message>
        <source>Proccess Bytes</source>
        <translation>已處理大小</translation>
    </message>
    <message>
        <source>Remain Time</source>
        <translation>剩餘時間</translation>
    </message>
    <message>
        <source>Restoring</source>
        <translation>正在恢復</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>速度</translation>
    </message>
    <message>
        <source>Spend Time</source>
        <translation>已花時間</translation>
    </message>
    <message>
        <source>State</source>
        <translation>狀態</translation>
    </message>
</context>
<context>
    <name>ToolWidget</name>
    <message>
        <source>Explorer</source>
        <translation>提取</translation>
    </message>
    <message>
        <source>extract file</source>
        <translation>文件提取</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>記錄</translation>
    </message>
    <message>
        <source>operation log</source>
        <translation>操作記錄</translation>
    </message>
    <message>
        <source>Return</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>font: 10pt;
color: rgb(255, 255, 255);</source>
        <translation>font: 10pt;
color: rgb(255, 255, 255);</translation>
    </message>
</context>
<context>
    <name>bkwidget1</name>
    <message>
        <source>Partitions to Back up</source>
        <translation>備份分割區</translation>
    </message>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
</context>
<context>
    <name>bkwidget2</name>
    <message>
        <source>Add to existing backup archive</source>
        <translation>在一個已備份的鏡像的基礎上進行增量備份</translation>
    </message>
    <message>
        <source>Backup location:</source>
        <translation>保存位置</translation>
    </message>
    <message>
        <source>Create new backup archive</source>
        <translation>創建一個新的全備份鏡像</translation>
    </message>
    <message>
        <source>select an existing archive to update</source>
        <translation>選擇一個已存在的鏡像</translation>
    </message>
    <message>
        <source>Target backup achieve</source>
        <translation>備份目的</translation>
    </message>
    <message>
        <source>Target selection</source>
        <translation>備份類型</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>選擇</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>瀏覽</translation>
    </message>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
</context>
<context>
    <name>rtwidget2</name>
    <message>
        <source>Volume</source>
        <translation>卷標</translation>
    </message>
    <message>
        <source>Select a partition to restore</source>
        <translation>選擇恢復的分割區</translation>
    </message>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
</context>
<context>
    <name>rtwidget1</name>
    <message>
        <source>Select images</source>
        <translation>選擇鏡像</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>瀏覽</translation>
    </message>
    <message>
        <source>Image information</source>
        <translation>鏡像信息</translation>
    </message>
    <message>
        <source>Image Comments</source>
        <translation>鏡像註釋</translation>
    </message>
    <message>
        <source>Option</source>
        <translation>選項</translation>
    </message>
</context>
<context>
    <name>RtWidget1</name>
    <message>
        <source>Partition</source>
        <translation>分割區</translation>
    </message>
    <message>
        <source>Capacity</source>
        <translation>容量</translation>
    </message>
    <message>
        <source>Used Space</source>
        <translation>使用空間</translation>
    </message>
    <message>
        <source>File System</source>
        <translation>文件系統</translation>
    </message>
    <message>
        <source>Backup Time</source>
        <translation>備份時間</translation>
    </message>
    <message>
        <source>Method</source>
        <translation>類型</translation>
    </message>
    <message>
        <source>Full</source>
        <translation>全備份</translation>
    </message>
    <message>
        <source>Inc(%1)</source>
        <translation>增量(%1)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>錯誤</translation>
    </message>
    <message>
        <source>You must select first image volume!</source>
        <translation>你必須選擇第一分卷鏡像</translation>
    </message>
    <message>
        <source>TamSor backup images&apos;s file name is end of &quot;.bkp&quot;!</source>
        <translation>鏡像是以.bkp為後綴名</translation>
    </message>
    <message>
        <source>Select *.bkp File</source>
        <translation>選擇*.bkp文件</translation>
    </message>
    <message>
        <source>Backup Image File (*.bkp)</source>
        <translation>備份鏡像文件(*.bkp)</translation>
    </message>
    <message>
        <source>Not memory enough!</source>
        <translation>記憶體空間不足！</translation>
    </message>
    <message>
        <source>Open %1 failed!</source>
        <translation>打開%1失敗！</translation>
    </message>
    <message>
        <source>Invalide image file volume --- %1!</source>
        <translation>錯誤的鏡像文件 --- %1</translation>
    </message>
    <message>
        <source>You must select first image volume --- %1!</source>
        <translation>你必須選擇第一分卷鏡像---%1</translation>
    </message>
    <message>
        <source>The image file %1 is not a regular file!</source>
        <translation>鏡像檔案%1不是一般檔案！</translation>
    </message>
</context>
<context>
    <name>RtWidget2</name>
    <message>
        <source>Partition</source>
        <translation>分割區</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>卷標</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>文件系統</translation>
    </message>
    <message>
        <source>Flag</source>
        <translation>標誌</translation>
    </message>
    <message>
        <source>Capacity</source>
        <translation>容量</translation>
    </message>
    <message>
        <source>Used Space</source>
        <translation>使用空間</translation>
    </message>
    <message>
        <source>Pri</source>
        <translation>主</translation>
    </message>
    <message>
        <source>Logic</source>
        <translation>邏輯</translation>
    </message>
    <message>
        <source>,Act</source>
        <translation>,活動</translation>
    </message>
</context>
<context>
    <name>PwdDlg</name>
    <message>
        <source>The password holds characters that an image cannot store, such as emoji: use letters, digits, punctuation or Chinese characters!</source>
        <translation>密碼含有鏡像無法保存的字元（例如表情符號）：請使用字母、數字、標點符號或中文字！</translation>
    </message>
    <message>
        <source>The password holds characters that an image cannot store, such as emoji. An image made earlier with such a password opens with a &quot;?&quot; in place of each of them.</source>
        <translation>密碼含有鏡像無法保存的字元（例如表情符號）。以前用這種密碼建立的鏡像，用「?」代替其中每個這樣的字元即可開啟。</translation>
    </message>
    <message>
        <source>Password Dialog</source>
        <translation>密碼對話框</translation>
    </message>
    <message>
        <source>Input password:</source>
        <translation>輸入密碼：</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>確定</translation>
    </message>
    <message>
        <source>Passward Error</source>
        <translation>密碼錯誤</translation>
    </message>
    <message>
        <source>Your enter passward was wrong!</source>
        <translation>輸入密碼錯誤！</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>MFT record %1 is damaged: its attribute list names record %2, which is no extension record of it!</source>
        <translation>MFT記錄%1已損壞：其屬性清單指向記錄%2，而該記錄不是它的延伸記錄！</translation>
    </message>
    <message>
        <source>%1 A restore of this image will refuse it: check the source volume with chkdsk and back it up again.</source>
        <translation>%1 此映像的還原將拒絕該記錄：請用chkdsk檢查來源磁碟區後重新備份。</translation>
    </message>
    <message>
        <source>The %1 of MFT record %2 is damaged: %3!</source>
        <translation>MFT記錄%2的%1已損壞：%3！</translation>
    </message>
    <message>
        <source>an entry runs past the list</source>
        <translation>有條目超出了清單</translation>
    </message>
    <message>
        <source>it covers %1 records, but record %2 is in use</source>
        <translation>它只涵蓋%1個記錄，但記錄%2正在使用</translation>
    </message>
    <message>
        <source>it holds %1 records, but record %2 is in use</source>
        <translation>它只容納%1個記錄，但記錄%2正在使用</translation>
    </message>
    <message>
        <source>it is not resident</source>
        <translation>它不是常駐屬性</translation>
    </message>
    <message>
        <source>its VCNs %1 to %2 are out of order</source>
        <translation>其VCN %1至%2順序錯誤</translation>
    </message>
    <message>
        <source>its allocated size %1 is not a whole number of clusters</source>
        <translation>其配置大小%1不是叢集的整數倍</translation>
    </message>
    <message>
        <source>its block %1 in use is no index block</source>
        <translation>其使用中的區塊%1不是索引區塊</translation>
    </message>
    <message>
        <source>its block %1 says it is at VCN %2</source>
        <translation>其區塊%1自稱位於VCN %2</translation>
    </message>
    <message>
        <source>its block %1: %2</source>
        <translation>其區塊%1：%2</translation>
    </message>
    <message>
        <source>its compression unit %1 is invalid</source>
        <translation>其壓縮單元%1無效</translation>
    </message>
    <message>
        <source>its highest VCN %1 passes its allocated size %2</source>
        <translation>其最高VCN %1超出了配置大小%2</translation>
    </message>
    <message>
        <source>its index blocks of %1 bytes are invalid</source>
        <translation>其%1位元組的索引區塊無效</translation>
    </message>
    <message>
        <source>its index entries lie outside their buffer</source>
        <translation>其索引條目超出了緩衝區</translation>
    </message>
    <message>
        <source>its index has no end entry</source>
        <translation>其索引沒有結束條目</translation>
    </message>
    <message>
        <source>its index is broken (%1)</source>
        <translation>其索引已損壞（%1）</translation>
    </message>
    <message>
        <source>its initialized size %1 passes its real size %2</source>
        <translation>其已初始化大小%1超出了實際大小%2</translation>
    </message>
    <message>
        <source>its name is empty</source>
        <translation>其名稱為空</translation>
    </message>
    <message>
        <source>its name of %1 characters runs past its value of %2 bytes</source>
        <translation>其%1個字元的名稱超出了%2位元組的值</translation>
    </message>
    <message>
        <source>its real size %1 passes its allocated size %2</source>
        <translation>其實際大小%1超出了配置大小%2</translation>
    </message>
    <message>
        <source>its run list cannot be decoded</source>
        <translation>其執行清單無法解碼</translation>
    </message>
    <message>
        <source>its run list maps %1 clusters, its VCNs %2 to %3 hold %4</source>
        <translation>其執行清單對應了%1個叢集，而VCN %2至%3只有%4個</translation>
    </message>
    <message>
        <source>its run list reaches cluster %1, past the volume&apos;s %2 clusters</source>
        <translation>其執行清單到達叢集%1，超出了磁碟區的%2個叢集</translation>
    </message>
    <message>
        <source>its value of %1 bytes is too short</source>
        <translation>其%1位元組的值太短</translation>
    </message>
    <message>
        <source>the entries of its block %1 lie outside the block</source>
        <translation>其區塊%1的條目超出了該區塊</translation>
    </message>
    <message>
        <source>the name of its index entry for record %1 runs past the entry</source>
        <translation>其記錄%1的索引條目中的名稱超出了該條目</translation>
    </message>
    <message>
        <source>Get boot code information</source>
        <translation>獲取引導代碼資訊</translation>
    </message>
    <message>
        <source>Get MFT information</source>
        <translation>獲取MFT資訊</translation>
    </message>
    <message>
        <source>Start backup files ...</source>
        <translation>開始備份檔案 ...</translation>
    </message>
    <message>
        <source>Start restore files ...</source>
        <translation>開始恢復檔案 ...</translation>
    </message>
    <message>
        <source>Restoring partition ...</source>
        <translation>正在恢復分割區 ...</translation>
    </message>
    <message>
        <source>Initilize ...</source>
        <translation>初始化 ...</translation>
    </message>
    <message>
        <source>Finish restore files!</source>
        <translation>檔案恢復完成！</translation>
    </message>
    <message>
        <source>Finishing restore partition</source>
        <translation>正在完成分割區恢復</translation>
    </message>
    <message>
        <source>Format Partition ...</source>
        <translation>正在格式化分割區 ...</translation>
    </message>
    <message>
        <source>Checking partition ... !</source>
        <translation>正在檢查分割區 ... ！</translation>
    </message>
    <message>
        <source>Restoring MBR</source>
        <translation>正在恢復MBR</translation>
    </message>
    <message>
        <source>Checking image file ...</source>
        <translation>正在檢查鏡像檔案 ...</translation>
    </message>
    <message>
        <source>The target partition %1 was formatted and is now incomplete: restore the image again before you use it!</source>
        <translation>目標分割區%1已被格式化，現在內容不完整：使用前請重新恢復鏡像！</translation>
    </message>
    <message>
        <source>The target partition %1 was partly written and is now incomplete: restore the image again before you use it!</source>
        <translation>目標分割區%1已被部分寫入，現在內容不完整：使用前請重新恢復鏡像！</translation>
    </message>
    <message>
        <source>Wanted: %1 (level %2 of the chain)</source>
        <translation>所需檔案：%1（鏡像鏈第%2級）</translation>
    </message>
    <message>
        <source>Wanted: %1 (level %2 of the chain, made %3)</source>
        <translation>所需檔案：%1（鏡像鏈第%2級，建立於%3）</translation>
    </message>
    <message>
        <source>%1 already exists and is kept.</source>
        <translation>%1 已存在，已保留原檔案。</translation>
    </message>
    <message>
        <source>%1 holds no list of files: it is not an image of an NTFS partition.</source>
        <translation>%1 中沒有檔案列表：它不是 NTFS 分割區的鏡像。</translation>
    </message>
    <message>
        <source>Read the list of files of %1 failed!</source>
        <translation>讀取%1的檔案列表失敗！</translation>
    </message>
    <message>
        <source>%1 is not the first volume of a sound image.</source>
        <translation>%1 不是完好鏡像的第一分卷。</translation>
    </message>
    <message>
        <source>It is volume %1 of the image %2.</source>
        <translation>它是鏡像%2的第%1個分卷。</translation>
    </message>
    <message>
        <source>Looked for it in: %1</source>
        <translation>已查找的位置：%1</translation>
    </message>
    <message>
        <source>%1 belongs to another image of the chain, not to the one %2 was made from</source>
        <translation>%1不屬於%2所基於的那個鏡像，而是屬於該鏡像鏈中的另一個鏡像</translation>
    </message>
    <message>
        <source>%1 belongs to the chain of this image, it is not overwritten!</source>
        <translation>%1屬於本鏡像的鏡像鏈，不會被覆蓋！</translation>
    </message>
    <message>
        <source>%1 did not finish in time</source>
        <translation>%1未能在限定時間內完成</translation>
    </message>
    <message>
        <source>%1 disk is raw disk!</source>
        <translation>%1磁碟是未初始化的磁碟！</translation>
    </message>
    <message>
        <source>%1 does not hold an NTFS partition!</source>
        <translation>%1不包含NTFS分割區！</translation>
    </message>
    <message>
        <source>%1 ends inside its record stream!</source>
        <translation>%1在其記錄流內部結束！</translation>
    </message>
    <message>
        <source>%1 file is invalide!</source>
        <translation>%1檔案無效！</translation>
    </message>
    <message>
        <source>%1 file&apos;s&apos; mft info&apos;s mft no invalid!</source>
        <translation>%1檔案的MFT信息中的MFT編號無效！</translation>
    </message>
    <message>
        <source>%1 holds no valid FAT32 boot sector!</source>
        <translation>%1不包含有效的FAT32引導扇區！</translation>
    </message>
    <message>
        <source>%1 is invalide image file!</source>
        <translation>%1是無效的鏡像檔案！</translation>
    </message>
    <message>
        <source>%1 is not a plain file!</source>
        <translation>%1不是普通檔案！</translation>
    </message>
    <message>
        <source>%1 is not an old volume of this image, it is not overwritten!</source>
        <translation>%1不是本鏡像的舊卷，不會被覆蓋！</translation>
    </message>
    <message>
        <source>%1 is not in use in %2; nothing is written.</source>
        <translation>%1在%2中未被使用；不寫入任何內容。</translation>
    </message>
    <message>
        <source>%1 is not older than %2: it cannot be the image %2 was made from</source>
        <translation>%1並不早於%2：它不可能是%2所基於的鏡像</translation>
    </message>
    <message>
        <source>%1 is not the first volume of a backup image!</source>
        <translation>%1不是備份鏡像的第一個卷！</translation>
    </message>
    <message>
        <source>%1 is not the first volume of an image!</source>
        <translation>%1不是鏡像的第一個卷！</translation>
    </message>
    <message>
        <source>%1 is skipped: %2</source>
        <translation>跳過%1：%2</translation>
    </message>
    <message>
        <source>%1 is skipped: %2.</source>
        <translation>跳過%1：%2。</translation>
    </message>
    <message>
        <source>%1 is skipped: MFT record %2 is an extension record of record %3, not a file.</source>
        <translation>跳過%1：MFT記錄%2是記錄%3的擴展記錄，不是檔案。</translation>
    </message>
    <message>
        <source>%1 is skipped: another file of the image has the same name.</source>
        <translation>跳過%1：鏡像中另一個檔案與它同名。</translation>
    </message>
    <message>
        <source>%1 is the page or hibernation file, whose contents an image does not hold; nothing is written.</source>
        <translation>%1是頁面檔案或休眠檔案，鏡像不保存其內容；不寫入任何內容。</translation>
    </message>
    <message>
        <source>%1 not the first image file of %2</source>
        <translation>%1不是%2的第一個鏡像檔案</translation>
    </message>
    <message>
        <source>%1 not the next image file of %2</source>
        <translation>%1不是%2的下一個鏡像檔案</translation>
    </message>
    <message>
        <source>%1 not the same partition backup image file of %2</source>
        <translation>%1與%2不是同一分割區的備份鏡像檔案</translation>
    </message>
    <message>
        <source>%1: (%2 more lines)</source>
        <translation>%1：（另有%2行）</translation>
    </message>
    <message>
        <source>%1: headers is %2!</source>
        <translation>%1：頭部為%2！</translation>
    </message>
    <message>
        <source>Alloc letter for EISA to %1 success!</source>
        <translation>為EISA分割區分配磁碟機代號%1成功！</translation>
    </message>
    <message>
        <source>Allocate memory failed MBM!</source>
        <translation>分配記憶體失敗 MBM！</translation>
    </message>
    <message>
        <source>Allocate memory failed NBD!</source>
        <translation>分配記憶體失敗 NBD！</translation>
    </message>
    <message>
        <source>Allocate memory failed!</source>
        <translation>分配記憶體失敗！</translation>
    </message>
    <message>
        <source>Allocate memory for boot code failed! (%1)</source>
        <translation>為引導代碼分配記憶體失敗！（%1）</translation>
    </message>
    <message>
        <source>Allocate memory for mft bitmap failed!</source>
        <translation>為MFT位圖分配記憶體失敗！</translation>
    </message>
    <message>
        <source>Backup MFT no list is empty</source>
        <translation>備份的MFT編號列表為空</translation>
    </message>
    <message>
        <source>Backup success!</source>
        <translation>備份成功！</translation>
    </message>
    <message>
        <source>Can not create %1 file!</source>
        <translation>無法創建檔案%1！</translation>
    </message>
    <message>
        <source>Can not find unused letter!</source>
        <translation>找不到未使用的磁碟機代號！</translation>
    </message>
    <message>
        <source>Can&apos;t allocate %1 bytes memory, set less memory!</source>
        <translation>無法分配%1字節記憶體，請設置更少的記憶體！</translation>
    </message>
    <message>
        <source>Can&apos;t create image file %1</source>
        <translation>無法創建鏡像檔案%1</translation>
    </message>
    <message>
        <source>Can&apos;t find %1!</source>
        <translation>找不到%1！</translation>
    </message>
    <message>
        <source>Can&apos;t move old image file %1 aside to %2: %3</source>
        <translation>無法將舊鏡像檔案%1移到%2：%3</translation>
    </message>
    <message>
        <source>Can&apos;t open partition %1</source>
        <translation>無法打開分割區%1</translation>
    </message>
    <message>
        <source>Can&apos;t put back old image file %1; it is kept as %2</source>
        <translation>無法放回舊鏡像檔案%1；它保留為%2</translation>
    </message>
    <message>
        <source>Can&apos;t remove old image file %1</source>
        <translation>無法刪除舊鏡像檔案%1</translation>
    </message>
    <message>
        <source>Can&apos;t remove unfinished image file %1</source>
        <translation>無法刪除未完成的鏡像檔案%1</translation>
    </message>
    <message>
        <source>Can&apos;t rename %1 to %2: %3</source>
        <translation>無法將%1重命名為%2：%3</translation>
    </message>
    <message>
        <source>Check partition %1 failed!</source>
        <translation>檢查分割區%1失敗！</translation>
    </message>
    <message>
        <source>Cluster size %1 bytes is not supported: NTFS volumes with clusters larger than %2 bytes cannot be backed up!</source>
        <translation>不支持%1字節的簇：簇大於%2字節的NTFS卷無法備份！</translation>
    </message>
    <message>
        <source>Clusters %1 to %2 of MFT record %3 are already in use!</source>
        <translation>MFT記錄%3的簇%1到%2已被佔用！</translation>
    </message>
    <message>
        <source>Compress data failed!</source>
        <translation>壓縮數據失敗！</translation>
    </message>
    <message>
        <source>Create file %1 failed: %2</source>
        <translation>創建檔案%1失敗：%2</translation>
    </message>
    <message>
        <source>Decompress failed!</source>
        <translation>解壓失敗！</translation>
    </message>
    <message>
        <source>File Record size is zero!</source>
        <translation>檔案記錄大小為零！</translation>
    </message>
    <message>
        <source>File record size %1 bytes is not supported: only NTFS volumes with %2-byte file records can be backed up!</source>
        <translation>不支持%1字節的檔案記錄：只能備份檔案記錄為%2字節的NTFS卷！</translation>
    </message>
    <message>
        <source>Find a 0x12 EISA primary partition!</source>
        <translation>發現一個0x12 EISA主分割區！</translation>
    </message>
    <message>
        <source>Flash MFT counts=%1!</source>
        <translation>刷新MFT數量=%1！</translation>
    </message>
    <message>
        <source>Flash MFT record failed!</source>
        <translation>刷新MFT記錄失敗！</translation>
    </message>
    <message>
        <source>Folder %1 has no readable index; its entries of files left out stay.</source>
        <translation>檔案夾%1沒有可讀的索引；其中被排除檔案的條目仍然保留。</translation>
    </message>
    <message>
        <source>Folder %1 still lists %2 entries of files left out.</source>
        <translation>檔案夾%1仍列有%2個被排除檔案的條目。</translation>
    </message>
    <message>
        <source>Format partition %1 failed!</source>
        <translation>格式化分割區%1失敗！</translation>
    </message>
    <message>
        <source>Format partition %1 success!</source>
        <translation>格式化分割區%1成功！</translation>
    </message>
    <message>
        <source>Get %1 DriveLayoutInfo failed! -- %2</source>
        <translation>獲取%1的驅動器佈局信息失敗！-- %2</translation>
    </message>
    <message>
        <source>Get %1 device number failed!</source>
        <translation>獲取%1的設備編號失敗！</translation>
    </message>
    <message>
        <source>Get %1 information failed! --- %2</source>
        <translation>獲取%1信息失敗！--- %2</translation>
    </message>
    <message>
        <source>Get Dbr failed!</source>
        <translation>獲取DBR失敗！</translation>
    </message>
    <message>
        <source>Get data run list failed!</source>
        <translation>獲取數據運行列表失敗！</translation>
    </message>
    <message>
        <source>Get disk geometry failed!-- %1</source>
        <translation>獲取磁碟幾何信息失敗！-- %1</translation>
    </message>
    <message>
        <source>Get disk number failed</source>
        <translation>獲取磁碟編號失敗</translation>
    </message>
    <message>
        <source>Get partition %1 offset failed, filter this partition</source>
        <translation>獲取分割區%1的偏移失敗，忽略此分割區</translation>
    </message>
    <message>
        <source>Get runlist failed!</source>
        <translation>獲取運行列表失敗！</translation>
    </message>
    <message>
        <source>Incorrect MFT counts!</source>
        <translation>MFT數量不正確！</translation>
    </message>
    <message>
        <source>Incorrect MFT record!</source>
        <translation>MFT記錄不正確！</translation>
    </message>
    <message>
        <source>Incorrect boot file size %1!</source>
        <translation>引導檔案大小%1不正確！</translation>
    </message>
    <message>
        <source>Init compress faild!</source>
        <translation>初始化壓縮失敗！</translation>
    </message>
    <message>
        <source>Initialize compress failed!</source>
        <translation>初始化壓縮失敗！</translation>
    </message>
    <message>
        <source>Initialize decompress failed!</source>
        <translation>初始化解壓失敗！</translation>
    </message>
    <message>
        <source>Invalide image file!</source>
        <translation>無效的鏡像檔案！</translation>
    </message>
    <message>
        <source>Lock parition failed!</source>
        <translation>鎖定分割區失敗！</translation>
    </message>
    <message>
        <source>MFT buff counts=%1!</source>
        <translation>MFT緩衝數量=%1！</translation>
    </message>
    <message>
        <source>MFT record %1 is a system file and is restored.</source>
        <translation>MFT記錄%1是系統檔案，已恢復。</translation>
    </message>
    <message>
        <source>MFT record %1 is damaged: %2 bytes in use, %3 allocated!</source>
        <translation>MFT記錄%1已損壞：已用%2字節，分配%3字節！</translation>
    </message>
    <message>
        <source>MFT record %1 is damaged: %2!</source>
        <translation>MFT記錄%1已損壞：%2！</translation>
    </message>
    <message>
        <source>MFT record %1 is damaged: first attribute offset %2!</source>
        <translation>MFT記錄%1已損壞：第一個屬性的偏移為%2！</translation>
    </message>
    <message>
        <source>MFT record %1 lies beyond the MFT!</source>
        <translation>MFT記錄%1位於MFT之外！</translation>
    </message>
    <message>
        <source>MFT record %1: %2 clusters placed in %3 pieces.</source>
        <translation>MFT記錄%1：%2個簇分%3段放置。</translation>
    </message>
    <message>
        <source>MFT record %1: %2; its clusters are restored as zeros.</source>
        <translation>MFT記錄%1：%2；其簇恢復為零。</translation>
    </message>
    <message>
        <source>MFT record %1: its data has to go to %2 separate pieces of the target, and the longer run list does not fit the record!</source>
        <translation>MFT記錄%1：其數據必須放到目標分割區的%2個不連續的段中，更長的運行列表放不進該記錄！</translation>
    </message>
    <message>
        <source>MFT record %1: the image holds no data of this part of %2; it is written as zeros.</source>
        <translation>MFT記錄%1：鏡像中沒有%2這一部分的數據；寫入零。</translation>
    </message>
    <message>
        <source>Mft counts = %1</source>
        <translation>MFT數量 = %1</translation>
    </message>
    <message>
        <source>No NTFS or FAT32 file system was found on partition %1.</source>
        <translation>在分割區%1上沒有找到NTFS或FAT32檔案系統。</translation>
    </message>
    <message>
        <source>Not enough memory -- fat</source>
        <translation>記憶體不足 -- FAT</translation>
    </message>
    <message>
        <source>Not enough memory -- fat object</source>
        <translation>記憶體不足 -- FAT對象</translation>
    </message>
    <message>
        <source>Not enough memory for file record!</source>
        <translation>檔案記錄記憶體不足！</translation>
    </message>
    <message>
        <source>Not enough memory!</source>
        <translation>記憶體不足！</translation>
    </message>
    <message>
        <source>Not extracted: %1.</source>
        <translation>未提取：%1。</translation>
    </message>
    <message>
        <source>Not memory enough for MFT!</source>
        <translation>MFT記憶體不足！</translation>
    </message>
    <message>
        <source>Not memory enough for cluster!</source>
        <translation>簇記憶體不足！</translation>
    </message>
    <message>
        <source>Not memory enough for dbr!</source>
        <translation>DBR記憶體不足！</translation>
    </message>
    <message>
        <source>Not memory for mft record, so small!</source>
        <translation>MFT記錄記憶體不足，太小！</translation>
    </message>
    <message>
        <source>Old image file %1 is kept: the image %2 is not whole</source>
        <translation>舊鏡像檔案%1被保留：鏡像%2不完整</translation>
    </message>
    <message>
        <source>Open %1 failed!</source>
        <translation>打開%1失敗！</translation>
    </message>
    <message>
        <source>Open %1 failed! -- %2</source>
        <translation>打開%1失敗！-- %2</translation>
    </message>
    <message>
        <source>Open %1 failed! --- %2</source>
        <translation>打開%1失敗！--- %2</translation>
    </message>
    <message>
        <source>Open %1 file failed!</source>
        <translation>打開檔案%1失敗！</translation>
    </message>
    <message>
        <source>Open %1: failed! --- %2</source>
        <translation>打開%1:失敗！--- %2</translation>
    </message>
    <message>
        <source>Open partition %1 failed!</source>
        <translation>打開分割區%1失敗！</translation>
    </message>
    <message>
        <source>Open qss file failed!</source>
        <translation>打開qss檔案失敗！</translation>
    </message>
    <message>
        <source>Partition %1 checks clean but is still marked for a check.</source>
        <translation>分割區%1檢查無誤，但仍被標記為需要檢查。</translation>
    </message>
    <message>
        <source>Partition %1 is held open by another process (%2)!</source>
        <translation>分割區%1被另一個進程打開（%2）！</translation>
    </message>
    <message>
        <source>Partition %1 is in use by another job!</source>
        <translation>分割區%1正被另一個任務使用！</translation>
    </message>
    <message>
        <source>Partition %1 is in use: %2</source>
        <translation>分割區%1正在使用中：%2</translation>
    </message>
    <message>
        <source>Partition %1 is mounted at %2!</source>
        <translation>分割區%1已掛載在%2！</translation>
    </message>
    <message>
        <source>Partition %1 was restored but not checked: %2</source>
        <translation>分割區%1已恢復，但未經檢查：%2</translation>
    </message>
    <message>
        <source>Partition %1 was restored, but its file system check failed!</source>
        <translation>分割區%1已恢復，但其檔案系統檢查失敗！</translation>
    </message>
    <message>
        <source>Process non-resident data error!</source>
        <translation>處理非常駐數據出錯！</translation>
    </message>
    <message>
        <source>Put back old image file %1, which an unfinished backup had moved aside</source>
        <translation>放回了未完成的備份移開的舊鏡像檔案%1</translation>
    </message>
    <message>
        <source>Read Fat failed!</source>
        <translation>讀取FAT失敗！</translation>
    </message>
    <message>
        <source>Read MFT record %1 failed!</source>
        <translation>讀取MFT記錄%1失敗！</translation>
    </message>
    <message>
        <source>Read MFT record failed!</source>
        <translation>讀取MFT記錄失敗！</translation>
    </message>
    <message>
        <source>Read data set of MFT record %1 failed!</source>
        <translation>讀取MFT記錄%1的數據集失敗！</translation>
    </message>
    <message>
        <source>Read dbr failed!</source>
        <translation>讀取DBR失敗！</translation>
    </message>
    <message>
        <source>Read dir entry failed!</source>
        <translation>讀取目錄項失敗！</translation>
    </message>
    <message>
        <source>Read disk failed! -- %1</source>
        <translation>讀取磁碟失敗！-- %1</translation>
    </message>
    <message>
        <source>Read file direntry failed!</source>
        <translation>讀取檔案目錄項失敗！</translation>
    </message>
    <message>
        <source>Read file failed!</source>
        <translation>讀取檔案失敗！</translation>
    </message>
    <message>
        <source>Read image file failed!</source>
        <translation>讀取鏡像檔案失敗！</translation>
    </message>
    <message>
        <source>Read next fat failed!</source>
        <translation>讀取下一個FAT失敗！</translation>
    </message>
    <message>
        <source>Read partition failed!</source>
        <translation>讀取分割區失敗！</translation>
    </message>
    <message>
        <source>Remove old image file %1</source>
        <translation>刪除舊鏡像檔案%1</translation>
    </message>
    <message>
        <source>Remove unfinished image file %1 of an earlier backup</source>
        <translation>刪除之前備份未完成的鏡像檔案%1</translation>
    </message>
    <message>
        <source>Replace old image file %1</source>
        <translation>替換舊鏡像檔案%1</translation>
    </message>
    <message>
        <source>Restore MBR failed!</source>
        <translation>恢復MBR失敗！</translation>
    </message>
    <message>
        <source>Restore dbr failed!</source>
        <translation>恢復DBR失敗！</translation>
    </message>
    <message>
        <source>Run list of MFT record %1 does not fit!</source>
        <translation>MFT記錄%1的運行列表放不下！</translation>
    </message>
    <message>
        <source>Run list of MFT record %1 is damaged!</source>
        <translation>MFT記錄%1的運行列表已損壞！</translation>
    </message>
    <message>
        <source>Seek %1 file failed!</source>
        <translation>定位檔案%1失敗！</translation>
    </message>
    <message>
        <source>Seek %1 partition failed!</source>
        <translation>定位分割區%1失敗！</translation>
    </message>
    <message>
        <source>Seek %1 to %2 failed!</source>
        <translation>將%1定位到%2失敗！</translation>
    </message>
    <message>
        <source>Seek Fat failed!</source>
        <translation>定位FAT失敗！</translation>
    </message>
    <message>
        <source>Seek disk to end failed and set disk size to zero! -- %1</source>
        <translation>定位到磁碟末尾失敗，磁碟大小設為零！-- %1</translation>
    </message>
    <message>
        <source>Seek fale failed</source>
        <translation>定位檔案失敗</translation>
    </message>
    <message>
        <source>Seek file failed!</source>
        <translation>定位檔案失敗！</translation>
    </message>
    <message>
        <source>Seek file failed(dbr)! --- %1</source>
        <translation>定位檔案失敗(DBR)！--- %1</translation>
    </message>
    <message>
        <source>Seek image failed!</source>
        <translation>定位鏡像失敗！</translation>
    </message>
    <message>
        <source>Seek image file failed!</source>
        <translation>定位鏡像檔案失敗！</translation>
    </message>
    <message>
        <source>Seek next fat failed!</source>
        <translation>定位下一個FAT失敗！</translation>
    </message>
    <message>
        <source>Seek partition failed!</source>
        <translation>定位分割區失敗！</translation>
    </message>
    <message>
        <source>Seek partition to %1 failed(backup dbr)!</source>
        <translation>將分割區定位到%1失敗(備份DBR)！</translation>
    </message>
    <message>
        <source>Seek partition to %1 offset failed!</source>
        <translation>將分割區定位到偏移%1失敗！</translation>
    </message>
    <message>
        <source>Seek partition to 0 failed</source>
        <translation>將分割區定位到0失敗</translation>
    </message>
    <message>
        <source>Seek partition to 0 failed!</source>
        <translation>將分割區定位到0失敗！</translation>
    </message>
    <message>
        <source>Seek partition to 0 offset failed!</source>
        <translation>將分割區定位到偏移0失敗！</translation>
    </message>
    <message>
        <source>Seek partition to 512 offset failed!</source>
        <translation>將分割區定位到偏移512失敗！</translation>
    </message>
    <message>
        <source>Seek partition to end failed!</source>
        <translation>將分割區定位到末尾失敗！</translation>
    </message>
    <message>
        <source>Seek partition to fat failed!</source>
        <translation>將分割區定位到FAT失敗！</translation>
    </message>
    <message>
        <source>Seek partition to fat offset failed!</source>
        <translation>將分割區定位到FAT偏移失敗！</translation>
    </message>
    <message>
        <source>Seek partition to start failed!</source>
        <translation>將分割區定位到起始位置失敗！</translation>
    </message>
    <message>
        <source>Seek partition to zero failed!</source>
        <translation>將分割區定位到零失敗！</translation>
    </message>
    <message>
        <source>Seek to direntry offset failed! --- %1</source>
        <translation>定位到目錄項偏移失敗！--- %1</translation>
    </message>
    <message>
        <source>Seek to partition fat offset failed! --- %1</source>
        <translation>定位到分割區FAT偏移失敗！--- %1</translation>
    </message>
    <message>
        <source>Set %1: to end position failed! --- %2</source>
        <translation>將%1:定位到末尾失敗！--- %2</translation>
    </message>
    <message>
        <source>Set fix up failed!</source>
        <translation>設置修正序列失敗！</translation>
    </message>
    <message>
        <source>The $DATA of MFT record %1 is damaged!</source>
        <translation>MFT記錄%1的$DATA已損壞！</translation>
    </message>
    <message>
        <source>The $MFT bitmap of %1 is damaged!</source>
        <translation>%1的$MFT位圖已損壞！</translation>
    </message>
    <message>
        <source>The $MFT of the image has no bitmap!</source>
        <translation>鏡像中的$MFT沒有位圖！</translation>
    </message>
    <message>
        <source>The $MFT of the image is damaged!</source>
        <translation>鏡像中的$MFT已損壞！</translation>
    </message>
    <message>
        <source>The MFT (%1 bytes) does not fit on the target partition!</source>
        <translation>MFT（%1字節）放不進目標分割區！</translation>
    </message>
    <message>
        <source>The MFT number list of %1 is damaged!</source>
        <translation>%1的MFT編號列表已損壞！</translation>
    </message>
    <message>
        <source>The attribute list of MFT record %1 is damaged!</source>
        <translation>MFT記錄%1的屬性列表已損壞！</translation>
    </message>
    <message>
        <source>The backup did not finish: its %1 volume file(s) were removed</source>
        <translation>備份沒有完成：已刪除它的%1個卷檔案</translation>
    </message>
    <message>
        <source>The boot block of the image is damaged!</source>
        <translation>鏡像的引導塊已損壞！</translation>
    </message>
    <message>
        <source>The compressed data of %1 is damaged (compression unit %2)!</source>
        <translation>%1的壓縮數據已損壞（壓縮單元%2）！</translation>
    </message>
    <message>
        <source>The data of %1 lies beyond any file size!</source>
        <translation>%1的數據超出了檔案大小！</translation>
    </message>
    <message>
        <source>The data set of MFT record %1 holds %2 bytes instead of %3!</source>
        <translation>MFT記錄%1的數據集有%2字節，而不是%3字節！</translation>
    </message>
    <message>
        <source>The data set of MFT record %1 holds more than its %2 bytes!</source>
        <translation>MFT記錄%1的數據集超過了它的%2字節！</translation>
    </message>
    <message>
        <source>The data set of MFT record %1 holds more than its clusters!</source>
        <translation>MFT記錄%1的數據集超過了它的簇！</translation>
    </message>
    <message>
        <source>The data set of MFT record %1 is damaged!</source>
        <translation>MFT記錄%1的數據集已損壞！</translation>
    </message>
    <message>
        <source>The directory at cluster %1 is part of a loop or too deep!</source>
        <translation>簇%1處的目錄構成循環或層次太深！</translation>
    </message>
    <message>
        <source>The existing file %1 was left as it was</source>
        <translation>已有的檔案%1保持原樣</translation>
    </message>
    <message>
        <source>The file %1 exists and is not an image of this program: it is not overwritten!</source>
        <translation>檔案%1已存在且不是本程序的鏡像：不會覆蓋它！</translation>
    </message>
    <message>
        <source>The formatted partition has %1-byte sectors and %2-byte clusters, the image needs %3 and %4!</source>
        <translation>格式化後的分割區為%1字節扇區、%2字節簇，鏡像需要%3字節扇區和%4字節簇！</translation>
    </message>
    <message>
        <source>The image does not hold %1!</source>
        <translation>鏡像中沒有%1！</translation>
    </message>
    <message>
        <source>The image does not hold all of %1!</source>
        <translation>鏡像中沒有%1的全部內容！</translation>
    </message>
    <message>
        <source>The image does not hold the start of %1!</source>
        <translation>鏡像中沒有%1的開頭！</translation>
    </message>
    <message>
        <source>The image file %1 is a disk (or a device over a disk) that this program works on: a backup never writes over a disk!</source>
        <translation>鏡像檔案%1是本程序操作的磁碟（或磁碟上的設備）：備份決不寫入磁碟！</translation>
    </message>
    <message>
        <source>The image file %1 is not a regular file!</source>
        <translation>鏡像檔案%1不是普通檔案！</translation>
    </message>
    <message>
        <source>The image file %1 is not a regular file: a backup writes its image only to a regular file!</source>
        <translation>鏡像檔案%1不是普通檔案：備份只把鏡像寫入普通檔案！</translation>
    </message>
    <message>
        <source>The image file %1 lies on the partition %2: that is being backed up!</source>
        <translation>鏡像檔案%1位於正在備份的分割區%2上！</translation>
    </message>
    <message>
        <source>The image %1 is in use by another job!</source>
        <translation>鏡像%1正被另一個任務使用！</translation>
    </message>
    <message>
        <source>The image %1 was replaced by another job after this job read it!</source>
        <translation>鏡像%1在本任務讀取之後已被另一個任務替換！</translation>
    </message>
    <message>
        <source>The image has %1-byte clusters and %2-byte sectors; only 512-byte sectors and clusters of 512 to 4096 bytes can be restored!</source>
        <translation>鏡像的簇為%1字節、扇區為%2字節；只能恢復512字節扇區、512到4096字節簇的鏡像！</translation>
    </message>
    <message>
        <source>The index of folder %1 does not fit its record!</source>
        <translation>檔案夾%1的索引放不進它的記錄！</translation>
    </message>
    <message>
        <source>The new image could not take the place of %1; the older image was kept as it was</source>
        <translation>新鏡像無法取代%1；舊鏡像保持原樣</translation>
    </message>
    <message>
        <source>The older image %1 could not be put back whole; a restore still finds its volumes, and the next backup of this image puts them back</source>
        <translation>舊鏡像%1無法完整放回；恢復時仍能找到它的卷，下次備份此鏡像時會將它們放回</translation>
    </message>
    <message>
        <source>The partition %1 is too small for this image: it needs %2 clusters of %3 bytes, it holds %4!</source>
        <translation>分割區%1對此鏡像來說太小：需要%2個%3字節的簇，它只有%4個！</translation>
    </message>
    <message>
        <source>The partition holds no valid NTFS boot sector (%1)!</source>
        <translation>分割區不包含有效的NTFS引導扇區（%1）！</translation>
    </message>
    <message>
        <source>The partition is too small --- %1!</source>
        <translation>分割區太小 --- %1！</translation>
    </message>
    <message>
        <source>The partition&apos;s file system (type %1) is neither NTFS nor FAT32; it cannot be imaged!</source>
        <translation>分割區的檔案系統（類型%1）既不是NTFS也不是FAT32；無法制作鏡像！</translation>
    </message>
    <message>
        <source>The record stream of %1 is damaged!</source>
        <translation>%1的記錄流已損壞！</translation>
    </message>
    <message>
        <source>The record stream of %1 is out of step with its MFT number list (record %2)!</source>
        <translation>%1的記錄流與其MFT編號列表不一致（記錄%2）！</translation>
    </message>
    <message>
        <source>The record stream of %1 is out of step with its MFT number list!</source>
        <translation>%1的記錄流與其MFT編號列表不一致！</translation>
    </message>
    <message>
        <source>The run lists of %1 overlap!</source>
        <translation>%1的運行列表相互重疊！</translation>
    </message>
    <message>
        <source>The target partition %1 (%2 bytes) is too small for the image (%3 bytes in use)!</source>
        <translation>目標分割區%1（%2字節）對此鏡像（已用%3字節）來說太小！</translation>
    </message>
    <message>
        <source>The target partition is too small!</source>
        <translation>目標分割區太小！</translation>
    </message>
    <message>
        <source>The target partition is too small: MFT record %1 needs %2 clusters, only %3 are free!</source>
        <translation>目標分割區太小：MFT記錄%1需要%2個簇，只有%3個空閒！</translation>
    </message>
    <message>
        <source>The target partition is too small: MFT record %1 needs clusters %2 to %3, the partition has %4!</source>
        <translation>目標分割區太小：MFT記錄%1需要簇%2到%3，而分割區只有%4個簇！</translation>
    </message>
    <message>
        <source>Unexpected boot block in MFT record %1!</source>
        <translation>MFT記錄%1中有意外的引導塊！</translation>
    </message>
    <message>
        <source>Use src partition headers!</source>
        <translation>使用源分割區頭部！</translation>
    </message>
    <message>
        <source>User cancel backup!</source>
        <translation>用戶取消備份！</translation>
    </message>
    <message>
        <source>User cancel restore partition!</source>
        <translation>用戶取消恢復分割區！</translation>
    </message>
    <message>
        <source>User cancel restore!</source>
        <translation>用戶取消恢復！</translation>
    </message>
    <message>
        <source>User cancel select previous backup image file!</source>
        <translation>用戶取消選擇上一個備份鏡像檔案！</translation>
    </message>
    <message>
        <source>Write Fat failed!</source>
        <translation>寫入FAT失敗！</translation>
    </message>
    <message>
        <source>Write Image failed!</source>
        <translation>寫入鏡像失敗！</translation>
    </message>
    <message>
        <source>Write MFT record failed!</source>
        <translation>寫入MFT記錄失敗！</translation>
    </message>
    <message>
        <source>Write backup dbr failed!</source>
        <translation>寫入備份DBR失敗！</translation>
    </message>
    <message>
        <source>Write boot code failed!</source>
        <translation>寫入引導代碼失敗！</translation>
    </message>
    <message>
        <source>Write data set failed!</source>
        <translation>寫入數據集失敗！</translation>
    </message>
    <message>
        <source>Write dir entry failed!</source>
        <translation>寫入目錄項失敗！</translation>
    </message>
    <message>
        <source>Write end information failed!</source>
        <translation>寫入結束信息失敗！</translation>
    </message>
    <message>
        <source>Write file %1 failed: %2</source>
        <translation>寫入檔案%1失敗：%2</translation>
    </message>
    <message>
        <source>Write file failed!</source>
        <translation>寫入檔案失敗！</translation>
    </message>
    <message>
        <source>Write image failed!</source>
        <translation>寫入鏡像失敗！</translation>
    </message>
    <message>
        <source>Write partitin failed!</source>
        <translation>寫入分割區失敗！</translation>
    </message>
    <message>
        <source>Write partition direntry failed!</source>
        <translation>寫入分割區目錄項失敗！</translation>
    </message>
    <message>
        <source>Write partition failed!</source>
        <translation>寫入分割區失敗！</translation>
    </message>
    <message>
        <source>Your select image file%1 is invalide </source>
        <translation>您選擇的鏡像檔案%1無效 </translation>
    </message>
    <message>
        <source>an extent of attribute 0x%1 is not stored in this image</source>
        <translation>屬性0x%1的一個區段沒有保存在此鏡像中</translation>
    </message>
    <message>
        <source>another process holds it open (%1)</source>
        <translation>另一個進程打開了它（%1）</translation>
    </message>
    <message>
        <source>boot code position is different!</source>
        <translation>引導代碼位置不同！</translation>
    </message>
    <message>
        <source>decompress data size != m_strDirEntry.dwFileSize!</source>
        <translation>解壓後的數據大小與目錄項中的檔案大小不符！</translation>
    </message>
    <message>
        <source>file record size:%1</source>
        <translation>檔案記錄大小：%1</translation>
    </message>
    <message>
        <source>it could not be reached</source>
        <translation>無法訪問它</translation>
    </message>
    <message>
        <source>it is mounted at %1</source>
        <translation>它掛載在%1</translation>
    </message>
    <message>
        <source>its base record %1 does not exist</source>
        <translation>它的基本記錄%1不存在</translation>
    </message>
    <message>
        <source>its base record %1 has another sequence number</source>
        <translation>它的基本記錄%1的序列號不同</translation>
    </message>
    <message>
        <source>its base record %1 has no attribute list</source>
        <translation>它的基本記錄%1沒有屬性列表</translation>
    </message>
    <message>
        <source>its name is %1 bytes long, longer than the %2 bytes a file name may have here</source>
        <translation>它的名稱長%1字節，超過了此處檔案名最多的%2字節</translation>
    </message>
    <message>
        <source>no loop device could be set up for it</source>
        <translation>無法為它建立迴環設備</translation>
    </message>
    <message>
        <source>record %1 does not exist</source>
        <translation>記錄%1不存在</translation>
    </message>
    <message>
        <source>the attribute list of its base record %1 does not name it</source>
        <translation>它的基本記錄%1的屬性列表中沒有它</translation>
    </message>
    <message>
        <source>the check tool %1 is not installed</source>
        <translation>檢查工具%1沒有安裝</translation>
    </message>
    <message>
        <source>the folder %1 is not a plain folder</source>
        <translation>檔案夾%1不是普通檔案夾</translation>
    </message>
    <message>
        <source>the image holds no data of attribute 0x%1</source>
        <translation>鏡像中沒有屬性0x%1的數據</translation>
    </message>
    <message>
        <source>the name %1 is not a plain file name</source>
        <translation>名稱%1不是普通檔案名</translation>
    </message>
    <message>
        <source>%1 is damaged: its lists of files lie outside it.</source>
        <translation>%1 已損壞：它的檔案清單位於檔案之外。</translation>
    </message>
    <message>
        <source>%1 was ended by a signal before it finished.</source>
        <translation>%1 在完成之前被訊號終止。</translation>
    </message>
    <message>
        <source>Partition %1 was restored, but neither checked nor given its boot code: the job was stopped!</source>
        <translation>分割區%1已恢復，但既未檢查也未寫入引導代碼：任務已被停止！</translation>
    </message>
    <message>
        <source>Partition %1 was restored, but not checked: the job was stopped!</source>
        <translation>分割區%1已恢復，但未經檢查：任務已被停止！</translation>
    </message>
    <message>
        <source>The image %1 holds no whole first disk sector (%2 bytes): its boot code cannot be restored!</source>
        <translation>鏡像%1沒有完整的磁碟第一磁區（%2位元組）：無法恢復其引導代碼！</translation>
    </message>
    <message>
        <source>The job was stopped by the signal %1.</source>
        <translation>任務已被訊號%1停止。</translation>
    </message>
    <message>
        <source>The partition %1 was restored, but its boot code was not written!</source>
        <translation>分割區%1已恢復，但其引導代碼未寫入！</translation>
    </message>
    <message>
        <source>Partition %1 was restored and checked, but not given its boot code: the job was stopped!</source>
        <translation>分割區%1已恢復並經過檢查，但未寫入引導代碼：任務已被停止！</translation>
    </message>
    <message>
        <source>Partition %1 was restored and checked, but the job was stopped before its end!</source>
        <translation>分割區%1已恢復並經過檢查，但任務在結束前被停止！</translation>
    </message>
</context>
<context>
    <name>MainDlg</name>
    <message>
        <source>Cancel confirm</source>
        <translation>取消確認</translation>
    </message>
    <message>
        <source>The job is still running.
Do you want to cancel it?</source>
        <translation>任務仍在執行。
是否取消？</translation>
    </message>
    <message>
        <source>TamSor Recover %1.%2.%3</source>
        <translation>TamSor Recover %1.%2.%3</translation>
    </message>
</context>
<context>
    <name>WizardFrame</name>
    <message>
        <source>Step 1</source>
        <translation>步驟1</translation>
    </message>
    <message>
        <source>step 2</source>
        <translation>步驟2</translation>
    </message>
    <message>
        <source>Return</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>下一步</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>開始</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>上一步</translation>
    </message>
</context>
<context>
    <name>TreeModel</name>
    <message>
        <source>File Name</source>
        <translation>檔案名稱</translation>
    </message>
    <message>
        <source>File Size</source>
        <translation>檔案大小</translation>
    </message>
    <message>
        <source>Create Time</source>
        <translation>建立時間</translation>
    </message>
    <message>
        <source>Last Modify Time</source>
        <translation>最後修改時間</translation>
    </message>
</context>
<context>
    <name>BMessageBox</name>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>確定</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
</context>
</TS>
