// The message centre: one object that is the initialisation module (IHVKInitImp), the
// network builder (INetBuilder), the centre (IMsgCenterImp) and its trust side
// (IMsgCenterTrust) at once, with one count. HVKInit.so keeps one of them for the whole
// process; tests may make several.
//
// Threads. The requests of connections that peers opened run on a bounded pool
// (HandlerThreads; more work waits in its queue), each connection a quarter of it at most,
// so that no peer, nor handlers that wait, can hold every thread; their posts and connect
// and disconnect call-backs run on a smaller bounded pool of their own, so that waiting
// handlers do not hold up a new connection's hello. Connections this process opened itself
// (its server link, an add's connection, a console's link), local calls and the background
// connects run on a third pool: a handler that waits for an answer on such a connection (an
// add waiting for the agent's registration) never waits for a thread the waiting handlers
// hold. The work of connections nothing vouches for yet runs on a share of the first two
// pools' threads (ElasticPool), and how much of it one source address may cause is bounded
// by its rate (AddressRate, MsgCenterRate.cpp).
#pragma once

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AddressRate.h"
#include "CenterSettings.h"
#include "Connection.h"
#include "ConnectionIndex.h"
#include "ElasticPool.h"
#include "IMsgCenter.h"
#include "IMsgCenterStartup.h"
#include "IMsgCenterTrust.h"
#include "PeerAdmission.h"
#include "Registration.h"
#include "StrangerHandshakes.h"
#include "UntrustedConnections.h"

namespace hvkmc {

class MsgCenter : public IHVKInitImp,
                  public INetBuilder,
                  public IMsgCenterImp,
                  public IMsgCenterTrust,
                  public IMsgCenterStartup,
                  private ConnectionOwner {
public:
    MsgCenter();
    ~MsgCenter() override;

    // IHVKInitImp
    RESULT64 Init(const char16_t* configFile) override;
    INetBuilder* GetNetBuilder() override;

    // INetBuilder
    RESULT64 Connect(const char16_t* address, uint16_t port, NETHOSTID* peer, uint64_t* connection) override;
    RESULT64 Disconnect(uint64_t connection) override;
    RESULT64 ConnectToServer(const char16_t* address, uint16_t port, NETHOSTID* peer,
                             uint64_t* connection) override;
    RESULT64 RegisterFuncLocal(IFuncLocalImp* handler) override;
    IMsgCenterImp* GetMsgCenter() override;
    RESULT64 UnregisterFuncLocal(IFuncLocalImp* handler) override;

    // IMsgCenterImp
    RESULT64 GetDefaultConnection(uint64_t* connection) override;
    RESULT64 GetDefaultPeer(NETHOSTID* peer) override;
    RESULT64 GetLocalHostId(NETHOSTID* id) override;
    RESULT64 CheckConnection(uint64_t connection, const NETHOSTID* peer) override;
    RESULT64 GetPeerConnection(NETHOSTID peer, uint64_t* connection) override;
    RESULT64 QueryIPByConn(uint64_t connection, char16_t* ip) override;
    RESULT64 RegisterHostStateCallBack(INetHostStateCallBack* callBack) override;
    RESULT64 UnregisterHostStateCallBack(INetHostStateCallBack* callBack) override;
    RESULT64 SendSyncMsgTo(uint32_t module, uint32_t type, uint64_t connection, const void* data, uint32_t bytes,
                           void* reply, uint32_t* replyBytes, uint32_t timeoutSeconds) override;
    RESULT64 SendSyncMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1, const NETHOSTID* peer2,
                         const void* data, uint32_t bytes, void* reply, uint32_t* replyBytes,
                         uint32_t timeoutSeconds) override;
    RESULT64 PostMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1, const NETHOSTID* peer2,
                     const void* data, uint32_t bytes) override;
    RESULT64 Stop() override;

    // IMsgCenterTrust (MsgCenterTrust.cpp)
    RESULT64 GetLocalFingerprint(char* fingerprint) override;
    RESULT64 GetIdentityFolder(char* folder, uint32_t bytes) override;
    RESULT64 GetConnectionKey(uint64_t connection, PEERKEYINFO* info) override;
    RESULT64 SetPin(const char16_t* peerName, const char* fingerprint) override;
    RESULT64 ClearPin(const char16_t* peerName) override;
    RESULT64 ConnectForAdd(const char16_t* address, uint16_t port, NETHOSTID* peer, uint64_t* connection) override;
    RESULT64 PromoteCandidate(uint64_t connection) override;
    RESULT64 SetConsoleLogin(uint64_t connection, bool loggedIn) override;
    RESULT64 DelayReply(uint32_t milliseconds) override;

    // IMsgCenterStartup
    RESULT64 HoldIncoming() override;
    RESULT64 AcceptIncoming() override;

    // Inside the module and in tests: settings given directly instead of an ini file.
    RESULT64 InitWithSettings(const CenterSettings& settings);
    // The port the centre listens on (0 when it does not).
    uint16_t ListeningPort() const;
    // Connections looked at by the lookups of a peer by its name so far (a message to one
    // computer must not look at every connection).
    uint64_t ConnectionsExaminedByName() const;
    // What a connection has read and not yet handled (requests and posts), and whether its
    // reading stopped for them; false when there is no such connection.
    bool ConnectionBacklog(uint64_t connection, uint32_t* frames, bool* readingStopped) const;
    // All of it: requests and posts handed on and not handled (and their bytes), answers not
    // written (and the bytes of those and of the reply rooms of the requests handed on),
    // requests and posts held apart past the bound (and their bytes), and whether reading
    // waits for the backlog.
    struct BacklogFigures {
        uint32_t frames = 0;
        uint64_t bytes = 0;
        uint32_t answers = 0;
        uint64_t answerBytes = 0;
        size_t heldApart = 0;
        uint64_t heldApartBytes = 0;
        bool readingStopped = false;
    };
    bool ConnectionBacklog(uint64_t connection, BacklogFigures* figures) const;
    // Work counted against a source address's rate since it was first seen (0 when unknown).
    uint64_t SourceWorkCounted(const std::string& source) const { return m_rate.Counted(source); }
    std::u16string LocalName() const;

