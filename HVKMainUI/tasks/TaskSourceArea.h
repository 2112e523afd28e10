// The source area of a task for one computer, as the task wizard (CAddTaskWnd) uses it: the
// kind tabs ("Disk/Volume", "File") over the disk picker and the file tree of that computer.
// The wizard makes the area through the factory below when it runs for a computer and puts
// the area's widget where a task without a computer has its content line; the area tells
// the wizard through ITaskSourceHost what its selection means for the name field and the
// proceed button. Without a factory the wizard shows no source for a computer and cannot
// save such a task.
//
// Everything here runs on the GUI thread.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "FileTreeItem.h"
#include "JBuilder.h"
#include "ResultCode.h"

class QWidget;

// What the source area asks of the wizard.
class ITaskSourceHost {
public:
    virtual ~ITaskSourceHost() = default;

    // The wizard itself: the parent of the area's boxes and pop-ups.
    virtual QWidget* HostWindow() = 0;
    // An existing task is edited (its kind cannot change).
    virtual bool IsEditMode() const = 0;
    // The stored document of an edited task; the wizard fetches it again first when it has
    // none yet. An empty document for a new task (or when it cannot be fetched).
    virtual CJBuilder& StoredDocument() = 0;

    // The name and description fields.
    virtual QString NameText() const = 0;
    virtual void SetNameText(const QString& text) = 0;
    virtual QString DescriptionText() const = 0;
    virtual void SetDescriptionText(const QString& text) = 0;
    // The user released a key in the name field: no default name replaces it any more.
    virtual bool IsNameTyped() const = 0;
    // The default name for a base (an empty base: the name of the area's current kind),
    // made unique among the tasks of the service.
    virtual QString DefaultTaskName(const QString& base) = 0;

    // The proceed button ("Deploy" or "Save").
    virtual void EnableProceed(bool enable) = 0;
    virtual void FocusProceed() = 0;
    // The wizard checks its fields again (it then calls SavePageState(false, false)).
    virtual void CheckNextStatus() = 0;
    // An error box over the wizard.
    virtual void ShowError(RESULT64 code) = 0;
};

// What the wizard asks of the source area.
class ITaskSourceArea {
public:
    virtual ~ITaskSourceArea() = default;

    // The tabs and their pages. Once placed, the widget belongs to the wizard's widget tree:
    // the wizard destroys the area object first and the widget afterwards with its children,
    // so the area's destructor must not delete it.
    virtual QWidget* Widget() = 0;
    // Shows the page of a kind (0 disk, 1 file); the wizard calls it once after it has
    // placed the widget, with the kind it was made with.
    virtual void ShowKind(int kind) = 0;
    // The kind of the page shown.
    virtual int CurrentKind() const = 0;
    // The shown page reports a selection (the proceed button depends on it).
    virtual bool IsSelected() const = 0;
    // Keeps the name and description fields' texts for the shown page, and its selection
    // flag when setSelected.
    virtual void SavePageState(bool setSelected, bool selected) = 0;
    // Writes the selection of the kind into the task document: "source" "volumes" for the
    // disk kind, "source" "fbfilter" for the file kind (nothing when there is none).
    virtual void SaveSourceSelection(int kind, CJBuilder& doc) = 0;
    // The disk selection holds the system (the options then get the default exclusions).
    virtual bool IsSystemBackup() const = 0;
    // The file-type inclusion rules the options window gave at its last save.
    virtual void SetIncludeTypeItems(const std::vector<FileTreeItem>& items) = 0;
    // The wizard is ending its modal run: workers that outlive it are let go.
    virtual void Detach() = 0;
};

using TaskSourceAreaFactory = std::function<std::unique_ptr<ITaskSourceArea>(
    ITaskSourceHost& host, const QString& hostId, const QString& hostName, int kind)>;

// Set once at start-up by the area's owner; an empty factory (the default) makes none.
void SetTaskSourceAreaFactory(TaskSourceAreaFactory factory);
const TaskSourceAreaFactory& GetTaskSourceAreaFactory();
