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
    <name>Pages</name>
    <message>
        <source>Add Computer</source>
        <translation>Add Computer</translation>
    </message>
    <message>
        <source>Add Multiple Computer</source>
        <translation>Add Multiple Computer</translation>
    </message>
    <message>
        <source>Add computer to management console</source>
        <translation>Add computer to management console</translation>
    </message>
    <message>
        <source>Add computers to this group</source>
        <translation>Add computers to this group</translation>
    </message>
    <message>
        <source>Add multiple computers to management console</source>
        <translation>Add multiple computers to management console</translation>
    </message>
    <message>
        <source>Add to Group</source>
        <translation>Add to Group</translation>
    </message>
    <message>
        <source>Add to group</source>
        <translation>Add to group</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the selected Group(s)?</source>
        <translation>Are you sure you want to delete the selected Group(s)?</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the selected Log(s)?</source>
        <translation>Are you sure you want to delete the selected Log(s)?</translation>
    </message>
    <message>
        <source>Computer Info</source>
        <translation>Computer Info</translation>
    </message>
    <message>
        <source>Connect failed</source>
        <translation>Connect failed</translation>
    </message>
    <message>
        <source>Create Task for specified machine</source>
        <translation>Create Task for specified machine</translation>
    </message>
    <message>
        <source>Create new group</source>
        <translation>Create new group</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Delete Group</source>
        <translation>Delete Group</translation>
    </message>
    <message>
        <source>Delete Logs</source>
        <translation>Delete Logs</translation>
    </message>
    <message>
        <source>Delete Task</source>
        <translation>Delete Task</translation>
    </message>
    <message>
        <source>Delete group</source>
        <translation>Delete group</translation>
    </message>
    <message>
        <source>Delete selected computers from default group</source>
        <translation>Delete selected computers from default group</translation>
    </message>
    <message>
        <source>Delete selected logs</source>
        <translation>Delete selected logs</translation>
    </message>
    <message>
        <source>Delete this task from management console</source>
        <translation>Delete this task from management console</translation>
    </message>
    <message>
        <source>Deploy Task</source>
        <translation>Deploy Task</translation>
    </message>
    <message>
        <source>Deploy task to selected machines</source>
        <translation>Deploy task to selected machines</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Disable</translation>
    </message>
    <message>
        <source>Disable this task on selecte computers</source>
        <translation>Disable this task on selecte computers</translation>
    </message>
    <message>
        <source>Do you want to undeploy task?</source>
        <translation>Do you want to undeploy task?</translation>
    </message>
    <message>
        <source>Edit Group</source>
        <translation>Edit Group</translation>
    </message>
    <message>
        <source>Edit Task</source>
        <translation>Edit Task</translation>
    </message>
    <message>
        <source>Edit group</source>
        <translation>Edit group</translation>
    </message>
    <message>
        <source>Edit task</source>
        <translation>Edit task</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Enable</translation>
    </message>
    <message>
        <source>Enable this task on selecte computers</source>
        <translation>Enable this task on selecte computers</translation>
    </message>
    <message>
        <source>Execute Now</source>
        <translation>Execute Now</translation>
    </message>
    <message>
        <source>Execute this task on selecte computers</source>
        <translation>Execute this task on selecte computers</translation>
    </message>
    <message>
        <source>Executing task operation...</source>
        <translation>Executing task operation...</translation>
    </message>
    <message>
        <source>Export Logs</source>
        <translation>Export Logs</translation>
    </message>
    <message>
        <source>Export selected logs</source>
        <translation>Export selected logs</translation>
    </message>
    <message>
        <source>Groups</source>
        <translation>Groups</translation>
    </message>
    <message>
        <source>Log Detail</source>
        <translation>Log Detail</translation>
    </message>
    <message>
        <source>Logs</source>
        <translation>Logs</translation>
    </message>
    <message>
        <source>New Group</source>
        <translation>New Group</translation>
    </message>
    <message>
        <source>New Single Task</source>
        <translation>New Single Task</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Remove selected computers from custom group</source>
        <translation>Remove selected computers from custom group</translation>
    </message>
    <message>
        <source>Server connected failed, please check the connection and login again.</source>
        <translation>Server connected failed, please check the connection and login again.</translation>
    </message>
    <message>
        <source>Tasks</source>
        <translation>Tasks</translation>
    </message>
    <message>
        <source>Undeploy Task</source>
        <translation>Undeploy Task</translation>
    </message>
    <message>
        <source>Undeploy this task from selected computers</source>
        <translation>Undeploy this task from selected computers</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Username</translation>
    </message>
    <message>
        <source>View Logs</source>
        <translation>View Logs</translation>
    </message>
    <message>
        <source>View detail info of selected computer</source>
        <translation>View detail info of selected computer</translation>
    </message>
    <message>
        <source>View log details</source>
        <translation>View log details</translation>
    </message>
    <message>
        <source>View logs</source>
        <translation>View logs</translation>
    </message>
    <message>
        <source>delete related images</source>
        <translation>delete related images</translation>
    </message>
    <message>
        <source>{caption}Delete</source>
        <translation>Delete</translation>
    </message>
</context>
</TS>
