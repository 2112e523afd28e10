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
    <context>
        <name>CBaseWin</name>
        <message>
            <source>Online Service</source>
            <translation>在线客服</translation>
        </message>
    </context>
    <context>
        <name>CPasswordModifyWnd</name>
        <message>
            <source>Account: admin    Server: %1</source>
            <translation>账户：admin    服务器：%1</translation>
        </message>
        <message>
            <source>Old Password</source>
            <translation>旧密码</translation>
        </message>
        <message>
            <source>New Password</source>
            <translation>新密码</translation>
        </message>
        <message>
            <source>Confirm New Password</source>
            <translation>确认新密码</translation>
        </message>
        <message>
            <source>Please remember your password. If you forget your password, it cannot be retrieved.</source>
            <translation>请牢记您的密码。密码遗忘后无法找回。</translation>
        </message>
        <message>
            <source>The password is not consistent</source>
            <translation>两次输入的密码不一致</translation>
        </message>
        <message>
            <source>Modify administrator password</source>
            <translation>修改管理员密码</translation>
        </message>
        <message>
            <source>Modify</source>
            <translation>修改</translation>
        </message>
    </context>
    <context>
        <name>CServerLoginWnd</name>
        <message>
            <source>Server: IP/Domain name</source>
            <translation>服务器：IP/域名</translation>
        </message>
        <message>
            <source>Browse...</source>
            <translation>浏览...</translation>
        </message>
        <message>
            <source>Username</source>
            <translation>用户名</translation>
        </message>
        <message>
            <source>First login: user name %1 with the password set for the console service.</source>
            <translation>首次登录：用户名 %1，密码为控制台服务设置的密码。</translation>
        </message>
        <message>
            <source>Password</source>
            <translation>密码</translation>
        </message>
        <message>
            <source>Remember password</source>
            <translation>记住密码</translation>
        </message>
        <message>
            <source>Automatic login</source>
            <translation>自动登录</translation>
        </message>
        <message>
            <source>[Title]Login</source>
            <translation>登录</translation>
        </message>
        <message>
            <source>Login</source>
            <translation>登录</translation>
        </message>
    </context>
    <context>
        <name>CAboutWin</name>
        <message>
            <source>About</source>
            <translation>关于</translation>
        </message>
        <message>
            <source>Version:%1</source>
            <translation>版本：%1</translation>
        </message>
    </context>
    <context>
        <name>CCheckUpdateWaitWin</name>
        <message>
            <source>Check for update</source>
            <translation>检查更新</translation>
        </message>
        <message>
            <source>Checking...</source>
            <translation>正在检查...</translation>
        </message>
        <message>
            <source>Your version:%1</source>
            <translation>您的版本：%1</translation>
        </message>
        <message>
            <source>The latest version:%1</source>
            <translation>最新版本：%1</translation>
        </message>
        <message>
            <source>A new version of %1 is available. To get the latest version, please visit:&lt;br/&gt;&lt;a href="%2"&gt;%2&lt;/a&gt;</source>
            <translation>%1 有新版本可用。如需获取最新版本，请访问：&lt;br/&gt;&lt;a href="%2"&gt;%2&lt;/a&gt;</translation>
        </message>
        <message>
            <source>There is no new version.</source>
            <translation>没有新版本。</translation>
        </message>
    </context>
    <context>
        <name>CSettingWin</name>
        <message>
            <source>Setting</source>
            <translation>设置</translation>
        </message>
        <message>
            <source>Language</source>
            <translation>语言</translation>
        </message>
        <message>
            <source>Auto matically check for updates</source>
            <translation>自动检查更新</translation>
        </message>
        <message>
            <source>Join the Customer Experience Improvement Program</source>
            <translation>加入用户体验改进计划</translation>
        </message>
    </context>
    <context>
        <name>CGuanZhuWeChat</name>
        <message>
            <source>Guanzhu Gongzhonghao</source>
            <translation>关注公众号</translation>
        </message>
        <message>
            <source>Scan the code to follow Gongzhonghao</source>
            <translation>扫码关注公众号</translation>
        </message>
        <message>
            <source>Receive the latest product information</source>
            <translation>获取最新产品资讯</translation>
        </message>
    </context>
    <context>
        <name>Pages</name>
        <message>
            <source>Add Computer</source>
            <translation>添加计算机</translation>
        </message>
        <message>
            <source>Add Multiple Computer</source>
            <translation>添加多台计算机</translation>
        </message>
        <message>
            <source>Add computer to management console</source>
            <translation>将计算机添加到管理控制台</translation>
        </message>
        <message>
            <source>Add computers to this group</source>
            <translation>将计算机添加到此组</translation>
        </message>
        <message>
            <source>Add multiple computers to management console</source>
            <translation>将多台计算机添加到管理控制台</translation>
        </message>
        <message>
            <source>Add to Group</source>
            <translation>添加到组</translation>
        </message>
        <message>
            <source>Add to group</source>
            <translation>添加到组</translation>
        </message>
        <message>
            <source>Are you sure you want to delete the selected Group(s)?</source>
            <translation>确定要删除所选的组吗？</translation>
        </message>
        <message>
            <source>Are you sure you want to delete the selected Log(s)?</source>
            <translation>确定要删除所选的日志吗？</translation>
        </message>
        <message>
            <source>Computer Info</source>
            <translation>计算机信息</translation>
        </message>
        <message>
            <source>Connect failed</source>
            <translation>连接失败</translation>
        </message>
        <message>
            <source>Create Task for specified machine</source>
            <translation>为指定计算机创建任务</translation>
        </message>
        <message>
            <source>Create new group</source>
            <translation>新建组</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>删除</translation>
        </message>
        <message>
            <source>Delete Group</source>
            <translation>删除组</translation>
        </message>
        <message>
            <source>Delete Logs</source>
            <translation>删除日志</translation>
        </message>
        <message>
            <source>Delete Task</source>
            <translation>删除任务</translation>
        </message>
        <message>
            <source>Delete group</source>
            <translation>删除组</translation>
        </message>
        <message>
            <source>Delete selected computers from default group</source>
            <translation>从默认组中删除所选计算机</translation>
        </message>
        <message>
            <source>Delete selected logs</source>
            <translation>删除所选日志</translation>
        </message>
        <message>
            <source>Delete this task from management console</source>
            <translation>从管理控制台删除此任务</translation>
        </message>
        <message>
            <source>Deploy Task</source>
            <translation>部署任务</translation>
        </message>
        <message>
            <source>Deploy task to selected machines</source>
            <translation>将任务部署到所选计算机</translation>
        </message>
        <message>
            <source>Disable</source>
            <translation>禁用</translation>
        </message>
        <message>
            <source>Disable this task on selecte computers</source>
            <translation>在所选计算机上禁用此任务</translation>
        </message>
        <message>
            <source>Do you want to undeploy task?</source>
            <translation>确定要取消部署任务吗？</translation>
        </message>
        <message>
            <source>Edit Group</source>
            <translation>编辑组</translation>
        </message>
        <message>
            <source>Edit Task</source>
            <translation>编辑任务</translation>
        </message>
        <message>
            <source>Edit group</source>
            <translation>编辑组</translation>
        </message>
        <message>
            <source>Edit task</source>
            <translation>编辑任务</translation>
        </message>
        <message>
            <source>Enable</source>
            <translation>启用</translation>
        </message>
        <message>
            <source>Enable this task on selecte computers</source>
            <translation>在所选计算机上启用此任务</translation>
        </message>
        <message>
            <source>Execute Now</source>
            <translation>立即执行</translation>
        </message>
        <message>
            <source>Execute this task on selecte computers</source>
            <translation>在所选计算机上执行此任务</translation>
        </message>
        <message>
            <source>Executing task operation...</source>
            <translation>正在执行任务操作...</translation>
        </message>
        <message>
            <source>Export Logs</source>
            <translation>导出日志</translation>
        </message>
        <message>
            <source>Export selected logs</source>
            <translation>导出所选日志</translation>
        </message>
        <message>
            <source>Groups</source>
            <translation>组</translation>
        </message>
        <message>
            <source>Log Detail</source>
            <translation>日志详情</translation>
        </message>
        <message>
            <source>Logs</source>
            <translation>日志</translation>
        </message>
        <message>
            <source>New Group</source>
            <translation>新建组</translation>
        </message>
        <message>
            <source>New Single Task</source>
            <translation>新建单机任务</translation>
        </message>
        <message>
            <source>Password</source>
            <translation>密码</translation>
        </message>
        <message>
            <source>Remove</source>
            <translation>移除</translation>
        </message>
        <message>
            <source>Remove selected computers from custom group</source>
            <translation>从自定义组中移除所选计算机</translation>
        </message>
        <message>
            <source>Server connected failed, please check the connection and login again.</source>
            <translation>连接服务器失败，请检查连接后重新登录。</translation>
        </message>
        <message>
            <source>Tasks</source>
            <translation>任务</translation>
        </message>
        <message>
            <source>Undeploy Task</source>
            <translation>取消部署任务</translation>
        </message>
        <message>
            <source>Undeploy this task from selected computers</source>
            <translation>从所选计算机取消部署此任务</translation>
        </message>
        <message>
            <source>Username</source>
            <translation>用户名</translation>
        </message>
        <message>
            <source>View Logs</source>
            <translation>查看日志</translation>
        </message>
        <message>
            <source>View detail info of selected computer</source>
            <translation>查看所选计算机的详细信息</translation>
        </message>
        <message>
            <source>View log details</source>
            <translation>查看日志详情</translation>
        </message>
        <message>
            <source>View logs</source>
            <translation>查看日志</translation>
        </message>
        <message>
            <source>delete related images</source>
            <translation>删除相关镜像</translation>
        </message>
        <message>
            <source>{caption}Delete</source>
            <translation>删除</translation>
        </message>
    </context>
    <context>
        <name>CLeftContent</name>
        <message>
            <source>GROUPS</source>
            <translation>分组</translation>
        </message>
        <message>
            <source>TASKS</source>
            <translation>任务</translation>
        </message>
        <message>
            <source>LOGS</source>
            <translation>日志</translation>
        </message>
        <message>
            <source>REMOTE INSTALLATION</source>
            <translation>远程安装</translation>
        </message>
        <message>
            <source>NEW GROUP</source>
            <translation>新建组</translation>
        </message>
        <message>
            <source>NEW TASK</source>
            <translation>新建任务</translation>
        </message>
        <message>
            <source>DefaultGroupName</source>
            <translation>默认组</translation>
        </message>
        <message>
            <source>/</source>
            <translation>/</translation>
        </message>
    </context>
    <context>
        <name>CGroupAddWnd</name>
        <message>
            <source>Add group</source>
            <translation>添加组</translation>
        </message>
        <message>
            <source>Create</source>
            <translation>创建</translation>
        </message>
        <message>
            <source>Edit Group</source>
            <translation>编辑组</translation>
        </message>
        <message>
            <source>Edit</source>
            <translation>编辑</translation>
        </message>
        <message>
            <source>NewGroupName</source>
            <translation>新建组</translation>
        </message>
        <message>
            <source>Description</source>
            <translation>描述</translation>
        </message>
        <message>
            <source>To automatically manage computers in the group, please specify the following conditions.</source>
            <translation>如需自动管理组中的计算机，请指定以下条件。</translation>
        </message>
        <message>
            <source>IP address</source>
            <translation>IP 地址</translation>
        </message>
        <message>
            <source>OS</source>
            <translation>操作系统</translation>
        </message>
        <message>
            <source>Note: if you specify IP address and OS at the same time,											 
