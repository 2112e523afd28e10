<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>CMsgBox</name>
    <message>
        <source>{caption}Message</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>{caption}Question</source>
        <translation>Question</translation>
    </message>
    <message>
        <source>{caption}Warning</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>{caption}Error</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>CQFPopWnd</name>
    <message>
        <source>Confirm</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>CQFWinFrm</name>
    <message>
        <source>Help</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Minimize</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>CUIPublic</name>
    <message>
        <source>Yes</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Wait Update</source>
        <translation>Wait Update</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>Running</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>Idle</source>
        <translation>Idle</translation>
    </message>
    <message>
        <source>New Task</source>
        <translation>New Task</translation>
    </message>
    <message>
        <source>New Group</source>
        <translation>New Group</translation>
    </message>
    <message>
        <source>Wait Deploy</source>
        <translation>Wait Deploy</translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
    <message>
        <source>Unknown error.</source>
        <translation>Unknown error.</translation>
    </message>
    <message>
        <source>0x(%1): %2</source>
        <translation>0x(%1): %2</translation>
    </message>
    <message>
        <source>File</source>
        <translation>File</translation>
    </message>
</context>
<context>
    <name>CBaseWin</name>
    <message>
        <source>Online Service</source>
        <translation>Online Service</translation>
    </message>
</context>
<context>
    <name>CPasswordModifyWnd</name>
    <message>
        <source>Account: admin    Server: %1</source>
        <translation>Account: admin    Server: %1</translation>
    </message>
    <message>
        <source>Old Password</source>
        <translation>Old Password</translation>
    </message>
    <message>
        <source>New Password</source>
        <translation>New Password</translation>
    </message>
    <message>
        <source>Confirm New Password</source>
        <translation>Confirm New Password</translation>
    </message>
    <message>
        <source>Please remember your password. If you forget your password, it cannot be retrieved.</source>
        <translation>Please remember your password. If you forget your password, it cannot be retrieved.</translation>
    </message>
    <message>
        <source>The password is not consistent</source>
        <translation>The password is not consistent</translation>
    </message>
    <message>
        <source>Modify administrator password</source>
        <translation>Modify administrator password</translation>
    </message>
    <message>
        <source>Modify</source>
        <translation>Modify</translation>
    </message>
</context>
<context>
    <name>CServerLoginWnd</name>
    <message>
        <source>Server: IP/Domain name</source>
        <translation>Server: IP/Domain name</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Username</translation>
    </message>
    <message>
        <source>First login: user name %1 with the password set for the console service.</source>
        <translation>First login: user name %1 with the password set for the console service.</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Remember password</source>
        <translation>Remember password</translation>
    </message>
    <message>
        <source>Automatic login</source>
        <translation>Automatic login</translation>
    </message>
    <message>
        <source>[Title]Login</source>
        <translation>Login</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Login</translation>
    </message>
</context>
<context>
    <name>CAboutWin</name>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Version:%1</source>
        <translation>Version:%1</translation>
    </message>
</context>
<context>
    <name>CCheckUpdateWaitWin</name>
    <message>
        <source>Check for update</source>
        <translation>Check for update</translation>
    </message>
    <message>
        <source>Checking...</source>
        <translation>Checking...</translation>
    </message>
    <message>
        <source>Your version:%1</source>
        <translation>Your version:%1</translation>
    </message>
    <message>
        <source>The latest version:%1</source>
        <translation>The latest version:%1</translation>
    </message>
    <message>
        <source>A new version of %1 is available. To get the latest version, please visit:&lt;br/&gt;&lt;a href="%2"&gt;%2&lt;/a&gt;</source>
        <translation>A new version of %1 is available. To get the latest version, please visit:&lt;br/&gt;&lt;a href="%2"&gt;%2&lt;/a&gt;</translation>
    </message>
    <message>
        <source>There is no new version.</source>
        <translation>There is no new version.</translation>
    </message>
</context>
<context>
    <name>CSettingWin</name>
    <message>
        <source>Setting</source>
        <translation>Setting</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>Auto matically check for updates</source>
        <translation>Auto matically check for updates</translation>
    </message>
    <message>
        <source>Join the Customer Experience Improvement Program</source>
        <translation>Join the Customer Experience Improvement Program</translation>
    </message>
</context>
<context>
    <name>CGuanZhuWeChat</name>
    <message>
        <source>Guanzhu Gongzhonghao</source>
        <translation>Guanzhu Gongzhonghao</translation>
    </message>
    <message>
        <source>Scan the code to follow Gongzhonghao</source>
        <translation>Scan the code to follow Gongzhonghao</translation>
    </message>
    <message>
        <source>Receive the latest product information</source>
        <translation>Receive the latest product information</translation>
    </message>
</context>
</TS>
