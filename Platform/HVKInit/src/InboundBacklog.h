// What a connection has read and not yet handled: the requests and posts it handed to their
// handlers that are not through, counted by number and by bytes, and the answers to its
// requests that wait to be written. Reading the connection stops while they are over its
// bound and goes on once enough of them are handled, so that a peer that sends faster than
// its messages are handled (or faster than it reads its answers) waits in the network, not
// in this process. A peer not trusted yet has a small bound; a trusted one a larger one,
// which no real agent or console comes near: they have a few messages waiting at most.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace hvkmc {

class InboundBacklog {
public:
    struct Bound {
        // Requests and posts not handled yet (with answers waiting to be written when
        // answersCount), at which reading stops.
        uint32_t frames;
        // Their bytes (each with kFrameOverhead), at which reading stops.
        uint64_t bytes;
        // Whether answers count until they are written, or only until their handler is through.
        bool answersCount;
    };
    // A peer not trusted yet: as many as its handlers may run at once, and 16 of its largest
    // frames (64 KiB). Its answers count once queued: the small bound of its send queue
    // closes a stranger that does not read them within a few hundred KiB, which frees its
    // place at once.
    static constexpr Bound kUntrusted{16, 1024 * 1024, false};
    // A trusted peer. Its send queue may hold tens of MiB, so its answers count until they
    // are written: one that does not read them has its reading stopped long before.
    static constexpr Bound kTrusted{256, 64ull * 1024 * 1024, true};
    // A trusted peer while this side waits for a reply from it on the connection: the reply
    // comes behind what the peer sent before it, and a handler of those (a post that asks the
    // peer something) may be the one waiting, so reading goes on up to this ceiling.
    static constexpr Bound kTrustedAwaitingReply{65536, 64ull * 1024 * 1024, true};
    // What one frame is counted for beyond its payload: its header, the task that runs its
    // handler and the lists that hold it.
    static constexpr uint64_t kFrameOverhead = 256;

    static const Bound& For(bool trusted, bool awaitingReply);

    // A request or post was read and handed on (the reading strand).
    void Read(uint64_t payloadBytes);
    // Its handler is through (any thread). True when reading stopped and must now go on:
    // the caller resumes it.
    bool Handled(uint64_t payloadBytes);
    // An answer was queued (any thread) / this many were written (any thread; true as Handled).
    void AnswerQueued();
    bool AnswersWritten(uint32_t count);

    // The reading strand, after a read: true when reading must stop now. It then goes on
    // when a call of Handled, AnswersWritten or Wake says so.
    bool StopReading(const Bound& bound);
    // The same for a connection's own bound: the trusted one depends on whether a call waits
    // for a reply on it (awaitingReply, asked again after the stop: a call that begins to wait
    // meanwhile calls Wake, which finds no stop yet and so would not resume reading).
    bool StopReading(bool trusted, const std::function<bool()>& awaitingReply);
    // Reading must go on now whatever the count (a call begins to wait for a reply on the
    // connection): true when it was stopped; the caller resumes it.
    bool Wake();

    uint32_t Frames() const { return m_frames.load(); }
    uint64_t Bytes() const { return m_bytes.load(); }
    uint32_t AnswersWaiting() const { return m_answers.load(); }
    bool Stopped() const { return m_stopped.load(); }

private:
    bool Over(uint32_t frames, uint64_t bytes, bool answersCount) const;
    // Takes the wake-up when reading stopped and is now under the bound it stopped at.
    bool WakeIfUnder();

    std::atomic<uint32_t> m_frames{0};
    std::atomic<uint64_t> m_bytes{0};
    std::atomic<uint32_t> m_answers{0};
    // Reading stopped, and the bound it stopped at.
    std::atomic<bool> m_stopped{false};
    std::atomic<uint32_t> m_stopFrames{0};
    std::atomic<uint64_t> m_stopBytes{0};
    std::atomic<bool> m_stopAnswers{false};
};

}  // namespace hvkmc
