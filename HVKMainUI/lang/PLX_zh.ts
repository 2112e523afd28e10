<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
    <context>
        <name>ConfirmNames</name>
        <message>
            <source>Group:</source>
            <translation>组：</translation>
        </message>
        <message>
            <source>Groups (%1):</source>
            <translation>组（%1 个）：</translation>
        </message>
        <message>
            <source>Computer:</source>
            <translation>计算机：</translation>
        </message>
        <message>
            <source>Computers (%1):</source>
            <translation>计算机（%1 台）：</translation>
        </message>
        <message>
            <source>Task:</source>
            <translation>任务：</translation>
        </message>
        <message>
            <source>Tasks (%1):</source>
            <translation>任务（%1 个）：</translation>
        </message>
        <message>
            <source>Log:</source>
            <translation>日志：</translation>
        </message>
        <message>
            <source>Logs (%1):</source>
            <translation>日志（%1 条）：</translation>
        </message>
        <message>
            <source>Filter item:</source>
            <translation>过滤项：</translation>
        </message>
        <message>
            <source>Filter items (%1):</source>
            <translation>过滤项（%1 个）：</translation>
        </message>
        <message>
            <source>, </source>
            <translation>、</translation>
        </message>
        <message>
            <source>%1 and %2 more</source>
            <translation>%1 等另外 %2 项</translation>
        </message>
    </context>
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
        <message>
            <source>Edit</source>
            <translation>编辑</translation>
        </message>
        <message>
            <source>Pre-command</source>
            <translation>前置命令</translation>
        </message>
        <message>
            <source>Post-command</source>
            <translation>后置命令</translation>
        </message>
        <message>
            <source>The group name exists.</source>
            <translation>该名称已存在。</translation>
        </message>
        <message>
            <source>Are you sure to reset the filter item?</source>
            <translation>确定要重置此过滤项吗？</translation>
        </message>
        <message>
            <source>ADD</source>
            <translation>添加</translation>
        </message>
        <message>
            <source>Exclude files that meet the following conditions</source>
            <translation>排除符合以下条件的文件</translation>
        </message>
        <message>
            <source>Only back up the following types of files</source>
            <translation>仅备份以下类型的文件</translation>
        </message>
        <message>
            <source>Are you sure to delete the filter item?</source>
            <translation>确定要删除此过滤项吗？</translation>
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
        <name>CTitleMenuStop</name>
        <message>
            <source>Menu</source>
            <translation>菜单</translation>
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
            <source>The account cannot be read.</source>
            <translation>无法读取该账户。</translation>
        </message>
        <message>
            <source>The logon with the account failed.</source>
            <translation>使用该账户登录失败。</translation>
        </message>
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
        <message>
            <source>A group named &quot;%1&quot; already exists. Please choose another name.</source>
            <translation>名为“%1”的组已存在。请另选一个名称。</translation>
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
    <context>
        <name>CFilterAddWnd</name>
        <message>
            <source>New Type</source>
            <translation>新建类型</translation>
        </message>
        <message>
            <source>Name</source>
            <translation>名称</translation>
        </message>
        <message>
            <source>Edit Type</source>
            <translation>编辑类型</translation>
        </message>
        <message>
            <source>File types should be separated with a semicolon. For example(.exe; .html; .doc;).</source>
            <translation>文件类型之间用分号分隔。例如（.exe; .html; .doc;）。</translation>
        </message>
        <message>
            <source>File Type</source>
            <translation>文件类型</translation>
        </message>
        <message>
            <source>Length of file Type should be between 1 and %1</source>
            <translation>文件类型的长度应在 1 到 %1 之间</translation>
        </message>
    </context>
    <context>
        <name>CFilterItem</name>
        <message>
            <source>Documents</source>
            <translation>文档</translation>
        </message>
        <message>
            <source>Pictures</source>
            <translation>图片</translation>
        </message>
        <message>
            <source>Music</source>
            <translation>音乐</translation>
        </message>
        <message>
            <source>Videos</source>
            <translation>视频</translation>
        </message>
        <message>
            <source>Mail</source>
            <translation>邮件</translation>
        </message>
        <message>
            <source>Archives</source>
            <translation>压缩文件</translation>
        </message>
        <message>
            <source>Edit</source>
            <translation>编辑</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>删除</translation>
        </message>
        <message>
            <source>Reset</source>
            <translation>重置</translation>
        </message>
    </context>
    <context>
        <name>CLogDetail</name>
        <message>
            <source>Logs</source>
            <translation>日志</translation>
        </message>
        <message>
            <source>getting log information...</source>
            <translation>正在获取日志信息...</translation>
        </message>
        <message>
            <source>Name</source>
            <translation>名称</translation>
        </message>
        <message>
            <source>Operation Source</source>
            <translation>操作来源</translation>
        </message>
        <message>
            <source>Task Name</source>
            <translation>任务名称</translation>
        </message>
        <message>
            <source>Zaruvo Mode</source>
            <translation>Zaruvo 模式</translation>
        </message>
        <message>
            <source>Start Time</source>
            <translation>开始时间</translation>
        </message>
        <message>
            <source>End Time</source>
            <translation>结束时间</translation>
        </message>
        <message>
            <source>Result</source>
            <translation>结果</translation>
        </message>
        <message>
            <source>Detailed Information</source>
            <translation>详细信息</translation>
        </message>
        <message>
            <source>Create task</source>
            <translation>创建任务</translation>
        </message>
        <message>
            <source>Update task</source>
            <translation>更新任务</translation>
        </message>
        <message>
            <source>Deploy task</source>
            <translation>部署任务</translation>
        </message>
        <message>
            <source>Zaruvo task</source>
            <translation>Zaruvo 任务</translation>
        </message>
        <message>
            <source>Add computer</source>
            <translation>添加计算机</translation>
        </message>
        <message>
            <source>Delete computer</source>
            <translation>删除计算机</translation>
        </message>
        <message>
            <source>Add group</source>
            <translation>添加组</translation>
        </message>
        <message>
            <source>Modify group</source>
            <translation>修改组</translation>
        </message>
        <message>
            <source>Delete group</source>
            <translation>删除组</translation>
        </message>
        <message>
            <source>Add computer to group</source>
            <translation>添加计算机到组</translation>
        </message>
        <message>
            <source>Delete computer from group</source>
            <translation>从组中删除计算机</translation>
        </message>
        <message>
            <source>Delete task</source>
            <translation>删除任务</translation>
        </message>
        <message>
            <source>Undeploy task</source>
            <translation>取消部署任务</translation>
        </message>
        <message>
            <source>Unknown</source>
            <translation>未知</translation>
        </message>
        <message>
            <source>Control console</source>
            <translation>管理控制台</translation>
        </message>
        <message>
            <source>Server</source>
            <translation>服务器</translation>
        </message>
        <message>
            <source>Full</source>
            <translation>完全</translation>
        </message>
        <message>
            <source>Increment</source>
            <translation>增量</translation>
        </message>
        <message>
            <source>Different</source>
            <translation>差异</translation>
        </message>
        <message>
            <source>Successful</source>
            <translation>成功</translation>
        </message>
        <message>
            <source>Warning</source>
            <translation>警告</translation>
        </message>
        <message>
            <source>Failed</source>
            <translation>失败</translation>
        </message>
        <message>
            <source>Create policy</source>
            <translation>创建策略</translation>
        </message>
        <message>
            <source>Update policy</source>
            <translation>更新策略</translation>
        </message>
        <message>
            <source>Task name</source>
            <translation>任务名称</translation>
        </message>
        <message>
            <source>Zaruvo type</source>
            <translation>Zaruvo 类型</translation>
        </message>
        <message>
            <source>Zaruvo content</source>
            <translation>Zaruvo 内容</translation>
        </message>
        <message>
            <source>Save path</source>
            <translation>保存路径</translation>
        </message>
        <message>
            <source>User name</source>
            <translation>用户名</translation>
        </message>
        <message>
            <source>One-time</source>
            <translation>一次</translation>
        </message>
        <message>
            <source>Daily</source>
            <translation>每天</translation>
        </message>
        <message>
            <source>Weekly</source>
            <translation>每周</translation>
        </message>
        <message>
            <source>Monthly</source>
            <translation>每月</translation>
        </message>
        <message>
            <source>Upon Event</source>
            <translation>事件触发</translation>
        </message>
        <message>
            <source>Schedule</source>
            <translation>计划</translation>
        </message>
        <message>
            <source>Zaruvo Cleanup</source>
            <translation>Zaruvo 清理</translation>
        </message>
        <message>
            <source>Number</source>
            <translation>数量</translation>
        </message>
        <message>
            <source>Time</source>
            <translation>时间</translation>
        </message>
        <message>
            <source>None</source>
            <translation>无</translation>
        </message>
        <message>
            <source>Deploy to computer(s)</source>
            <translation>部署到计算机</translation>
        </message>
        <message>
            <source>Computer name</source>
            <translation>计算机名</translation>
        </message>
        <message>
            <source>Deploy Task</source>
            <translation>部署任务</translation>
        </message>
        <message>
            <source>UnDeploy Task</source>
            <translation>取消部署任务</translation>
        </message>
        <message>
            <source>result</source>
            <translation>结果</translation>
        </message>
        <message>
            <source>success</source>
            <translation>成功</translation>
        </message>
        <message>
            <source>failed</source>
            <translation>失败</translation>
        </message>
        <message>
            <source>Error message</source>
            <translation>错误信息</translation>
        </message>
        <message>
            <source>Zaruvo detail</source>
            <translation>Zaruvo 详情</translation>
        </message>
        <message>
            <source>Computer IP</source>
            <translation>计算机 IP</translation>
        </message>
        <message>
            <source>Location</source>
            <translation>位置</translation>
        </message>
        <message>
            <source>start backup</source>
            <translation>开始备份</translation>
        </message>
        <message>
            <source>zaruvo end</source>
            <translation>Zaruvo 结束</translation>
        </message>
        <message>
            <source>zaruvo running</source>
            <translation>Zaruvo 运行中</translation>
        </message>
        <message>
            <source>time</source>
            <translation>时间</translation>
        </message>
        <message>
            <source>Error code</source>
            <translation>错误代码</translation>
        </message>
        <message>
            <source>Group name</source>
            <translation>组名</translation>
        </message>
        <message>
            <source>Old computer name</source>
            <translation>原计算机名</translation>
        </message>
        <message>
            <source>New computer name</source>
            <translation>新计算机名</translation>
        </message>
        <message>
            <source>Old computer IP</source>
            <translation>原计算机 IP</translation>
        </message>
        <message>
            <source>New computer IP</source>
            <translation>新计算机 IP</translation>
        </message>
        <message>
            <source>Old OS type</source>
            <translation>原操作系统类型</translation>
        </message>
        <message>
            <source>New OS type</source>
            <translation>新操作系统类型</translation>
        </message>
        <message>
            <source>disk/partition backup</source>
            <translation>磁盘/分区备份</translation>
        </message>
        <message>
            <source>file backup</source>
            <translation>文件备份</translation>
        </message>
    </context>
    <context>
        <name>CLogDetailWin</name>
        <message>
            <source>Detail</source>
            <translation>详情</translation>
        </message>
        <message>
            <source>Close</source>
            <translation>关闭</translation>
        </message>
    </context>
    <context>
        <name>CLogTitle</name>
        <message>
            <source>Search</source>
            <translation>搜索</translation>
        </message>
    </context>
    <context>
        <name>CLogs</name>
        <message>
            <source>Deleting logs...</source>
            <translation>正在删除日志...</translation>
        </message>
        <message>
            <source>Exporting logs...</source>
            <translation>正在导出日志...</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>取消</translation>
        </message>
        <message>
            <source>CSV (*.csv)</source>
            <translation>CSV (*.csv)</translation>
        </message>
        <message>
            <source>Microsoft Excel 97/2000/XP/2003 (*.xls)</source>
            <translation>Microsoft Excel 97/2000/XP/2003 (*.xls)</translation>
        </message>
    </context>
    <context>
        <name>CScheduleItem</name>
        <message>
            <source>Edit</source>
            <translation>编辑</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>删除</translation>
        </message>
    </context>
    <context>
        <name>CScheduleItemWnd</name>
        <message>
            <source>This schedule will never run: its time has passed, or none of its days falls between its start and its expiry. It is saved as it is.</source>
            <translation>此计划永远不会运行：其时间已过，或其开始与到期之间没有所选的日期。计划已按原样保存。</translation>
        </message>
        <message>
            <source>Zaruvo Scheme</source>
            <translation>Zaruvo 方案</translation>
        </message>
        <message>
            <source>Add</source>
            <translation>添加</translation>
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
            <source>Expire</source>
            <translation>到期</translation>
        </message>
        <message>
            <source>At:</source>
            <translation>时间：</translation>
        </message>
        <message>
            <source>Every</source>
            <translation>每隔</translation>
        </message>
        <message>
            <source>Minute(s)</source>
            <translation>分钟</translation>
        </message>
        <message>
            <source>Hour(s)</source>
            <translation>小时</translation>
        </message>
        <message>
            <source>From</source>
            <translation>从</translation>
        </message>
        <message>
            <source>To</source>
            <translation>到</translation>
        </message>
        <message>
            <source>Zaruvo type</source>
            <translation>Zaruvo 类型</translation>
        </message>
        <message>
            <source>Full</source>
            <translation>完全</translation>
        </message>
        <message>
            <source>Incremental</source>
            <translation>增量</translation>
        </message>
        <message>
            <source>Differential</source>
            <translation>差异</translation>
        </message>
        <message>
            <source>At</source>
            <translation>时间</translation>
        </message>
        <message>
            <source>Execute every</source>
            <translation>执行间隔</translation>
        </message>
        <message>
            <source>day(s)</source>
            <translation>天</translation>
        </message>
        <message>
            <source>week(s)</source>
            <translation>周</translation>
        </message>
        <message>
            <source>Months:</source>
            <translation>月份：</translation>
        </message>
        <message>
            <source>Days:</source>
            <translation>日期：</translation>
        </message>
        <message>
            <source>Sunday</source>
            <translation>星期日</translation>
        </message>
        <message>
            <source>Monday</source>
            <translation>星期一</translation>
        </message>
        <message>
            <source>Tuesday</source>
            <translation>星期二</translation>
        </message>
        <message>
            <source>Wednesday</source>
            <translation>星期三</translation>
        </message>
        <message>
            <source>Thursday</source>
            <translation>星期四</translation>
        </message>
        <message>
            <source>Friday</source>
            <translation>星期五</translation>
        </message>
        <message>
            <source>Saturday</source>
            <translation>星期六</translation>
        </message>
        <message>
            <source>January</source>
            <translation>一月</translation>
        </message>
        <message>
            <source>February</source>
            <translation>二月</translation>
        </message>
        <message>
            <source>March</source>
            <translation>三月</translation>
        </message>
        <message>
            <source>April</source>
            <translation>四月</translation>
        </message>
        <message>
            <source>May</source>
            <translation>五月</translation>
        </message>
        <message>
            <source>June</source>
            <translation>六月</translation>
        </message>
        <message>
            <source>July</source>
            <translation>七月</translation>
        </message>
        <message>
            <source>August</source>
            <translation>八月</translation>
        </message>
        <message>
            <source>September</source>
            <translation>九月</translation>
        </message>
        <message>
            <source>October</source>
            <translation>十月</translation>
        </message>
        <message>
            <source>November</source>
            <translation>十一月</translation>
        </message>
        <message>
            <source>December</source>
            <translation>十二月</translation>
        </message>
        <message>
            <source>First</source>
            <translation>第一个</translation>
        </message>
        <message>
            <source>Second</source>
            <translation>第二个</translation>
        </message>
        <message>
            <source>Third</source>
            <translation>第三个</translation>
        </message>
        <message>
            <source>Fourth</source>
            <translation>第四个</translation>
        </message>
        <message>
            <source>Fifth</source>
            <translation>第五个</translation>
        </message>
        <message>
            <source>Last</source>
            <translation>最后一个</translation>
        </message>
        <message>
            <source>System startup</source>
            <translation>系统启动</translation>
        </message>
        <message>
            <source>System shutdown</source>
            <translation>系统关机</translation>
        </message>
        <message>
            <source>User log on</source>
            <translation>用户登录</translation>
        </message>
        <message>
            <source>User log off</source>
            <translation>用户注销</translation>
        </message>
        <message>
            <source>One-time</source>
            <translation>一次</translation>
        </message>
        <message>
            <source>Daily</source>
            <translation>每天</translation>
        </message>
        <message>
            <source>Weekly</source>
            <translation>每周</translation>
        </message>
        <message>
            <source>Monthly</source>
            <translation>每月</translation>
        </message>
        <message>
            <source>Upon Event</source>
            <translation>事件触发</translation>
        </message>
        <message>
            <source>The start time should be earlier than the end time.</source>
            <translation>开始时间应早于结束时间。</translation>
        </message>
        <message>
            <source>{onetime}Execute backup on</source>
            <translation>执行日期</translation>
        </message>
        <message>
            <source>{week}On:</source>
            <translation>星期：</translation>
        </message>
        <message>
            <source>{month}On:</source>
            <translation>按星期：</translation>
        </message>
        <message>
            <source>{uponevent}Execute backup on</source>
            <translation>触发事件</translation>
        </message>
    </context>
    <context>
        <name>CScheduleMgrWnd</name>
        <message>
            <source>Do not cleanup</source>
            <translation>不清理</translation>
        </message>
        <message>
            <source>According to cleanup rule</source>
            <translation>按清理规则</translation>
        </message>
        <message>
            <source>All backup images will be kept until you delete them manually.</source>
            <translation>所有备份镜像都将保留，直到您手动删除。</translation>
        </message>
        <message>
            <source>It will occupy more disk space but you would have more selections when trying to recover data.</source>
            <translation>这会占用更多磁盘空间，但恢复数据时您会有更多选择。</translation>
        </message>
        <message>
            <source>Clean up images when</source>
            <translation>满足以下条件时清理镜像</translation>
        </message>
        <message>
            <source>Creation time is older than</source>
            <translation>创建时间早于</translation>
        </message>
        <message>
            <source>Day(s)</source>
            <translation>天</translation>
        </message>
        <message>
            <source>Week(s)</source>
            <translation>周</translation>
        </message>
        <message>
            <source>Month(s)</source>
            <translation>月</translation>
        </message>
        <message>
            <source>Year(s)</source>
            <translation>年</translation>
        </message>
        <message>
            <source>Number of backup images exceeds</source>
            <translation>备份镜像数量超过</translation>
        </message>
        <message>
            <source>Don't delete the first image</source>
            <translation>不删除第一个镜像</translation>
        </message>
        <message>
            <source>Reserve image via image merging method</source>
            <translation>通过合并镜像的方式保留镜像</translation>
        </message>
        <message>
            <source>(It saves the space occupied by images. But the backup process requires more time. )</source>
            <translation>（可节省镜像占用的空间，但备份过程需要更多时间。）</translation>
        </message>
        <message>
            <source>Wake the computer to run this backup</source>
            <translation>唤醒计算机以运行此备份</translation>
        </message>
        <message>
            <source>Prevent Windows from going to sleep or hibernate when backup is running</source>
            <translation>备份运行时阻止 Windows 进入睡眠或休眠</translation>
        </message>
        <message>
            <source>Run missed backup at system startup if computer is shutdown</source>
            <translation>如果计算机关机错过了备份，则在系统启动时运行</translation>
        </message>
        <message>
            <source>Load from template</source>
            <translation>从模板加载</translation>
        </message>
        <message>
            <source>Save as template</source>
            <translation>另存为模板</translation>
        </message>
        <message>
            <source>The selected template file is invalid.</source>
            <translation>所选模板文件无效。</translation>
        </message>
        <message>
            <source>The template folder &quot;%1&quot; could not be created.</source>
            <translation>无法创建模板文件夹“%1”。</translation>
        </message>
        <message>
            <source>Zaruvo scheme - Custom(%1)</source>
            <translation>Zaruvo 方案 - 自定义（%1）</translation>
        </message>
        <message>
            <source>New Custom Template_%1</source>
            <translation>新建自定义模板_%1</translation>
        </message>
        <message>
            <source>Save</source>
            <translation>保存</translation>
        </message>
        <message>
            <source>Schedule</source>
            <translation>计划</translation>
        </message>
        <message>
            <source>Zaruvo cleanup</source>
            <translation>Zaruvo 清理</translation>
        </message>
        <message>
            <source>Advanced Settings</source>
            <translation>高级设置</translation>
        </message>
        <message>
            <source>Full Zaruvo</source>
            <translation>完全 Zaruvo</translation>
        </message>
        <message>
            <source>Incremental Zaruvo</source>
            <translation>增量 Zaruvo</translation>
        </message>
        <message>
            <source>Differential Zaruvo</source>
            <translation>差异 Zaruvo</translation>
        </message>
        <message>
            <source>New...</source>
            <translation>新建...</translation>
        </message>
        <message>
            <source>Template saved successfully</source>
            <translation>模板保存成功</translation>
        </message>
        <message>
            <source>There is insufficient space on the target location.</source>
            <translation>目标位置空间不足。</translation>
        </message>
        <message>
            <source>Failed to open file.</source>
            <translation>打开文件失败。</translation>
        </message>
        <message>
            <source>Failed to write file.</source>
            <translation>写入文件失败。</translation>
        </message>
    </context>
    <context>
        <name>QObject</name>
        <message>
            <source>Select all</source>
            <translation>全选</translation>
        </message>
        <message>
            <source>Last day</source>
            <translation>最后一天</translation>
        </message>
        <message>
            <source>, </source>
            <translation>、</translation>
        </message>
        <message>
            <source>At %1</source>
            <translation>于 %1</translation>
        </message>
        <message>
            <source>Hour(s)</source>
            <translation>小时</translation>
        </message>
        <message>
            <source>Minute(s)</source>
            <translation>分钟</translation>
        </message>
        <message>
            <source>Start at %1, repeat every %2 %3 till %4</source>
            <translation>从 %1 开始，每 %2 %3 重复一次，直到 %4</translation>
        </message>
        <message>
            <source>From %1 to %2</source>
            <translation>从 %1 到 %2</translation>
        </message>
        <message>
            <source>From %1</source>
            <translation>从 %1 开始</translation>
        </message>
        <message>
            <source>Sun</source>
            <translation>周日</translation>
        </message>
        <message>
            <source>Mon</source>
            <translation>周一</translation>
        </message>
        <message>
            <source>Tue</source>
            <translation>周二</translation>
        </message>
        <message>
            <source>Wed</source>
            <translation>周三</translation>
        </message>
        <message>
            <source>Thu</source>
            <translation>周四</translation>
        </message>
        <message>
            <source>Fri</source>
            <translation>周五</translation>
        </message>
        <message>
            <source>Sat</source>
            <translation>周六</translation>
        </message>
        <message>
            <source>January</source>
            <translation>一月</translation>
        </message>
        <message>
            <source>February</source>
            <translation>二月</translation>
        </message>
        <message>
            <source>March</source>
            <translation>三月</translation>
        </message>
        <message>
            <source>April</source>
            <translation>四月</translation>
        </message>
        <message>
            <source>May</source>
            <translation>五月</translation>
        </message>
        <message>
            <source>June</source>
            <translation>六月</translation>
        </message>
        <message>
            <source>July</source>
            <translation>七月</translation>
        </message>
        <message>
            <source>August</source>
            <translation>八月</translation>
        </message>
        <message>
            <source>September</source>
            <translation>九月</translation>
        </message>
        <message>
            <source>October</source>
            <translation>十月</translation>
        </message>
        <message>
            <source>November</source>
            <translation>十一月</translation>
        </message>
        <message>
            <source>December</source>
            <translation>十二月</translation>
        </message>
        <message>
            <source>All months</source>
            <translation>所有月份</translation>
        </message>
        <message>
            <source>All days</source>
            <translation>所有日期</translation>
        </message>
        <message>
            <source>First</source>
            <translation>第一个</translation>
        </message>
        <message>
            <source>Second</source>
            <translation>第二个</translation>
        </message>
        <message>
            <source>Third</source>
            <translation>第三个</translation>
        </message>
        <message>
            <source>Fourth</source>
            <translation>第四个</translation>
        </message>
        <message>
            <source>Fifth</source>
            <translation>第五个</translation>
        </message>
        <message>
            <source>Last</source>
            <translation>最后一个</translation>
        </message>
        <message>
            <source>%1 %2</source>
            <translation>%1 %2</translation>
        </message>
        <message>
            <source>System startup</source>
            <translation>系统启动</translation>
        </message>
        <message>
            <source>System shutdown</source>
            <translation>系统关机</translation>
        </message>
        <message>
            <source>User log on</source>
            <translation>用户登录</translation>
        </message>
        <message>
            <source>User log off</source>
            <translation>用户注销</translation>
        </message>
        <message>
            <source>USB device plugged in (only the device on which you created tasks)</source>
            <translation>插入 USB 设备（仅限创建任务时所用的设备）</translation>
        </message>
        <message>
            <source>At %1 on %2</source>
            <translation>于 %2 %1</translation>
        </message>
        <message>
            <source>Every %1 days </source>
            <translation>每 %1 天 </translation>
        </message>
        <message>
            <source>%1, %2</source>
            <translation>%1，%2</translation>
        </message>
        <message>
            <source>Every %1 week(s) </source>
            <translation>每 %1 周 </translation>
        </message>
        <message>
            <source>%1 On %2, %3</source>
            <translation>%2 %1，%3</translation>
        </message>
        <message>
            <source>%1 on %2 of %3, %4</source>
            <translation>%3 的 %2 %1，%4</translation>
        </message>
        <message>
            <source>On %1, </source>
            <translation>%1时，</translation>
        </message>
        <message>
            <source>Add Computer</source>
            <translation>添加计算机</translation>
        </message>
        <message>
            <source>Add computer to management console</source>
            <translation>将计算机添加到管理控制台</translation>
        </message>
        <message>
            <source>Add Multiple Computer</source>
            <translation>添加多台计算机</translation>
        </message>
        <message>
            <source>Add multiple computers to management console</source>
            <translation>将多台计算机添加到管理控制台</translation>
        </message>
        <message>
            <source>New Single Task</source>
            <translation>新建单机任务</translation>
        </message>
        <message>
            <source>Create Task for specified machine</source>
            <translation>为指定计算机创建任务</translation>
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
            <source>New Group</source>
            <translation>新建组</translation>
        </message>
        <message>
            <source>Create new group</source>
            <translation>新建组</translation>
        </message>
        <message>
            <source>Edit Group</source>
            <translation>编辑组</translation>
        </message>
        <message>
            <source>Edit group</source>
            <translation>编辑组</translation>
        </message>
        <message>
            <source>Add to Group</source>
            <translation>添加到组</translation>
        </message>
        <message>
            <source>Add computers to this group</source>
            <translation>将计算机添加到此组</translation>
        </message>
        <message>
            <source>Delete Group</source>
            <translation>删除组</translation>
        </message>
        <message>
            <source>Delete group</source>
            <translation>删除组</translation>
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
            <source>Edit Task</source>
            <translation>编辑任务</translation>
        </message>
        <message>
            <source>Edit task</source>
            <translation>编辑任务</translation>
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
            <source>Enable</source>
            <translation>启用</translation>
        </message>
        <message>
            <source>Enable this task on selecte computers</source>
            <translation>在所选计算机上启用此任务</translation>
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
            <source>Delete</source>
            <translation>删除</translation>
        </message>
        <message>
            <source>Delete selected computers from default group</source>
            <translation>从默认组中删除所选计算机</translation>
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
            <source>Delete Task</source>
            <translation>删除任务</translation>
        </message>
        <message>
            <source>Delete this task from management console</source>
            <translation>从管理控制台删除此任务</translation>
        </message>
        <message>
            <source>Computer Info</source>
            <translation>计算机信息</translation>
        </message>
        <message>
            <source>View detail info of selected computer</source>
            <translation>查看所选计算机的详细信息</translation>
        </message>
        <message>
            <source>View Logs</source>
            <translation>查看日志</translation>
        </message>
        <message>
            <source>View logs</source>
            <translation>查看日志</translation>
        </message>
        <message>
            <source>Log Detail</source>
            <translation>日志详情</translation>
        </message>
        <message>
            <source>View log details</source>
            <translation>查看日志详情</translation>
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
            <source>Delete Logs</source>
            <translation>删除日志</translation>
        </message>
        <message>
            <source>Delete selected logs</source>
            <translation>删除所选日志</translation>
        </message>
        <message>
            <source>Groups</source>
            <translation>组</translation>
        </message>
        <message>
            <source>Tasks</source>
            <translation>任务</translation>
        </message>
        <message>
            <source>Logs</source>
            <translation>日志</translation>
        </message>
        <message>
            <source>Server connected failed, please check the connection and login again.</source>
            <translation>连接服务器失败，请检查连接后重新登录。</translation>
        </message>
        <message>
            <source>Connect failed</source>
            <translation>连接失败</translation>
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
            <source>{caption}Delete</source>
            <translation>删除</translation>
        </message>
        <message>
            <source>Do you want to undeploy task?</source>
            <translation>确定要取消部署任务吗？</translation>
        </message>
        <message>
            <source>delete related images</source>
            <translation>删除相关镜像</translation>
        </message>
        <message>
            <source>Executing task operation...</source>
            <translation>正在执行任务操作...</translation>
        </message>
        <message>
            <source>Add to group</source>
            <translation>添加到组</translation>
        </message>
        <message>
            <source>Username</source>
            <translation>用户名</translation>
        </message>
        <message>
            <source>Password</source>
            <translation>密码</translation>
        </message>
        <message>
            <source>Lib</source>
            <translation>库</translation>
        </message>
        <message>
            <source>Document</source>
            <translation>文档</translation>
        </message>
        <message>
            <source>E-mail</source>
            <translation>电子邮件</translation>
        </message>
        <message>
            <source>Financial</source>
            <translation>财务</translation>
        </message>
        <message>
            <source>Music</source>
            <translation>音乐</translation>
        </message>
        <message>
            <source>Picture</source>
            <translation>图片</translation>
        </message>
        <message>
            <source>Video</source>
            <translation>视频</translation>
        </message>
    </context>
    <context>
        <name>CPushInstallSettings</name>
        <message>
            <source>The uploaded installation package may not be correct, the installation may not succeed and lead to other issues.</source>
            <translation>上传的安装包可能不正确，安装可能不会成功，并可能导致其他问题。</translation>
        </message>
        <message>
            <source>Remote installation settings</source>
            <translation>远程安装设置</translation>
        </message>
        <message>
            <source>Install to:</source>
            <translation>安装到：</translation>
        </message>
        <message>
            <source>Installation parameters:</source>
            <translation>安装参数：</translation>
        </message>
        <message>
            <source>Join the Customer Experience Improvement Program</source>
            <translation>加入用户体验改进计划</translation>
        </message>
        <message>
            <source>Overwrite Orvane Kivo Zaruvo program installed on the client</source>
            <translation>覆盖客户端上已安装的 Orvane Kivo Zaruvo 程序</translation>
        </message>
        <message>
            <source>Installation package</source>
            <translation>安装包</translation>
        </message>
        <message>
            <source>Unspecified</source>
            <translation>未指定</translation>
        </message>
        <message>
            <source>Upload</source>
            <translation>上传</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>取消</translation>
        </message>
        <message>
            <source>To ensure a smooth installation, please:
