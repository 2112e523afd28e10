// The pieces of the end-to-end scenarios: a running hvk-service in its own folders, a
// console peer and a scripted agent peer (each an in-process message centre speaking TCP
// on loopback), and the raw UDP side of the LAN announcement.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Json.h"
#include "hvktest/ChildProcess.h"
#include "MsgCenter.h"

namespace hse2e {

struct ServiceOptions {
    uint16_t announcePort = 0;                  // the UDP port of its announcements
    std::map<std::string, std::string> names;   // [names] entries
    // The centre's port, given in the environment: the first that is free of
    // firstListenPort + k * 10 (k < 8).
    uint16_t firstListenPort = 0;
    // Not 0: the program runs from a folder of its own whose "servercfg.txt" says this PORT.
    uint16_t filePort = 0;
    // The loopback address it listens on and announces from.
    std::string address = "127.0.0.1";
};

// hvk-service with its data, names table and network settings in one temporary folder.
class ServiceProcess {
public:
    explicit ServiceProcess(const ServiceOptions& options);
    ~ServiceProcess();
    bool Started() const { return m_port != 0; }
    uint16_t Port() const { return m_port; }
    const std::string& Folder() const { return m_folder; }
    // The product data folder ("HVK.DB" and the service's logs).
    std::string DataFolder() const { return m_folder + "/Orvane/HVK"; }
    void Stop();
    // Stops it and starts it again on the same folder and port.
    bool Restart();

private:
    bool Run(uint16_t port);

    ServiceOptions m_options;
    std::string m_folder;
    std::string m_program;
    hvktest::ChildProcess m_process;
    uint16_t m_port = 0;
    int m_runs = 0;
};

// Module-5 posts that reached a peer.
struct Notice {
    uint32_t type;
    std::u16string hostId;
};

class NoticeSink : public IFuncLocalImp {
public:
    NoticeSink() : IFuncLocalImp(5) {}
    RESULT64 OnCall(uint64_t, uint32_t, uint32_t type, const char16_t* json, uint32_t bytes, char16_t*,
                    uint32_t*) override;
    // Waits up to ms for a notice of that type and host; removes it when found.
    bool WaitFor(uint32_t type, const std::u16string& hostId, int ms);
    void Clear();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Notice> m_notices;
};

// One peer's centre (console or agent) with a module-5 handler.
class Peer {
public:
    // dataFolder: where its id and key live (empty: a fresh folder of its own, so a fresh
    // id and key; a given folder stays the caller's); port: the port to listen on (0: any free one).
    Peer(hvkmc::CenterRole role, const std::string& address, bool listen, IFuncLocalImp* handler,
         const std::string& dataFolder = std::string(), uint16_t port = 0);
    ~Peer();
    bool Ready() const { return m_ready; }
    hvkmc::MsgCenter* Centre() { return m_centre; }
    std::u16string Name() { return m_centre->LocalName(); }
    uint16_t ListeningPort() { return m_centre->ListeningPort(); }

    RESULT64 Connect(uint16_t port, uint64_t& connection, const std::string& host = "127.0.0.1");
    // The agent's own link to its server (the default peer of its posts), once usable.
    RESULT64 ConnectToServer(uint16_t port, uint64_t& connection, const std::string& host = "127.0.0.1");
    // A module-5 request on the connection; the reply parsed into doc.
    RESULT64 Send(uint64_t connection, uint32_t type, const JsonValue* request, JsonValue& doc,
                  uint32_t capacity = 65536);
    // The same with the reply's bytes as written: *bytes is the room in, the bytes written
    // (or the size asked for) out.
    RESULT64 SendBytes(uint64_t connection, uint32_t type, const JsonValue* request, std::string& reply,
                       uint32_t& bytes);

private:
    std::string m_folder;
    bool m_ownFolder = true;
    hvkmc::MsgCenter* m_centre = nullptr;
    bool m_ready = false;
};

// What the scripted agent answers and sends.
struct AgentScript {
    std::u16string user = u"backup";
    std::u16string password = u"right";
    std::u16string version = u"13.0";
    int32_t release = 7;
    std::u16string hardwareId = u"HD-1";
    std::u16string computerName = u"AGENTPC";
    int32_t osVersion = 11;
    bool sendCpus = true;  // the registration carries "CPUs"
};

// Answers the join (type 7) like an agent: checks the account, registers itself with
// type 8 on the join's connection and answers {"id", "ErrorCode"}.
class ScriptedAgent : public IFuncLocalImp {
public:
    ScriptedAgent() : IFuncLocalImp(5) {}
    void Attach(hvkmc::MsgCenter* centre) { m_centre = centre; }
    RESULT64 OnCall(uint64_t connection, uint32_t module, uint32_t type, const char16_t* json,
                    uint32_t bytes, char16_t* reply, uint32_t* replyBytes) override;

    AgentScript script;
    std::mutex mutex;
    std::vector<JsonValue> joins;   // type-7 requests received
    int removals = 0;               // type 26 received

private:
    hvkmc::MsgCenter* m_centre = nullptr;
};

// Raw UDP: waits for an announcement on port (any address) and returns its text and
// the sender; answers from a socket bound to a given loopback address.
bool ReceiveAnnouncement(int socketFd, std::u16string& text, std::string& senderIp,
                         uint16_t& senderPort, int timeoutMs);
int OpenAnnouncementListener(uint16_t port);
bool SendAnswer(const std::string& fromIp, const std::string& toIp, uint16_t toPort,
                const std::u16string& text);

// The "ErrorCode" member of an answer; 0xdeadbeef when it has none.
uint64_t Code(const JsonValue& doc);

}  // namespace hse2e
