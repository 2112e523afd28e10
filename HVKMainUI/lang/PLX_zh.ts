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
</TS>