1. Enable "File and Printer Sharing" on your target computers.
2. Disable "Use Simple File Sharing" on the computers running Windows XP.
3. Use your Built-in Administrator account. If this account is disabled, also disable UAC on the computers running Windows Vista or above.
Please view Help for details.</source>
            <translation>为确保安装顺利，请：
1. 在目标计算机上启用“文件和打印机共享”。
2. 在运行 Windows XP 的计算机上禁用“使用简单文件共享”。
3. 使用内置管理员账户。如果此账户已禁用，还需在运行 Windows Vista 或更高版本的计算机上禁用 UAC。
详情请查看帮助。</translation>
        </message>
        <message>
            <source>Execute files(*.exe)</source>
            <translation>可执行文件(*.exe)</translation>
        </message>
        <message>
            <source>The installation package is being uploaded. Are you sure you want to cancel this operation?</source>
            <translation>正在上传安装包。确定要取消此操作吗？</translation>
        </message>
        <message>
            <source>Upload Failed</source>
            <translation>上传失败</translation>
        </message>
        <message>
            <source>the system default installation path</source>
            <translation>系统默认安装路径</translation>
        </message>
        <message>
            <source>The program will install Orvane Kivo Zaruvo to &lt;b&gt;%1&lt;/b&gt;.</source>
            <translation>程序将把 Orvane Kivo Zaruvo 安装到 &lt;b&gt;%1&lt;/b&gt;。</translation>
        </message>
    </context>
    <context>
        <name>CPushInstallTableDelegate</name>
        <message>
            <source>Username</source>
            <translation>用户名</translation>
        </message>
        <message>
            <source>Password</source>
            <translation>密码</translation>
        </message>
    </context>
    <context>
        <name>CPushInstallWnd</name>
        <message>
            <source>Delete</source>
            <translation>删除</translation>
        </message>
        <message>
            <source>No version available</source>
            <translation>无可用版本</translation>
        </message>
        <message>
            <source>Connection error</source>
            <translation>连接错误</translation>
        </message>
        <message>
            <source>Unknown</source>
            <translation>未知</translation>
        </message>
        <message>
            <source>Apply to All</source>
            <translation>应用到全部</translation>
        </message>
        <message>
            <source>Apply the Username and Password to all the computers in the list</source>
            <translation>将用户名和密码应用到列表中的所有计算机</translation>
        </message>
        <message>
            <source>Waiting</source>
            <translation>等待中</translation>
        </message>
        <message>
            <source>Getting client information</source>
            <translation>正在获取客户端信息</translation>
        </message>
        <message>
            <source>No client</source>
            <translation>无客户端</translation>
        </message>
        <message>
            <source>&lt;font color="#ff0000"&gt;Please upload the installation packet first.&lt;/font&gt;</source>
            <translation>&lt;font color="#ff0000"&gt;请先上传安装包。&lt;/font&gt;</translation>
        </message>
        <message>
            <source>Success	0/%1</source>
            <translation>成功	0/%1</translation>
        </message>
        <message>
            <source>Success	%1 of %2</source>
            <translation>成功	%1/%2</translation>
        </message>
        <message>
            <source>Connecting to client</source>
            <translation>正在连接客户端</translation>
        </message>
        <message>
            <source>Creating shared directory</source>
            <translation>正在创建共享目录</translation>
        </message>
        <message>
            <source>Copying installation package</source>
            <translation>正在复制安装包</translation>
        </message>
        <message>
            <source>Installing</source>
            <translation>正在安装</translation>
        </message>
        <message>
            <source>Successful</source>
            <translation>成功</translation>
        </message>
        <message>
            <source>OK</source>
            <translation>确定</translation>
        </message>
        <message>
            <source>Export Machine List</source>
            <translation>导出计算机列表</translation>
        </message>
        <message>
            <source>MachineName.txt</source>
            <translation>MachineName.txt</translation>
        </message>
        <message>
            <source>Save File</source>
            <translation>保存文件</translation>
        </message>
        <message>
            <source>(*.txt)</source>
            <translation>(*.txt)</translation>
        </message>
        <message>
            <source>Exporting machines...</source>
            <translation>正在导出计算机...</translation>
        </message>
        <message>
            <source>Export machine list successfully.</source>
            <translation>计算机列表导出成功。</translation>
        </message>
        <message>
            <source>Remote Installation</source>
            <translation>远程安装</translation>
        </message>
        <message>
            <source>Proceed</source>
            <translation>开始</translation>
        </message>
        <message>
            <source>Remote Installation Settings</source>
            <translation>远程安装设置</translation>
        </message>
        <message>
            <source>Add Computer to List</source>
            <translation>添加计算机到列表</translation>
        </message>
        <message>
            <source>By IP Or Computer Name</source>
            <translation>按 IP 或计算机名</translation>
        </message>
        <message>
            <source>From Internet</source>
            <translation>从网络</translation>
        </message>
        <message>
            <source>From TXT File</source>
            <translation>从 TXT 文件</translation>
        </message>
        <message>
            <source>Machine</source>
            <translation>计算机</translation>
        </message>
        <message>
            <source>Client state</source>
            <translation>客户端状态</translation>
        </message>
        <message>
            <source>Remote Installation Version</source>
            <translation>远程安装版本</translation>
        </message>
        <message>
            <source>Username</source>
            <translation>用户名</translation>
        </message>
        <message>
            <source>Password</source>
            <translation>密码</translation>
        </message>
        <message>
            <source>Result</source>
            <translation>结果</translation>
        </message>
        <message>
            <source>Details</source>
            <translation>详情</translation>
        </message>
        <message>
            <source>The client is being installed. Are you sure you want to cancel this operation?</source>
            <translation>正在安装客户端。确定要取消此操作吗？</translation>
        </message>
        <message>
            <source>Workstation Edition</source>
            <translation>工作站版</translation>
        </message>
        <message>
            <source>Server Edition</source>
            <translation>服务器版</translation>
        </message>
        <message>
            <source>Advanced Server Edition</source>
            <translation>高级服务器版</translation>
        </message>
        <message>
            <source>Successful:</source>
            <translation>成功：</translation>
        </message>
        <message>
            <source>Failed:</source>
            <translation>失败：</translation>
        </message>
        <message>
            <source>The installation could not be cancelled on these computers, because the installer had already started there; the agent is being installed:</source>
            <translation>无法在以下计算机上取消安装，因为安装程序已在其上启动；代理正在安装：</translation>
        </message>
        <message>
            <source>The installation had already ended before the cancel; the agent was installed on:</source>
            <translation>安装在取消之前已结束；代理已安装在：</translation>
        </message>
        <message>
            <source>The installation has ended; nothing is left to cancel. Close the window all the same?</source>
            <translation>安装已经结束，没有可取消的操作。仍要关闭窗口吗？</translation>
        </message>
        <message>
            <source>The installation had already failed before the cancel on:</source>
            <translation>安装在取消之前已失败：</translation>
        </message>
        <message>
            <source>Cancelled in time:</source>
            <translation>已及时取消：</translation>
        </message>
    </context>
    <context>
        <name>COptionCmdSettingDlg</name>
        <message>
            <source>Settings</source>
            <translation>设置</translation>
        </message>
        <message>
            <source>Command</source>
            <translation>命令</translation>
        </message>
        <message>
            <source>Browse...</source>
            <translation>浏览...</translation>
        </message>
        <message>
            <source>Work path</source>
            <translation>工作路径</translation>
        </message>
        <message>
            <source>Parameter</source>
            <translation>参数</translation>
        </message>
        <message>
            <source>Abort operation if user command fails.</source>
            <translation>用户命令失败时中止操作。</translation>
        </message>
        <message>
            <source>Browse</source>
            <translation>浏览</translation>
        </message>
        <message>
            <source>Execute files(*.exe *.bat);;All files(*.*)</source>
            <translation>可执行文件(*.exe *.bat);;所有文件(*.*)</translation>
        </message>
    </context>
    <context>
        <name>CEnumGroupMachine</name>
        <message>
            <source>All Groups</source>
            <translation>所有组</translation>
        </message>
        <message>
            <source>DefaultGroupName</source>
            <translation>默认组</translation>
        </message>
    </context>
    <context>
        <name>CComputerListDetail</name>
        <message>
            <source>Machine</source>
            <translation>计算机</translation>
        </message>
        <message>
            <source>Tasks</source>
            <translation>任务</translation>
        </message>
        <message>
            <source>Tasks Status</source>
            <translation>任务状态</translation>
        </message>
        <message>
            <source>Last Result</source>
            <translation>上次结果</translation>
        </message>
        <message>
            <source>DefaultGroupName</source>
            <translation>默认组</translation>
        </message>
        <message>
            <source>Auto created</source>
            <translation>自动创建</translation>
        </message>
        <message>
            <source>No description</source>
            <translation>无描述</translation>
        </message>
        <message>
            <source>-</source>
            <translation>-</translation>
        </message>
        <message>
            <source>;</source>
            <translation>；</translation>
        </message>
        <message>
            <source>No task</source>
            <translation>无任务</translation>
        </message>
        <message>
            <source>%1 task(s)</source>
            <translation>%1 个任务</translation>
        </message>
        <message>
            <source>%1 %2, %3 %4, %5 %6</source>
            <translation>%2 %1，%4 %3，%6 %5</translation>
        </message>
        <message>
            <source>success</source>
            <translation>成功</translation>
        </message>
        <message>
            <source>fail</source>
            <translation>失败</translation>
        </message>
        <message>
            <source>Warning</source>
            <translation>警告</translation>
        </message>
        <message>
            <source>Single-Machine Task</source>
            <translation>单机任务</translation>
        </message>
    </context>
    <context>
        <name>CComputerAddWnd</name>
        <message>
            <source>Add computer</source>
            <translation>添加计算机</translation>
        </message>
        <message>
            <source>Computer name/IP address</source>
            <translation>计算机名/IP 地址</translation>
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
            <source>Administrator priviledge required</source>
            <translation>需要管理员权限</translation>
        </message>
        <message>
            <source>Password</source>
            <translation>密码</translation>
        </message>
    </context>
    <context>
        <name>CGroups</name>
        <message>
            <source>Initializing machine data...</source>
            <translation>正在初始化计算机数据...</translation>
        </message>
        <message>
            <source>[Title]Add to Group</source>
            <translation>添加到组</translation>
        </message>
        <message>
            <source>Add</source>
            <translation>添加</translation>
        </message>
        <message>
            <source>Adding machines to group...</source>
            <translation>正在将计算机添加到组...</translation>
        </message>
        <message>
            <source>Delete machine from %1 will also delete the tasks deployed on the machine.
