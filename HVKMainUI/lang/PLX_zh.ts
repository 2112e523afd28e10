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
</TS>
