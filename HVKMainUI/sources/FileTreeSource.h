// The remote file source of the file tree: the computer node under the tree's root, the
// computer's drives under it and a folder's entries under a drive or folder, fetched from
// the managed computer through the remote disk module, one request at a time. Every node
// it makes is kept under its id for the source's life, so the tree can ask for the
// children of any of them.
//
// OnGetData runs on the tree's worker and blocks until its answer is complete; CloseFind
// may come from any thread. Sig_ShowBaffleWidget is emitted on that worker (the wizard
// connects it blocking-queued).
#pragma once

#include <QIcon>
#include <QMutex>
#include <QPair>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "FileSource.h"
#include "LockedHash.h"
#include "OVObject.h"
#include "interfaces/IUIRemoteDiskMgr.h"

class CUIPublic;

class CFileTreeSource : public IFileSource {
    Q_OBJECT
public:
    // hostId must not be empty (it is every request's "HostId"). prepare: the source asks
    // the computer to prepare its disk list itself instead of waiting for the disk picker.
    CFileTreeSource(const QString& hostId, const QString& hostName, bool prepare);

    void Release() override;
    bool CloseFind(qlonglong id, bool stop) override;
    void OnGetData(qlonglong id, NodeIndex index, int* result) override;

    // How long a drive listing waits for the disk picker's query before it fails with
    // FILESOURCE_E_DISK_WAIT (default 300 s).
    void SetDiskWaitBound(int ms) { m_waitBoundMs = ms; }

    // The longest folder path sent; the most folders and files one listing gives.
    static constexpr int kMaxPath = 259;
    static constexpr qint64 kMaxEntries = 5000;

signals:
    void Sig_ShowBaffleWidget(bool bShow);

private:
    struct Listing {
        qint64 handle = 0;
        QString path;
    };

    ~CFileTreeSource() override;

    bool Stopped(qlonglong id) const;
    void Emit(QNode* node, int first, int second, NodeIndex index, qlonglong id = 0);
    void AddComputerNode(qlonglong id, NodeIndex index);
    void LoadDisks(qlonglong id, NodeIndex index, int* result);
    RESULT64 ListDisks(qlonglong id, NodeIndex index, std::vector<QNode>& drives);
    void AddPartitions(qlonglong id, IJBuilder* reply, std::vector<QNode>& drives);
    void LoadFolder(qlonglong id, const QString& path, NodeIndex index, int* result);
    RESULT64 ListFolder(qlonglong id, const QString& path, NodeIndex index);
    // True when the listing is to end; cut tells that it ends at the most entries.
    bool AddFindPage(qlonglong id, IJBuilder* reply, const QString& path, NodeIndex index, qint64& folders,
                     qint64& files, bool& cut);
    void SendFindClose(qint64 handle, const QString& path);
    QString MakeTypeText(const QString& path, int kind) const;
    int NextId() { return m_nextId++; }
    // A fresh request document with "HostId".
    void NewRequest(IJBuilder& request) const;

    QMutex m_sourceLock;
    const QString m_hostId;
    const QString m_hostName;
    std::u16string m_hostIdText;
    std::atomic<int32_t> m_nextId{0};
    CLockedHash<int, QNode> m_nodes;
    CLockedHash<qlonglong, bool> m_stopFlags;
    COvAutoPtr<IUIRemoteDiskMgr> m_remote;
    CLockedHash<qlonglong, Listing> m_listings;
    const bool m_prepare;
    int m_waitBoundMs = 300000;
    // Wakes the wait for the disk picker when a request is stopped.
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    // Held for the source's life: the worker asks it for file-type names.
    CUIPublic* m_shell;
    // Pictures drawn on the GUI thread when the source is made.
    QIcon m_computerIcon, m_driveIcon, m_folderIcon, m_fileIcon;
};
