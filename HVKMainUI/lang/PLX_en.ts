<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
    <context>
        <name>ConfirmNames</name>
        <message>
            <source>Group:</source>
            <translation>Group:</translation>
        </message>
        <message>
            <source>Groups (%1):</source>
            <translation>Groups (%1):</translation>
        </message>
        <message>
            <source>Computer:</source>
            <translation>Computer:</translation>
        </message>
        <message>
            <source>Computers (%1):</source>
            <translation>Computers (%1):</translation>
        </message>
        <message>
            <source>Task:</source>
            <translation>Task:</translation>
        </message>
        <message>
            <source>Tasks (%1):</source>
            <translation>Tasks (%1):</translation>
        </message>
        <message>
            <source>Log:</source>
            <translation>Log:</translation>
        </message>
        <message>
            <source>Logs (%1):</source>
            <translation>Logs (%1):</translation>
        </message>
        <message>
            <source>Filter item:</source>
            <translation>Filter item:</translation>
        </message>
        <message>
            <source>Filter items (%1):</source>
            <translation>Filter items (%1):</translation>
        </message>
        <message>
            <source>, </source>
            <translation>, </translation>
        </message>
        <message>
            <source>%1 and %2 more</source>
            <translation>%1 and %2 more</translation>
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
        <name>CTitleMenuStop</name>
        <message>
            <source>Menu</source>
            <translation>Menu</translation>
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
        <name>CFilterAddWnd</name>
        <message>
            <source>New Type</source>
            <translation>New Type</translation>
        </message>
        <message>
            <source>Name</source>
            <translation>Name</translation>
        </message>
        <message>
            <source>Edit Type</source>
            <translation>Edit Type</translation>
        </message>
        <message>
            <source>File types should be separated with a semicolon. For example(.exe; .html; .doc;).</source>
            <translation>File types should be separated with a semicolon. For example(.exe; .html; .doc;).</translation>
        </message>
        <message>
            <source>File Type</source>
            <translation>File Type</translation>
        </message>
        <message>
            <source>Length of file Type should be between 1 and %1</source>
            <translation>Length of file Type should be between 1 and %1</translation>
        </message>
    </context>
    <context>
        <name>CFilterItem</name>
        <message>
            <source>Documents</source>
            <translation>Documents</translation>
        </message>
        <message>
            <source>Pictures</source>
            <translation>Pictures</translation>
        </message>
        <message>
            <source>Music</source>
            <translation>Music</translation>
        </message>
        <message>
            <source>Videos</source>
            <translation>Videos</translation>
        </message>
        <message>
            <source>Mail</source>
            <translation>Mail</translation>
        </message>
        <message>
            <source>Archives</source>
            <translation>Archives</translation>
        </message>
        <message>
            <source>Edit</source>
            <translation>Edit</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>Delete</translation>
        </message>
        <message>
            <source>Reset</source>
            <translation>Reset</translation>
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
        <message>
            <source>Name</source>
            <translation>Name</translation>
        </message>
        <message>
            <source>Operation Source</source>
            <translation>Operation Source</translation>
        </message>
        <message>
            <source>Task Name</source>
            <translation>Task Name</translation>
        </message>
        <message>
            <source>Zaruvo Mode</source>
            <translation>Zaruvo Mode</translation>
        </message>
        <message>
            <source>Start Time</source>
            <translation>Start Time</translation>
        </message>
        <message>
            <source>End Time</source>
            <translation>End Time</translation>
        </message>
        <message>
            <source>Result</source>
            <translation>Result</translation>
        </message>
        <message>
            <source>Detailed Information</source>
            <translation>Detailed Information</translation>
        </message>
        <message>
            <source>Create task</source>
            <translation>Create task</translation>
        </message>
        <message>
            <source>Update task</source>
            <translation>Update task</translation>
        </message>
        <message>
            <source>Deploy task</source>
            <translation>Deploy task</translation>
        </message>
        <message>
            <source>Zaruvo task</source>
            <translation>Zaruvo task</translation>
        </message>
        <message>
            <source>Add computer</source>
            <translation>Add computer</translation>
        </message>
        <message>
            <source>Delete computer</source>
            <translation>Delete computer</translation>
        </message>
        <message>
            <source>Add group</source>
            <translation>Add group</translation>
        </message>
        <message>
            <source>Modify group</source>
            <translation>Modify group</translation>
        </message>
        <message>
            <source>Delete group</source>
            <translation>Delete group</translation>
        </message>
        <message>
            <source>Add computer to group</source>
            <translation>Add computer to group</translation>
        </message>
        <message>
            <source>Delete computer from group</source>
            <translation>Delete computer from group</translation>
        </message>
        <message>
            <source>Delete task</source>
            <translation>Delete task</translation>
        </message>
        <message>
            <source>Undeploy task</source>
            <translation>Undeploy task</translation>
        </message>
        <message>
            <source>Unknown</source>
            <translation>Unknown</translation>
        </message>
        <message>
            <source>Control console</source>
            <translation>Control console</translation>
        </message>
        <message>
            <source>Server</source>
            <translation>Server</translation>
        </message>
        <message>
            <source>Full</source>
            <translation>Full</translation>
        </message>
        <message>
            <source>Increment</source>
            <translation>Increment</translation>
        </message>
        <message>
            <source>Different</source>
            <translation>Different</translation>
        </message>
        <message>
            <source>Successful</source>
            <translation>Successful</translation>
        </message>
        <message>
            <source>Warning</source>
            <translation>Warning</translation>
        </message>
        <message>
            <source>Failed</source>
            <translation>Failed</translation>
        </message>
        <message>
            <source>Create policy</source>
            <translation>Create policy</translation>
        </message>
        <message>
            <source>Update policy</source>
            <translation>Update policy</translation>
        </message>
        <message>
            <source>Task name</source>
            <translation>Task name</translation>
        </message>
        <message>
            <source>Zaruvo type</source>
            <translation>Zaruvo type</translation>
        </message>
        <message>
            <source>Zaruvo content</source>
            <translation>Zaruvo content</translation>
        </message>
        <message>
            <source>Save path</source>
            <translation>Save path</translation>
        </message>
        <message>
            <source>User name</source>
            <translation>User name</translation>
        </message>
        <message>
            <source>One-time</source>
            <translation>One-time</translation>
        </message>
        <message>
            <source>Daily</source>
            <translation>Daily</translation>
        </message>
        <message>
            <source>Weekly</source>
            <translation>Weekly</translation>
        </message>
        <message>
            <source>Monthly</source>
            <translation>Monthly</translation>
        </message>
        <message>
            <source>Upon Event</source>
            <translation>Upon Event</translation>
        </message>
        <message>
            <source>Schedule</source>
            <translation>Schedule</translation>
        </message>
        <message>
            <source>Zaruvo Cleanup</source>
            <translation>Zaruvo Cleanup</translation>
        </message>
        <message>
            <source>Number</source>
            <translation>Number</translation>
        </message>
        <message>
            <source>Time</source>
            <translation>Time</translation>
        </message>
        <message>
            <source>None</source>
            <translation>None</translation>
        </message>
        <message>
            <source>Deploy to computer(s)</source>
            <translation>Deploy to computer(s)</translation>
        </message>
        <message>
            <source>Computer name</source>
            <translation>Computer name</translation>
        </message>
        <message>
            <source>Deploy Task</source>
            <translation>Deploy Task</translation>
        </message>
        <message>
            <source>UnDeploy Task</source>
            <translation>Undeploy Task</translation>
        </message>
        <message>
            <source>result</source>
            <translation>result</translation>
        </message>
        <message>
            <source>success</source>
            <translation>success</translation>
        </message>
        <message>
            <source>failed</source>
            <translation>failed</translation>
        </message>
        <message>
            <source>Error message</source>
            <translation>Error message</translation>
        </message>
        <message>
            <source>Zaruvo detail</source>
            <translation>Zaruvo detail</translation>
        </message>
        <message>
            <source>Computer IP</source>
            <translation>Computer IP</translation>
        </message>
        <message>
            <source>Location</source>
            <translation>Location</translation>
        </message>
        <message>
            <source>start backup</source>
            <translation>start backup</translation>
        </message>
        <message>
            <source>zaruvo end</source>
            <translation>zaruvo end</translation>
        </message>
        <message>
            <source>zaruvo running</source>
            <translation>zaruvo running</translation>
        </message>
        <message>
            <source>time</source>
            <translation>time</translation>
        </message>
        <message>
            <source>Error code</source>
            <translation>Error code</translation>
        </message>
        <message>
            <source>Group name</source>
            <translation>Group name</translation>
        </message>
        <message>
            <source>Old computer name</source>
            <translation>Old computer name</translation>
        </message>
        <message>
            <source>New computer name</source>
            <translation>New computer name</translation>
        </message>
        <message>
            <source>Old computer IP</source>
            <translation>Old computer IP</translation>
        </message>
        <message>
            <source>New computer IP</source>
            <translation>New computer IP</translation>
        </message>
        <message>
            <source>Old OS type</source>
            <translation>Old OS type</translation>
        </message>
        <message>
            <source>New OS type</source>
            <translation>New OS type</translation>
        </message>
        <message>
            <source>disk/partition backup</source>
            <translation>disk/partition backup</translation>
        </message>
        <message>
            <source>file backup</source>
            <translation>file backup</translation>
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
        <message>
            <source>Cancel</source>
            <translation>Cancel</translation>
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
        <name>CScheduleItem</name>
        <message>
            <source>Edit</source>
            <translation>Edit</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>Delete</translation>
        </message>
    </context>
    <context>
        <name>CScheduleItemWnd</name>
        <message>
            <source>This schedule will never run: its time has passed, or none of its days falls between its start and its expiry. It is saved as it is.</source>
            <translation>This schedule will never run: its time has passed, or none of its days falls between its start and its expiry. It is saved as it is.</translation>
        </message>
        <message>
            <source>Zaruvo Scheme</source>
            <translation>Zaruvo Scheme</translation>
        </message>
        <message>
            <source>Add</source>
            <translation>Add</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>Start</source>
            <translation>Start</translation>
        </message>
        <message>
            <source>Expire</source>
            <translation>Expire</translation>
        </message>
        <message>
            <source>At:</source>
            <translation>At:</translation>
        </message>
        <message>
            <source>Every</source>
            <translation>Every</translation>
        </message>
        <message>
            <source>Minute(s)</source>
            <translation>Minute(s)</translation>
        </message>
        <message>
            <source>Hour(s)</source>
            <translation>Hour(s)</translation>
        </message>
        <message>
            <source>From</source>
            <translation>From</translation>
        </message>
        <message>
            <source>To</source>
            <translation>To</translation>
        </message>
        <message>
            <source>Zaruvo type</source>
            <translation>Zaruvo type</translation>
        </message>
        <message>
            <source>Full</source>
            <translation>Full</translation>
        </message>
        <message>
            <source>Incremental</source>
            <translation>Incremental</translation>
        </message>
        <message>
            <source>Differential</source>
            <translation>Differential</translation>
        </message>
        <message>
            <source>At</source>
            <translation>At</translation>
        </message>
        <message>
            <source>Execute every</source>
            <translation>Execute every</translation>
        </message>
        <message>
            <source>day(s)</source>
            <translation>day(s)</translation>
        </message>
        <message>
            <source>week(s)</source>
            <translation>week(s)</translation>
        </message>
        <message>
            <source>Months:</source>
            <translation>Months:</translation>
        </message>
        <message>
            <source>Days:</source>
            <translation>Days:</translation>
        </message>
        <message>
            <source>Sunday</source>
            <translation>Sunday</translation>
        </message>
        <message>
            <source>Monday</source>
            <translation>Monday</translation>
        </message>
        <message>
            <source>Tuesday</source>
            <translation>Tuesday</translation>
        </message>
        <message>
            <source>Wednesday</source>
            <translation>Wednesday</translation>
        </message>
        <message>
            <source>Thursday</source>
            <translation>Thursday</translation>
        </message>
        <message>
            <source>Friday</source>
            <translation>Friday</translation>
        </message>
        <message>
            <source>Saturday</source>
            <translation>Saturday</translation>
        </message>
        <message>
            <source>January</source>
            <translation>January</translation>
        </message>
        <message>
            <source>February</source>
            <translation>February</translation>
        </message>
        <message>
            <source>March</source>
            <translation>March</translation>
        </message>
        <message>
            <source>April</source>
            <translation>April</translation>
        </message>
        <message>
            <source>May</source>
            <translation>May</translation>
        </message>
        <message>
            <source>June</source>
            <translation>June</translation>
        </message>
        <message>
            <source>July</source>
            <translation>July</translation>
        </message>
        <message>
            <source>August</source>
            <translation>August</translation>
        </message>
        <message>
            <source>September</source>
            <translation>September</translation>
        </message>
        <message>
            <source>October</source>
            <translation>October</translation>
        </message>
        <message>
            <source>November</source>
            <translation>November</translation>
        </message>
        <message>
            <source>December</source>
            <translation>December</translation>
        </message>
        <message>
            <source>First</source>
            <translation>First</translation>
        </message>
        <message>
            <source>Second</source>
            <translation>Second</translation>
        </message>
        <message>
            <source>Third</source>
            <translation>Third</translation>
        </message>
        <message>
            <source>Fourth</source>
            <translation>Fourth</translation>
        </message>
        <message>
            <source>Fifth</source>
            <translation>Fifth</translation>
        </message>
        <message>
            <source>Last</source>
            <translation>Last</translation>
        </message>
        <message>
            <source>System startup</source>
            <translation>System startup</translation>
        </message>
        <message>
            <source>System shutdown</source>
            <translation>System shutdown</translation>
        </message>
        <message>
            <source>User log on</source>
            <translation>User log on</translation>
        </message>
        <message>
            <source>User log off</source>
            <translation>User log off</translation>
        </message>
        <message>
            <source>One-time</source>
            <translation>One-time</translation>
        </message>
        <message>
            <source>Daily</source>
            <translation>Daily</translation>
        </message>
        <message>
            <source>Weekly</source>
            <translation>Weekly</translation>
        </message>
        <message>
            <source>Monthly</source>
            <translation>Monthly</translation>
        </message>
        <message>
            <source>Upon Event</source>
            <translation>Upon Event</translation>
        </message>
        <message>
            <source>The start time should be earlier than the end time.</source>
            <translation>The start time should be earlier than the end time.</translation>
        </message>
        <message>
            <source>{onetime}Execute backup on</source>
            <translation>Execute backup on</translation>
        </message>
        <message>
            <source>{week}On:</source>
            <translation>On:</translation>
        </message>
        <message>
            <source>{month}On:</source>
            <translation>On:</translation>
        </message>
        <message>
            <source>{uponevent}Execute backup on</source>
            <translation>Execute backup on</translation>
        </message>
    </context>
    <context>
        <name>CScheduleMgrWnd</name>
        <message>
            <source>Do not cleanup</source>
            <translation>Do not cleanup</translation>
        </message>
        <message>
            <source>According to cleanup rule</source>
            <translation>According to cleanup rule</translation>
        </message>
        <message>
            <source>All backup images will be kept until you delete them manually.</source>
            <translation>All backup images will be kept until you delete them manually.</translation>
        </message>
        <message>
            <source>It will occupy more disk space but you would have more selections when trying to recover data.</source>
            <translation>It will occupy more disk space but you would have more selections when trying to recover data.</translation>
        </message>
        <message>
            <source>Clean up images when</source>
            <translation>Clean up images when</translation>
        </message>
        <message>
            <source>Creation time is older than</source>
            <translation>Creation time is older than</translation>
        </message>
        <message>
            <source>Day(s)</source>
            <translation>Day(s)</translation>
        </message>
        <message>
            <source>Week(s)</source>
            <translation>Week(s)</translation>
        </message>
        <message>
            <source>Month(s)</source>
            <translation>Month(s)</translation>
        </message>
        <message>
            <source>Year(s)</source>
            <translation>Year(s)</translation>
        </message>
        <message>
            <source>Number of backup images exceeds</source>
            <translation>Number of backup images exceeds</translation>
        </message>
        <message>
            <source>Don't delete the first image</source>
            <translation>Don't delete the first image</translation>
        </message>
        <message>
            <source>Reserve image via image merging method</source>
            <translation>Reserve image via image merging method</translation>
        </message>
        <message>
            <source>(It saves the space occupied by images. But the backup process requires more time. )</source>
            <translation>(It saves the space occupied by images. But the backup process requires more time. )</translation>
        </message>
        <message>
            <source>Wake the computer to run this backup</source>
            <translation>Wake the computer to run this backup</translation>
        </message>
        <message>
            <source>Prevent Windows from going to sleep or hibernate when backup is running</source>
            <translation>Prevent Windows from going to sleep or hibernate when backup is running</translation>
        </message>
        <message>
            <source>Run missed backup at system startup if computer is shutdown</source>
            <translation>Run missed backup at system startup if computer is shutdown</translation>
        </message>
        <message>
            <source>Load from template</source>
            <translation>Load from template</translation>
        </message>
        <message>
            <source>Save as template</source>
            <translation>Save as template</translation>
        </message>
        <message>
            <source>The selected template file is invalid.</source>
            <translation>The selected template file is invalid.</translation>
        </message>
        <message>
            <source>The template folder &quot;%1&quot; could not be created.</source>
            <translation>The template folder &quot;%1&quot; could not be created.</translation>
        </message>
        <message>
            <source>Zaruvo scheme - Custom(%1)</source>
            <translation>Zaruvo scheme - Custom(%1)</translation>
        </message>
        <message>
            <source>New Custom Template_%1</source>
            <translation>New Custom Template_%1</translation>
        </message>
        <message>
            <source>Save</source>
            <translation>Save</translation>
        </message>
        <message>
            <source>Schedule</source>
            <translation>Schedule</translation>
        </message>
        <message>
            <source>Zaruvo cleanup</source>
            <translation>Zaruvo cleanup</translation>
        </message>
        <message>
            <source>Advanced Settings</source>
            <translation>Advanced Settings</translation>
        </message>
        <message>
            <source>Full Zaruvo</source>
            <translation>Full Zaruvo</translation>
        </message>
        <message>
            <source>Incremental Zaruvo</source>
            <translation>Incremental Zaruvo</translation>
        </message>
        <message>
            <source>Differential Zaruvo</source>
            <translation>Differential Zaruvo</translation>
        </message>
        <message>
            <source>New...</source>
            <translation>New...</translation>
        </message>
        <message>
            <source>Template saved successfully</source>
            <translation>Template saved successfully</translation>
        </message>
        <message>
            <source>There is insufficient space on the target location.</source>
            <translation>There is insufficient space on the target location.</translation>
        </message>
        <message>
            <source>Failed to open file.</source>
            <translation>Failed to open file.</translation>
        </message>
        <message>
            <source>Failed to write file.</source>
            <translation>Failed to write file.</translation>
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
            <translation>Automatically check for updates</translation>
        </message>
        <message>
            <source>Join the Customer Experience Improvement Program</source>
            <translation>Join the Customer Experience Improvement Program</translation>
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
        <name>Pages</name>
        <message>
            <source>The account cannot be read.</source>
            <translation>The account cannot be read.</translation>
        </message>
        <message>
            <source>The logon with the account failed.</source>
            <translation>The logon with the account failed.</translation>
        </message>
        <message>
            <source>Add Computer</source>
            <translation>Add Computer</translation>
        </message>
        <message>
            <source>Add computer to management console</source>
            <translation>Add computer to management console</translation>
        </message>
        <message>
            <source>Add Multiple Computer</source>
            <translation>Add Multiple Computer</translation>
        </message>
        <message>
            <source>Add multiple computers to management console</source>
            <translation>Add multiple computers to management console</translation>
        </message>
        <message>
            <source>New Single Task</source>
            <translation>New Single Task</translation>
        </message>
        <message>
            <source>Create Task for specified machine</source>
            <translation>Create Task for specified machine</translation>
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
            <source>New Group</source>
            <translation>New Group</translation>
        </message>
        <message>
            <source>Create new group</source>
            <translation>Create new group</translation>
        </message>
        <message>
            <source>Edit Group</source>
            <translation>Edit Group</translation>
        </message>
        <message>
            <source>Edit group</source>
            <translation>Edit group</translation>
        </message>
        <message>
            <source>Add to Group</source>
            <translation>Add to Group</translation>
        </message>
        <message>
            <source>Add computers to this group</source>
            <translation>Add computers to this group</translation>
        </message>
        <message>
            <source>Delete Group</source>
            <translation>Delete Group</translation>
        </message>
        <message>
            <source>Delete group</source>
            <translation>Delete group</translation>
        </message>
        <message>
            <source>Execute Now</source>
            <translation>Execute Now</translation>
        </message>
        <message>
            <source>Execute this task on selecte computers</source>
            <translation>Execute this task on selected computers</translation>
        </message>
        <message>
            <source>Edit Task</source>
            <translation>Edit Task</translation>
        </message>
        <message>
            <source>Edit task</source>
            <translation>Edit task</translation>
        </message>
        <message>
            <source>Disable</source>
            <translation>Disable</translation>
        </message>
        <message>
            <source>Disable this task on selecte computers</source>
            <translation>Disable this task on selected computers</translation>
        </message>
        <message>
            <source>Enable</source>
            <translation>Enable</translation>
        </message>
        <message>
            <source>Enable this task on selecte computers</source>
            <translation>Enable this task on selected computers</translation>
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
            <source>Delete</source>
            <translation>Delete</translation>
        </message>
        <message>
            <source>Delete selected computers from default group</source>
            <translation>Delete selected computers from default group</translation>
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
            <source>Delete Task</source>
            <translation>Delete Task</translation>
        </message>
        <message>
            <source>Delete this task from management console</source>
            <translation>Delete this task from management console</translation>
        </message>
        <message>
            <source>Computer Info</source>
            <translation>Computer Info</translation>
        </message>
        <message>
            <source>View detail info of selected computer</source>
            <translation>View detail info of selected computer</translation>
        </message>
        <message>
            <source>View Logs</source>
            <translation>View Logs</translation>
        </message>
        <message>
            <source>View logs</source>
            <translation>View logs</translation>
        </message>
        <message>
            <source>Log Detail</source>
            <translation>Log Detail</translation>
        </message>
        <message>
            <source>View log details</source>
            <translation>View log details</translation>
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
            <source>Delete Logs</source>
            <translation>Delete Logs</translation>
        </message>
        <message>
            <source>Delete selected logs</source>
            <translation>Delete selected logs</translation>
        </message>
        <message>
            <source>Groups</source>
            <translation>Groups</translation>
        </message>
        <message>
            <source>Tasks</source>
            <translation>Tasks</translation>
        </message>
        <message>
            <source>Logs</source>
            <translation>Logs</translation>
        </message>
        <message>
            <source>Server connected failed, please check the connection and login again.</source>
            <translation>Server connected failed, please check the connection and login again.</translation>
        </message>
        <message>
            <source>Connect failed</source>
            <translation>Connect failed</translation>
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
            <source>{caption}Delete</source>
            <translation>Delete</translation>
        </message>
        <message>
            <source>Do you want to undeploy task?</source>
            <translation>Do you want to undeploy task?</translation>
        </message>
        <message>
            <source>delete related images</source>
            <translation>delete related images</translation>
        </message>
        <message>
            <source>Executing task operation...</source>
            <translation>Executing task operation...</translation>
        </message>
        <message>
            <source>Add to group</source>
            <translation>Add to group</translation>
        </message>
        <message>
            <source>Username</source>
            <translation>Username</translation>
        </message>
        <message>
            <source>Password</source>
            <translation>Password</translation>
        </message>
    </context>
    <context>
        <name>QObject</name>
        <message>
            <source>Select all</source>
            <translation>Select all</translation>
        </message>
        <message>
            <source>Last day</source>
            <translation>Last day</translation>
        </message>
        <message>
            <source>, </source>
            <translation>, </translation>
        </message>
        <message>
            <source>At %1</source>
            <translation>At %1</translation>
        </message>
        <message>
            <source>Hour(s)</source>
            <translation>Hour(s)</translation>
        </message>
        <message>
            <source>Minute(s)</source>
            <translation>Minute(s)</translation>
        </message>
        <message>
            <source>Start at %1, repeat every %2 %3 till %4</source>
            <translation>Start at %1, repeat every %2 %3 till %4</translation>
        </message>
        <message>
            <source>From %1 to %2</source>
            <translation>From %1 to %2</translation>
        </message>
        <message>
            <source>From %1</source>
            <translation>From %1</translation>
        </message>
        <message>
            <source>Sun</source>
            <translation>Sun</translation>
        </message>
        <message>
            <source>Mon</source>
            <translation>Mon</translation>
        </message>
        <message>
            <source>Tue</source>
            <translation>Tue</translation>
        </message>
        <message>
            <source>Wed</source>
            <translation>Wed</translation>
        </message>
        <message>
            <source>Thu</source>
            <translation>Thu</translation>
        </message>
        <message>
            <source>Fri</source>
            <translation>Fri</translation>
        </message>
        <message>
            <source>Sat</source>
            <translation>Sat</translation>
        </message>
        <message>
            <source>January</source>
            <translation>January</translation>
        </message>
        <message>
            <source>February</source>
            <translation>February</translation>
        </message>
        <message>
            <source>March</source>
            <translation>March</translation>
        </message>
        <message>
            <source>April</source>
            <translation>April</translation>
        </message>
        <message>
            <source>May</source>
            <translation>May</translation>
        </message>
        <message>
            <source>June</source>
            <translation>June</translation>
        </message>
        <message>
            <source>July</source>
            <translation>July</translation>
        </message>
        <message>
            <source>August</source>
            <translation>August</translation>
        </message>
        <message>
            <source>September</source>
            <translation>September</translation>
        </message>
        <message>
            <source>October</source>
            <translation>October</translation>
        </message>
        <message>
            <source>November</source>
            <translation>November</translation>
        </message>
        <message>
            <source>December</source>
            <translation>December</translation>
        </message>
        <message>
            <source>All months</source>
            <translation>All months</translation>
        </message>
        <message>
            <source>All days</source>
            <translation>All days</translation>
        </message>
        <message>
            <source>First</source>
            <translation>First</translation>
        </message>
        <message>
            <source>Second</source>
            <translation>Second</translation>
        </message>
        <message>
            <source>Third</source>
            <translation>Third</translation>
        </message>
        <message>
            <source>Fourth</source>
            <translation>Fourth</translation>
        </message>
        <message>
            <source>Fifth</source>
            <translation>Fifth</translation>
        </message>
        <message>
            <source>Last</source>
            <translation>Last</translation>
        </message>
        <message>
            <source>%1 %2</source>
            <translation>%1 %2</translation>
        </message>
        <message>
            <source>System startup</source>
            <translation>System startup</translation>
        </message>
        <message>
            <source>System shutdown</source>
            <translation>System shutdown</translation>
        </message>
        <message>
            <source>User log on</source>
            <translation>User log on</translation>
        </message>
        <message>
            <source>User log off</source>
            <translation>User log off</translation>
        </message>
        <message>
            <source>USB device plugged in (only the device on which you created tasks)</source>
            <translation>USB device plugged in (only the device on which you created tasks)</translation>
        </message>
        <message>
            <source>At %1 on %2</source>
            <translation>At %1 on %2</translation>
        </message>
        <message>
            <source>Every %1 days </source>
            <translation>Every %1 days </translation>
        </message>
        <message>
            <source>%1, %2</source>
            <translation>%1, %2</translation>
        </message>
        <message>
            <source>Every %1 week(s) </source>
            <translation>Every %1 week(s) </translation>
        </message>
        <message>
            <source>%1 On %2, %3</source>
            <translation>%1 On %2, %3</translation>
        </message>
        <message>
            <source>%1 on %2 of %3, %4</source>
            <translation>%1 on %2 of %3, %4</translation>
        </message>
        <message>
            <source>On %1, </source>
            <translation>On %1, </translation>
        </message>
        <message>
            <source>Add Computer</source>
            <translation>Add Computer</translation>
        </message>
        <message>
            <source>Add computer to management console</source>
            <translation>Add computer to management console</translation>
        </message>
        <message>
            <source>Add Multiple Computer</source>
            <translation>Add Multiple Computer</translation>
        </message>
        <message>
            <source>Add multiple computers to management console</source>
            <translation>Add multiple computers to management console</translation>
        </message>
        <message>
            <source>New Single Task</source>
            <translation>New Single Task</translation>
        </message>
        <message>
            <source>Create Task for specified machine</source>
            <translation>Create Task for specified machine</translation>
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
            <source>New Group</source>
            <translation>New Group</translation>
        </message>
        <message>
            <source>Create new group</source>
            <translation>Create new group</translation>
        </message>
        <message>
            <source>Edit Group</source>
            <translation>Edit Group</translation>
        </message>
        <message>
            <source>Edit group</source>
            <translation>Edit group</translation>
        </message>
        <message>
            <source>Add to Group</source>
            <translation>Add to Group</translation>
        </message>
        <message>
            <source>Add computers to this group</source>
            <translation>Add computers to this group</translation>
        </message>
        <message>
            <source>Delete Group</source>
            <translation>Delete Group</translation>
        </message>
        <message>
            <source>Delete group</source>
            <translation>Delete group</translation>
        </message>
        <message>
            <source>Execute Now</source>
            <translation>Execute Now</translation>
        </message>
        <message>
            <source>Execute this task on selecte computers</source>
            <translation>Execute this task on selected computers</translation>
        </message>
        <message>
            <source>Edit Task</source>
            <translation>Edit Task</translation>
        </message>
        <message>
            <source>Edit task</source>
            <translation>Edit task</translation>
        </message>
        <message>
            <source>Disable</source>
            <translation>Disable</translation>
        </message>
        <message>
            <source>Disable this task on selecte computers</source>
            <translation>Disable this task on selected computers</translation>
        </message>
        <message>
            <source>Enable</source>
            <translation>Enable</translation>
        </message>
        <message>
            <source>Enable this task on selecte computers</source>
            <translation>Enable this task on selected computers</translation>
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
            <source>Delete</source>
            <translation>Delete</translation>
        </message>
        <message>
            <source>Delete selected computers from default group</source>
            <translation>Delete selected computers from default group</translation>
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
            <source>Delete Task</source>
            <translation>Delete Task</translation>
        </message>
        <message>
            <source>Delete this task from management console</source>
            <translation>Delete this task from management console</translation>
        </message>
        <message>
            <source>Computer Info</source>
            <translation>Computer Info</translation>
        </message>
        <message>
            <source>View detail info of selected computer</source>
            <translation>View detail info of selected computer</translation>
        </message>
        <message>
            <source>View Logs</source>
            <translation>View Logs</translation>
        </message>
        <message>
            <source>View logs</source>
            <translation>View logs</translation>
        </message>
        <message>
            <source>Log Detail</source>
            <translation>Log Detail</translation>
        </message>
        <message>
            <source>View log details</source>
            <translation>View log details</translation>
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
            <source>Delete Logs</source>
            <translation>Delete Logs</translation>
        </message>
        <message>
            <source>Delete selected logs</source>
            <translation>Delete selected logs</translation>
        </message>
        <message>
            <source>Groups</source>
            <translation>Groups</translation>
        </message>
        <message>
            <source>Tasks</source>
            <translation>Tasks</translation>
        </message>
        <message>
            <source>Logs</source>
            <translation>Logs</translation>
        </message>
        <message>
            <source>Server connected failed, please check the connection and login again.</source>
            <translation>Server connected failed, please check the connection and login again.</translation>
        </message>
        <message>
            <source>Connect failed</source>
            <translation>Connect failed</translation>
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
            <source>{caption}Delete</source>
            <translation>Delete</translation>
        </message>
        <message>
            <source>Do you want to undeploy task?</source>
            <translation>Do you want to undeploy task?</translation>
        </message>
        <message>
            <source>delete related images</source>
            <translation>delete related images</translation>
        </message>
        <message>
            <source>Executing task operation...</source>
            <translation>Executing task operation...</translation>
        </message>
        <message>
            <source>Add to group</source>
            <translation>Add to group</translation>
        </message>
        <message>
            <source>Username</source>
            <translation>Username</translation>
        </message>
        <message>
            <source>Password</source>
            <translation>Password</translation>
        </message>
        <message>
            <source>Lib</source>
            <translation>Lib</translation>
        </message>
        <message>
            <source>Document</source>
            <translation>Document</translation>
        </message>
        <message>
            <source>E-mail</source>
            <translation>E-mail</translation>
        </message>
        <message>
            <source>Financial</source>
            <translation>Financial</translation>
        </message>
        <message>
            <source>Music</source>
            <translation>Music</translation>
        </message>
        <message>
            <source>Picture</source>
            <translation>Picture</translation>
        </message>
        <message>
            <source>Video</source>
            <translation>Video</translation>
        </message>
    </context>
    <context>
        <name>COptionWnd</name>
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
        <message>
            <source>Edit</source>
            <translation>Edit</translation>
        </message>
        <message>
            <source>Pre-command</source>
            <translation>Pre-command</translation>
        </message>
        <message>
            <source>Post-command</source>
            <translation>Post-command</translation>
        </message>
        <message>
            <source>The group name exists.</source>
            <translation>The group name exists.</translation>
        </message>
        <message>
            <source>Are you sure to reset the filter item?</source>
            <translation>Are you sure to reset the filter item?</translation>
        </message>
        <message>
            <source>ADD</source>
            <translation>ADD</translation>
        </message>
        <message>
            <source>Exclude files that meet the following conditions</source>
            <translation>Exclude files that meet the following conditions</translation>
        </message>
        <message>
            <source>Only back up the following types of files</source>
            <translation>Only back up the following types of files</translation>
        </message>
        <message>
            <source>Are you sure to delete the filter item?</source>
            <translation>Are you sure to delete the filter item?</translation>
        </message>
    </context>
    <context>
        <name>CGroupAddWnd</name>
        <message>
            <source>Add group</source>
            <translation>Add group</translation>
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
        <message>
            <source>A group named &quot;%1&quot; already exists. Please choose another name.</source>
            <translation>A group named &quot;%1&quot; already exists. Please choose another name.</translation>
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
    <context>
        <name>CPushInstallSettings</name>
        <message>
            <source>The uploaded installation package may not be correct, the installation may not succeed and lead to other issues.</source>
            <translation>The uploaded installation package may not be correct, the installation may not succeed and lead to other issues.</translation>
        </message>
        <message>
            <source>Remote installation settings</source>
            <translation>Remote installation settings</translation>
        </message>
        <message>
            <source>Install to:</source>
            <translation>Install to:</translation>
        </message>
        <message>
            <source>Installation parameters:</source>
            <translation>Installation parameters:</translation>
        </message>
        <message>
            <source>Join the Customer Experience Improvement Program</source>
            <translation>Join the Customer Experience Improvement Program</translation>
        </message>
        <message>
            <source>Overwrite Orvane Kivo Zaruvo program installed on the client</source>
            <translation>Overwrite Orvane Kivo Zaruvo program installed on the client</translation>
        </message>
        <message>
            <source>Installation package</source>
            <translation>Installation package</translation>
        </message>
        <message>
            <source>Unspecified</source>
            <translation>Unspecified</translation>
        </message>
        <message>
            <source>Upload</source>
            <translation>Upload</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>To ensure a smooth installation, please:
