<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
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
        <source>Wait Deploy</source>
        <translation>Wait Deploy</translation>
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
        <source>, </source>
        <translation>, </translation>
    </message>
    <message>
        <source>0x(%1): %2</source>
        <translation>0x(%1): %2</translation>
    </message>
    <message>
        <source>Unknown error.</source>
        <translation>Unknown error.</translation>
    </message>
    <message>
        <source>File</source>
        <translation>File</translation>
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
