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
    <name>CLeftContent</name>
    <message>
        <source>GROUPS</source>
        <translation>GROUPS</translation>
    </message>
    <message>
        <source>TASKS</source>
        <translation>TASKS</translation>
    </message>
    <message>
        <source>LOGS</source>
        <translation>LOGS</translation>
    </message>
    <message>
        <source>REMOTE INSTALLATION</source>
        <translation>REMOTE INSTALLATION</translation>
    </message>
    <message>
        <source>NEW GROUP</source>
        <translation>NEW GROUP</translation>
    </message>
    <message>
        <source>NEW TASK</source>
        <translation>NEW TASK</translation>
    </message>
    <message>
        <source>DefaultGroupName</source>
        <translation>Default Group</translation>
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
        <translation>Add Group</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Create</translation>
    </message>
    <message>
        <source>Edit Group</source>
        <translation>Edit Group</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>NewGroupName</source>
        <translation>New Group</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>To automatically manage computers in the group, please specify the following conditions.</source>
        <translation>To automatically manage computers in the group, please specify the following conditions.</translation>
    </message>
    <message>
        <source>IP address</source>
        <translation>IP address</translation>
    </message>
    <message>
        <source>OS</source>
        <translation>OS</translation>
    </message>
    <message>
        <source>Note: if you specify IP address and OS at the same time,											 
only the computer meeting the conditions will be added to the group.</source>
        <translation>Note: if you specify IP address and OS at the same time,
only the computer meeting the conditions will be added to the group.</translation>
    </message>
    <message>
        <source>Other OS</source>
        <translation>Other OS</translation>
    </message>
    <message>
        <source>Editing group...</source>
        <translation>Editing group...</translation>
    </message>
    <message>
        <source>Creating group...</source>
        <translation>Creating group...</translation>
    </message>
</context>
<context>
    <name>CLocalEnumWnd</name>
    <message>
        <source>Browse</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>Network</translation>
    </message>
</context>
</TS>
