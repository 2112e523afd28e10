// What a connection has read and not yet handled: the requests and posts it handed to their
// handlers that are not through, counted by number and by bytes, and the answers to its
// requests that wait to be written, counted by number and by bytes (each request's reply room
// from the moment it is handed on, then its answer until it is written). While they are over
// the connection's bound, the requests and posts read are held apart, not handed on (no
// handler starts for them), and reading stops; both go on once enough is handled or written,
// so that a peer that sends faster than its messages are handled (or faster than it reads
// its answers) waits in the network, not in this process. A peer not trusted yet has a small
// bound; a trusted one a larger one, which no real agent or console comes near: they have a
// few messages waiting at most.
//
// A reply to a call of this side is not held behind that bound: while a call waits for one on
// the connection, reading goes on past the bound (the reply is handled as it is read, a
// handler of the frames before it may be the one waiting), and the requests and posts read
// meanwhile are held apart until the backlog is under its bound again, up to the bound's
// bytes of them. Past those, memory wins: reading stops while a reply is awaited, and the
// connection fails the calls waiting on it at once (KIND_MC_BEHIND_BACKLOG) rather than
// leaving them to their time-out, since the handler that would make room may be the one
// waiting; calls made until the held frames are under the bound again fail the same way.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace hvkmc {

class InboundBacklog {
public:
    struct Bound {
        // Requests and posts not handled yet (with answers waiting to be written when
        // answersCount), at which new ones are held apart and reading stops.
        uint32_t frames;
        // Their bytes (each with kFrameOverhead; with the reply rooms and the answers waiting
        // when answersCount), at which the same happens. Frames held apart while a reply is
        // awaited are bounded by as many bytes again.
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
    // are written, by number and by bytes: one that does not read them has its reading and
    // its handlers stopped long before.
    static constexpr Bound kTrusted{256, 64ull * 1024 * 1024, true};
    // What one frame is counted for beyond its payload: its header, the task that runs its
    // handler and the lists that hold it.
    static constexpr uint64_t kFrameOverhead = 256;

    static const Bound& For(bool trusted);

    // A request or post was read and handed on (the reading strand), with the reply room its
    // answer may fill (0 for a post).
    void Read(uint64_t payloadBytes, uint64_t answerRoom = 0);
    // Its handler is through (any thread). True when a wake-up was asked for and is now due:
    // the caller resumes the reading strand.
    bool Handled(uint64_t payloadBytes, uint64_t answerRoom = 0);
    // An answer of this many bytes was queued (any thread) / answers were written (any thread;
    // true as Handled).
    void AnswerQueued(uint64_t bytes);
    bool AnswersWritten(uint32_t count, uint64_t bytes);

    // Whether the backlog is at or over the bound (a request or post read now is held apart).
    bool Over(const Bound& bound) const;

    // The reading strand, after a read that left frames held apart: asks for a wake-up once
    // the backlog is under the bound. False when it is under already (the held frames are
    // handed on now; no wake-up is asked for), or when a handler has meanwhile taken the
    // wake-up (true then: its resume comes).
    bool StopReading(const Bound& bound);

    // What the reading strand does with frames held apart (heldBytes of them) past the bound.
    enum class Reading {
        HandOn,  // under the bound: hand them on now
        ReadOn,  // a wake-up is asked for; a reply is awaited: read on meanwhile
        Stop,    // a wake-up is asked for; reading stops until it comes
        // The same, while a reply is awaited: the frames held apart reached the bound's bytes,
        // and the reply cannot be read until the backlog makes room.
        StopAwaited,
    };
    // awaitingReply is asked after the wake-up is asked for: a call that begins to wait
    // meanwhile either is seen here or finds the wake-up and takes it (Wake), so reading is
    // never left stopped while a reply is awaited with room to hold frames apart.
    Reading Decide(const Bound& bound, uint64_t heldBytes, const std::function<bool()>& awaitingReply);
    // Takes the wake-up at once whatever the count (a call begins to wait for a reply on the
    // connection): true when one was asked for; the caller resumes the reading strand.
    bool Wake();

    uint32_t Frames() const { return m_frames.load(); }
    uint64_t Bytes() const { return m_bytes.load(); }
    uint32_t AnswersWaiting() const { return m_answers.load(); }
    // Reply rooms of requests handed on and answers not yet written.
    uint64_t AnswerBytes() const { return m_answerBytes.load(); }
    // A wake-up is asked for.
    bool Stopped() const { return m_stopped.load(); }

private:
    bool Over(uint32_t frames, uint64_t bytes, bool answersCount) const;
    // Takes the wake-up when one was asked for and the backlog is now under its bound.
    bool WakeIfUnder();

    std::atomic<uint32_t> m_frames{0};
    std::atomic<uint64_t> m_bytes{0};
    std::atomic<uint32_t> m_answers{0};
    std::atomic<uint64_t> m_answerBytes{0};
    // A wake-up is asked for, and the bound it waits to be under.
    std::atomic<bool> m_stopped{false};
    std::atomic<uint32_t> m_stopFrames{0};
    std::atomic<uint64_t> m_stopBytes{0};
    std::atomic<bool> m_stopAnswers{false};
};

}  // namespace hvkmc
