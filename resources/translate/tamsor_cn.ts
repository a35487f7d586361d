<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BackupcoreThread</name>
    <message>
        <source>Not enough memory!</source>
        <translation>内存不足！</translation>
    </message>
    <message>
        <source>Backup Success!</source>
        <translation>备份成功！</translation>
    </message>
    <message>
        <source>Backup Failed!</source>
        <translation>备份失败！</translation>
    </message>
    <message>
        <source>Restore Success!</source>
        <translation>还原成功！</translation>
    </message>
    <message>
        <source>Restore Failed!</source>
        <translation>还原失败！</translation>
    </message>
</context>
<context>
    <name>RastimProcDlg</name>
    <message>
        <source>The image %1 is protected by a password: give it with /PASSWORD!</source>
        <translation>镜像%1有密码保护，请用 /PASSWORD 给出密码！</translation>
    </message>
    <message>
        <source>The file %1 exists already and will be overwritten!</source>
        <translation>文件%1已存在，将被覆盖！</translation>
    </message>
    <message>
        <source>The partition %1: &quot;%2&quot; (%3) will be overwritten with the image %4!</source>
        <translation>分区%1: &quot;%2&quot; (%3) 将被镜像%4覆盖！</translation>
    </message>
    <message>
        <source>The command line was refused, no job was started:</source>
        <translation>命令行被拒绝，没有开始任何任务：</translation>
    </message>
    <message>
        <source>Backup Image File (*.bkp)</source>
        <translation>备份镜像文件(*.bkp)</translation>
    </message>
    <message>
        <source>Backup MBR failed!</source>
        <translation>备份MBR失败！</translation>
    </message>
    <message>
        <source>Backup failed!</source>
        <translation>备份失败！</translation>
    </message>
    <message>
        <source>Backup success!</source>
        <translation>备份成功！</translation>
    </message>
    <message>
        <source>Can&apos;t find %1!</source>
        <translation>查找不到%1！</translation>
    </message>
    <message>
        <source>%1 is not the file this restore needs: it belongs to another image chain or is damaged. Choose the right file!</source>
        <translation>%1 不是此次恢复所需的文件：它属于另一个镜像链或已损坏。请选择正确的文件！</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Get disk information failed (%1:)!</source>
        <translation>获取硬盘信息失败（%1：）！</translation>
    </message>
    <message>
        <source>Image file %1 is invalide!</source>
        <translation>镜像文件%1损坏！</translation>
    </message>
    <message>
        <source>Invalide BackupType!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Next file</source>
        <translation>下一文件</translation>
    </message>
    <message>
        <source>Not memory enough!</source>
        <translation>内存不足！</translation>
    </message>
    <message>
        <source>Open Image file %1 failed!</source>
        <translation>打开镜像%1失败！</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Restore failed!</source>
        <translation>恢复失败！</translation>
    </message>
    <message>
        <source>Restore success!</source>
        <translation>恢复成功！</translation>
    </message>
    <message>
        <source>Select %1</source>
        <translation>选择%1</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>Your input password is invalid!</source>
        <translation>输入密码错误！</translation>
    </message>
    <message>
        <source>start backup</source>
        <translation>开始备份</translation>
    </message>
    <message>
        <source>The image file %1 is a disk (or a device over a disk) that this program works on: a backup never writes over a disk!</source>
        <translation>镜像文件%1是本程序所处理的磁盘（或磁盘上的设备）：备份绝不会覆盖磁盘！</translation>
    </message>
    <message>
        <source>The image file %1 lies on the partition %2: that is being backed up!</source>
        <translation>镜像文件%1位于正在备份的分区%2:上！</translation>
    </message>
    <message>
        <source>The image file %1 is not a regular file: a backup writes its image only to a regular file!</source>
        <translation>镜像文件%1不是普通文件：备份只能写入普通文件！</translation>
    </message>
    <message>
        <source>The file %1 exists and is not an image of this program: it is not overwritten!</source>
        <translation>文件%1已存在且不是本程序的镜像文件：不会覆盖它！</translation>
    </message>
    <message>
        <source>The image file %1 is not a regular file!</source>
        <translation>镜像文件%1不是普通文件！</translation>
    </message>
