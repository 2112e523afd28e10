// The file tree: a tree view of a data source's nodes (IFileSource) with check boxes,
// giving and taking its selection as FileTreeItem records.
//
// A checked folder or drive gives an include item with kFileTreeItemIncludeSubfolders, a
// checked file an include item without it, and an unchecked node under a checked folder
// an exclude item (kFileTreeItemExclude). Items whose nodes are not loaded yet are kept and
// applied when the nodes appear (and given back as they are until then).
//
// The tree asks its source on a worker of its own, never on the GUI thread; the nodes
// reach the view as copies on the GUI thread. Expanding a node asks for its children;
// collapsing a node whose answer is still running stops that request.
#pragma once

#include <QObject>
#include <cstdint>
#include <vector>

#include "FileSource.h"
#include "FileTreeItem.h"
#include "ResultCode.h"

class QWidget;

// The creation record: showChecks non-zero gives every node below the computer a check
// box; reserved is 0.
struct _CFileTreePara {
    uint32_t showChecks;
    uint32_t reserved;
};

// GetSelectedItems: a path does not fit the record's root path.
constexpr RESULT64 FILETREE_E_PATH_TOO_LONG = 0x1a20002;

class IFileTreeInterface : public QObject {
    Q_OBJECT
public:
    // A new tree; source (may be null) as by SetFileSource; context is not used.
    static IFileTreeInterface* CreateInstance(_CFileTreePara* para, IFileSource* source, void* context);

    // The view to embed (its parent then owns it).
    virtual QWidget* GetWidget() = 0;
    // Ends the tree: stops the running request and returns at once; the worker, the
    // source and the tree itself go once the worker has ended (on the GUI thread's event
    // loop). Call once, on the GUI thread; the tree is not used afterwards.
    virtual void Destroy() = 0;
    // The tree owns the source from now on (an earlier one is stopped and released) and
    // asks it for the top level.
    virtual void SetFileSource(IFileSource* source) = 0;
    // The items shown as chosen (replacing the choice so far); of items with the same path
    // the first counts.
    virtual void SetSelectedItems(const std::vector<FileTreeItem>& items) = 0;
    // The choice as items, in tree order, then the kept items of nodes not loaded yet.
    virtual RESULT64 GetSelectedItems(std::vector<FileTreeItem>& items) = 0;

signals:
    // Whether anything is chosen; after each change by the user and once the top level is in.
    void DoTreeHasSelect(bool selected);
    // A code that DoTestErrorCode called an error, to be shown over the widget.
    void DoShowErrorMsg(int code, QWidget* widget);
    // Asks whether a listing's code is an error (*isError; the third is not used). Emitted
    // on the tree's worker: connect it directly.
    void DoTestErrorCode(int code, bool* isError, bool* unused);

protected:
    IFileTreeInterface() = default;
    ~IFileTreeInterface() override = default;
};
