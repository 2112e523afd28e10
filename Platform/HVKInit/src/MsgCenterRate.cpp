// The rate of each source address: how much work peers that nothing vouches for may cause
// from one address (AddressRate).
//
// What counts against an address's bucket: every frame (request or post) that arrives on a
// connection a peer opened while nothing vouches for that connection (not PEERCONN_TRUSTED:
// a stranger, a console that has not logged in, a computer whose key is not pinned), and the
// handshake of every such connection that ends without ever having been trusted (counted at
// its end, as the centre learns only at the hello who a peer is). A stranger can cause
// nothing but refusals, so all its work counts, whatever a handler answers. Nothing of a
// trusted connection counts (its frames, refused or not, nor its handshake): a pinned
// computer's or a logged-in console's traffic is never throttled, however many computers
// share one address. The few frames an ordinary peer sends before it is trusted (a console's
// login, an unpinned computer's first check-in) are far within the burst.
//
// Past its rate an address is backed off: its connections not trusted are closed and the
// frames still arriving on the closing ones are not handled. Its new connections are not
// refused outright, since a NAT, a terminal server or the administrator's own computer may
// hold trusted peers beside the flooding one: kBackoffHandshakesPerSecond of them a second
// (kBackoffHandshakesInAll for all backed-off addresses together) go through their handshake
// and hello. There a pinned computer's key makes its connection trusted, and a console may
// send kBackoffConsoleFrames frames (its login) uncounted; any other peer (an unpinned
// computer that would be pinned by its first check-in among them) is refused at its
// hello, and a console that has not logged in within those frames is closed. The back-off doubles each
// time the address passes its rate again right after one, up to kBackoffMaxMs, and ends once
// the address stopped (its bucket is full again). One line when it starts and one when it ends, counted per address with the
// refusals and within their budget of lines for all sources (BackoffLines.h).
//
// Every address not backed off that no trusted peer came from shares the strangers' handshakes
// (StrangerHandshakes.h), taken at the accept before the handshake starts; a known address
// takes none. A connection that finds no handshake (its address's or the strangers') is held
// unanswered and unread for its turn (kHeldPerAddress, kHeldInAll), in the order the held ones
// came: a new one goes behind those held from its address, and a stranger behind the strangers
// held. A held peer that goes gives its place up at once. Past those places a connection is
// reset at once, before any handshake: the listen queue is drained as fast as peers fill it
// (MsgCenter::AcceptQueued), so a refusal costs an accept, a look at the socket and a close,
// and no peer ever waits behind refused ones in the kernel's queue.
#include <algorithm>
#include <chrono>
#include <set>

#include "BackoffLines.h"
#include "ListenQueue.h"
#include "MsgCenter.h"

namespace hvkmc {

namespace asio = boost::asio;

namespace {

// How often open back-offs are looked at for their end.
constexpr int kRateSweepMs = 250;
// Connections of backed-off addresses held unanswered: per address and in all. Each holds a
// descriptor, a few of those kept for this process's files at most.
constexpr size_t kHeldPerAddress = 8;
constexpr size_t kHeldInAll = 32;
// Frames a console that has not logged in may send while its address is backed off.
constexpr uint32_t kBackoffConsoleFrames = 4;

}  // namespace

bool MsgCenter::TakeBackoffAllowance(const Connection& c)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_untrusted.TakeAllowed(c.Id());
}

bool MsgCenter::RefuseBackedOffHelloLocked(Connection& c)
{
    if (c.Outgoing() || (c.Flags() & PEERCONN_TRUSTED) != 0) {
        return false;
    }
    if (IsManagerName(c.PeerName())) {
        // Its login may still come while the address is (or becomes) backed off.
        m_untrusted.Allow(c.Id(), kBackoffConsoleFrames);
        return false;
    }
    return m_rate.BackedOff(c.RemoteIp(), AddressRate::Clock::now());
}