Are you sure you want to delete the selected machine(s)?</source>
            <translation>从 %1 中删除计算机也会删除部署在该计算机上的任务。
确定要删除所选的计算机吗？</translation>
        </message>
        <message>
            <source>delete related images</source>
            <translation>删除相关镜像</translation>
        </message>
        <message>
            <source>Are you sure you want to remove it from %1?</source>
            <translation>确定要将其从 %1 中移除吗？</translation>
        </message>
        <message>
            <source>{caption}Delete</source>
            <translation>删除</translation>
        </message>
        <message>
            <source>Deleting machines...</source>
            <translation>正在删除计算机...</translation>
        </message>
        <message>
            <source>[Title]Deploy Task</source>
            <translation>部署任务</translation>
        </message>
        <message>
            <source>Deploying tasks...</source>
            <translation>正在部署任务...</translation>
        </message>
        <message>
            <source>&lt;font size="24" color="#BBBBBB"&gt;No Computer&lt;/font&gt;</source>
            <translation>&lt;font size="24" color="#BBBBBB"&gt;无计算机&lt;/font&gt;</translation>
        </message>
        <message>
            <source>Add Computer Now!</source>
            <translation>立即添加计算机！</translation>
        </message>
    </context>
    <context>
        <name>CTxtImportWnd</name>
        <message>
            <source>Import from TXT</source>
            <translation>从 TXT 导入</translation>
        </message>
        <message>
            <source>Import</source>
            <translation>导入</translation>
        </message>
        <message>
            <source>Browse...</source>
            <translation>浏览...</translation>
        </message>
        <message>
            <source>Txt import example</source>
            <translation>示例：每行一个计算机名或 IPv4 地址，可附带客户端端口：
