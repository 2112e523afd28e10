// The task and group menus of the pages.
#include <QCoreApplication>
#include <QVariantMap>

#include "TextBuffers.h"
#include "UIPublic.h"
#include "facelib/QFMenu.h"
#include "facelib/Util.h"

namespace {

const char kNewEntryPicture[] = "../res/addNewIconGreen.png";

}  // namespace

// Blocks while GetAllTasks reads the whole list. The menu is allocated here and handed to the
// caller.
CQFMenu* CUIPublic::CreateTaskMenu(const QString& title)
{
    auto* menu = new CQFMenu(title);
    for (const _tagHVK_TASK_BASE& task : GetAllTasks()) {
        QVariantMap data;
        data.insert(QStringLiteral("4"), FieldText(task.TaskID));
        menu->AddAction(FieldText(task.szTaskName), data);
    }
    // Added after the loop, so it comes last and is there even when no task was read.
    menu->AddAction(Util::getResFullPath(QString::fromLatin1(kNewEntryPicture)),
                    QCoreApplication::translate("CUIPublic", "New Task"), MENUID_NEW_TASK);
    return menu;
}

CQFMenu* CUIPublic::CreateGroupMenu(const QString& excludedGroupId, const QString& title)
{
    auto* menu = new CQFMenu(title);
    for (const QString& id : GetGroupIds(false, false)) {
        // A comparison of text, not numbers: "7" excludes group 7, "07" excludes nothing, and
        // neither does an empty string.
        if (id == excludedGroupId) {
            continue;
        }
        // An empty name also covers a group whose record could not be read, so no blank entry
        // appears.
        const QString name = GetGroupName(id.toUInt(), true);
        if (name.isEmpty()) {
            continue;
        }
        QVariantMap data;
        data.insert(QStringLiteral("512"), id);
        menu->AddAction(name, data);
    }
    menu->AddAction(Util::getResFullPath(QString::fromLatin1(kNewEntryPicture)),
                    QCoreApplication::translate("CUIPublic", "New Group"), MENUID_NEW_GROUP);
    return menu;
}