bool MsgCenter::CountStrangerWork(const std::shared_ptr<Connection>& c, bool frame)
{
    if (c->Outgoing() || (c->Flags() & PEERCONN_TRUSTED) != 0) {
        return true;
    }
    const std::string source = c->RemoteIp();
    if (source.empty()) {
        return true;
    }
    const auto now = AddressRate::Clock::now();
    if (!frame && m_rate.BackedOff(source, now)) {
        return false;  // closed for its address's back-off: refused already
    }
    std::vector<AddressRate::Ended> ended;
    const AddressRate::Verdict verdict = m_rate.Count(source, now, ended);
    LogBackoffsEnded(ended);
    if (verdict == AddressRate::Verdict::Allowed) {
        return true;
    }
    // A console's login from the backed-off address is handled all the same.
    const bool spared = frame && TakeBackoffAllowance(*c);
    if (verdict == AddressRate::Verdict::BackoffStarted) {
        LogBackoffStarted(source, m_rate.Limits(), m_rate.BackoffMs(source));
    }
    if (verdict != AddressRate::Verdict::Refused) {
        CloseUntrustedFrom(source);
        ArmRateSweep();
    }
    if (!spared) {
        c->Close();
    }
    return spared;
}

void MsgCenter::CloseUntrustedFrom(const std::string& source)
{
    std::vector<std::shared_ptr<Connection>> closing;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A console whose login may still come is spared; it is closed at its frames past them.
        // So is a connection still in its handshake: it may be a pinned computer or a console
        // coming back, and its hello is judged by the back-off when it comes (every other hello
        // from a backed-off address is refused there, and the handshake has its deadline).
        const std::set<uint64_t>& greeting = m_untrusted.Of(UntrustedKind::Greeting);
        std::vector<uint64_t> ids;
        for (uint64_t id : m_untrusted.From(source)) {
            if (!m_untrusted.HasAllowed(id) && greeting.count(id) == 0) {
                ids.push_back(id);
            }
        }
        closing = ListedLocked(ids);
    }
    for (const auto& c : closing) {
        if (!c->Outgoing() && (c->Flags() & PEERCONN_TRUSTED) == 0) {
            c->Close();
        }
    }
}

void MsgCenter::LogBackoffsEnded(const std::vector<AddressRate::Ended>& ended)
{
    for (const AddressRate::Ended& end : ended) {
        LogBackoffEnded(end);
    }
}

void MsgCenter::ArmRateSweep()
{
    std::shared_ptr<Engine> e;
    std::shared_ptr<asio::steady_timer> timer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_rateTimer || !m_engine) {
            return;
        }
        e = m_engine;
        timer = std::make_shared<asio::steady_timer>(e->io, std::chrono::milliseconds(kRateSweepMs));
        m_rateTimer = timer;
    }
    timer->async_wait([this, e, timer](const boost::system::error_code& ec) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_rateTimer == timer) {
                m_rateTimer.reset();
            }
            if (ec || m_engine != e) {
                return;  // stopped
            }
        }
        LogBackoffsEnded(m_rate.Sweep(AddressRate::Clock::now()));
        ReleaseHeld(false);
        bool held;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            held = !m_held.empty();
        }
        if (m_rate.BackoffsOpen() != 0 || held) {
            ArmRateSweep();
        }
    });
}

MsgCenter::Turn MsgCenter::TurnOf(uint64_t id, const std::string& source)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_heldBySource.count(source) != 0) {
            return Turn::WaitBackoff;  // behind those held from there (not counted again)
        }
    }
    const auto now = AddressRate::Clock::now();
    switch (m_rate.Admit(source, now)) {
    case AddressRate::Admission::Handshake:
        return Turn::Start;
    case AddressRate::Admission::Refused:
        return Turn::WaitBackoff;
    case AddressRate::Admission::Free:
        break;
    }
    if (m_strangers.Known(source, now)) {
        return Turn::Start;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_heldStrangers != 0) {
            return Turn::WaitStrangers;  // behind the strangers that came first
        }
    }
    return m_strangers.Take(id, source, now) ? Turn::Start : Turn::WaitStrangers;
}