</context>
<context>
    <name>BackupWidget</name>
    <message>
        <source>choose destination</source>
        <translation>选择保存位置</translation>
    </message>
    <message>
        <source>choose partition </source>
        <translation>选择分区</translation>
    </message>
    <message>
        <source>Destinate partition have not enough space!
Do you want to continue?</source>
        <translation>目的分区没有足够的剩余空间！
是否继续？</translation>
    </message>
    <message>
        <source>Destinate partition is the same of source partition!</source>
        <translation>保存分区和源分区不能是同一个分区！</translation>
    </message>
    <message>
        <source>Get %1: partition used size failed!</source>
        <translation>获取%1分区使用空间失败！</translation>
    </message>
    <message>
        <source>Get destination partition %1: free size failed!</source>
        <translation>获取目的分区%1剩余空间失败！</translation>
    </message>
    <message>
        <source>Partition %1 and image file %2 is not the same partition!</source>
        <translation>分区%1和镜像文件%2不是同一个分区！</translation>
    </message>
    <message>
        <source>Passward must be empty or 6 words at least!</source>
        <translation>密码至少6个字符！</translation>
    </message>
    <message>
        <source>Please Select a destination!</source>
        <translation>请选择保存位置！</translation>
    </message>
    <message>
        <source>Please Select a partition previous backup image!</source>
        <translation>请选择前一个备份镜像文件！</translation>
    </message>
    <message>
        <source>Please select a partitition to backup!</source>
        <translation>请选择分区备份！</translation>
    </message>
    <message>
        <source>Your first input passward is different to the second!</source>
        <translation>两次密码输入不相同！</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>The file %1 already exists.
Do you want to replace it?</source>
        <translation>文件%1已经存在。
是否替换？</translation>
    </message>
    <message>
        <source>The image file %1 would overwrite a file of the image chain it extends!</source>
        <translation>镜像文件%1会覆盖它所基于的镜像链中的文件！</translation>
    </message>
    <message>
        <source>Option</source>
        <translation>选项</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Passward Error</source>
        <translation>密码错误</translation>
    </message>
    <message>
        <source>Your enter passward was wrong!</source>
        <translation>输入密码错误！</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Backup success!</source>
        <translation>备份成功！</translation>
    </message>
    <message>
        <source>Backup failed!</source>
        <translation>备份失败！</translation>
    </message>
    <message>
        <source>start backup</source>
        <translation>开始备份</translation>
    </message>
    <message>
        <source>The image file %1 is a disk (or a device over a disk) that this program works on: a backup never writes over a disk!</source>
        <translation>镜像文件%1是本程序所处理的磁盘（或磁盘上的设备）：备份绝不会覆盖磁盘！</translation>
    </message>
    <message>
        <source>The image file %1 lies on the partition %2: that is being backed up!</source>
        <translation>镜像文件%1位于正在备份的分区%2:上！</translation>
    </message>
    <message>
        <source>The image file %1 is not a regular file: a backup writes its image only to a regular file!</source>
        <translation>镜像文件%1不是普通文件：备份只能写入普通文件！</translation>
    </message>
    <message>
        <source>The file %1 exists and is not an image of this program: it is not overwritten!</source>
        <translation>文件%1已存在且不是本程序的镜像文件：不会覆盖它！</translation>
    </message>
    <message>
        <source>The image file %1 is not a regular file!</source>
        <translation>镜像文件%1不是普通文件！</translation>
    </message>
    <message>
        <source>The destination %1 is not a full path: type the whole path of the image file, from the top folder (for example /home/me/backup/system.bkp)!</source>
        <translation>目标%1不是完整路径：请输入镜像文件从最顶层文件夹开始的完整路径（例如 /home/me/backup/system.bkp）！</translation>
    </message>
    <message>
        <source>The destination %1 names a folder: add the name of the image file!</source>
        <translation>目标%1是一个文件夹：请加上镜像文件的名称！</translation>
    </message>
    <message>
        <source>The folder %1 does not exist: choose a folder that exists!</source>
        <translation>文件夹%1不存在：请选择一个已存在的文件夹！</translation>
    </message>
    <message>
        <source>The image file is named %1: an image file ends with &quot;.bkp&quot;.</source>
        <translation>镜像文件名为%1：镜像文件以“.bkp”结尾。</translation>
    </message>
    <message>
        <source>%1 No: the backup does not start.</source>
        <translation>%1 否：备份不会开始。</translation>
    </message>
    <message>
        <source>Image file: none chosen yet</source>
        <translation>镜像文件：尚未选择</translation>
    </message>
    <message>
        <source>Image file: %1</source>
        <translation>镜像文件：%1</translation>
    </message>
    <message>
        <source>Password: that of the image it extends</source>
        <translation>密码：沿用所增量的镜像的密码</translation>
    </message>
    <message>
        <source>Password: none</source>
        <translation>密码：无</translation>
    </message>
    <message>
        <source>Password: set</source>
        <translation>密码：已设置</translation>
    </message>
    <message>
        <source>Comment: %1</source>
        <translation>注释：%1</translation>
    </message>
