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
// Past its rate an address is backed off: its connections not trusted are closed, new ones
// are refused at the accept for the back-off's time (a few of them held unanswered until
// then, so that a peer that connects again at once waits; the rest closed at once), and the
// frames still arriving on the closing ones are not handled. The back-off doubles each time the address passes its rate
// again right after one, up to kBackoffMaxMs, and ends once the address stopped (its bucket
// is full again). One line when it starts and one when it ends, counted per address with the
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

}  // namespace

bool MsgCenter::AdmitByRate(const std::string& source)
{
    return m_rate.Admit(source, AddressRate::Clock::now()) == AddressRate::Admission::Free;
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
    switch (verdict) {
    case AddressRate::Verdict::Allowed:
        return true;
    case AddressRate::Verdict::Refused:
        c->Close();
        return false;
    case AddressRate::Verdict::BackoffStarted:
        LogBackoffStarted(source, m_rate.Limits(), m_rate.BackoffMs(source));
        break;
    case AddressRate::Verdict::BackoffLonger:
        break;
    }
    c->Close();
    CloseUntrustedFrom(source);
    ArmRateSweep();
    return false;
}

void MsgCenter::CloseUntrustedFrom(const std::string& source)
{
    std::vector<std::shared_ptr<Connection>> closing;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        closing = ListedLocked(m_untrusted.From(source));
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

void MsgCenter::ReleaseHeld(bool all)
{
    std::vector<std::shared_ptr<Connection>> closing;
    {
        const auto now = AddressRate::Clock::now();
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_held.begin(); it != m_held.end();) {
            if (all || !m_rate.BackedOff(it->first, now)) {
                closing.insert(closing.end(), it->second.begin(), it->second.end());
                m_heldCount -= it->second.size();
                it = m_held.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& c : closing) {
        // Never started: only its socket is closed, at once and without a wait of its own.
        boost::system::error_code ignored;
        c->Socket().set_option(asio::ip::tcp::socket::linger(true, 0), ignored);
        c->Socket().close(ignored);
    }
}

}  // namespace hvkmc