bool MsgCenter::MayStartHeld(uint64_t id, const std::string& source)
{
    const auto now = AddressRate::Clock::now();
    switch (m_rate.Admit(source, now, false)) {
    case AddressRate::Admission::Handshake:
        return true;
    case AddressRate::Admission::Refused:
        return false;
    case AddressRate::Admission::Free:
        break;
    }
    return m_strangers.Take(id, source, now);
}

bool MsgCenter::RoomToHold(const std::string& source) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_held.size() >= kHeldInAll) {
        return false;
    }
    auto it = m_heldBySource.find(source);
    return it == m_heldBySource.end() || it->second < kHeldPerAddress;
}

bool MsgCenter::HoldForTurn(const std::shared_ptr<Connection>& c, const std::string& source, Turn turn)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_engine || m_held.size() >= kHeldInAll) {
            return false;
        }
        size_t& fromThere = m_heldBySource[source];
        if (fromThere >= kHeldPerAddress) {
            return false;
        }
        ++fromThere;
        const bool stranger = turn == Turn::WaitStrangers;
        m_held.push_back(Held{c, source, stranger});
        m_heldStrangers += stranger ? 1 : 0;
    }
    // Nothing is read while it waits; a peer that goes (a connect flood closes at once) frees
    // its place as soon as its end arrives.
    c->Socket().async_wait(asio::ip::tcp::socket::wait_read, [this, c](const boost::system::error_code& ec) {
        if (!ec) {
            OnHeldReadable(c);
        }
    });
    ArmRateSweep();
    return true;
}

void MsgCenter::OnHeldReadable(const std::shared_ptr<Connection>& c)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::find_if(m_held.begin(), m_held.end(), [&](const Held& h) { return h.connection == c; });
        if (it == m_held.end()) {
            return;  // started or closed meanwhile
        }
        if (!PeerGone(c->Socket().native_handle())) {
            return;  // its first bytes: it waits on for its turn
        }
        auto count = m_heldBySource.find(it->source);
        if (count != m_heldBySource.end() && --count->second == 0) {
            m_heldBySource.erase(count);
        }
        m_heldStrangers -= it->stranger ? 1 : 0;
        m_held.erase(it);
    }
    boost::system::error_code ignored;
    c->Socket().set_option(asio::ip::tcp::socket::linger(true, 0), ignored);
    c->Socket().close(ignored);
}

void MsgCenter::ReleaseHeld(bool all)
{
    std::vector<std::shared_ptr<Connection>> closing;
    std::vector<std::pair<std::shared_ptr<Connection>, std::string>> starting;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::set<std::string> waiting;  // addresses whose oldest held one stays: the next stay too
        for (auto it = m_held.begin(); it != m_held.end();) {
            bool leaves = all;
            if (!all && waiting.count(it->source) == 0) {
                if (PeerGone(it->connection->Socket().native_handle())) {
                    closing.push_back(it->connection);
                    leaves = true;
                } else if (MayStartHeld(it->connection->Id(), it->source)) {
                    starting.emplace_back(it->connection, it->source);
                    leaves = true;
                } else {
                    waiting.insert(it->source);
                }
            }
            if (!leaves) {
                ++it;
                continue;
            }
            if (all) {
                closing.push_back(it->connection);
            }
            auto count = m_heldBySource.find(it->source);
            if (count != m_heldBySource.end() && --count->second == 0) {
                m_heldBySource.erase(count);
            }
            m_heldStrangers -= it->stranger ? 1 : 0;
            it = m_held.erase(it);
        }
    }
    for (const auto& c : closing) {
        // Never started: only its socket is closed, at once and without a wait of its own.
        boost::system::error_code ignored;
        c->Socket().set_option(asio::ip::tcp::socket::linger(true, 0), ignored);
        c->Socket().close(ignored);
    }
    for (const auto& held : starting) {
        StartIncoming(held.first, held.second);
    }
}

}  // namespace hvkmc