</context>
<context>
    <name>BaseDlg</name>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>About Software</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Author</source>
        <translation>作者</translation>
    </message>
    <message>
        <source>Close Window</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Home Page</source>
        <translation>主页</translation>
    </message>
    <message>
        <source>Minimized Window</source>
        <translation>最小化</translation>
    </message>
    <message>
        <source>Version:%1.%2.%3</source>
        <translation>版本：%1.%2.%3</translation>
    </message>
    <message>
        <source>Vesion</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>Infomation</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>TamSor Recover, 2010-2012
Author: the tamsor developers
Contact: see the README of tamsor</source>
        <translation>TamSor Recover, 2010-2012
作者：tamsor 开发者
联系：见 tamsor 的 README</translation>
    </message>
    <message>
        <source>Contact: see the README of tamsor
Author: the tamsor developers</source>
        <translation>联系：见 tamsor 的 README
作者：tamsor 开发者</translation>
    </message>
</context>
<context>
    <name>BkWidget1</name>
    <message>
        <source>Volume</source>
        <translation>卷</translation>
    </message>
    <message>
        <source>Partition</source>
        <translation>分区</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>文件系统</translation>
    </message>
    <message>
        <source>Flag</source>
        <translation>标志</translation>
    </message>
    <message>
        <source>Capacity</source>
        <translation>容量</translation>
    </message>
    <message>
        <source>Used Space</source>
        <translation>使用空间</translation>
    </message>
    <message>
        <source>Pri</source>
        <translation>主</translation>
    </message>
    <message>
        <source>Logic</source>
        <translation>逻辑</translation>
    </message>
    <message>
        <source>,Act</source>
        <translation>,活动</translation>
    </message>
</context>
<context>
    <name>BkWidget2</name>
    <message>
        <source>%1 is invalide!</source>
        <translation>%1已损坏！</translation>
    </message>
    <message>
        <source>%1 not the first volume!</source>
        <translation>%1不是第一个分卷！</translation>
    </message>
    <message>
        <source>Can&apos;t not open %1 file!</source>
        <translation>打开文件%1失败！</translation>
    </message>
    <message>
        <source>Save your backup image</source>
        <translation>保存镜像</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Image file is end with .bkp!</source>
        <translation>镜像文件的后缀名是.bkp</translation>
    </message>
    <message>
        <source>Select backup image</source>
        <translation>选择备份镜像</translation>
    </message>
    <message>
        <source>TamSor Image (*.bkp);; All Files(*.*)</source>
        <translation>TamSor镜像 (*.bkp);; 所有文件(*.*)</translation>
    </message>
    <message>
        <source>The image file %1 is not a regular file!</source>
        <translation>镜像文件%1不是普通文件！</translation>
    </message>