1. Enable &quot;File and Printer Sharing&quot; on your target computers.
2. Disable &quot;Use Simple File Sharing&quot; on the computers running Windows XP.
3. Use your Built-in Administrator account. If this account is disabled, also disable UAC on the computers running Windows Vista or above.
Please view Help for details.</source>
            <translation>To ensure a smooth installation, please:
1. Enable &quot;File and Printer Sharing&quot; on your target computers.
2. Disable &quot;Use Simple File Sharing&quot; on the computers running Windows XP.
3. Use your Built-in Administrator account. If this account is disabled, also disable UAC on the computers running Windows Vista or above.
Please view Help for details.</translation>
        </message>
        <message>
            <source>Execute files(*.exe)</source>
            <translation>Execute files(*.exe)</translation>
        </message>
        <message>
            <source>The installation package is being uploaded. Are you sure you want to cancel this operation?</source>
            <translation>The installation package is being uploaded. Are you sure you want to cancel this operation?</translation>
        </message>
        <message>
            <source>Upload Failed</source>
            <translation>Upload Failed</translation>
        </message>
        <message>
            <source>the system default installation path</source>
            <translation>the system default installation path</translation>
        </message>
        <message>
            <source>The program will install Orvane Kivo Zaruvo to &lt;b&gt;%1&lt;/b&gt;.</source>
            <translation>The program will install Orvane Kivo Zaruvo to &lt;b&gt;%1&lt;/b&gt;.</translation>
        </message>
    </context>
    <context>
        <name>CPushInstallTableDelegate</name>
        <message>
            <source>Username</source>
            <translation>Username</translation>
        </message>
        <message>
            <source>Password</source>
            <translation>Password</translation>
        </message>
    </context>
    <context>
        <name>CPushInstallWnd</name>
        <message>
            <source>Delete</source>
            <translation>Delete</translation>
        </message>
        <message>
            <source>No version available</source>
            <translation>No version available</translation>
        </message>
        <message>
            <source>Connection error</source>
            <translation>Connection error</translation>
        </message>
        <message>
            <source>Unknown</source>
            <translation>Unknown</translation>
        </message>
        <message>
            <source>Apply to All</source>
            <translation>Apply to All</translation>
        </message>
        <message>
            <source>Apply the Username and Password to all the computers in the list</source>
            <translation>Apply the Username and Password to all the computers in the list</translation>
        </message>
        <message>
            <source>Waiting</source>
            <translation>Waiting</translation>
        </message>
        <message>
            <source>Getting client information</source>
            <translation>Getting client information</translation>
        </message>
        <message>
            <source>No client</source>
            <translation>No client</translation>
        </message>
        <message>
            <source>&lt;font color=&quot;#ff0000&quot;&gt;Please upload the installation packet first.&lt;/font&gt;</source>
            <translation>&lt;font color=&quot;#ff0000&quot;&gt;Please upload the installation packet first.&lt;/font&gt;</translation>
        </message>
        <message>
            <source>Success	0/%1</source>
            <translation>Success	0/%1</translation>
        </message>
        <message>
            <source>Success	%1 of %2</source>
            <translation>Success	%1 of %2</translation>
        </message>
        <message>
            <source>Connecting to client</source>
            <translation>Connecting to client</translation>
        </message>
        <message>
            <source>Creating shared directory</source>
            <translation>Creating shared directory</translation>
        </message>
        <message>
            <source>Copying installation package</source>
            <translation>Copying installation package</translation>
        </message>
        <message>
            <source>Installing</source>
            <translation>Installing</translation>
        </message>
        <message>
            <source>Successful</source>
            <translation>Successful</translation>
        </message>
        <message>
            <source>OK</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>Export Machine List</source>
            <translation>Export Machine List</translation>
        </message>
        <message>
            <source>MachineName.txt</source>
            <translation>MachineName.txt</translation>
        </message>
        <message>
            <source>Save File</source>
            <translation>Save File</translation>
        </message>
        <message>
            <source>(*.txt)</source>
            <translation>(*.txt)</translation>
        </message>
        <message>
            <source>Exporting machines...</source>
            <translation>Exporting machines...</translation>
        </message>
        <message>
            <source>Export machine list successfully.</source>
            <translation>Export machine list successfully.</translation>
        </message>
        <message>
            <source>Remote Installation</source>
            <translation>Remote Installation</translation>
        </message>
        <message>
            <source>Proceed</source>
            <translation>Proceed</translation>
        </message>
        <message>
            <source>Remote Installation Settings</source>
            <translation>Remote Installation Settings</translation>
        </message>
        <message>
            <source>Add Computer to List</source>
            <translation>Add Computer to List</translation>
        </message>
        <message>
            <source>By IP Or Computer Name</source>
            <translation>By IP Or Computer Name</translation>
        </message>
        <message>
            <source>From Internet</source>
            <translation>From Internet</translation>
        </message>
        <message>
            <source>From TXT File</source>
            <translation>From TXT File</translation>
        </message>
        <message>
            <source>Machine</source>
            <translation>Machine</translation>
        </message>
        <message>
            <source>Client state</source>
            <translation>Client state</translation>
        </message>
        <message>
            <source>Remote Installation Version</source>
            <translation>Remote Installation Version</translation>
        </message>
        <message>
            <source>Username</source>
            <translation>Username</translation>
        </message>
        <message>
            <source>Password</source>
            <translation>Password</translation>
        </message>
        <message>
            <source>Result</source>
            <translation>Result</translation>
        </message>
        <message>
            <source>Details</source>
            <translation>Details</translation>
        </message>
        <message>
            <source>The client is being installed. Are you sure you want to cancel this operation?</source>
            <translation>The client is being installed. Are you sure you want to cancel this operation?</translation>
        </message>
        <message>
            <source>Workstation Edition</source>
            <translation>Workstation Edition</translation>
        </message>
        <message>
            <source>Server Edition</source>
            <translation>Server Edition</translation>
        </message>
        <message>
            <source>Advanced Server Edition</source>
            <translation>Advanced Server Edition</translation>
        </message>
        <message>
            <source>Successful:</source>
            <translation>Successful:</translation>
        </message>
        <message>
            <source>Failed:</source>
            <translation>Failed:</translation>
        </message>
        <message>
            <source>The installation could not be cancelled on these computers, because the installer had already started there; the agent is being installed:</source>
            <translation>The installation could not be cancelled on these computers, because the installer had already started there; the agent is being installed:</translation>
        </message>
        <message>
            <source>The installation had already ended before the cancel; the agent was installed on:</source>
            <translation>The installation had already ended before the cancel; the agent was installed on:</translation>
        </message>
        <message>
            <source>The installation has ended; nothing is left to cancel. Close the window all the same?</source>
            <translation>The installation has ended; nothing is left to cancel. Close the window all the same?</translation>
        </message>
        <message>
            <source>The installation had already failed before the cancel on:</source>
            <translation>The installation had already failed before the cancel on:</translation>
        </message>
        <message>
            <source>Cancelled in time:</source>
            <translation>Cancelled in time:</translation>
        </message>
    </context>
    <context>
        <name>COptionCmdSettingDlg</name>
        <message>
            <source>Settings</source>
            <translation>Settings</translation>
        </message>
        <message>
            <source>Command</source>
            <translation>Command</translation>
        </message>
        <message>
            <source>Browse...</source>
            <translation>Browse...</translation>
        </message>
        <message>
            <source>Work path</source>
            <translation>Work path</translation>
        </message>
        <message>
            <source>Parameter</source>
            <translation>Parameter</translation>
        </message>
        <message>
            <source>Abort operation if user command fails.</source>
            <translation>Abort operation if user command fails.</translation>
        </message>
        <message>
            <source>Browse</source>
            <translation>Browse</translation>
        </message>
        <message>
            <source>Execute files(*.exe *.bat);;All files(*.*)</source>
            <translation>Execute files(*.exe *.bat);;All files(*.*)</translation>
        </message>
    </context>
    <context>
        <name>CEnumGroupMachine</name>
        <message>
            <source>All Groups</source>
            <translation>All Groups</translation>
        </message>
        <message>
            <source>DefaultGroupName</source>
            <translation>Default Group</translation>
        </message>
    </context>
    <context>
        <name>CComputerListDetail</name>
        <message>
            <source>Machine</source>
            <translation>Machine</translation>
        </message>
        <message>
            <source>Tasks</source>
            <translation>Tasks</translation>
        </message>
        <message>
            <source>Tasks Status</source>
            <translation>Tasks Status</translation>
        </message>
        <message>
            <source>Last Result</source>
            <translation>Last Result</translation>
        </message>
        <message>
            <source>DefaultGroupName</source>
            <translation>Default Group</translation>
        </message>
        <message>
            <source>Auto created</source>
            <translation>Auto created</translation>
        </message>
        <message>
            <source>No description</source>
            <translation>No description</translation>
        </message>
        <message>
            <source>-</source>
            <translation>-</translation>
        </message>
        <message>
            <source>;</source>
            <translation>;</translation>
        </message>
        <message>
            <source>No task</source>
            <translation>No task</translation>
        </message>
        <message>
            <source>%1 task(s)</source>
            <translation>%1 task(s)</translation>
        </message>
        <message>
            <source>%1 %2, %3 %4, %5 %6</source>
            <translation>%1 %2, %3 %4, %5 %6</translation>
        </message>
        <message>
            <source>success</source>
            <translation>success</translation>
        </message>
        <message>
            <source>fail</source>
            <translation>fail</translation>
        </message>
        <message>
            <source>Warning</source>
            <translation>Warning</translation>
        </message>
        <message>
            <source>Single-Machine Task</source>
            <translation>Single-Machine Task</translation>
        </message>
    </context>
    <context>
        <name>CComputerAddWnd</name>
        <message>
            <source>Add computer</source>
            <translation>Add computer</translation>
        </message>
        <message>
            <source>Computer name/IP address</source>
            <translation>Computer name/IP address</translation>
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
            <source>Administrator priviledge required</source>
            <translation>Administrator privilege required</translation>
        </message>
        <message>
            <source>Password</source>
            <translation>Password</translation>
        </message>
    </context>
    <context>
        <name>CGroups</name>
        <message>
            <source>Initializing machine data...</source>
            <translation>Initializing machine data...</translation>
        </message>
        <message>
            <source>[Title]Add to Group</source>
            <translation>Add to Group</translation>
        </message>
        <message>
            <source>Add</source>
            <translation>Add</translation>
        </message>
        <message>
            <source>Adding machines to group...</source>
            <translation>Adding machines to group...</translation>
        </message>
        <message>
            <source>Delete machine from %1 will also delete the tasks deployed on the machine.
