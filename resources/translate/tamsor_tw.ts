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
        <translation type="unfinished"></translation>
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
        <translation>打開景象%1失敗</translation>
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
        <translation>請選擇這個分區的前一個備份景象！</translation>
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
        <translation>打開景象%1失敗</translation>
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
Yes replaces them; No keeps them and saves only the other files.
%2</source>
        <translation>%1 中已有以下檔案。是否取代？
選「是」取代這些檔案；選「否」保留這些檔案，只保存其他檔案。
%2</translation>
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
</context>
<context>
    <name>bkwidget1</name>
    <message>
        <source>Partitions to Back up</source>
        <translation>備份分割區</translation>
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
        <translation type="unfinished"></translation>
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
</TS>
