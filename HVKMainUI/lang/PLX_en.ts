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
</context>
<context>
    <name>CLogDetail</name>
    <message>
        <source>Logs</source>
        <translation>Logs</translation>
    </message>
    <message>
        <source>getting log information...</source>
        <translation>getting log information...</translation>
    </message>
</context>
<context>
    <name>CLogDetailWin</name>
    <message>
        <source>Detail</source>
        <translation>Detail</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>CLogTitle</name>
    <message>
        <source>Search</source>
        <translation>Search</translation>
    </message>
</context>
<context>
    <name>CLogs</name>
    <message>
        <source>Deleting logs...</source>
        <translation>Deleting logs...</translation>
    </message>
    <message>
        <source>Exporting logs...</source>
        <translation>Exporting logs...</translation>
    </message>
</context>
</TS>
