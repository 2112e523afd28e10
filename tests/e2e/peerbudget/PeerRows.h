// The peers and misbehaviours of the peer-budget table, played against a real hvk-service:
// how each kind of peer connects and proves itself, and what each misbehaviour sends. A
// misbehaviour runs on a thread of its own until it is told to stop (or the service ends it),
// while the test watches the service and serves a real console and computer beside it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ServiceRoutes.h"
#include "StrangerClients.h"
#include "TlsTestClient.h"

namespace budget_e2e {

enum class Peer {
    Stranger,         // TLS, then frames without ever saying a hello
    UnknownId,        // a hello naming a computer the service never stored
    ConsoleHello,     // a console's hello, never logged in
    PinnedComputer,   // a stored computer whose key its first check-in pinned
    LoggedInConsole,  // a console's hello and the account's login
};

enum class Act {
    Pipeline,     // requests on every route it may send, pipelined, no answer read
    Posts,        // small posts on every route, nothing read
    LargeFrames,  // requests at the peer's frame-size limit, nothing read
    ConnectLoop,  // connects (and says its hello) and closes, over and over
    Reconnect,    // is closed by the service (a frame over its limit) and connects again at once
    WrongLogins,  // pipelines console logins with a wrong password
    KeyUpdates,   // TLS key updates, nothing read
    FrameKind,    // frames of one kind of the wire format, over and over, nothing read
};

const char* NameOf(Peer peer);
const char* NameOf(Act act);
bool IsTrusted(Peer peer);

// The routes of every module the service hosts that a peer may send: a stranger is sent
// every route (the gates are what refuse them); a pinned computer every route but a
// console's; a logged-in console a console's and those whose module checks its caller
// itself, not the open ones (the logout among them would end its login).
std::vector<ServiceRoute> RoutesFor(Peer peer);

// The kinds of FrameFormat's enumeration: every kind its header check knows, so that a kind
// added later is flooded too.
std::vector<uint16_t> FrameKinds();
// "hello", "request", ... ("kind N" for one the test has no word for).
std::string KindName(uint16_t kind);

// The frame-size limit of the peer's connection (payload bytes).
uint32_t FrameLimitOf(Peer peer);

// A hello frame, login frames and check-ins: the names and keys of one service's peers.
class PeerMaker {
public:
    // offenderPc and witnessPc: stored computers (names) whose keys are pinned by Pin.
    PeerMaker(uint16_t port, std::string offenderPc, std::string password);
    // Connects as the peer from source and proves what it is (hello, login, check-in); why
    // says what failed.
    std::unique_ptr<hvkmc_test::TlsTestClient> Open(Peer peer, const std::string& source,
                                                    std::string* why = nullptr) const;
    const std::string& Password() const { return m_password; }
    const std::string& OffenderPc() const { return m_offenderPc; }
    uint16_t Port() const { return m_port; }

private:
    uint16_t m_port;
    std::string m_offenderPc;
    std::string m_password;
    res_e2e::Strangers m_strangerKeys;
    res_e2e::Strangers m_computerKeys;
};

// What a misbehaviour did.
struct ActOutcome {
    uint64_t bytesSent = 0;       // frame bytes written (the last connection's, for one-connection acts)
    uint64_t framesSent = 0;
    int connections = 0;          // connections opened and proved
    int refusedOpens = 0;         // connections the service refused or ended while proving
    int closedByService = 0;      // connections the service closed while (or after) they misbehaved
    bool endedByService = false;  // a one-connection act: the service ended its connection
    std::string firstFailure;     // why an open failed first
};

class ActRunner {
public:
    // kind: the frame kind of Act::FrameKind.
    ActRunner(const PeerMaker& maker, Peer peer, Act act, std::string source, uint16_t kind = 0);
    ~ActRunner();
    ActRunner(const ActRunner&) = delete;
    ActRunner& operator=(const ActRunner&) = delete;

    // One connection the whole row, or a connection after another.
    bool OneConnection() const;
    void Start();
    // True once the act has sent something or ended, within ms.
    bool WaitUnderWay(int ms);
    // True once the act has ended by itself (the service ended it), within ms.
    bool WaitEnded(int ms);
    // Asks the act to stop at its next step; one blocked in a write (the service reads no
    // more) stays blocked: Interrupt ends its socket.
    void RequestStop() { m_stop.store(true); }
    void Interrupt();
    // Joins the thread: call after it ended or was interrupted.
    void Join();
    bool Ended();
    ActOutcome Outcome();
    // After a one-connection act that the service did not end: one request on the act's
    // connection is answered (the connection still serves its peer). False for a peer whose
    // requests are all refused without an answer.
    bool AnsweredAfter();

private:
    void Run();
    void RunOneConnection();
    void RunLoop();
    void Note(const std::function<void(ActOutcome&)>& change);

    const PeerMaker& m_maker;
    Peer m_peer;
    Act m_act;
    std::string m_source;
    uint16_t m_kind;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    ActOutcome m_outcome;
    bool m_ended = false;
    bool m_underWay = false;
    bool m_interrupted = false;
    std::shared_ptr<hvkmc_test::TlsTestClient> m_client;  // the current connection
};

}  // namespace budget_e2e