</context>
<context>
    <name>ImageWidget</name>
    <message>
        <source>&amp;Save As</source>
        <translation>另存为</translation>
    </message>
    <message>
        <source>Save file to ...!</source>
        <translation>保存文件到...</translation>
    </message>
    <message>
        <source>Save to</source>
        <translation>保存到</translation>
    </message>
    <message>
        <source>Passward Error</source>
        <translation>密码错误</translation>
    </message>
    <message>
        <source>Your enter passward was wrong!</source>
        <translation>输入密码错误！</translation>
    </message>
    <message>
        <source>Not extracted: %1.</source>
        <translation>未提取：%1。</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Next file</source>
        <translation>下一文件</translation>
    </message>
    <message>
        <source>Can&apos;t find %1!</source>
        <translation>查找不到%1！</translation>
    </message>
    <message>
        <source>Select %1</source>
        <translation>选择%1</translation>
    </message>
    <message>
        <source>Backup Image File (*.bkp)</source>
        <translation>备份镜像文件 (*.bkp)</translation>
    </message>
    <message>
        <source>Open %1 file failed!</source>
        <translation>打开文件%1失败！</translation>
    </message>
    <message>
        <source>%1 is invalide image file!</source>
        <translation>%1是不正确的镜像文件！</translation>
    </message>
    <message>
        <source>%1 is not the file this restore needs: it belongs to another image chain or is damaged. Choose the right file!</source>
        <translation>%1 不是此次恢复所需的文件：它属于另一个镜像链或已损坏。请选择正确的文件！</translation>
    </message>
    <message>
        <source>Open *.bkp</source>
        <translation>打开 *.bkp</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>Save files Success</source>
        <translation>保存文件成功</translation>
    </message>
    <message>
        <source>Save files error</source>
        <translation>保存文件失败</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>%1 holds a FAT32 partition: its file tree cannot be shown.</source>
        <translation>%1 保存的是 FAT32 分区，无法显示其文件树。</translation>
    </message>
    <message>
        <source>Replace files</source>
        <translation>替换文件</translation>
    </message>
    <message>
        <source>These files already exist in %1. Replace them?
Yes replaces them; No keeps them and saves only the other files.
%2</source>
        <translation>%1 中已有以下文件。是否替换？
选“是”替换这些文件；选“否”保留这些文件，只保存其他文件。
%2</translation>
    </message>
    <message>
        <source>... and %1 more</source>
        <translation>……另有 %1 个</translation>
    </message>
    <message>
        <source>Kept as they were: %1.</source>
        <translation>已保留原文件：%1。</translation>
    </message>
    <message>
        <source>Nothing was saved: the files were already there and are kept as they were.</source>
        <translation>未保存任何文件：这些文件已存在，保持原样。</translation>
    </message>
    <message>
        <source>The image file %1 is not a regular file!</source>
        <translation>镜像文件%1不是普通文件！</translation>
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
        <translation>内容</translation>
    </message>
    <message>
        <source>Critical</source>
        <translation>严重</translation>
    </message>
    <message>
        <source>Don&apos;t save log to WinPE partition!</source>
        <translation>不能保存记录到WINPE的分区！</translation>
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
        <translation>打开文件%1失败！</translation>
    </message>
    <message>
        <source>Write %1 file failed!</source>
        <translation>写入文件%1失败！</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>时间</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>类型</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Save log as</source>
        <translation>保存记录为</translation>
    </message>
</context>
<context>
    <name>MainWidget</name>
    <message>
        <source>Backup Partition</source>
        <translation>备份分区</translation>
    </message>
    <message>
        <source>Backup your partition to an image, you can restore your partition from this image!</source>
        <translation>备份一个分区到一个镜像文件，你可以用这个镜像文件恢复你的分区！</translation>
    </message>
    <message>
        <source>Chinese</source>
        <translation>简体中文</translation>
    </message>
    <message>
        <source>English</source>
        <translation>英语</translation>
    </message>
    <message>
        <source>Restore Partition</source>
        <translation>还原分区</translation>
    </message>
    <message>
        <source>TaiWan</source>
        <translation>繁体中文</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>工具</translation>
    </message>
    <message>
        <source>You can restore a partition from an image which you backup before!</source>
        <translation>你可以从之前备份的镜像恢复一个分区！</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>The restore wizard is not available in this version.</source>
        <translation>此版本中还原向导不可用。</translation>
    </message>
    <message>
        <source>The tools are not available in this version.</source>
        <translation>此版本中工具不可用。</translation>
    </message>
    <message>
        <source>Backup</source>
        <translation>备份</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>还原</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>There are log view tool and TamSor image explorer tool!</source>
        <translation>这里有操作记录查看工具和TamSor镜像文件提取工具！</translation>
    </message>
