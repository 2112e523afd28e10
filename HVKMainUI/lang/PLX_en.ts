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
    <name>COptionWnd</name>
    <message>
        <source>Send mail to</source>
        <translation>Send mail to</translation>
    </message>
    <message>
        <source>user1@example.com, user2@example.com</source>
        <translation>user1@example.com, user2@example.com</translation>
    </message>
    <message>
        <source>SMTP settings</source>
        <translation>SMTP settings</translation>
    </message>
    <message>
        <source>Server name</source>
        <translation>Server name</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Username</translation>
    </message>
    <message>
        <source>Display name</source>
        <translation>Display name</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>SSL/TLS</source>
        <translation>SSL/TLS</translation>
    </message>
    <message>
        <source>Send test message</source>
        <translation>Send test message</translation>
    </message>
    <message>
        <source>Send notification when operation succeeds</source>
        <translation>Send notification when operation succeeds</translation>
    </message>
    <message>
        <source>Send notification when operation fails</source>
        <translation>Send notification when operation fails</translation>
    </message>
    <message>
        <source>Send e-mail successful!</source>
        <translation>Send e-mail successful!</translation>
    </message>
    <message>
        <source>%1 Notification</source>
        <translation>%1 Notification</translation>
    </message>
    <message>
        <source>This is a test notification message.




%1
%2</source>
        <translation>This is a test notification message.




%1
%2</translation>
    </message>
    <message>
        <source>Performance</source>
        <translation>Performance</translation>
    </message>
    <message>
        <source>Encryption</source>
        <translation>Encryption</translation>
    </message>
    <message>
        <source>E-Mail Notification</source>
        <translation>E-Mail Notification</translation>
    </message>
    <message>
        <source>Custom Commands</source>
        <translation>Custom Commands</translation>
    </message>
    <message>
        <source>Offsite Copy</source>
        <translation>Offsite Copy</translation>
    </message>
    <message>
        <source>Zaruvo mode</source>
        <translation>Zaruvo mode</translation>
    </message>
    <message>
        <source>File filter</source>
        <translation>File filter</translation>
    </message>
    <message>
        <source>Image Check</source>
        <translation>Image Check</translation>
    </message>
    <message>
        <source>Zaruvo options</source>
        <translation>Zaruvo options</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Enable FTP copy</source>
        <translation>Enable FTP copy</translation>
    </message>
    <message>
        <source>FTP address</source>
        <translation>FTP address</translation>
    </message>
    <message>
        <source>Anonymity</source>
        <translation>Anonymity</translation>
    </message>
    <message>
        <source>Passive mode</source>
        <translation>Passive mode</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>Test connection</source>
        <translation>Test connection</translation>
    </message>
    <message>
        <source>Test Ftp successful!</source>
        <translation>Test Ftp successful!</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>High</source>
        <translation>High</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Medium</translation>
    </message>
    <message>
        <source>None</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Low</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>Customize</source>
        <translation>Customize</translation>
    </message>
    <message>
        <source>Compression</source>
        <translation>Compression</translation>
    </message>
    <message>
        <source>Priority</source>
        <translation>Priority</translation>
    </message>
    <message>
        <source>Zaruvo splitting</source>
        <translation>Zaruvo splitting</translation>
    </message>
    <message>
        <source>MB (Enter your desired size, at least 50MB.)</source>
        <translation>MB (Enter your desired size, at least 50MB.)</translation>
    </message>
    <message>
        <source>Net transfer speed</source>
        <translation>Net transfer speed</translation>
    </message>
    <message>
        <source>MB/s</source>
        <translation>MB/s</translation>
    </message>
    <message>
        <source>Enable backup encryption</source>
        <translation>Enable backup encryption</translation>
    </message>
    <message>
        <source>Type password</source>
        <translation>Type password</translation>
    </message>
    <message>
        <source>Confirm password</source>
        <translation>Confirm password</translation>
    </message>
    <message>
        <source>Keep the password safe. Without the password, you should not recover data from the backup.</source>
        <translation>Keep the password safe. Without the password, you should not recover data from the backup.</translation>
    </message>
    <message>
        <source>The password is empty.</source>
        <translation>The password is empty.</translation>
    </message>
    <message>
        <source>The password is not consistent</source>
        <translation>The password is not consistent</translation>
    </message>
    <message>
        <source>Sector by sector backup</source>
        <translation>Sector by sector backup</translation>
    </message>
    <message>
        <source>After enabling this option, it will back up all sectors of the selected partition or disk. </source>
        <translation>After enabling this option, it will back up all sectors of the selected partition or disk. </translation>
    </message>
    <message>
        <source>If the created backup is not partition or disk backup, this option will not take effect. </source>
        <translation>If the created backup is not partition or disk backup, this option will not take effect. </translation>
    </message>
    <message>
        <source>Automatically check images after backup</source>
        <translation>Automatically check images after backup</translation>
    </message>
    <message>
        <source>It will not check images backed up to tape, CD and cloud automatically.</source>
        <translation>It will not check images backed up to tape, CD and cloud automatically.</translation>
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
</context>
</TS>
