<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CMsgBox</name>
    <message>
        <source>{caption}Message</source>
        <translation>消息</translation>
    </message>
    <message>
        <source>{caption}Question</source>
        <translation>问题</translation>
    </message>
    <message>
        <source>{caption}Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>{caption}Error</source>
        <translation>错误</translation>
    </message>
</context>
<context>
    <name>COptionWnd</name>
    <message>
        <source>Send mail to</source>
        <translation>发送邮件至</translation>
    </message>
    <message>
        <source>user1@example.com, user2@example.com</source>
        <translation>user1@example.com, user2@example.com</translation>
    </message>
    <message>
        <source>SMTP settings</source>
        <translation>SMTP 设置</translation>
    </message>
    <message>
        <source>Server name</source>
        <translation>服务器名称</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>端口</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>用户名</translation>
    </message>
    <message>
        <source>Display name</source>
        <translation>显示名称</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>SSL/TLS</source>
        <translation>SSL/TLS</translation>
    </message>
    <message>
        <source>Send test message</source>
        <translation>发送测试邮件</translation>
    </message>
    <message>
        <source>Send notification when operation succeeds</source>
        <translation>操作成功时发送通知</translation>
    </message>
    <message>
        <source>Send notification when operation fails</source>
        <translation>操作失败时发送通知</translation>
    </message>
    <message>
        <source>Send e-mail successful!</source>
        <translation>邮件发送成功！</translation>
    </message>
    <message>
        <source>%1 Notification</source>
        <translation>%1 通知</translation>
    </message>
    <message>
        <source>This is a test notification message.




%1
%2</source>
        <translation>这是一封测试通知邮件。




%1
%2</translation>
    </message>
    <message>
        <source>Performance</source>
        <translation>性能</translation>
    </message>
    <message>
        <source>Encryption</source>
        <translation>加密</translation>
    </message>
    <message>
        <source>E-Mail Notification</source>
        <translation>邮件通知</translation>
    </message>
    <message>
        <source>Custom Commands</source>
        <translation>自定义命令</translation>
    </message>
    <message>
        <source>Offsite Copy</source>
        <translation>异地复制</translation>
    </message>
    <message>
        <source>Zaruvo mode</source>
        <translation>Zaruvo 模式</translation>
    </message>
    <message>
        <source>File filter</source>
        <translation>文件过滤</translation>
    </message>
    <message>
        <source>Image Check</source>
        <translation>镜像检查</translation>
    </message>
    <message>
        <source>Zaruvo options</source>
        <translation>Zaruvo 选项</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Enable FTP copy</source>
        <translation>启用 FTP 复制</translation>
    </message>
    <message>
        <source>FTP address</source>
        <translation>FTP 地址</translation>
    </message>
    <message>
        <source>Anonymity</source>
        <translation>匿名</translation>
    </message>
    <message>
        <source>Passive mode</source>
        <translation>被动模式</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Test connection</source>
        <translation>测试连接</translation>
    </message>
    <message>
        <source>Test Ftp successful!</source>
        <translation>FTP 测试成功！</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>正常</translation>
    </message>
    <message>
        <source>High</source>
        <translation>高</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>中</translation>
    </message>
    <message>
        <source>None</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>低</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>自动</translation>
    </message>
    <message>
        <source>Customize</source>
        <translation>自定义</translation>
    </message>
    <message>
        <source>Compression</source>
        <translation>压缩</translation>
    </message>
    <message>
        <source>Priority</source>
        <translation>优先级</translation>
    </message>
    <message>
        <source>Zaruvo splitting</source>
        <translation>Zaruvo 分割</translation>
    </message>
    <message>
        <source>MB (Enter your desired size, at least 50MB.)</source>
        <translation>MB（输入所需大小，至少 50MB。）</translation>
    </message>
    <message>
        <source>Net transfer speed</source>
        <translation>网络传输速度</translation>
    </message>
    <message>
        <source>MB/s</source>
        <translation>MB/s</translation>
    </message>
    <message>
        <source>Enable backup encryption</source>
        <translation>启用备份加密</translation>
    </message>
    <message>
        <source>Type password</source>
        <translation>输入密码</translation>
    </message>
    <message>
        <source>Confirm password</source>
        <translation>确认密码</translation>
    </message>
    <message>
        <source>Keep the password safe. Without the password, you should not recover data from the backup.</source>
        <translation>请妥善保管密码。没有密码，将无法从备份中恢复数据。</translation>
    </message>
    <message>
        <source>The password is empty.</source>
        <translation>密码为空。</translation>
    </message>
    <message>
        <source>The password is not consistent</source>
        <translation>两次输入的密码不一致</translation>
    </message>
    <message>
        <source>Sector by sector backup</source>
        <translation>逐扇区备份</translation>
    </message>
    <message>
        <source>After enabling this option, it will back up all sectors of the selected partition or disk. </source>
        <translation>启用此选项后，将备份所选分区或磁盘的所有扇区。</translation>
    </message>
    <message>
        <source>If the created backup is not partition or disk backup, this option will not take effect. </source>
        <translation>如果创建的备份不是分区或磁盘备份，此选项不会生效。</translation>
    </message>
    <message>
        <source>Automatically check images after backup</source>
        <translation>备份后自动检查镜像</translation>
    </message>
    <message>
        <source>It will not check images backed up to tape, CD and cloud automatically.</source>
        <translation>不会自动检查备份到磁带、光盘和云端的镜像。</translation>
    </message>
</context>
<context>
    <name>CQFPopWnd</name>
    <message>
        <source>Confirm</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>CQFWinFrm</name>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>菜单</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>最小化</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>CUIPublic</name>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Wait Update</source>
        <translation>等待更新</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>正在运行</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>等待中</translation>
    </message>
    <message>
        <source>Idle</source>
        <translation>空闲</translation>
    </message>
    <message>
        <source>New Task</source>
        <translation>新建任务</translation>
    </message>
    <message>
        <source>New Group</source>
        <translation>新建组</translation>
    </message>
    <message>
        <source>Wait Deploy</source>
        <translation>等待部署</translation>
    </message>
    <message>
        <source>, </source>
        <translation>，</translation>
    </message>
    <message>
        <source>Unknown error.</source>
        <translation>未知错误。</translation>
    </message>
    <message>
        <source>0x(%1): %2</source>
        <translation>0x(%1): %2</translation>
    </message>
    <message>
        <source>File</source>
        <translation>文件</translation>
    </message>
</context>
</TS>