PC-ACCOUNTING
PC-SALES:4698</translation>
        </message>
        <message>
            <source>Open File</source>
            <translation>打开文件</translation>
        </message>
    </context>
    <context>
        <name>CMultiComputerAddWnd</name>
        <message>
            <source>Delete</source>
            <translation>删除</translation>
        </message>
        <message>
            <source>Add Multiple computer</source>
            <translation>添加多台计算机</translation>
        </message>
        <message>
            <source>Add Computer to List</source>
            <translation>添加计算机到列表</translation>
        </message>
        <message>
            <source>By IP Or Computer Name</source>
            <translation>按 IP 或计算机名</translation>
        </message>
        <message>
            <source>From Internet</source>
            <translation>从网络</translation>
        </message>
        <message>
            <source>Frome TXT File</source>
            <translation>从 TXT 文件</translation>
        </message>
        <message>
            <source>Machine</source>
            <translation>计算机</translation>
        </message>
        <message>
            <source>Username</source>
            <translation>用户名</translation>
        </message>
        <message>
            <source>Password</source>
            <translation>密码</translation>
        </message>
        <message>
            <source>Result</source>
            <translation>结果</translation>
        </message>
        <message>
            <source>Reason</source>
            <translation>原因</translation>
        </message>
        <message>
            <source>Apply to All</source>
            <translation>应用到全部</translation>
        </message>
        <message>
            <source>Apply the Username and Password to all the computers in the list</source>
            <translation>将用户名和密码应用到列表中的所有计算机</translation>
        </message>
        <message>
            <source>Success	0/%1</source>
            <translation>成功	0/%1</translation>
        </message>
        <message>
            <source>Export Failed List</source>
            <translation>导出失败列表</translation>
        </message>
        <message>
            <source>OK</source>
            <translation>确定</translation>
        </message>
        <message>
            <source>Success	%1 of %2</source>
            <translation>成功	%1/%2</translation>
        </message>
        <message>
            <source>Save File</source>
            <translation>保存文件</translation>
        </message>
        <message>
            <source>Exporting failed machines...</source>
            <translation>正在导出失败的计算机...</translation>
        </message>
        <message>
            <source>Export failed machine list success.</source>
            <translation>失败计算机列表导出成功。</translation>
        </message>
    </context>
    <context>
        <name>CMachineDetail</name>
        <message>
            <source>Basic Information</source>
            <translation>基本信息</translation>
        </message>
        <message>
            <source>Deployed Tasks</source>
            <translation>已部署任务</translation>
        </message>
        <message>
            <source>Close</source>
            <translation>关闭</translation>
        </message>
        <message>
            <source>Computer info</source>
            <translation>计算机信息</translation>
        </message>
        <message>
            <source>Edit Authorization Info</source>
            <translation>编辑授权信息</translation>
        </message>
        <message>
            <source>Computer Name</source>
            <translation>计算机名</translation>
        </message>
        <message>
            <source>Add to Group</source>
            <translation>添加到组</translation>
        </message>
        <message>
            <source>Group</source>
            <translation>组</translation>
        </message>
        <message>
            <source>Client Version</source>
            <translation>客户端版本</translation>
        </message>
        <message>
            <source>IP Address</source>
            <translation>IP 地址</translation>
        </message>
        <message>
            <source>OS</source>
            <translation>操作系统</translation>
        </message>
        <message>
            <source>Hardware</source>
            <translation>硬件</translation>
        </message>
        <message>
            <source>Tasks</source>
            <translation>任务</translation>
        </message>
        <message>
            <source>Last Time</source>
            <translation>上次时间</translation>
        </message>
        <message>
            <source>Next Time</source>
            <translation>下次时间</translation>
        </message>
        <message>
            <source>Tasks Status</source>
            <translation>任务状态</translation>
        </message>
        <message>
            <source>Last Result</source>
            <translation>上次结果</translation>
        </message>
        <message>
            <source>Operation</source>
            <translation>操作</translation>
        </message>
        <message>
            <source>Single-Machine Task</source>
            <translation>单机任务</translation>
        </message>
        <message>
            <source>Success</source>
            <translation>成功</translation>
        </message>
        <message>
            <source>-</source>
            <translation>-</translation>
        </message>
        <message>
            <source>Warning</source>
            <translation>警告</translation>
        </message>
        <message>
            <source>Fail</source>
            <translation>失败</translation>
        </message>
        <message>
            <source>Enable</source>
            <translation>启用</translation>
        </message>
        <message>
            <source>Disable</source>
            <translation>禁用</translation>
        </message>
        <message>
            <source>System startup</source>
            <translation>系统启动</translation>
        </message>
        <message>
            <source>System shutdown</source>
            <translation>系统关机</translation>
        </message>
        <message>
            <source>User log on</source>
            <translation>用户登录</translation>
        </message>
        <message>
            <source>User log off</source>
            <translation>用户注销</translation>
        </message>
        <message>
            <source>USB device plugged in</source>
            <translation>插入 USB 设备</translation>
        </message>
        <message>
            <source>Memory: </source>
            <translation>内存：</translation>
        </message>
        <message>
            <source>New Group</source>
            <translation>新建组</translation>
        </message>
        <message>
            <source>Adding machine to group...</source>
            <translation>正在将计算机添加到组...</translation>
        </message>
        <message>
            <source>Save</source>
            <translation>保存</translation>
        </message>
    </context>
    <context>
        <name>CAddTaskDstWnd</name>
        <message>
            <source>Zaruvo Destination</source>
            <translation>Zaruvo 目标</translation>
        </message>
        <message>
            <source>Save</source>
            <translation>保存</translation>
        </message>
        <message>
            <source>Central storage</source>
            <translation>集中存储</translation>
        </message>
        <message>
            <source>Separate storage</source>
            <translation>分散存储</translation>
        </message>
        <message>
            <source>Browse</source>
            <translation>浏览</translation>
        </message>
        <message>
            <source>Username</source>
            <translation>用户名</translation>
        </message>
        <message>
            <source>Password</source>
            <translation>密码</translation>
        </message>
        <message>
            <source>Please enter network path and retry.</source>
            <translation>请输入网络路径后重试。</translation>
        </message>
        <message>
            <source>Please enter correct username and password.</source>
            <translation>请输入正确的用户名和密码。</translation>
        </message>
    </context>
    <context>
        <name>CAddTaskSrcWnd</name>
        <message>
            <source>Add</source>
            <translation>添加</translation>
        </message>
        <message>
            <source>Selected rule to create backup:</source>
            <translation>用于创建备份的所选规则：</translation>
        </message>
        <message>
            <source>Zaruvo Content</source>
            <translation>Zaruvo 内容</translation>
        </message>
        <message>
            <source>Save</source>
            <translation>保存</translation>
        </message>
        <message>
            <source>Disk/Volume</source>
            <translation>磁盘/卷</translation>
        </message>
        <message>
            <source>File</source>
            <translation>文件</translation>
        </message>
    </context>
    <context>
        <name>CAddTaskWnd</name>
        <message>
            <source>Edit Zaruvo Task</source>
            <translation>编辑 Zaruvo 任务</translation>
        </message>
        <message>
            <source>Create Zaruvo Task</source>
            <translation>创建 Zaruvo 任务</translation>
        </message>
        <message>
            <source>Deploy</source>
            <translation>部署</translation>
        </message>
        <message>
            <source>Save</source>
            <translation>保存</translation>
        </message>
        <message>
            <source>Zaruvo Content:</source>
            <translation>Zaruvo 内容：</translation>
        </message>
        <message>
            <source>Edit</source>
            <translation>编辑</translation>
        </message>
        <message>
            <source>Storage path:</source>
            <translation>存储路径：</translation>
        </message>
        <message>
            <source>Plan name &amp; Description</source>
            <translation>任务名称 &amp; 描述</translation>
        </message>
        <message>
            <source>Please enter plan name</source>
            <translation>请输入任务名称</translation>
        </message>
        <message>
            <source>Add description</source>
            <translation>添加描述</translation>
        </message>
        <message>
            <source>Deploy to Clients</source>
            <translation>部署到客户端</translation>
        </message>
        <message>
            <source>Don't deploy now</source>
            <translation>暂不部署</translation>
        </message>
        <message>
            <source>Zaruvo options</source>
            <translation>Zaruvo 选项</translation>
        </message>
        <message>
            <source>Zaruvo Scheme:</source>
            <translation>Zaruvo 方案：</translation>
        </message>
        <message>
            <source>Custom</source>
            <translation>自定义</translation>
        </message>
        <message>
            <source>Last used scheme</source>
            <translation>上次使用的方案</translation>
        </message>
        <message>
            <source>Off</source>
            <translation>关闭</translation>
        </message>
        <message>
            <source>Schedule:</source>
            <translation>计划：</translation>
        </message>
        <message>
            <source>Zaruvo Cleanup:</source>
            <translation>Zaruvo 清理：</translation>
        </message>
        <message>
            <source>Disk Zaruvo</source>
            <translation>磁盘 Zaruvo</translation>
        </message>
        <message>
            <source>Files backup</source>
            <translation>文件备份</translation>
        </message>
        <message>
            <source>Zaruvo scheme - %1</source>
            <translation>Zaruvo 方案 - %1</translation>
        </message>
        <message>
            <source>Custom(Last used scheme)</source>
            <translation>自定义（上次使用的方案）</translation>
        </message>
        <message>
            <source>Multi-trigger</source>
            <translation>多重触发</translation>
        </message>
        <message>
            <source>One-time</source>
            <translation>一次</translation>
        </message>
        <message>
            <source>Daily</source>
            <translation>每天</translation>
        </message>
        <message>
            <source>Weekly</source>
            <translation>每周</translation>
        </message>
        <message>
            <source>Monthly</source>
            <translation>每月</translation>
        </message>
        <message>
            <source>Upon Event</source>
            <translation>事件触发</translation>
        </message>
        <message>
            <source>Number</source>
            <translation>数量</translation>
        </message>
        <message>
            <source>Time</source>
            <translation>时间</translation>
        </message>
        <message>
            <source>None</source>
            <translation>无</translation>
        </message>
        <message>
            <source>[Title]Deploy Task</source>
            <translation>部署任务</translation>
        </message>
        <message>
            <source>Deployed %1 machine(s)</source>
            <translation>已部署到 %1 台计算机</translation>
        </message>
    </context>
    <context>
        <name>CTaskComputerList</name>
        <message>
            <source>Machine</source>
            <translation>计算机</translation>
        </message>
        <message>
            <source>Groups</source>
            <translation>组</translation>
        </message>
        <message>
            <source>Tasks Status</source>
            <translation>任务状态</translation>
        </message>
        <message>
            <source>Last Result</source>
            <translation>上次结果</translation>
        </message>
        <message>
            <source>No task name</source>
            <translation>无任务名称</translation>
        </message>
        <message>
            <source>success</source>
            <translation>成功</translation>
        </message>
        <message>
            <source>-</source>
            <translation>-</translation>
        </message>
        <message>
            <source>Warning</source>
            <translation>警告</translation>
        </message>
        <message>
            <source>fail</source>
            <translation>失败</translation>
        </message>
        <message>
            <source>, </source>
            <translation>，</translation>
        </message>
    </context>
    <context>
        <name>CTasks</name>
        <message>
            <source>&lt;font size="24" color="#BBBBBB"&gt;No Task&lt;/font&gt;</source>
            <translation>&lt;font size="24" color="#BBBBBB"&gt;无任务&lt;/font&gt;</translation>
        </message>
        <message>
            <source>NEW TASK</source>
            <translation>新建任务</translation>
        </message>
        <message>
            <source>Deploy Task</source>
            <translation>部署任务</translation>
        </message>
        <message>
            <source>Deploy</source>
            <translation>部署</translation>
        </message>
        <message>
            <source>Deploying tasks...</source>
            <translation>正在部署任务...</translation>
        </message>
        <message>
            <source>Delete task from %1 will also delete it from those machines which the task has deployed on.