private:
    struct HandlerEntry {
        IFuncLocalImp* handler = nullptr;
        std::shared_ptr<Registration> reg;
    };
    struct CallbackEntry {
        INetHostStateCallBack* callBack = nullptr;
        std::shared_ptr<Registration> reg;
    };
    struct RetryOp {
        std::mutex mutex;
        std::condition_variable cv;
        bool cancelled = false;
        void Cancel()
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                cancelled = true;
            }
            cv.notify_all();
        }
        bool Cancelled()
        {
            std::lock_guard<std::mutex> lock(mutex);
            return cancelled;
        }
    };

    // ConnectionOwner
    bool OnHelloReceived(const std::shared_ptr<Connection>& c) override;
    bool OnUntrustedFrame(const std::shared_ptr<Connection>& c, const FrameHeader& h) override;
    void OnMessage(const std::shared_ptr<Connection>& c, const FrameHeader& h, Payload payload,
                   InboundTicket ticket) override;
    void OnClosed(const std::shared_ptr<Connection>& c) override;

    RESULT64 InitLocked(const CenterSettings& settings);
    ConnectionLimits LimitsLocked() const;
    std::shared_ptr<Connection> MakeConnection(const std::shared_ptr<Engine>& e, uint64_t id, bool outgoing);
    // Ends the threads of every pool (Stop); true on a thread of one of them.
    void EndThreads();
    bool OnPoolThread() const;
    // A connection from source that has not finished its hello: false when the source has
    // too many of them already. Released at the hello or the close.
    bool HoldHelloSlot(uint64_t connection, const std::string& source);
    void ReleaseHelloSlot(uint64_t connection);
    // Room for a connection just accepted (see the descriptor reserves of CenterSettings):
    // false when it must be closed; oldest is set to a connection to close for it.
    bool MakeRoom(std::shared_ptr<Connection>& oldest);
    // Under m_mutex: the oldest open connection of that kind, but except, taken out of the
    // untrusted ones (it is to be closed); null when there is none.
    std::shared_ptr<Connection> TakeOldestLocked(UntrustedKind kind, uint64_t except);
    // Under m_mutex: the connection to close so that another may come (see CenterSettings'
    // descriptor reserves), but except; atFileBound: only the process's own descriptors are
    // left. Null when none may go.
    std::shared_ptr<Connection> TakeRoomLocked(uint64_t except, bool atFileBound);
    void LogEvictionLocked(const Connection& evicted);
    // Under m_mutex: this many connections reach into the reserve (0: no limit known).
    bool IntoReserveLocked(uint64_t connections, uint32_t reserve) const;
    // Under m_mutex: admitted connections from source not trusted yet, but except.
    uint32_t UntrustedFromLocked(const std::string& source, uint64_t except) const;
    // Under m_mutex: the connections of these ids that are still listed.
    std::vector<std::shared_ptr<Connection>> ListedLocked(const std::vector<uint64_t>& ids) const;
    // Under m_mutex: the connections a pin of that (folded) name may cover; the caller
    // still asks PinNameFor of each.
    std::vector<std::shared_ptr<Connection>> CoveredByPinLocked(const std::u16string& pinName) const;
    uint32_t LoginMs() const;
    RESULT64 StartEngineLocked();
    std::shared_ptr<Engine> EnsureEngine(RESULT64& result);
    // Waits for connections in the listen queue, then takes every one of them (AcceptQueued).
    void StartAccept(const std::shared_ptr<Engine>& e);
    // Takes the queued connections, up to a batch before other io work gets its turn; never
    // waits while the queue holds any, so that no peer waits behind refused ones.
    void AcceptQueued(const std::shared_ptr<Engine>& e);
    // The listener failed (out of descriptors or similar): it goes on a little later.
    void AcceptLater(const std::shared_ptr<Engine>& e);
    // A connection just taken from the queue (its descriptor, its peer's address): started,
    // held for its turn, or reset at once before any handshake.
    void Accepted(const std::shared_ptr<Engine>& e, int descriptor, const std::string& source);
    void WriteListenFile(uint16_t port);

    // flags: PEERCONN_ADD for a running add's connection.
    RESULT64 ConnectOnce(const std::shared_ptr<Engine>& e, const std::string& ip, uint16_t port, uint64_t id,
                         const std::function<bool()>& cancelled, uint32_t flags = 0);
    RESULT64 ConnectWith(const char16_t* address, uint16_t port, NETHOSTID* peer, uint64_t* connection,
                         uint32_t flags);
    void RetryLoop(std::string address, uint16_t port, uint64_t id, std::shared_ptr<RetryOp> op);

    std::shared_ptr<Connection> FindById(uint64_t id) const;
    std::shared_ptr<Connection> FindByName(const std::u16string& name) const;
    std::shared_ptr<Connection> DefaultLocked() const;
    // Reached by name, as the default peer and by untargeted posts: not an add's
    // connection nor a join candidate.
    static bool NamedPeer(const Connection& c);
    // Recomputes PEERCONN_TRUSTED (under m_mutex): admitted, no candidate, and vouched for
    // by this side: opened by this process (its server link, an add's connection), holding
    // this process's own key, holding the key pinned to its name, or a console logged in.
    void UpdateTrusted(Connection& c);
    // Under m_mutex: files c among the untrusted connections by its state, or drops it.
    void FileUntrustedLocked(const Connection& c);
    // After a pin of that (folded) name changed: the trust of the connections it covers.
    void UpdateTrustedOfPinLocked(const std::u16string& pinName);
    // Runs the connect call-backs of a connection on its serial queue and waits for them.
    void AnnounceAndWait(const std::shared_ptr<Connection>& c);

    RESULT64 CallOn(const std::shared_ptr<Connection>& c, uint32_t module, uint32_t type, const void* data,
                    uint32_t bytes, void* reply, uint32_t* replyBytes, uint32_t timeoutSeconds);
    RESULT64 CallLocal(uint32_t module, uint32_t type, const void* data, uint32_t bytes, void* reply,
                       uint32_t* replyBytes, uint32_t timeoutSeconds);
    // Runs the handler of a request into out; n and noReply tell what goes back, delayMs
    // how long the handler asked its reply to wait (DelayReply). needed: not 0 when the
    // handler answered KIND_BUFFER_TOO_SMALL with a reply longer than capacity; then that
    // length goes back instead of bytes.
    RESULT64 RunHandler(uint64_t connection, uint32_t module, uint32_t type, const Payload& in, bool hasBuffer,
                        uint32_t capacity, Payload& out, uint32_t& n, bool& noReply, uint32_t& delayMs,
                        uint32_t& needed);
    RESULT64 Dispatch(uint64_t connection, uint32_t module, uint32_t type, const Payload& in, char16_t* reply,
                      uint32_t* replyBytes);
    void HandleRequest(const std::shared_ptr<Connection>& c, const FrameHeader& h, const Payload& in);
    void FireState(const std::shared_ptr<Connection>& c, bool connected);

    bool Initialised() const;
    uint32_t MaxPayload() const;

    // The rate of each source address (MsgCenterRate.cpp). A piece of a stranger's work on
    // c (a frame, or its connection's end): false when it is refused (the address is backed
    // off; its connections not trusted are being closed).
    bool CountStrangerWork(const std::shared_ptr<Connection>& c, bool frame);
    // A console that has not logged in may send its login while its address is backed off:
    // true when c had such a frame left (taken).
    bool TakeBackoffAllowance(const Connection& c);
    // At a hello (under m_mutex): a peer that stays untrusted from a backed-off address is
    // refused (true); a console that has not logged in gets the frames of its login.
    bool RefuseBackedOffHelloLocked(Connection& c);
    // An accepted connection that may start: a place among the connections, its hello slot,
    // its handshake (or closed).
    void StartIncoming(const std::shared_ptr<Connection>& c, const std::string& source);
    void CloseUntrustedFrom(const std::string& source);
    void LogBackoffsEnded(const std::vector<AddressRate::Ended>& ended);
    // While back-offs are open: a look every kRateSweepMs for those that ended.
    void ArmRateSweep();
    // What a connection just accepted from source may do: start its handshake now, or wait
    // for one (its address's back-off handshakes, or the strangers' ones) held unanswered.
    enum class Turn { Start, WaitBackoff, WaitStrangers };
    Turn TurnOf(uint64_t id, const std::string& source);
    // Whether a held connection may start now (taken when it may).
    bool MayStartHeld(uint64_t id, const std::string& source);
    // Holds c, unanswered and unread, until its turn (true), so that a trusted peer behind a
    // backed-off address or among strangers gets its handshake in the order it came; false
    // when the bounds of held ones are reached (it is reset at once). A held peer that goes
    // meanwhile gives its place up at once.
    bool HoldForTurn(const std::shared_ptr<Connection>& c, const std::string& source, Turn turn);
    // Whether a connection from source would find a place to wait.
    bool RoomToHold(const std::string& source) const;
    // A held connection's peer sent something or went: one that went is dropped.
    void OnHeldReadable(const std::shared_ptr<Connection>& c);
    // Starts the held connections that may have their handshake now, in the order they came
    // (all: closes every one).
    void ReleaseHeld(bool all);

    // First members: destroyed last. m_pool: this process's own work; m_peerPool and
    // m_peerEvents: the requests and the posts and call-backs of connections peers opened.
    ElasticPool m_pool;
    ElasticPool m_peerPool;
    ElasticPool m_peerEvents;
    std::shared_ptr<SerialQueue> m_localQueue;

    std::mutex m_lifeMutex;
    mutable std::mutex m_mutex;
    bool m_initialised = false;
    bool m_holdIncoming = false;  // HoldIncoming until AcceptIncoming
    CenterSettings m_settings;
    std::u16string m_localName;
    std::string m_identityFolder;
    std::shared_ptr<boost::asio::ssl::context> m_tls;
    PeerAdmission m_admission;
    std::shared_ptr<Engine> m_engine;
    std::map<uint64_t, std::shared_ptr<Connection>> m_connections;
    // The admitted ones among them by name and source (kept with m_connections).
    ConnectionIndex m_index;
    // The incoming ones nothing vouches for yet (kept with m_connections).
    UntrustedConnections m_untrusted;
    // Console connections marked logged in: a server's untargeted posts go to these only, so
    // a post does not walk every agent's connection.
    std::set<uint64_t> m_loggedInConsoles;
    std::map<uint64_t, std::shared_ptr<RetryOp>> m_retries;
    uint64_t m_defaultConnection = 0;
    uint64_t m_usableCounter = 0;
    std::map<uint64_t, std::string> m_helloPending;        // connection -> source address
    std::map<std::string, uint32_t> m_helloPendingBySource;
    uint64_t m_helloRefusals = 0;                          // for the log
    uint64_t m_untrustedRefusals = 0;                      // for the log
    uint64_t m_evictions = 0;                              // for the log
    mutable uint64_t m_examinedByName = 0;                 // see ConnectionsExaminedByName
    uint64_t m_reserveRefusals = 0;                        // for the log
    std::map<std::string, uint32_t> m_delayedBySource;     // delayed replies waiting
    rlim_t m_descriptorLimit = 0;                          // this process's soft limit
    AddressRate m_rate;
    std::shared_ptr<boost::asio::steady_timer> m_rateTimer;  // ArmRateSweep's (m_mutex)
    // The handshakes of strangers of all addresses together.
    StrangerHandshakes m_strangers;
    // HoldForTurn's connections in the order they came, how many per address, and how many
    // wait for a strangers' handshake (m_mutex).
    struct Held {
        std::shared_ptr<Connection> connection;
        std::string source;
        bool stranger = false;  // waits for the strangers' handshakes, not its address's
    };
    std::deque<Held> m_held;
    std::map<std::string, size_t> m_heldBySource;
    size_t m_heldStrangers = 0;
    std::chrono::steady_clock::time_point m_heldLooked;  // the accept's last look at them (io thread)
    std::map<uint32_t, HandlerEntry> m_handlers;
    std::vector<CallbackEntry> m_callbacks;
    std::atomic<uint64_t> m_sequence{0};

    std::mutex m_retryMutex;
    std::condition_variable m_retryCv;
    int m_retryRunning = 0;
};

}  // namespace hvkmc