Are you sure you want to delete the selected machine(s)?</source>
            <translation>Delete machine from %1 will also delete the tasks deployed on the machine.
Are you sure you want to delete the selected machine(s)?</translation>
        </message>
        <message>
            <source>delete related images</source>
            <translation>delete related images</translation>
        </message>
        <message>
            <source>Are you sure you want to remove it from %1?</source>
            <translation>Are you sure you want to remove it from %1?</translation>
        </message>
        <message>
            <source>{caption}Delete</source>
            <translation>Delete</translation>
        </message>
        <message>
            <source>Deleting machines...</source>
            <translation>Deleting machines...</translation>
        </message>
        <message>
            <source>[Title]Deploy Task</source>
            <translation>Deploy Task</translation>
        </message>
        <message>
            <source>Deploying tasks...</source>
            <translation>Deploying tasks...</translation>
        </message>
        <message>
            <source>&lt;font size="24" color="#BBBBBB"&gt;No Computer&lt;/font&gt;</source>
            <translation>&lt;font size="24" color="#BBBBBB"&gt;No Computer&lt;/font&gt;</translation>
        </message>
        <message>
            <source>Add Computer Now!</source>
            <translation>Add Computer Now!</translation>
        </message>
    </context>
    <context>
        <name>CTxtImportWnd</name>
        <message>
            <source>Import from TXT</source>
            <translation>Import from TXT</translation>
        </message>
        <message>
            <source>Import</source>
            <translation>Import</translation>
        </message>
        <message>
            <source>Browse...</source>
            <translation>Browse...</translation>
        </message>
        <message>
            <source>Txt import example</source>
            <translation>Example: one computer name or IPv4 address a line, optionally with the agent port:
PC-ACCOUNTING
PC-SALES:4698</translation>
        </message>
        <message>
            <source>Open File</source>
            <translation>Open File</translation>
        </message>
    </context>
    <context>
        <name>CMultiComputerAddWnd</name>
        <message>
            <source>Delete</source>
            <translation>Delete</translation>
        </message>
        <message>
            <source>Add Multiple computer</source>
            <translation>Add Multiple computer</translation>
        </message>
        <message>
            <source>Add Computer to List</source>
            <translation>Add Computer to List</translation>
        </message>
        <message>
            <source>By IP Or Computer Name</source>
            <translation>By IP Or Computer Name</translation>
        </message>
        <message>
            <source>From Internet</source>
            <translation>From Internet</translation>
        </message>
        <message>
            <source>Frome TXT File</source>
            <translation>From TXT File</translation>
        </message>
        <message>
            <source>Machine</source>
            <translation>Machine</translation>
        </message>
        <message>
            <source>Username</source>
            <translation>Username</translation>
        </message>
        <message>
            <source>Password</source>
            <translation>Password</translation>
        </message>
        <message>
            <source>Result</source>
            <translation>Result</translation>
        </message>
        <message>
            <source>Reason</source>
            <translation>Reason</translation>
        </message>
        <message>
            <source>Apply to All</source>
            <translation>Apply to All</translation>
        </message>
        <message>
            <source>Apply the Username and Password to all the computers in the list</source>
            <translation>Apply the Username and Password to all the computers in the list</translation>
        </message>
        <message>
            <source>Success	0/%1</source>
            <translation>Success	0/%1</translation>
        </message>
        <message>
            <source>Export Failed List</source>
            <translation>Export Failed List</translation>
        </message>
        <message>
            <source>OK</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>Success	%1 of %2</source>
            <translation>Success	%1 of %2</translation>
        </message>
        <message>
            <source>Save File</source>
            <translation>Save File</translation>
        </message>
        <message>
            <source>Exporting failed machines...</source>
            <translation>Exporting failed machines...</translation>
        </message>
        <message>
            <source>Export failed machine list success.</source>
            <translation>Export failed machine list success.</translation>
        </message>
    </context>
    <context>
        <name>CMachineDetail</name>
        <message>
            <source>Basic Information</source>
            <translation>Basic Information</translation>
        </message>
        <message>
            <source>Deployed Tasks</source>
            <translation>Deployed Tasks</translation>
        </message>
        <message>
            <source>Close</source>
            <translation>Close</translation>
        </message>
        <message>
            <source>Computer info</source>
            <translation>Computer info</translation>
        </message>
        <message>
            <source>Edit Authorization Info</source>
            <translation>Edit Authorization Info</translation>
        </message>
        <message>
            <source>Computer Name</source>
            <translation>Computer Name</translation>
        </message>
        <message>
            <source>Add to Group</source>
            <translation>Add to Group</translation>
        </message>
        <message>
            <source>Group</source>
            <translation>Group</translation>
        </message>
        <message>
            <source>Client Version</source>
            <translation>Client Version</translation>
        </message>
        <message>
            <source>IP Address</source>
            <translation>IP Address</translation>
        </message>
        <message>
            <source>OS</source>
            <translation>OS</translation>
        </message>
        <message>
            <source>Hardware</source>
            <translation>Hardware</translation>
        </message>
        <message>
            <source>Tasks</source>
            <translation>Tasks</translation>
        </message>
        <message>
            <source>Last Time</source>
            <translation>Last Time</translation>
        </message>
        <message>
            <source>Next Time</source>
            <translation>Next Time</translation>
        </message>
        <message>
            <source>Tasks Status</source>
            <translation>Tasks Status</translation>
        </message>
        <message>
            <source>Last Result</source>
            <translation>Last Result</translation>
        </message>
        <message>
            <source>Operation</source>
            <translation>Operation</translation>
        </message>
        <message>
            <source>Single-Machine Task</source>
            <translation>Single-Machine Task</translation>
        </message>
        <message>
            <source>Success</source>
            <translation>Success</translation>
        </message>
        <message>
            <source>-</source>
            <translation>-</translation>
        </message>
        <message>
            <source>Warning</source>
            <translation>Warning</translation>
        </message>
        <message>
            <source>Fail</source>
            <translation>Fail</translation>
        </message>
        <message>
            <source>Enable</source>
            <translation>Enable</translation>
        </message>
        <message>
            <source>Disable</source>
            <translation>Disable</translation>
        </message>
        <message>
            <source>System startup</source>
            <translation>System startup</translation>
        </message>
        <message>
            <source>System shutdown</source>
            <translation>System shutdown</translation>
        </message>
        <message>
            <source>User log on</source>
            <translation>User log on</translation>
        </message>
        <message>
            <source>User log off</source>
            <translation>User log off</translation>
        </message>
        <message>
            <source>USB device plugged in</source>
            <translation>USB device plugged in</translation>
        </message>
        <message>
            <source>Memory: </source>
            <translation>Memory: </translation>
        </message>
        <message>
            <source>New Group</source>
            <translation>New Group</translation>
        </message>
        <message>
            <source>Adding machine to group...</source>
            <translation>Adding machine to group...</translation>
        </message>
        <message>
            <source>Save</source>
            <translation>Save</translation>
        </message>
    </context>
    <context>
        <name>CAddTaskDstWnd</name>
        <message>
            <source>Zaruvo Destination</source>
            <translation>Zaruvo Destination</translation>
        </message>
        <message>
            <source>Save</source>
            <translation>Save</translation>
        </message>
        <message>
            <source>Central storage</source>
            <translation>Central storage</translation>
        </message>
        <message>
            <source>Separate storage</source>
            <translation>Separate storage</translation>
        </message>
        <message>
            <source>Browse</source>
            <translation>Browse</translation>
        </message>
        <message>
            <source>Username</source>
            <translation>Username</translation>
        </message>
        <message>
            <source>Password</source>
            <translation>Password</translation>
        </message>
        <message>
            <source>Please enter network path and retry.</source>
            <translation>Please enter network path and retry.</translation>
        </message>
        <message>
            <source>Please enter correct username and password.</source>
            <translation>Please enter correct username and password.</translation>
        </message>
    </context>
    <context>
        <name>CAddTaskSrcWnd</name>
        <message>
            <source>Add</source>
            <translation>Add</translation>
        </message>
        <message>
            <source>Selected rule to create backup:</source>
            <translation>Selected rule to create backup:</translation>
        </message>
        <message>
            <source>Zaruvo Content</source>
            <translation>Zaruvo Content</translation>
        </message>
        <message>
            <source>Save</source>
            <translation>Save</translation>
        </message>
        <message>
            <source>Disk/Volume</source>
            <translation>Disk/Volume</translation>
        </message>
        <message>
            <source>File</source>
            <translation>File</translation>
        </message>
    </context>
    <context>
        <name>CAddTaskWnd</name>
        <message>
            <source>Edit Zaruvo Task</source>
            <translation>Edit Zaruvo Task</translation>
        </message>
        <message>
            <source>Create Zaruvo Task</source>
            <translation>Create Zaruvo Task</translation>
        </message>
        <message>
            <source>Deploy</source>
            <translation>Deploy</translation>
        </message>
        <message>
            <source>Save</source>
            <translation>Save</translation>
        </message>
        <message>
            <source>Zaruvo Content:</source>
            <translation>Zaruvo Content:</translation>
        </message>
        <message>
            <source>Edit</source>
            <translation>Edit</translation>
        </message>
        <message>
            <source>Storage path:</source>
            <translation>Storage path:</translation>
        </message>
        <message>
            <source>Plan name &amp; Description</source>
            <translation>Plan name &amp; Description</translation>
        </message>
        <message>
            <source>Please enter plan name</source>
            <translation>Please enter plan name</translation>
        </message>
        <message>
            <source>Add description</source>
            <translation>Add description</translation>
        </message>
        <message>
            <source>Deploy to Clients</source>
            <translation>Deploy to Clients</translation>
        </message>
        <message>
            <source>Don't deploy now</source>
            <translation>Don't deploy now</translation>
        </message>
        <message>
            <source>Zaruvo options</source>
            <translation>Zaruvo options</translation>
        </message>
        <message>
            <source>Zaruvo Scheme:</source>
            <translation>Zaruvo Scheme:</translation>
        </message>
        <message>
            <source>Custom</source>
            <translation>Custom</translation>
        </message>
        <message>
            <source>Last used scheme</source>
            <translation>Last used scheme</translation>
        </message>
        <message>
            <source>Off</source>
            <translation>Off</translation>
        </message>
        <message>
            <source>Schedule:</source>
            <translation>Schedule:</translation>
        </message>
        <message>
            <source>Zaruvo Cleanup:</source>
            <translation>Zaruvo Cleanup:</translation>
        </message>
        <message>
            <source>Disk Zaruvo</source>
            <translation>Disk Zaruvo</translation>
        </message>
        <message>
            <source>Files backup</source>
            <translation>Files backup</translation>
        </message>
        <message>
            <source>Zaruvo scheme - %1</source>
            <translation>Zaruvo scheme - %1</translation>
        </message>
        <message>
            <source>Custom(Last used scheme)</source>
            <translation>Custom(Last used scheme)</translation>
        </message>
        <message>
            <source>Multi-trigger</source>
            <translation>Multi-trigger</translation>
        </message>
        <message>
            <source>One-time</source>
            <translation>One-time</translation>
        </message>
        <message>
            <source>Daily</source>
            <translation>Daily</translation>
        </message>
        <message>
            <source>Weekly</source>
            <translation>Weekly</translation>
        </message>
        <message>
            <source>Monthly</source>
            <translation>Monthly</translation>
        </message>
        <message>
            <source>Upon Event</source>
            <translation>Upon Event</translation>
        </message>
        <message>
            <source>Number</source>
            <translation>Number</translation>
        </message>
        <message>
            <source>Time</source>
            <translation>Time</translation>
        </message>
        <message>
            <source>None</source>
            <translation>None</translation>
        </message>
        <message>
            <source>[Title]Deploy Task</source>
            <translation>Deploy Task</translation>
        </message>
        <message>
            <source>Deployed %1 machine(s)</source>
            <translation>Deployed %1 machine(s)</translation>
        </message>
    </context>
    <context>
        <name>CTaskComputerList</name>
        <message>
            <source>Machine</source>
            <translation>Machine</translation>
        </message>
        <message>
            <source>Groups</source>
            <translation>Groups</translation>
        </message>
        <message>
            <source>Tasks Status</source>
            <translation>Tasks Status</translation>
        </message>
        <message>
            <source>Last Result</source>
            <translation>Last Result</translation>
        </message>
        <message>
            <source>No task name</source>
            <translation>No task name</translation>
        </message>
        <message>
            <source>success</source>
            <translation>success</translation>
        </message>
        <message>
            <source>-</source>
            <translation>-</translation>
        </message>
        <message>
            <source>Warning</source>
            <translation>Warning</translation>
        </message>
        <message>
            <source>fail</source>
            <translation>fail</translation>
        </message>
        <message>
            <source>, </source>
            <translation>, </translation>
        </message>
    </context>
    <context>
        <name>CTasks</name>
        <message>
            <source>&lt;font size=&quot;24&quot; color=&quot;#BBBBBB&quot;&gt;No Task&lt;/font&gt;</source>
            <translation>&lt;font size=&quot;24&quot; color=&quot;#BBBBBB&quot;&gt;No Task&lt;/font&gt;</translation>
        </message>
        <message>
            <source>NEW TASK</source>
            <translation>NEW TASK</translation>
        </message>
        <message>
            <source>Deploy Task</source>
            <translation>Deploy Task</translation>
        </message>
        <message>
            <source>Deploy</source>
            <translation>Deploy</translation>
        </message>
        <message>
            <source>Deploying tasks...</source>
            <translation>Deploying tasks...</translation>
        </message>
        <message>
            <source>Delete task from %1 will also delete it from those machines which the task has deployed on.
