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
        <source>Cancel confirm</source>
        <translation>取消确认</translation>
    </message>
    <message>
        <source>The job is still running.
Do you want to cancel it?</source>
        <translation>任务仍在运行。
是否取消？</translation>
    </message>
    <message>
        <source>The image file %1 would overwrite a file of the image chain it extends!</source>
        <translation>镜像文件%1会覆盖它所基于的镜像链中的文件！</translation>
    </message>
    <message>
        <source>The image file %1 lies on the target partition %2: that the restore would overwrite!</source>
        <translation>镜像文件%1位于将被恢复覆盖的目标分区%2:上！</translation>
    </message>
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
        <translation>无效的备份类型！</translation>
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
    <message>
        <source>Backup MBR failed!</source>
        <translation>备份MBR失败！</translation>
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
        <source>Open Image file %1 failed!</source>
        <translation>打开镜像%1失败！</translation>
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
    <message>
        <source>TamSor Recover 3.0</source>
        <translation>TamSor Recover 3.0</translation>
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
Yes replaces them; No keeps them and saves only the other files.</source>
        <translation>%1 中已有以下文件。是否替换？
选“是”替换这些文件；选“否”保留这些文件，只保存其他文件。</translation>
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
    <message>
        <source>Form</source>
        <translation>Form</translation>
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
        <source>The image file %1 has changed since it was shown: look at it again before you restore it!</source>
        <translation>镜像文件%1在显示之后已被改变：请重新查看后再恢复！</translation>
    </message>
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
    <message>
        <source>Success</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Restore success!</source>
        <translation>恢复成功！</translation>
    </message>
    <message>
        <source>Restore failed!</source>
        <translation>恢复失败！</translation>
    </message>
    <message>
        <source>Restore MBR success!</source>
        <translation>恢复MBR成功！</translation>
    </message>
    <message>
        <source>Restore MBR failed!</source>
        <translation>恢复MBR失败！</translation>
    </message>
    <message>
        <source>Open %1 failed</source>
        <translation>打开%1镜像文件出错</translation>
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
        <translation>备份分区</translation>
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
    <message>
        <source>Form</source>
        <translation>Form</translation>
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
    <message>
        <source>Form</source>
        <translation>Form</translation>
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
        <source>MFT record %1 is damaged: its attribute list names record %2, which is no extension record of it!</source>
        <translation>MFT记录%1已损坏：其属性列表指向记录%2，而该记录不是它的扩展记录！</translation>
    </message>
    <message>
        <source>%1 A restore of this image will refuse it: check the source volume with chkdsk and back it up again.</source>
        <translation>%1 此映像的还原将拒绝该记录：请用chkdsk检查源卷后重新备份。</translation>
    </message>
    <message>
        <source>The %1 of MFT record %2 is damaged: %3!</source>
        <translation>MFT记录%2的%1已损坏：%3！</translation>
    </message>
    <message>
        <source>an entry runs past the list</source>
        <translation>有条目超出了列表</translation>
    </message>
    <message>
        <source>it covers %1 records, but record %2 is in use</source>
        <translation>它只覆盖%1个记录，但记录%2正在使用</translation>
    </message>
    <message>
        <source>it holds %1 records, but record %2 is in use</source>
        <translation>它只容纳%1个记录，但记录%2正在使用</translation>
    </message>
    <message>
        <source>it is not resident</source>
        <translation>它不是常驻属性</translation>
    </message>
    <message>
        <source>its VCNs %1 to %2 are out of order</source>
        <translation>其VCN %1至%2顺序错误</translation>
    </message>
    <message>
        <source>its allocated size %1 is not a whole number of clusters</source>
        <translation>其分配大小%1不是簇的整数倍</translation>
    </message>
    <message>
        <source>its block %1 in use is no index block</source>
        <translation>其使用中的块%1不是索引块</translation>
    </message>
    <message>
        <source>its block %1 says it is at VCN %2</source>
        <translation>其块%1自称位于VCN %2</translation>
    </message>
    <message>
        <source>its block %1: %2</source>
        <translation>其块%1：%2</translation>
    </message>
    <message>
        <source>its compression unit %1 is invalid</source>
        <translation>其压缩单元%1无效</translation>
    </message>
    <message>
        <source>its highest VCN %1 passes its allocated size %2</source>
        <translation>其最高VCN %1超出了分配大小%2</translation>
    </message>
    <message>
        <source>its index blocks of %1 bytes are invalid</source>
        <translation>其%1字节的索引块无效</translation>
    </message>
    <message>
        <source>its index entries lie outside their buffer</source>
        <translation>其索引条目超出了缓冲区</translation>
    </message>
    <message>
        <source>its index has no end entry</source>
        <translation>其索引没有结束条目</translation>
    </message>
    <message>
        <source>its index is broken (%1)</source>
        <translation>其索引已损坏（%1）</translation>
    </message>
    <message>
        <source>its initialized size %1 passes its real size %2</source>
        <translation>其已初始化大小%1超出了实际大小%2</translation>
    </message>
    <message>
        <source>its name is empty</source>
        <translation>其名称为空</translation>
    </message>
    <message>
        <source>its name of %1 characters runs past its value of %2 bytes</source>
        <translation>其%1个字符的名称超出了%2字节的值</translation>
    </message>
    <message>
        <source>its real size %1 passes its allocated size %2</source>
        <translation>其实际大小%1超出了分配大小%2</translation>
    </message>
    <message>
        <source>its run list cannot be decoded</source>
        <translation>其运行列表无法解码</translation>
    </message>
    <message>
        <source>its run list maps %1 clusters, its VCNs %2 to %3 hold %4</source>
        <translation>其运行列表映射了%1个簇，而VCN %2至%3只有%4个</translation>
    </message>
    <message>
        <source>its run list reaches cluster %1, past the volume&apos;s %2 clusters</source>
        <translation>其运行列表到达簇%1，超出了卷的%2个簇</translation>
    </message>
    <message>
        <source>its value of %1 bytes is too short</source>
        <translation>其%1字节的值太短</translation>
    </message>
    <message>
        <source>the entries of its block %1 lie outside the block</source>
        <translation>其块%1的条目超出了该块</translation>
    </message>
    <message>
        <source>the name of its index entry for record %1 runs past the entry</source>
        <translation>其记录%1的索引条目中的名称超出了该条目</translation>
    </message>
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
    <message>
        <source>%1 belongs to another image of the chain, not to the one %2 was made from</source>
        <translation>%1不属于%2所基于的那个镜像，而是属于该镜像链中的另一个镜像</translation>
    </message>
    <message>
        <source>%1 belongs to the chain of this image, it is not overwritten!</source>
        <translation>%1属于本镜像的镜像链，不会被覆盖！</translation>
    </message>
    <message>
        <source>%1 did not finish in time</source>
        <translation>%1未能在限定时间内完成</translation>
    </message>
    <message>
        <source>%1 disk is raw disk!</source>
        <translation>%1磁盘是未初始化的磁盘！</translation>
    </message>
    <message>
        <source>%1 does not hold an NTFS partition!</source>
        <translation>%1不包含NTFS分区！</translation>
    </message>
    <message>
        <source>%1 ends inside its record stream!</source>
        <translation>%1在其记录流内部结束！</translation>
    </message>
    <message>
        <source>%1 file is invalide!</source>
        <translation>%1文件无效！</translation>
    </message>
    <message>
        <source>%1 file&apos;s&apos; mft info&apos;s mft no invalid!</source>
        <translation>%1文件的MFT信息中的MFT编号无效！</translation>
    </message>
    <message>
        <source>%1 holds no valid FAT32 boot sector!</source>
        <translation>%1不包含有效的FAT32引导扇区！</translation>
    </message>
    <message>
        <source>%1 is invalide image file!</source>
        <translation>%1是无效的镜像文件！</translation>
    </message>
    <message>
        <source>%1 is not a plain file!</source>
        <translation>%1不是普通文件！</translation>
    </message>
    <message>
        <source>%1 is not an old volume of this image, it is not overwritten!</source>
        <translation>%1不是本镜像的旧卷，不会被覆盖！</translation>
    </message>
    <message>
        <source>%1 is not in use in %2; nothing is written.</source>
        <translation>%1在%2中未被使用；不写入任何内容。</translation>
    </message>
    <message>
        <source>%1 is not older than %2: it cannot be the image %2 was made from</source>
        <translation>%1并不早于%2：它不可能是%2所基于的镜像</translation>
    </message>
    <message>
        <source>%1 is not the first volume of a backup image!</source>
        <translation>%1不是备份镜像的第一个卷！</translation>
    </message>
    <message>
        <source>%1 is not the first volume of an image!</source>
        <translation>%1不是镜像的第一个卷！</translation>
    </message>
    <message>
        <source>%1 is skipped: %2</source>
        <translation>跳过%1：%2</translation>
    </message>
    <message>
        <source>%1 is skipped: %2.</source>
        <translation>跳过%1：%2。</translation>
    </message>
    <message>
        <source>%1 is skipped: MFT record %2 is an extension record of record %3, not a file.</source>
        <translation>跳过%1：MFT记录%2是记录%3的扩展记录，不是文件。</translation>
    </message>
    <message>
        <source>%1 is skipped: another file of the image has the same name.</source>
        <translation>跳过%1：镜像中另一个文件与它同名。</translation>
    </message>
    <message>
        <source>%1 is the page or hibernation file, whose contents an image does not hold; nothing is written.</source>
        <translation>%1是页面文件或休眠文件，镜像不保存其内容；不写入任何内容。</translation>
    </message>
    <message>
        <source>%1 not the first image file of %2</source>
        <translation>%1不是%2的第一个镜像文件</translation>
    </message>
    <message>
        <source>%1 not the next image file of %2</source>
        <translation>%1不是%2的下一个镜像文件</translation>
    </message>
    <message>
        <source>%1 not the same partition backup image file of %2</source>
        <translation>%1与%2不是同一分区的备份镜像文件</translation>
    </message>
    <message>
        <source>%1: (%2 more lines)</source>
        <translation>%1：（另有%2行）</translation>
    </message>
    <message>
        <source>%1: headers is %2!</source>
        <translation>%1：头部为%2！</translation>
    </message>
    <message>
        <source>Alloc letter for EISA to %1 success!</source>
        <translation>为EISA分区分配盘符%1成功！</translation>
    </message>
    <message>
        <source>Allocate memory failed MBM!</source>
        <translation>分配内存失败 MBM！</translation>
    </message>
    <message>
        <source>Allocate memory failed NBD!</source>
        <translation>分配内存失败 NBD！</translation>
    </message>
    <message>
        <source>Allocate memory failed!</source>
        <translation>分配内存失败！</translation>
    </message>
    <message>
        <source>Allocate memory for boot code failed! (%1)</source>
        <translation>为引导代码分配内存失败！（%1）</translation>
    </message>
    <message>
        <source>Allocate memory for mft bitmap failed!</source>
        <translation>为MFT位图分配内存失败！</translation>
    </message>
    <message>
        <source>Backup MFT no list is empty</source>
        <translation>备份的MFT编号列表为空</translation>
    </message>
    <message>
        <source>Backup success!</source>
        <translation>备份成功！</translation>
    </message>
    <message>
        <source>Can not create %1 file!</source>
        <translation>无法创建文件%1！</translation>
    </message>
    <message>
        <source>Can not find unused letter!</source>
        <translation>找不到未使用的盘符！</translation>
    </message>
    <message>
        <source>Can&apos;t allocate %1 bytes memory, set less memory!</source>
        <translation>无法分配%1字节内存，请设置更少的内存！</translation>
    </message>
    <message>
        <source>Can&apos;t create image file %1</source>
        <translation>无法创建镜像文件%1</translation>
    </message>
    <message>
        <source>Can&apos;t find %1!</source>
        <translation>找不到%1！</translation>
    </message>
    <message>
        <source>Can&apos;t move old image file %1 aside to %2: %3</source>
        <translation>无法将旧镜像文件%1移到%2：%3</translation>
    </message>
    <message>
        <source>Can&apos;t open partition %1</source>
        <translation>无法打开分区%1</translation>
    </message>
    <message>
        <source>Can&apos;t put back old image file %1; it is kept as %2</source>
        <translation>无法放回旧镜像文件%1；它保留为%2</translation>
    </message>
    <message>
        <source>Can&apos;t remove old image file %1</source>
        <translation>无法删除旧镜像文件%1</translation>
    </message>
    <message>
        <source>Can&apos;t remove unfinished image file %1</source>
        <translation>无法删除未完成的镜像文件%1</translation>
    </message>
    <message>
        <source>Can&apos;t rename %1 to %2: %3</source>
        <translation>无法将%1重命名为%2：%3</translation>
    </message>
    <message>
        <source>Check partition %1 failed!</source>
        <translation>检查分区%1失败！</translation>
    </message>
    <message>
        <source>Cluster size %1 bytes is not supported: NTFS volumes with clusters larger than %2 bytes cannot be backed up!</source>
        <translation>不支持%1字节的簇：簇大于%2字节的NTFS卷无法备份！</translation>
    </message>
    <message>
        <source>Clusters %1 to %2 of MFT record %3 are already in use!</source>
        <translation>MFT记录%3的簇%1到%2已被占用！</translation>
    </message>
    <message>
        <source>Compress data failed!</source>
        <translation>压缩数据失败！</translation>
    </message>
    <message>
        <source>Create file %1 failed: %2</source>
        <translation>创建文件%1失败：%2</translation>
    </message>
    <message>
        <source>Decompress failed!</source>
        <translation>解压失败！</translation>
    </message>
    <message>
        <source>File Record size is zero!</source>
        <translation>文件记录大小为零！</translation>
    </message>
    <message>
        <source>File record size %1 bytes is not supported: only NTFS volumes with %2-byte file records can be backed up!</source>
        <translation>不支持%1字节的文件记录：只能备份文件记录为%2字节的NTFS卷！</translation>
    </message>
    <message>
        <source>Find a 0x12 EISA primary partition!</source>
        <translation>发现一个0x12 EISA主分区！</translation>
    </message>
    <message>
        <source>Flash MFT counts=%1!</source>
        <translation>刷新MFT数量=%1！</translation>
    </message>
    <message>
        <source>Flash MFT record failed!</source>
        <translation>刷新MFT记录失败！</translation>
    </message>
    <message>
        <source>Folder %1 has no readable index; its entries of files left out stay.</source>
        <translation>文件夹%1没有可读的索引；其中被排除文件的条目仍然保留。</translation>
    </message>
    <message>
        <source>Folder %1 still lists %2 entries of files left out.</source>
        <translation>文件夹%1仍列有%2个被排除文件的条目。</translation>
    </message>
    <message>
        <source>Format partition %1 failed!</source>
        <translation>格式化分区%1失败！</translation>
    </message>
    <message>
        <source>Format partition %1 success!</source>
        <translation>格式化分区%1成功！</translation>
    </message>
    <message>
        <source>Get %1 DriveLayoutInfo failed! -- %2</source>
        <translation>获取%1的驱动器布局信息失败！-- %2</translation>
    </message>
    <message>
        <source>Get %1 device number failed!</source>
        <translation>获取%1的设备编号失败！</translation>
    </message>
    <message>
        <source>Get %1 information failed! --- %2</source>
        <translation>获取%1信息失败！--- %2</translation>
    </message>
    <message>
        <source>Get Dbr failed!</source>
        <translation>获取DBR失败！</translation>
    </message>
    <message>
        <source>Get data run list failed!</source>
        <translation>获取数据运行列表失败！</translation>
    </message>
    <message>
        <source>Get disk geometry failed!-- %1</source>
        <translation>获取磁盘几何信息失败！-- %1</translation>
    </message>
    <message>
        <source>Get disk number failed</source>
        <translation>获取磁盘编号失败</translation>
    </message>
    <message>
        <source>Get partition %1 offset failed, filter this partition</source>
        <translation>获取分区%1的偏移失败，忽略此分区</translation>
    </message>
    <message>
        <source>Get runlist failed!</source>
        <translation>获取运行列表失败！</translation>
    </message>
    <message>
        <source>Incorrect MFT counts!</source>
        <translation>MFT数量不正确！</translation>
    </message>
    <message>
        <source>Incorrect MFT record!</source>
        <translation>MFT记录不正确！</translation>
    </message>
    <message>
        <source>Incorrect boot file size %1!</source>
        <translation>引导文件大小%1不正确！</translation>
    </message>
    <message>
        <source>Init compress faild!</source>
        <translation>初始化压缩失败！</translation>
    </message>
    <message>
        <source>Initialize compress failed!</source>
        <translation>初始化压缩失败！</translation>
    </message>
    <message>
        <source>Initialize decompress failed!</source>
        <translation>初始化解压失败！</translation>
    </message>
    <message>
        <source>Invalide image file!</source>
        <translation>无效的镜像文件！</translation>
    </message>
    <message>
        <source>Lock parition failed!</source>
        <translation>锁定分区失败！</translation>
    </message>
    <message>
        <source>MFT buff counts=%1!</source>
        <translation>MFT缓冲数量=%1！</translation>
    </message>
    <message>
        <source>MFT record %1 is a system file and is restored.</source>
        <translation>MFT记录%1是系统文件，已恢复。</translation>
    </message>
    <message>
        <source>MFT record %1 is damaged: %2 bytes in use, %3 allocated!</source>
        <translation>MFT记录%1已损坏：已用%2字节，分配%3字节！</translation>
    </message>
    <message>
        <source>MFT record %1 is damaged: %2!</source>
        <translation>MFT记录%1已损坏：%2！</translation>
    </message>
    <message>
        <source>MFT record %1 is damaged: first attribute offset %2!</source>
        <translation>MFT记录%1已损坏：第一个属性的偏移为%2！</translation>
    </message>
    <message>
        <source>MFT record %1 lies beyond the MFT!</source>
        <translation>MFT记录%1位于MFT之外！</translation>
    </message>
    <message>
        <source>MFT record %1: %2 clusters placed in %3 pieces.</source>
        <translation>MFT记录%1：%2个簇分%3段放置。</translation>
    </message>
    <message>
        <source>MFT record %1: %2; its clusters are restored as zeros.</source>
        <translation>MFT记录%1：%2；其簇恢复为零。</translation>
    </message>
    <message>
        <source>MFT record %1: its data has to go to %2 separate pieces of the target, and the longer run list does not fit the record!</source>
        <translation>MFT记录%1：其数据必须放到目标分区的%2个不连续的段中，更长的运行列表放不进该记录！</translation>
    </message>
    <message>
        <source>MFT record %1: the image holds no data of this part of %2; it is written as zeros.</source>
        <translation>MFT记录%1：镜像中没有%2这一部分的数据；写入零。</translation>
    </message>
    <message>
        <source>Mft counts = %1</source>
        <translation>MFT数量 = %1</translation>
    </message>
    <message>
        <source>No NTFS or FAT32 file system was found on partition %1.</source>
        <translation>在分区%1上没有找到NTFS或FAT32文件系统。</translation>
    </message>
    <message>
        <source>Not enough memory -- fat</source>
        <translation>内存不足 -- FAT</translation>
    </message>
    <message>
        <source>Not enough memory -- fat object</source>
        <translation>内存不足 -- FAT对象</translation>
    </message>
    <message>
        <source>Not enough memory for file record!</source>
        <translation>文件记录内存不足！</translation>
    </message>
    <message>
        <source>Not enough memory!</source>
        <translation>内存不足！</translation>
    </message>
    <message>
        <source>Not extracted: %1.</source>
        <translation>未提取：%1。</translation>
    </message>
    <message>
        <source>Not memory enough for MFT!</source>
        <translation>MFT内存不足！</translation>
    </message>
    <message>
        <source>Not memory enough for cluster!</source>
        <translation>簇内存不足！</translation>
    </message>
    <message>
        <source>Not memory enough for dbr!</source>
        <translation>DBR内存不足！</translation>
    </message>
    <message>
        <source>Not memory for mft record, so small!</source>
        <translation>MFT记录内存不足，太小！</translation>
    </message>
    <message>
        <source>Old image file %1 is kept: the image %2 is not whole</source>
        <translation>旧镜像文件%1被保留：镜像%2不完整</translation>
    </message>
    <message>
        <source>Open %1 failed!</source>
        <translation>打开%1失败！</translation>
    </message>
    <message>
        <source>Open %1 failed! -- %2</source>
        <translation>打开%1失败！-- %2</translation>
    </message>
    <message>
        <source>Open %1 failed! --- %2</source>
        <translation>打开%1失败！--- %2</translation>
    </message>
    <message>
        <source>Open %1 file failed!</source>
        <translation>打开文件%1失败！</translation>
    </message>
    <message>
        <source>Open %1: failed! --- %2</source>
        <translation>打开%1:失败！--- %2</translation>
    </message>
    <message>
        <source>Open partition %1 failed!</source>
        <translation>打开分区%1失败！</translation>
    </message>
    <message>
        <source>Open qss file failed!</source>
        <translation>打开qss文件失败！</translation>
    </message>
    <message>
        <source>Partition %1 checks clean but is still marked for a check.</source>
        <translation>分区%1检查无误，但仍被标记为需要检查。</translation>
    </message>
    <message>
        <source>Partition %1 is held open by another process (%2)!</source>
        <translation>分区%1被另一个进程打开（%2）！</translation>
    </message>
    <message>
        <source>Partition %1 is in use by another job!</source>
        <translation>分区%1正被另一个任务使用！</translation>
    </message>
    <message>
        <source>Partition %1 is in use: %2</source>
        <translation>分区%1正在使用中：%2</translation>
    </message>
    <message>
        <source>Partition %1 is mounted at %2!</source>
        <translation>分区%1已挂载在%2！</translation>
    </message>
    <message>
        <source>Partition %1 was restored but not checked: %2</source>
        <translation>分区%1已恢复，但未经检查：%2</translation>
    </message>
    <message>
        <source>Partition %1 was restored, but its file system check failed!</source>
        <translation>分区%1已恢复，但其文件系统检查失败！</translation>
    </message>
    <message>
        <source>Process non-resident data error!</source>
        <translation>处理非常驻数据出错！</translation>
    </message>
    <message>
        <source>Put back old image file %1, which an unfinished backup had moved aside</source>
        <translation>放回了未完成的备份移开的旧镜像文件%1</translation>
    </message>
    <message>
        <source>Read Fat failed!</source>
        <translation>读取FAT失败！</translation>
    </message>
    <message>
        <source>Read MFT record %1 failed!</source>
        <translation>读取MFT记录%1失败！</translation>
    </message>
    <message>
        <source>Read MFT record failed!</source>
        <translation>读取MFT记录失败！</translation>
    </message>
    <message>
        <source>Read data set of MFT record %1 failed!</source>
        <translation>读取MFT记录%1的数据集失败！</translation>
    </message>
    <message>
        <source>Read dbr failed!</source>
        <translation>读取DBR失败！</translation>
    </message>
    <message>
        <source>Read dir entry failed!</source>
        <translation>读取目录项失败！</translation>
    </message>
    <message>
        <source>Read disk failed! -- %1</source>
        <translation>读取磁盘失败！-- %1</translation>
    </message>
    <message>
        <source>Read file direntry failed!</source>
        <translation>读取文件目录项失败！</translation>
    </message>
    <message>
        <source>Read file failed!</source>
        <translation>读取文件失败！</translation>
    </message>
    <message>
        <source>Read image file failed!</source>
        <translation>读取镜像文件失败！</translation>
    </message>
    <message>
        <source>Read next fat failed!</source>
        <translation>读取下一个FAT失败！</translation>
    </message>
    <message>
        <source>Read partition failed!</source>
        <translation>读取分区失败！</translation>
    </message>
    <message>
        <source>Remove old image file %1</source>
        <translation>删除旧镜像文件%1</translation>
    </message>
    <message>
        <source>Remove unfinished image file %1 of an earlier backup</source>
        <translation>删除之前备份未完成的镜像文件%1</translation>
    </message>
    <message>
        <source>Replace old image file %1</source>
        <translation>替换旧镜像文件%1</translation>
    </message>
    <message>
        <source>Restore MBR failed!</source>
        <translation>恢复MBR失败！</translation>
    </message>
    <message>
        <source>Restore dbr failed!</source>
        <translation>恢复DBR失败！</translation>
    </message>
    <message>
        <source>Run list of MFT record %1 does not fit!</source>
        <translation>MFT记录%1的运行列表放不下！</translation>
    </message>
    <message>
        <source>Run list of MFT record %1 is damaged!</source>
        <translation>MFT记录%1的运行列表已损坏！</translation>
    </message>
    <message>
        <source>Seek %1 file failed!</source>
        <translation>定位文件%1失败！</translation>
    </message>
    <message>
        <source>Seek %1 partition failed!</source>
        <translation>定位分区%1失败！</translation>
    </message>
    <message>
        <source>Seek %1 to %2 failed!</source>
        <translation>将%1定位到%2失败！</translation>
    </message>
    <message>
        <source>Seek Fat failed!</source>
        <translation>定位FAT失败！</translation>
    </message>
    <message>
        <source>Seek disk to end failed and set disk size to zero! -- %1</source>
        <translation>定位到磁盘末尾失败，磁盘大小设为零！-- %1</translation>
    </message>
    <message>
        <source>Seek fale failed</source>
        <translation>定位文件失败</translation>
    </message>
    <message>
        <source>Seek file failed!</source>
        <translation>定位文件失败！</translation>
    </message>
    <message>
        <source>Seek file failed(dbr)! --- %1</source>
        <translation>定位文件失败(DBR)！--- %1</translation>
    </message>
    <message>
        <source>Seek image failed!</source>
        <translation>定位镜像失败！</translation>
    </message>
    <message>
        <source>Seek image file failed!</source>
        <translation>定位镜像文件失败！</translation>
    </message>
    <message>
        <source>Seek next fat failed!</source>
        <translation>定位下一个FAT失败！</translation>
    </message>
    <message>
        <source>Seek partition failed!</source>
        <translation>定位分区失败！</translation>
    </message>
    <message>
        <source>Seek partition to %1 failed(backup dbr)!</source>
        <translation>将分区定位到%1失败(备份DBR)！</translation>
    </message>
    <message>
        <source>Seek partition to %1 offset failed!</source>
        <translation>将分区定位到偏移%1失败！</translation>
    </message>
    <message>
        <source>Seek partition to 0 failed</source>
        <translation>将分区定位到0失败</translation>
    </message>
    <message>
        <source>Seek partition to 0 failed!</source>
        <translation>将分区定位到0失败！</translation>
    </message>
    <message>
        <source>Seek partition to 0 offset failed!</source>
        <translation>将分区定位到偏移0失败！</translation>
    </message>
    <message>
        <source>Seek partition to 512 offset failed!</source>
        <translation>将分区定位到偏移512失败！</translation>
    </message>
    <message>
        <source>Seek partition to end failed!</source>
        <translation>将分区定位到末尾失败！</translation>
    </message>
    <message>
        <source>Seek partition to fat failed!</source>
        <translation>将分区定位到FAT失败！</translation>
    </message>
    <message>
        <source>Seek partition to fat offset failed!</source>
        <translation>将分区定位到FAT偏移失败！</translation>
    </message>
    <message>
        <source>Seek partition to start failed!</source>
        <translation>将分区定位到起始位置失败！</translation>
    </message>
    <message>
        <source>Seek partition to zero failed!</source>
        <translation>将分区定位到零失败！</translation>
    </message>
    <message>
        <source>Seek to direntry offset failed! --- %1</source>
        <translation>定位到目录项偏移失败！--- %1</translation>
    </message>
    <message>
        <source>Seek to partition fat offset failed! --- %1</source>
        <translation>定位到分区FAT偏移失败！--- %1</translation>
    </message>
    <message>
        <source>Set %1: to end position failed! --- %2</source>
        <translation>将%1:定位到末尾失败！--- %2</translation>
    </message>
    <message>
        <source>Set fix up failed!</source>
        <translation>设置修正序列失败！</translation>
    </message>
    <message>
        <source>The $DATA of MFT record %1 is damaged!</source>
        <translation>MFT记录%1的$DATA已损坏！</translation>
    </message>
    <message>
        <source>The $MFT bitmap of %1 is damaged!</source>
        <translation>%1的$MFT位图已损坏！</translation>
    </message>
    <message>
        <source>The $MFT of the image has no bitmap!</source>
        <translation>镜像中的$MFT没有位图！</translation>
    </message>
    <message>
        <source>The $MFT of the image is damaged!</source>
        <translation>镜像中的$MFT已损坏！</translation>
    </message>
    <message>
        <source>The MFT (%1 bytes) does not fit on the target partition!</source>
        <translation>MFT（%1字节）放不进目标分区！</translation>
    </message>
    <message>
        <source>The MFT number list of %1 is damaged!</source>
        <translation>%1的MFT编号列表已损坏！</translation>
    </message>
    <message>
        <source>The attribute list of MFT record %1 is damaged!</source>
        <translation>MFT记录%1的属性列表已损坏！</translation>
    </message>
    <message>
        <source>The backup did not finish: its %1 volume file(s) were removed</source>
        <translation>备份没有完成：已删除它的%1个卷文件</translation>
    </message>
    <message>
        <source>The boot block of the image is damaged!</source>
        <translation>镜像的引导块已损坏！</translation>
    </message>
    <message>
        <source>The compressed data of %1 is damaged (compression unit %2)!</source>
        <translation>%1的压缩数据已损坏（压缩单元%2）！</translation>
    </message>
    <message>
        <source>The data of %1 lies beyond any file size!</source>
        <translation>%1的数据超出了文件大小！</translation>
    </message>
    <message>
        <source>The data set of MFT record %1 holds %2 bytes instead of %3!</source>
        <translation>MFT记录%1的数据集有%2字节，而不是%3字节！</translation>
    </message>
    <message>
        <source>The data set of MFT record %1 holds more than its %2 bytes!</source>
        <translation>MFT记录%1的数据集超过了它的%2字节！</translation>
    </message>
    <message>
        <source>The data set of MFT record %1 holds more than its clusters!</source>
        <translation>MFT记录%1的数据集超过了它的簇！</translation>
    </message>
    <message>
        <source>The data set of MFT record %1 is damaged!</source>
        <translation>MFT记录%1的数据集已损坏！</translation>
    </message>
    <message>
        <source>The directory at cluster %1 is part of a loop or too deep!</source>
        <translation>簇%1处的目录构成循环或层次太深！</translation>
    </message>
    <message>
        <source>The existing file %1 was left as it was</source>
        <translation>已有的文件%1保持原样</translation>
    </message>
    <message>
        <source>The file %1 exists and is not an image of this program: it is not overwritten!</source>
        <translation>文件%1已存在且不是本程序的镜像：不会覆盖它！</translation>
    </message>
    <message>
        <source>The formatted partition has %1-byte sectors and %2-byte clusters, the image needs %3 and %4!</source>
        <translation>格式化后的分区为%1字节扇区、%2字节簇，镜像需要%3字节扇区和%4字节簇！</translation>
    </message>
    <message>
        <source>The image does not hold %1!</source>
        <translation>镜像中没有%1！</translation>
    </message>
    <message>
        <source>The image does not hold all of %1!</source>
        <translation>镜像中没有%1的全部内容！</translation>
    </message>
    <message>
        <source>The image does not hold the start of %1!</source>
        <translation>镜像中没有%1的开头！</translation>
    </message>
    <message>
        <source>The image file %1 is a disk (or a device over a disk) that this program works on: a backup never writes over a disk!</source>
        <translation>镜像文件%1是本程序操作的磁盘（或磁盘上的设备）：备份决不写入磁盘！</translation>
    </message>
    <message>
        <source>The image file %1 is not a regular file!</source>
        <translation>镜像文件%1不是普通文件！</translation>
    </message>
    <message>
        <source>The image file %1 is not a regular file: a backup writes its image only to a regular file!</source>
        <translation>镜像文件%1不是普通文件：备份只把镜像写入普通文件！</translation>
    </message>
    <message>
        <source>The image file %1 lies on the partition %2: that is being backed up!</source>
        <translation>镜像文件%1位于正在备份的分区%2上！</translation>
    </message>
    <message>
        <source>The image %1 is in use by another job!</source>
        <translation>镜像%1正被另一个任务使用！</translation>
    </message>
    <message>
        <source>The image %1 was replaced by another job after this job read it!</source>
        <translation>镜像%1在本任务读取之后已被另一个任务替换！</translation>
    </message>
    <message>
        <source>The image has %1-byte clusters and %2-byte sectors; only 512-byte sectors and clusters of 512 to 4096 bytes can be restored!</source>
        <translation>镜像的簇为%1字节、扇区为%2字节；只能恢复512字节扇区、512到4096字节簇的镜像！</translation>
    </message>
    <message>
        <source>The index of folder %1 does not fit its record!</source>
        <translation>文件夹%1的索引放不进它的记录！</translation>
    </message>
    <message>
        <source>The new image could not take the place of %1; the older image was kept as it was</source>
        <translation>新镜像无法取代%1；旧镜像保持原样</translation>
    </message>
    <message>
        <source>The older image %1 could not be put back whole; a restore still finds its volumes, and the next backup of this image puts them back</source>
        <translation>旧镜像%1无法完整放回；恢复时仍能找到它的卷，下次备份此镜像时会将它们放回</translation>
    </message>
    <message>
        <source>The partition %1 is too small for this image: it needs %2 clusters of %3 bytes, it holds %4!</source>
        <translation>分区%1对此镜像来说太小：需要%2个%3字节的簇，它只有%4个！</translation>
    </message>
    <message>
        <source>The partition holds no valid NTFS boot sector (%1)!</source>
        <translation>分区不包含有效的NTFS引导扇区（%1）！</translation>
    </message>
    <message>
        <source>The partition is too small --- %1!</source>
        <translation>分区太小 --- %1！</translation>
    </message>
    <message>
        <source>The partition&apos;s file system (type %1) is neither NTFS nor FAT32; it cannot be imaged!</source>
        <translation>分区的文件系统（类型%1）既不是NTFS也不是FAT32；无法制作镜像！</translation>
    </message>
    <message>
        <source>The record stream of %1 is damaged!</source>
        <translation>%1的记录流已损坏！</translation>
    </message>
    <message>
        <source>The record stream of %1 is out of step with its MFT number list (record %2)!</source>
        <translation>%1的记录流与其MFT编号列表不一致（记录%2）！</translation>
    </message>
    <message>
        <source>The record stream of %1 is out of step with its MFT number list!</source>
        <translation>%1的记录流与其MFT编号列表不一致！</translation>
    </message>
    <message>
        <source>The run lists of %1 overlap!</source>
        <translation>%1的运行列表相互重叠！</translation>
    </message>
    <message>
        <source>The target partition %1 (%2 bytes) is too small for the image (%3 bytes in use)!</source>
        <translation>目标分区%1（%2字节）对此镜像（已用%3字节）来说太小！</translation>
    </message>
    <message>
        <source>The target partition is too small!</source>
        <translation>目标分区太小！</translation>
    </message>
    <message>
        <source>The target partition is too small: MFT record %1 needs %2 clusters, only %3 are free!</source>
        <translation>目标分区太小：MFT记录%1需要%2个簇，只有%3个空闲！</translation>
    </message>
    <message>
        <source>The target partition is too small: MFT record %1 needs clusters %2 to %3, the partition has %4!</source>
        <translation>目标分区太小：MFT记录%1需要簇%2到%3，而分区只有%4个簇！</translation>
    </message>
    <message>
        <source>Unexpected boot block in MFT record %1!</source>
        <translation>MFT记录%1中有意外的引导块！</translation>
    </message>
    <message>
        <source>Use src partition headers!</source>
        <translation>使用源分区头部！</translation>
    </message>
    <message>
        <source>User cancel backup!</source>
        <translation>用户取消备份！</translation>
    </message>
    <message>
        <source>User cancel restore partition!</source>
        <translation>用户取消恢复分区！</translation>
    </message>
    <message>
        <source>User cancel restore!</source>
        <translation>用户取消恢复！</translation>
    </message>
    <message>
        <source>User cancel select previous backup image file!</source>
        <translation>用户取消选择上一个备份镜像文件！</translation>
    </message>
    <message>
        <source>Write Fat failed!</source>
        <translation>写入FAT失败！</translation>
    </message>
    <message>
        <source>Write Image failed!</source>
        <translation>写入镜像失败！</translation>
    </message>
    <message>
        <source>Write MFT record failed!</source>
        <translation>写入MFT记录失败！</translation>
    </message>
    <message>
        <source>Write backup dbr failed!</source>
        <translation>写入备份DBR失败！</translation>
    </message>
    <message>
        <source>Write boot code failed!</source>
        <translation>写入引导代码失败！</translation>
    </message>
    <message>
        <source>Write data set failed!</source>
        <translation>写入数据集失败！</translation>
    </message>
    <message>
        <source>Write dir entry failed!</source>
        <translation>写入目录项失败！</translation>
    </message>
    <message>
        <source>Write end information failed!</source>
        <translation>写入结束信息失败！</translation>
    </message>
    <message>
        <source>Write file %1 failed: %2</source>
        <translation>写入文件%1失败：%2</translation>
    </message>
    <message>
        <source>Write file failed!</source>
        <translation>写入文件失败！</translation>
    </message>
    <message>
        <source>Write image failed!</source>
        <translation>写入镜像失败！</translation>
    </message>
    <message>
        <source>Write partitin failed!</source>
        <translation>写入分区失败！</translation>
    </message>
    <message>
        <source>Write partition direntry failed!</source>
        <translation>写入分区目录项失败！</translation>
    </message>
    <message>
        <source>Write partition failed!</source>
        <translation>写入分区失败！</translation>
    </message>
    <message>
        <source>Your select image file%1 is invalide </source>
        <translation>您选择的镜像文件%1无效 </translation>
    </message>
    <message>
        <source>an extent of attribute 0x%1 is not stored in this image</source>
        <translation>属性0x%1的一个区段没有保存在此镜像中</translation>
    </message>
    <message>
        <source>another process holds it open (%1)</source>
        <translation>另一个进程打开了它（%1）</translation>
    </message>
    <message>
        <source>boot code position is different!</source>
        <translation>引导代码位置不同！</translation>
    </message>
    <message>
        <source>decompress data size != m_strDirEntry.dwFileSize!</source>
        <translation>解压后的数据大小与目录项中的文件大小不符！</translation>
    </message>
    <message>
        <source>file record size:%1</source>
        <translation>文件记录大小：%1</translation>
    </message>
    <message>
        <source>it could not be reached</source>
        <translation>无法访问它</translation>
    </message>
    <message>
        <source>it is mounted at %1</source>
        <translation>它挂载在%1</translation>
    </message>
    <message>
        <source>its base record %1 does not exist</source>
        <translation>它的基本记录%1不存在</translation>
    </message>
    <message>
        <source>its base record %1 has another sequence number</source>
        <translation>它的基本记录%1的序列号不同</translation>
    </message>
    <message>
        <source>its base record %1 has no attribute list</source>
        <translation>它的基本记录%1没有属性列表</translation>
    </message>
    <message>
        <source>its name is %1 bytes long, longer than the %2 bytes a file name may have here</source>
        <translation>它的名称长%1字节，超过了此处文件名最多的%2字节</translation>
    </message>
    <message>
        <source>no loop device could be set up for it</source>
        <translation>无法为它建立回环设备</translation>
    </message>
    <message>
        <source>record %1 does not exist</source>
        <translation>记录%1不存在</translation>
    </message>
    <message>
        <source>the attribute list of its base record %1 does not name it</source>
        <translation>它的基本记录%1的属性列表中没有它</translation>
    </message>
    <message>
        <source>the check tool %1 is not installed</source>
        <translation>检查工具%1没有安装</translation>
    </message>
    <message>
        <source>the folder %1 is not a plain folder</source>
        <translation>文件夹%1不是普通文件夹</translation>
    </message>
    <message>
        <source>the image holds no data of attribute 0x%1</source>
        <translation>镜像中没有属性0x%1的数据</translation>
    </message>
    <message>
        <source>the name %1 is not a plain file name</source>
        <translation>名称%1不是普通文件名</translation>
    </message>
    <message>
        <source>%1 is damaged: its lists of files lie outside it.</source>
        <translation>%1 已损坏：它的文件列表位于文件之外。</translation>
    </message>
    <message>
        <source>%1 was ended by a signal before it finished.</source>
        <translation>%1 在完成之前被信号终止。</translation>
    </message>
    <message>
        <source>Partition %1 was restored, but neither checked nor given its boot code: the job was stopped!</source>
        <translation>分区%1已恢复，但既未检查也未写入引导代码：任务已被停止！</translation>
    </message>
    <message>
        <source>Partition %1 was restored, but not checked: the job was stopped!</source>
        <translation>分区%1已恢复，但未经检查：任务已被停止！</translation>
    </message>
    <message>
        <source>The image %1 holds no whole first disk sector (%2 bytes): its boot code cannot be restored!</source>
        <translation>镜像%1没有完整的磁盘第一扇区（%2字节）：无法恢复其引导代码！</translation>
    </message>
    <message>
        <source>The job was stopped by the signal %1.</source>
        <translation>任务已被信号%1停止。</translation>
    </message>
    <message>
        <source>The partition %1 was restored, but its boot code was not written!</source>
        <translation>分区%1已恢复，但其引导代码未写入！</translation>
    </message>
    <message>
        <source>Partition %1 was restored and checked, but not given its boot code: the job was stopped!</source>
        <translation>分区%1已恢复并经过检查，但未写入引导代码：任务已被停止！</translation>
    </message>
    <message>
        <source>Partition %1 was restored and checked, but the job was stopped before its end!</source>
        <translation>分区%1已恢复并经过检查，但任务在结束前被停止！</translation>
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
    <message>
        <source>TamSor Recover %1.%2.%3</source>
        <translation>TamSor Recover %1.%2.%3</translation>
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
        <translation>确定</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
</context>
</TS>
