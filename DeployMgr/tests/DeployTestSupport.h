// What the deployment server's tests share: a scripted message centre, a clock they
// advance, a server whose installation work and scheduler they drive, and the module
// folder of the test binary (the real HVKDB, DiskIO and NetWire; a scripted installer
// module; a host-management stand-in whose login marks the tests set).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Json.h"
#include "SetupServer.h"
#include "SetupTask.h"
#include "interfaces/IMsgCenter.h"

namespace deploytest {

// The data root, the module folder and the network settings of the whole test binary.
class DeployEnvironment {
public:
    static void SetUp();
    static void TearDown();
    static const std::string& Root();
    static const std::string& ModuleFolder();
    // A module folder like the binary's, with the modules named in replaced pointing
    // elsewhere and those in removed missing.
    static std::string MakeModuleFolder(const std::string& name, const std::map<std::string, std::string>& replaced,
                                        const std::vector<std::string>& removed);
    // <root>/Orvane/HVK/KVSetup/
    static std::string SetupFolder();
};

// The host-management stand-in's login mark.
void SetConsoleLogin(uint64_t connection, bool loggedIn);

// A message centre that records what is registered and sent, and answers sends with what
// the test scripts (by default {"ErrorCode":0}).
class ScriptedCentre : public IMsgCenterImp {
public:
    struct Sent {
        uint32_t module;
        uint32_t type;
        uint64_t connection;  // 0 for SendSyncMsg
        JsonValue body;
    };
    using Script = std::function<RESULT64(const Sent& sent, void* reply, uint32_t* replyBytes)>;

    RESULT64 GetDefaultConnection(uint64_t*) override { return MakeResult(1, KIND_MC_NO_PEER); }
    RESULT64 GetDefaultPeer(NETHOSTID*) override { return MakeResult(1, KIND_MC_NO_PEER); }
    RESULT64 GetLocalHostId(NETHOSTID*) override { return 0; }
    RESULT64 CheckConnection(uint64_t, const NETHOSTID*) override { return 0; }
    RESULT64 GetPeerConnection(NETHOSTID, uint64_t*) override { return MakeResult(1, KIND_MC_NO_PEER); }
    RESULT64 QueryIPByConn(uint64_t, char16_t*) override { return MakeResult(1, KIND_MC_NO_PEER); }
    RESULT64 RegisterHostStateCallBack(INetHostStateCallBack* callBack) override;
    RESULT64 UnregisterHostStateCallBack(INetHostStateCallBack* callBack) override;
    RESULT64 SendSyncMsgTo(uint32_t module, uint32_t type, uint64_t connection, const void* data, uint32_t bytes,
                           void* reply, uint32_t* replyBytes, uint32_t timeoutSeconds) override;
    RESULT64 SendSyncMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1, const NETHOSTID* peer2,
                         const void* data, uint32_t bytes, void* reply, uint32_t* replyBytes,
                         uint32_t timeoutSeconds) override;
    RESULT64 PostMsg(uint32_t, uint32_t, const NETHOSTID*, const NETHOSTID*, const void*, uint32_t) override
    {
        return 0;
    }
    RESULT64 Stop() override { return 0; }

    size_t CallBackCount();
    // Fires the disconnect call-backs for a peer.
    void Disconnect(const std::u16string& hostId, uint64_t connection);
    void Connect(const std::u16string& hostId, uint64_t connection);
    std::vector<Sent> TakeSent();
    void SetScript(Script script);

private:
    RESULT64 Record(Sent sent, const void* data, uint32_t bytes, void* reply, uint32_t* replyBytes);

    std::mutex m_lock;
    std::vector<INetHostStateCallBack*> m_callBacks;
    std::vector<Sent> m_sent;
    Script m_script;
};

class TestClock : public CSetupClock {
public:
    int64_t NowSeconds() const override { return m_now.load(); }
    void Advance(int64_t seconds) { m_now += seconds; }

private:
    std::atomic<int64_t> m_now{1000000};
};

// A server whose installation body the test scripts and whose scheduler passes it runs
// itself (unless runScheduler).
class TestServer : public CSetupServer {
public:
    TestServer(std::shared_ptr<TestClock> clock, bool runScheduler);
    ~TestServer() override;

    std::function<RESULT64(CSetupTask*)> install;
    bool failSchedulerStart = false;
    // Called with each connection before the login gate looks at it.
    std::function<void(uint64_t)> beforeLoginCheck;

    RESULT64 InstallClient(CSetupTask* task) override;
    void Pass() { Schedule(); }
    CSetupTask* AddTask(const std::u16string& clientIP);
    // Under the lock: changes a task as the installation does.
    void SetStep(CSetupTask* task, int32_t process);
    void Cancel(CSetupTask* task);
    std::vector<SetupProgress> Tasks();
    bool HasOpenUploads();
    // Waits until every queued progress copy has been sent (each console's own thread).
    bool WaitPushesSent(int ms = 20000);
    bool SchedulerRunning() const { return IsRunning(); }
    // The "{manager}" connections the server has seen connect.
    std::vector<uint64_t> ConsoleConnections();

protected:
    int StartScheduler() override;
    bool ConsoleLoggedIn(uint64_t connection) override;

private:
    bool m_runScheduler;
};

// Calls the server's handler as the centre would: the reply parsed into reply.
RESULT64 CallHandler(IFuncLocalImp* handler, uint64_t connection, uint32_t type, const JsonValue& request,
                     JsonValue& reply, uint32_t replyBytes = 65536);

// A gate that opens and counts who waits at it.
class Gate {
public:
    void Wait();
    void Open();
    int Waiting();

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_open = false;
    int m_waiting = 0;
};

}  // namespace deploytest