Are you sure you want to delete the selected Task(s)?</source>
            <translation>从 %1 中删除任务也会将其从已部署该任务的计算机上删除。
确定要删除所选的任务吗？</translation>
        </message>
        <message>
            <source>delete related images</source>
            <translation>删除相关镜像</translation>
        </message>
        <message>
            <source>Deleting tasks...</source>
            <translation>正在删除任务...</translation>
        </message>
    </context>
    <context>
        <name>CDiskPrtnWidget</name>
        <message>
            <source>System backup</source>
            <translation>系统备份</translation>
        </message>
        <message>
            <source>Disk Zaruvo</source>
            <translation>磁盘 Zaruvo</translation>
        </message>
        <message>
            <source>Dynamic Disk</source>
            <translation>动态磁盘</translation>
        </message>
        <message>
            <source>Disk %1</source>
            <translation>磁盘 %1</translation>
        </message>
        <message>
            <source>Local Disk (%1)</source>
            <translation>本地磁盘 (%1)</translation>
        </message>
        <message>
            <source>Local Disk (No drive letter)</source>
            <translation>本地磁盘（无盘符）</translation>
        </message>
        <message>
            <source>Partitions backup</source>
            <translation>分区备份</translation>
        </message>
        <message>
            <source>Disks backup</source>
            <translation>磁盘备份</translation>
        </message>
        <message>
            <source>Disk %1 </source>
            <translation>磁盘 %1 </translation>
        </message>
        <message>
            <source>Simple</source>
            <translation>简单卷</translation>
        </message>
        <message>
            <source>Spanned</source>
            <translation>跨区卷</translation>
        </message>
        <message>
            <source>Striped</source>
            <translation>带区卷</translation>
        </message>
        <message>
            <source>Mirrored</source>
            <translation>镜像卷</translation>
        </message>
        <message>
            <source>RAID-5</source>
            <translation>RAID-5 卷</translation>
        </message>
        <message>
            <source>System</source>
            <translation>系统</translation>
        </message>
        <message>
            <source>Boot</source>
            <translation>启动</translation>
        </message>
        <message>
            <source>{partition}Active</source>
            <translation>活动</translation>
        </message>
        <message>
            <source>Read only</source>
            <translation>只读</translation>
        </message>
        <message>
            <source>Hidden</source>
            <translation>隐藏</translation>
        </message>
        <message>
            <source>BitLocker</source>
            <translation>BitLocker</translation>
        </message>
        <message>
            <source>Primary</source>
            <translation>主分区</translation>
        </message>
        <message>
            <source>Logical</source>
            <translation>逻辑分区</translation>
        </message>
        <message>
            <source>%1 Free of %2</source>
            <translation>%1 可用，共 %2</translation>
        </message>
        <message>
            <source>This PC</source>
            <translation>此电脑</translation>
        </message>
    </context>
    <context>
        <name>CFileTreeSource</name>
        <message>
            <source>Volume</source>
            <translation>卷</translation>
        </message>
        <message>
            <source>Folder</source>
            <translation>文件夹</translation>
        </message>
    </context>
    <context>
        <name>FileTree</name>
        <message>
            <source>Name</source>
            <translation>名称</translation>
        </message>
        <message>
            <source>Date Modified</source>
            <translation>修改日期</translation>
        </message>
        <message>
            <source>Type</source>
            <translation>类型</translation>
        </message>
        <message>
            <source>Size</source>
            <translation>大小</translation>
        </message>
    </context>
    <context>
        <name>CTaskSourceArea</name>
        <message>
            <source>Disk/Volume</source>
            <translation>磁盘/卷</translation>
        </message>
        <message>
            <source>File</source>
            <translation>文件</translation>
        </message>
        <message>
            <source>This folder holds more than %1 folders or more than %1 files, and the list stops at that limit. To back up everything in it, choose the folder itself.</source>
            <translation>此文件夹中的文件夹或文件超过 %1 个，列表只显示到此上限。要备份其中的全部内容，请选择该文件夹本身。</translation>
        </message>
    </context>
</TS>
