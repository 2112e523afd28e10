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
// hello, and a console that has not logged in within those frames is closed. The connections
// past those handshakes are held unanswered (kHeldPerAddress, kHeldInAll) and started in the
// order they came as the address's handshakes allow, the rest closed at once; the accept then
// takes no more than kRefusedAcceptsPerSecond such refusals a second, so that peers that
// connect again at once cost the centre a bounded share of a core. The back-off doubles each
// time the address passes its rate again right after one, up to kBackoffMaxMs, and ends once
// the address stopped (its bucket is full again). One line when it starts and one when it ends, counted per address with the
// refusals and within their budget of lines for all sources (BackoffLines.h).
#include <chrono>

#include "BackoffLines.h"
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

AddressRate::Admission MsgCenter::AdmitByRate(const std::string& source, bool countRefusal)
{
    return m_rate.Admit(source, AddressRate::Clock::now(), countRefusal);
}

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
            held = m_heldCount != 0;
        }
        if (m_rate.BackoffsOpen() != 0 || held) {
            ArmRateSweep();
        }
    });
}

bool MsgCenter::HoldRefused(const std::shared_ptr<Connection>& c, const std::string& source)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_engine || m_heldCount >= kHeldInAll) {
            return false;
        }
        std::vector<std::shared_ptr<Connection>>& held = m_held[source];
        if (held.size() >= kHeldPerAddress) {
            return false;
        }
        held.push_back(c);
        ++m_heldCount;
    }
    ArmRateSweep();
    return true;
}

bool MsgCenter::HeldFrom(const std::string& source) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held.count(source) != 0;
}

void MsgCenter::ReleaseHeld(bool all)
{
    std::vector<std::shared_ptr<Connection>> closing;
    std::vector<std::pair<std::shared_ptr<Connection>, std::string>> starting;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_held.begin(); it != m_held.end();) {
            std::vector<std::shared_ptr<Connection>>& held = it->second;
            size_t started = 0;
            if (all) {
                closing.insert(closing.end(), held.begin(), held.end());
                started = held.size();
            } else {
                // The oldest first, as long as the address may have a handshake.
                while (started < held.size() && AdmitByRate(it->first, false) != AddressRate::Admission::Refused) {
                    starting.emplace_back(held[started++], it->first);
                }
            }
            m_heldCount -= started;
            held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(started));
            it = held.empty() ? m_held.erase(it) : std::next(it);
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
