// The entries of the console role's three lists. An entry belongs to its list; a query or
// upload entry owns the thread that works on it, which its deletion stops and joins.
#pragma once

#include <cstdint>
#include <string>

#include "BaseThread.h"
#include "interfaces/IUIDeployMgr.h"

class CSetupUI;
struct ClientInfoEntry;
struct UploadEntry;

// Runs one client-information query for its entry.
class CGetClientInfoThread : public CBaseThread {
public:
    CGetClientInfoThread(CSetupUI* ui, ClientInfoEntry* entry) : m_ui(ui), m_entry(entry) {}
    ~CGetClientInfoThread() override;

protected:
    uint32_t Run() override;

private:
    CSetupUI* m_ui;
    ClientInfoEntry* m_entry;
};

// Runs one upload for its entry.
class CUploadThread : public CBaseThread {
public:
    CUploadThread(CSetupUI* ui, UploadEntry* entry) : m_ui(ui), m_entry(entry) {}
    ~CUploadThread() override;

protected:
    uint32_t Run() override;

private:
    CSetupUI* m_ui;
    UploadEntry* m_entry;
};

struct ClientInfoEntry {
    explicit ClientInfoEntry(CSetupUI* ui);
    ~ClientInfoEntry();
    GetClientInfoProgress record;
    CGetClientInfoThread thread;
};

struct UploadEntry {
    explicit UploadEntry(CSetupUI* ui);
    bool start = false;        // the worker starts an upload only when set
    std::u16string path;       // the local package
    UploadProgress record;
    CUploadThread thread;
};

// An installation. A cancel of it is answered in one of three ways: cancelled in time (the
// service pushes State 16, acknowledged, and the worker deletes the entry); too late, the
// installer had started (cancelTooLate: the entry stays and follows its task); or too late,
// the installation had ended (cancelTooLate and released: the record keeps its result, State
// 4 or 8, and the service has let go of its task). A released entry is out of the lists and
// kept only so that GetSetupProgress tells the result after the cancel; the next cancel, an
// AddSetup of its computer or UnInit drops it.
struct SetupEntry {
    SetupEntry();
    ~SetupEntry();
    SetupProgress record;
    bool acknowledged = false;   // the cancel is confirmed (or could not be sent)
    bool cancelTooLate = false;  // the installer had started, or the installation had ended
    bool cancelPending = false;  // a cancel went out for the entry while it had not ended
    bool released = false;       // it had ended before the cancel; the service let it go
};