</context>
<context>
    <name>OptionWidget</name>
    <message>
        <source>Auto</source>
        <translation>自动</translation>
    </message>
    <message>
        <source>Backup Option</source>
        <translation>备份选项</translation>
    </message>
    <message>
        <source>Compress level</source>
        <translation>压缩</translation>
    </message>
    <message>
        <source>Confirm:</source>
        <translation>确定：</translation>
    </message>
    <message>
        <source>Fast Compress</source>
        <translation>快速压缩</translation>
    </message>
    <message>
        <source>Fixed size</source>
        <translation>分卷大小</translation>
    </message>
    <message>
        <source>High Compress</source>
        <translation>高压缩</translation>
    </message>
    <message>
        <source>Nomal Compress</source>
        <translation>中等压缩</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Passwrod:</source>
        <translation>密码：</translation>
    </message>
    <message>
        <source>Achieve comments</source>
        <translation>镜像注释</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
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
        <translation>正在备份</translation>
    </message>
    <message>
        <source>Cancel process</source>
        <translation>取消过程</translation>
    </message>
    <message>
        <source>Don&apos;t turn off power when you are backuping your partition!</source>
        <translation>备份过程中请不要关闭电源！</translation>
    </message>
    <message>
        <source>Don&apos;t turn off power when you are restoring your partition!</source>
        <translation>恢复过程中请不要关闭电源！</translation>
    </message>
    <message>
        <source>File Name</source>
        <translation>文件名</translation>
    </message>
    <message>
        <source>Proccess Bytes</source>
        <translation>已处理大小</translation>
    </message>
    <message>
        <source>Remain Time</source>
        <translation>剩余时间</translation>
    </message>
    <message>
        <source>Restoring</source>
        <translation>正在恢复</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>速度</translation>
    </message>
    <message>
        <source>Spend Time</source>
        <translation>已花时间</translation>
    </message>
    <message>
        <source>State</source>
        <translation>状态</translation>
    </message>
</context>
<context>
    <name>RestoreFilterWidget</name>
    <message>
        <source>Scan</source>
        <translation>扫描</translation>
    </message>
    <message>
        <source>Select file or folder to Filter</source>
        <translation>选择需要过滤的文件或者文件夹</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Open %1 file failed!</source>
        <translation>打开%1文件失败！</translation>
    </message>
    <message>
        <source>%1 is invalide image file!</source>
        <translation>%1是不正确的镜像文件！</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>%1 holds a FAT32 partition: its file tree cannot be shown.</source>
        <translation>%1 保存的是 FAT32 分区，无法显示其文件树。</translation>
    </message>
    <message>
        <source>The image file %1 is not a regular file!</source>
        <translation>镜像文件%1不是普通文件！</translation>
    </message>