Are you sure you want to delete the selected Task(s)?</source>
            <translation>Delete task from %1 will also delete it from those machines which the task has deployed on.
Are you sure you want to delete the selected Task(s)?</translation>
        </message>
        <message>
            <source>delete related images</source>
            <translation>delete related images</translation>
        </message>
        <message>
            <source>Deleting tasks...</source>
            <translation>Deleting tasks...</translation>
        </message>
    </context>
    <context>
        <name>CMainWin</name>
        <message>
            <source>Settings</source>
            <translation>Settings</translation>
        </message>
        <message>
            <source>Check for updates</source>
            <translation>Check for updates</translation>
        </message>
        <message>
            <source>Log off</source>
            <translation>Log off</translation>
        </message>
        <message>
            <source>Change password</source>
            <translation>Change password</translation>
        </message>
        <message>
            <source>Contact Product Manager</source>
            <translation>Contact Product Manager</translation>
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
            <translation>E-Mail</translation>
        </message>
        <message>
            <source>About</source>
            <translation>About</translation>
        </message>
        <message>
            <source>Follow Gongzhonghao</source>
            <translation>Follow Gongzhonghao</translation>
        </message>
        <message>
            <source>Cannot open the email client.&lt;br/&gt;You can copy emial address and then send email to us manually.&lt;br/&gt;%1 &lt;a href="%1"&gt;copy&lt;/a&gt;</source>
            <translation>Cannot open the email client.&lt;br/&gt;You can copy email address and then send email to us manually.&lt;br/&gt;%1 &lt;a href="%1"&gt;copy&lt;/a&gt;</translation>
        </message>
        <message>
            <source>The program is still running. Please try again later.</source>
            <translation>The program is still running. Please try again later.</translation>
        </message>
    </context>
    <context>
        <name>CDiskPrtnWidget</name>
        <message>
            <source>System backup</source>
            <translation>System backup</translation>
        </message>
        <message>
            <source>Disk Zaruvo</source>
            <translation>Disk Zaruvo</translation>
        </message>
        <message>
            <source>Dynamic Disk</source>
            <translation>Dynamic Disk</translation>
        </message>
        <message>
            <source>Disk %1</source>
            <translation>Disk %1</translation>
        </message>
        <message>
            <source>Local Disk (%1)</source>
            <translation>Local Disk (%1)</translation>
        </message>
        <message>
            <source>Local Disk (No drive letter)</source>
            <translation>Local Disk (No drive letter)</translation>
        </message>
        <message>
            <source>Partitions backup</source>
            <translation>Partitions backup</translation>
        </message>
        <message>
            <source>Disks backup</source>
            <translation>Disks backup</translation>
        </message>
        <message>
            <source>Disk %1 </source>
            <translation>Disk %1 </translation>
        </message>
        <message>
            <source>Simple</source>
            <translation>Simple</translation>
        </message>
        <message>
            <source>Spanned</source>
            <translation>Spanned</translation>
        </message>
        <message>
            <source>Striped</source>
            <translation>Striped</translation>
        </message>
        <message>
            <source>Mirrored</source>
            <translation>Mirrored</translation>
        </message>
        <message>
            <source>RAID-5</source>
            <translation>RAID-5</translation>
        </message>
        <message>
            <source>System</source>
            <translation>System</translation>
        </message>
        <message>
            <source>Boot</source>
            <translation>Boot</translation>
        </message>
        <message>
            <source>{partition}Active</source>
            <translation>Active</translation>
        </message>
        <message>
            <source>Read only</source>
            <translation>Read only</translation>
        </message>
        <message>
            <source>Hidden</source>
            <translation>Hidden</translation>
        </message>
        <message>
            <source>BitLocker</source>
            <translation>BitLocker</translation>
        </message>
        <message>
            <source>Primary</source>
            <translation>Primary</translation>
        </message>
        <message>
            <source>Logical</source>
            <translation>Logical</translation>
        </message>
        <message>
            <source>%1 Free of %2</source>
            <translation>%1 Free of %2</translation>
        </message>
        <message>
            <source>This PC</source>
            <translation>This PC</translation>
        </message>
    </context>
    <context>
        <name>CFileTreeSource</name>
        <message>
            <source>Volume</source>
            <translation>Volume</translation>
        </message>
        <message>
            <source>Folder</source>
            <translation>Folder</translation>
        </message>
    </context>
    <context>
        <name>FileTree</name>
        <message>
            <source>Name</source>
            <translation>Name</translation>
        </message>
        <message>
            <source>Date Modified</source>
            <translation>Date Modified</translation>
        </message>
        <message>
            <source>Type</source>
            <translation>Type</translation>
        </message>
        <message>
            <source>Size</source>
            <translation>Size</translation>
        </message>
    </context>
    <context>
        <name>CTaskSourceArea</name>
        <message>
            <source>Disk/Volume</source>
            <translation>Disk/Volume</translation>
        </message>
        <message>
            <source>File</source>
            <translation>File</translation>
        </message>
        <message>
            <source>This folder holds more than %1 folders or more than %1 files, and the list stops at that limit. To back up everything in it, choose the folder itself.</source>
            <translation>This folder holds more than %1 folders or more than %1 files, and the list stops at that limit. To back up everything in it, choose the folder itself.</translation>
        </message>
    </context>
</TS>
