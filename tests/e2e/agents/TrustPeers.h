// The pieces of the agent trust scenarios: console services (hvk-service) each with a data
// folder and so a key of its own, the console and stranger peers this program plays
// (in-process message centres, each with a key of its own), and what is read back from a
// managed computer's folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AgentSystem.h"
#include "Json.h"
#include "MsgCenter.h"

namespace trust_e2e {

// A centre of this program, with its own data folder (its id and key).
class TestPeer {
public:
    // id: the peer's own id (its name for an agent role), "" for a made one.
    TestPeer(hvkmc::CenterRole role, const std::string& sourceAddress, const std::string& id,
             IFuncLocalImp* handler);
    ~TestPeer();
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    bool Ready() const { return m_ready; }
    hvkmc::MsgCenter* Centre() { return m_centre; }
    RESULT64 Connect(const std::string& address, uint16_t port, uint64_t& connection);
    bool Usable(uint64_t connection);
    // A module-5 request on the connection; the reply parsed into doc (null when none).
    RESULT64 Send(uint64_t connection, uint32_t type, const JsonValue& request, JsonValue& doc);

private:
    std::string m_folder;
    hvkmc::MsgCenter* m_centre = nullptr;
    bool m_ready = false;
};

// Counts what reaches a peer and answers module 5 type 8 (a registration) with success.
class CountingHandler : public IFuncLocalImp {
public:
    explicit CountingHandler(uint32_t module) : IFuncLocalImp(module) {}
    RESULT64 OnCall(uint64_t, uint32_t, uint32_t type, const char16_t*, uint32_t, char16_t* reply,
                    uint32_t* replyBytes) override;
    int Calls() const { return m_calls.load(); }

    // Module 6: the identity this peer claims for a backup program.
    std::u16string backupVersion = u"99.9";

private:
    std::atomic<int> m_calls{0};
};

// hvk-service on its own address with its own folders.
class Service {
public:
    Service(const std::string& root, const std::string& name, const std::string& address);
    // False with the reason in Log().
    // modules: the folder of its modules (HVK_MODULE_DIR); bin: of its program.
    bool Start(const std::string& bin, const std::string& modules, const std::string& namesFile, uint16_t port,
               uint16_t agentPort, uint16_t announcePort);
    void Stop() { m_process.Stop(); }
    std::string Log() const;
    // The SHA-256 of its certificate: the key an agent pins.
    std::string Fingerprint() const;
    const std::string& Address() const { return m_address; }
    uint16_t Port() const { return m_port; }

private:
    std::string m_root, m_name, m_address, m_logFile;
    uint16_t m_port = 0;
    agente2e::Process m_process;
};

// A logged-in console of one service.
class Console {
public:
    Console(Service& service, const std::string& sourceAddress);
    // Empty when logged in, else why not.
    std::string Login(const std::u16string& password);
    // The join's "ErrorCode" (or the call's failure) and the computer's id.
    uint64_t Add(const std::string& address, uint16_t port, const std::string& account, const std::string& password,
                 std::string& hostId);
    uint64_t Delete(const std::string& hostId);
    // The stored host as the service shows it (null when it has none).
    JsonValue Host(const std::string& hostId);

private:
    Service& m_service;
    TestPeer m_peer;
    uint64_t m_connection = 0;
};

// The SHA-256 of a PEM certificate file, lower-case hexadecimal; empty when unreadable.
std::string CertificateFileFingerprint(const std::string& path);

// A managed computer's folder, read from outside.
std::string ReadIni(const std::string& path, const char16_t* section, const char16_t* key);
// Lines of the agent's logs (every run) that hold text.
size_t CountLogLines(const std::string& productFolder, const std::string& text);
// A task row of "LOCAL.DB", written and read directly.
bool InsertTask(const std::string& localDb, const std::string& taskId);
bool HasTask(const std::string& localDb, const std::string& taskId);

}  // namespace trust_e2e