</context>
<context>
    <name>RestoreWidget</name>
    <message>
        <source>%1 is not the file this restore needs: it belongs to another image chain or is damaged. Choose the right file!</source>
        <translation>%1 不是此次恢复所需的文件：它属于另一个镜像链或已损坏。请选择正确的文件！</translation>
    </message>
    <message>
        <source>%1 is invalide</source>
        <translation>%1是不正确的镜像文件！</translation>
    </message>
    <message>
        <source>choose image</source>
        <translation>选择镜像</translation>
    </message>
    <message>
        <source>choose destination</source>
        <translation>选择目的分区</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Select image file!</source>
        <translation>选择镜像！</translation>
    </message>
    <message>
        <source>Select partition to restore!</source>
        <translation>选择恢复的分区！</translation>
    </message>
    <message>
        <source>Can&apos;t no restore to %1 partition!</source>
        <translation>不能恢复到%1分区!</translation>
    </message>
    <message>
        <source>The destinatin partition is small to restore!</source>
        <translation>目的分区太小，不能恢复！</translation>
    </message>
    <message>
        <source>Passward Error</source>
        <translation>密码错误</translation>
    </message>
    <message>
        <source>Your enter passward was wrong!</source>
        <translation>输入密码错误！</translation>
    </message>
    <message>
        <source>You must select first image volume!</source>
        <translation>你必须选择第一分卷镜像！</translation>
    </message>
    <message>
        <source>Next file</source>
        <translation>下一文件</translation>
    </message>
    <message>
        <source>Can&apos;t find %1!</source>
        <translation>查找不到%1！</translation>
    </message>
    <message>
        <source>Select %1</source>
        <translation>选择%1</translation>
    </message>
    <message>
        <source>Backup Image File (*.bkp)</source>
        <translation>备份镜像文件(*.bkp)</translation>
    </message>
    <message>
        <source>start restore</source>
        <translation>开始恢复</translation>
    </message>
    <message>
        <source>Just restore MBR</source>
        <translation>只恢复MBR</translation>
    </message>
    <message>
        <source>Image file: %1</source>
        <translation>镜像文件:%1</translation>
    </message>
    <message>
        <source>Restore Partiton</source>
        <translation>恢复分区</translation>
    </message>
    <message>
        <source>Restore confirm</source>
        <translation>还原确认</translation>
    </message>
    <message>
        <source>The partition %1 will be formatted and overwritten by the image: everything on it is lost.
Do you want to restore?</source>
        <translation>分区%1将被格式化并被镜像覆盖，其上的所有数据都会丢失。
您确定进行恢复吗?</translation>
    </message>
    <message>
        <source>The image file %1 is not a regular file!</source>
        <translation>镜像文件%1不是普通文件！</translation>
    </message>
    <message>
        <source>%1 No: nothing is written.</source>
        <translation>%1 否：不写入任何内容。</translation>
    </message>
    <message>
        <source>The boot code in the first sector of disk %1 (%2, %3), the disk that holds the partition %4, will be overwritten by the boot code saved in the image. The partition table of that disk is kept.
Do you want to write it?</source>
        <translation>磁盘%1（%2，%3，即分区%4所在的磁盘）第一扇区中的引导代码将被镜像中保存的引导代码覆盖。该磁盘的分区表保持不变。
您要写入吗？</translation>
    </message>
</context>
<context>
    <name>StartBkWidget</name>
    <message>
        <source>Backuping</source>
        <translation>正在备份</translation>
    </message>
    <message>
        <source>Don&apos;t turn off power when you are backuping your partition!</source>
        <translation>备份过程中请不要关闭电源！</translation>
    </message>
    <message>
        <source>Don&apos;t turn off power when you are restoring your partition!</source>
        <translation>恢复过程中请不要关闭电源！</translation>
    </message>
    <message>
        <source>File Name</source>
        <translation>文件名</translation>
    </message>
    <message>
        <source>Proccess Bytes</source>
        <translation>已处理大小</translation>
    </message>
    <message>
        <source>Remain Time</source>
        <translation>剩余时间</translation>
    </message>
    <message>
        <source>Restoring</source>
        <translation>正在恢复</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>速度</translation>
    </message>
    <message>
        <source>Spend Time</source>
        <translation>已花时间</translation>
    </message>
    <message>
        <source>State</source>
        <translation>状态</translation>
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
        <translation>记录</translation>
    </message>
    <message>
        <source>operation log</source>
        <translation>操作记录</translation>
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
        <translation>备份分区</translation>
    </message>
</context>
<context>
    <name>bkwidget2</name>
    <message>
        <source>Add to existing backup archive</source>
        <translation>在一个镜像文件的基础上做增量备份</translation>
    </message>
    <message>
        <source>Backup location:</source>
        <translation>备份位置：</translation>
    </message>
    <message>
        <source>Create new backup archive</source>
        <translation>创建一个新的全备份镜像</translation>
    </message>
    <message>
        <source>select an existing archive to update</source>
        <translation>选择上一个镜像文件</translation>
    </message>
    <message>
        <source>Target backup achieve</source>
        <translation>备份目的</translation>
    </message>
    <message>
        <source>Target selection</source>
        <translation>选择备份类型</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>选择</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>浏览</translation>
    </message>