only the computer meeting the conditions will be added to the group.</source>
            <translation>注意：同时指定 IP 地址和操作系统时，
只有同时满足两个条件的计算机才会加入该组。</translation>
        </message>
        <message>
            <source>Other OS</source>
            <translation>其他操作系统</translation>
        </message>
        <message>
            <source>Editing group...</source>
            <translation>正在编辑组...</translation>
        </message>
        <message>
            <source>Creating group...</source>
            <translation>正在创建组...</translation>
        </message>
    </context>
    <context>
        <name>CLocalEnumWnd</name>
        <message>
            <source>Browse</source>
            <translation>浏览</translation>
        </message>
        <message>
            <source>Network</source>
            <translation>网络</translation>
        </message>
    </context>
    <context>
        <name>CMainWin</name>
        <message>
            <source>Settings</source>
            <translation>设置</translation>
        </message>
        <message>
            <source>Check for updates</source>
            <translation>检查更新</translation>
        </message>
        <message>
            <source>Log off</source>
            <translation>注销</translation>
        </message>
        <message>
            <source>Change password</source>
            <translation>修改密码</translation>
        </message>
        <message>
            <source>Contact Product Manager</source>
            <translation>联系产品经理</translation>
        </message>
        <message>
            <source>Facebook</source>
            <translation>Facebook</translation>
        </message>
        <message>
            <source>Twitter</source>
            <translation>Twitter</translation>
        </message>
        <message>
            <source>Google+</source>
            <translation>Google+</translation>
        </message>
        <message>
            <source>E-Mail</source>
            <translation>电子邮件</translation>
        </message>
        <message>
            <source>About</source>
            <translation>关于</translation>
        </message>
        <message>
            <source>Follow Gongzhonghao</source>
            <translation>关注公众号</translation>
        </message>
        <message>
            <source>Cannot open the email client.&lt;br/&gt;You can copy emial address and then send email to us manually.&lt;br/&gt;%1 &lt;a href="%1"&gt;copy&lt;/a&gt;</source>
            <translation>无法打开电子邮件客户端。&lt;br/&gt;您可以复制电子邮件地址，然后手动给我们发送邮件。&lt;br/&gt;%1 &lt;a href="%1"&gt;复制&lt;/a&gt;</translation>
        </message>
        <message>
            <source>The program is still running. Please try again later.</source>
            <translation>程序仍在运行，请稍后再试。</translation>
        </message>
    </context>
</TS>