</context>
<context>
    <name>rtwidget2</name>
    <message>
        <source>Volume</source>
        <translation>卷</translation>
    </message>
    <message>
        <source>Select a partition to restore</source>
        <translation>选择恢复的分区！</translation>
    </message>
</context>
<context>
    <name>rtwidget1</name>
    <message>
        <source>Select images</source>
        <translation>选择镜像</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>浏览</translation>
    </message>
    <message>
        <source>Image information</source>
        <translation>镜像信息</translation>
    </message>
    <message>
        <source>Image Comments</source>
        <translation>镜像注释</translation>
    </message>
    <message>
        <source>Option</source>
        <translation>选项</translation>
    </message>
</context>
<context>
    <name>RtWidget1</name>
    <message>
        <source>Partition</source>
        <translation>分区</translation>
    </message>
    <message>
        <source>Capacity</source>
        <translation>容量</translation>
    </message>
    <message>
        <source>Used Space</source>
        <translation>使用空间</translation>
    </message>
    <message>
        <source>File System</source>
        <translation>文件系统</translation>
    </message>
    <message>
        <source>Backup Time</source>
        <translation>备份时间</translation>
    </message>
    <message>
        <source>Method</source>
        <translation>备份类型</translation>
    </message>
    <message>
        <source>Full</source>
        <translation>全备份</translation>
    </message>
    <message>
        <source>Inc(%1)</source>
        <translation>增量（%1）</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>You must select first image volume!</source>
        <translation>你必须选择第一分卷镜像！</translation>
    </message>
    <message>
        <source>TamSor backup images&apos;s file name is end of &quot;.bkp&quot;!</source>
        <translation>镜像文件的后缀名是.bkp</translation>
    </message>
    <message>
        <source>Select *.bkp File</source>
        <translation>选择*.bkp文件</translation>
    </message>
    <message>
        <source>Backup Image File (*.bkp)</source>
        <translation>备份镜像文件(*.bkp)</translation>
    </message>
    <message>
        <source>Not memory enough!</source>
        <translation>内存不足！</translation>
    </message>
    <message>
        <source>Open %1 failed!</source>
        <translation>打开%1失败！</translation>
    </message>
    <message>
        <source>Invalide image file volume --- %1!</source>
        <translation>不正确的镜像文件 ---%1！</translation>
    </message>
    <message>
        <source>You must select first image volume --- %1!</source>
        <translation>你必须选择第一分卷镜像！ --- %1！</translation>
    </message>
    <message>
        <source>The image file %1 is not a regular file!</source>
        <translation>镜像文件%1不是普通文件！</translation>
    </message>
</context>
<context>
    <name>RtWidget2</name>
    <message>
        <source>Partition</source>
        <translation>分区</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>卷</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>文件系统</translation>
    </message>
    <message>
        <source>Flag</source>
        <translation>标志</translation>
    </message>
    <message>
        <source>Capacity</source>
        <translation>容量</translation>
    </message>
    <message>
        <source>Used Space</source>
        <translation>使用空间</translation>
    </message>
    <message>
        <source>Pri</source>
        <translation>主</translation>
    </message>
    <message>
        <source>Logic</source>
        <translation>逻辑</translation>
    </message>
    <message>
        <source>,Act</source>
        <translation>,活动</translation>
    </message>
</context>
<context>
    <name>PwdDlg</name>
    <message>
        <source>The password holds characters that an image cannot store, such as emoji: use letters, digits, punctuation or Chinese characters!</source>
        <translation>密码含有镜像无法保存的字符（例如表情符号）：请使用字母、数字、标点符号或汉字！</translation>
    </message>
    <message>
        <source>The password holds characters that an image cannot store, such as emoji. An image made earlier with such a password opens with a &quot;?&quot; in place of each of them.</source>
        <translation>密码含有镜像无法保存的字符（例如表情符号）。以前用这种密码创建的镜像，用“?”代替其中每个这样的字符即可打开。</translation>
    </message>
    <message>
        <source>Password Dialog</source>
        <translation>密码对话框</translation>
    </message>
    <message>
        <source>Input password:</source>
        <translation>输入密码：</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Passward Error</source>
        <translation>密码错误</translation>
    </message>
    <message>
        <source>Your enter passward was wrong!</source>
        <translation>输入密码错误！</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Get boot code information</source>
        <translation>获取引导代码信息</translation>
    </message>
    <message>
        <source>Get MFT information</source>
        <translation>获取MFT信息</translation>
    </message>
    <message>
        <source>Start backup files ...</source>
        <translation>开始备份文件 ...</translation>
    </message>
    <message>
        <source>Start restore files ...</source>
        <translation>开始恢复文件 ...</translation>
    </message>
    <message>
        <source>Restoring partition ...</source>
        <translation>正在恢复分区 ...</translation>
    </message>
    <message>
        <source>Initilize ...</source>
        <translation>初始化 ...</translation>
    </message>
    <message>
        <source>Finish restore files!</source>
        <translation>文件恢复完成！</translation>
    </message>
    <message>
        <source>Finishing restore partition</source>
        <translation>正在完成分区恢复</translation>
    </message>
    <message>
        <source>Format Partition ...</source>
        <translation>正在格式化分区 ...</translation>
    </message>
    <message>
        <source>Checking partition ... !</source>
        <translation>正在检查分区 ... ！</translation>
    </message>
    <message>
        <source>Restoring MBR</source>
        <translation>正在恢复MBR</translation>
    </message>
    <message>
        <source>Checking image file ...</source>
        <translation>正在检查镜像文件 ...</translation>
    </message>
    <message>
        <source>The target partition %1 was formatted and is now incomplete: restore the image again before you use it!</source>
        <translation>目标分区%1已被格式化，现在内容不完整：使用前请重新恢复镜像！</translation>
    </message>
    <message>
        <source>The target partition %1 was partly written and is now incomplete: restore the image again before you use it!</source>
        <translation>目标分区%1已被部分写入，现在内容不完整：使用前请重新恢复镜像！</translation>
    </message>
    <message>
        <source>Wanted: %1 (level %2 of the chain)</source>
        <translation>所需文件：%1（镜像链第%2级）</translation>
    </message>
    <message>
        <source>Wanted: %1 (level %2 of the chain, made %3)</source>
        <translation>所需文件：%1（镜像链第%2级，创建于%3）</translation>
    </message>
    <message>
        <source>%1 already exists and is kept.</source>
        <translation>%1 已存在，已保留原文件。</translation>
    </message>
    <message>
        <source>%1 holds no list of files: it is not an image of an NTFS partition.</source>
        <translation>%1 中没有文件列表：它不是 NTFS 分区的镜像。</translation>
    </message>
    <message>
        <source>Read the list of files of %1 failed!</source>
        <translation>读取%1的文件列表失败！</translation>
    </message>
    <message>
        <source>%1 is not the first volume of a sound image.</source>
        <translation>%1 不是完好镜像的第一分卷。</translation>
    </message>
    <message>
        <source>It is volume %1 of the image %2.</source>
        <translation>它是镜像%2的第%1个分卷。</translation>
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
        <translation>取消确认</translation>
    </message>
    <message>
        <source>The job is still running.
Do you want to cancel it?</source>
        <translation>任务仍在运行。
是否取消？</translation>
    </message>
</context>
<context>
    <name>WizardFrame</name>
    <message>
        <source>Step 1</source>
        <translation>步骤1</translation>
    </message>
    <message>
        <source>step 2</source>
        <translation>步骤2</translation>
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
        <translation>开始</translation>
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
        <translation>文件名</translation>
    </message>
    <message>
        <source>File Size</source>
        <translation>文件大小</translation>
    </message>
    <message>
        <source>Create Time</source>
        <translation>创建时间</translation>
    </message>
    <message>
        <source>Last Modify Time</source>
        <translation>最后修改时间</translation>
    </message>
</context>
</TS>
