/*
 * Keeps atomic counts of a connection's unfinished work and passes one wake-up between the reading
 * strand and the threads that finish that work. Read and AnswerQueued add; Handled and
 * AnswersWritten subtract and then try to take the wake-up. StopReading raises m_stopped, and
 * whoever exchanges it back to false owns the resume.
 */
#include "InboundBacklog.h"

namespace hvkmc {

constexpr InboundBacklog::Bound InboundBacklog::kUntrusted;
constexpr InboundBacklog::Bound InboundBacklog::kTrusted;

const InboundBacklog::Bound& InboundBacklog::For(bool trusted)
{
    return trusted ? kTrusted : kUntrusted;
}

void InboundBacklog::Read(uint64_t payloadBytes, uint64_t answerRoom)
{
    m_frames.fetch_add(1);
    m_bytes.fetch_add(payloadBytes + kFrameOverhead);
    if (answerRoom != 0) {
        m_answerBytes.fetch_add(answerRoom);
    }
}

// Needs the same sizes that Read was given, or the unsigned counts drift or wrap: a payload of
// 1000 bytes adds 1256 and must take 1256 away.
bool InboundBacklog::Handled(uint64_t payloadBytes, uint64_t answerRoom)
{
    m_frames.fetch_sub(1);
    m_bytes.fetch_sub(payloadBytes + kFrameOverhead);
    if (answerRoom != 0) {
        m_answerBytes.fetch_sub(answerRoom);
    }
    return WakeIfUnder();
}

void InboundBacklog::AnswerQueued(uint64_t bytes)
{
    m_answers.fetch_add(1);
    m_answerBytes.fetch_add(bytes);
}

bool InboundBacklog::AnswersWritten(uint32_t count, uint64_t bytes)
{
    if (count == 0) {
        return false;
    }
    m_answers.fetch_sub(count);
    m_answerBytes.fetch_sub(bytes);
    return WakeIfUnder();
}

bool InboundBacklog::Over(uint32_t frames, uint64_t bytes, bool answersCount) const
{
    // Summed in 64 bits so that two 32-bit counts cannot wrap.
    const uint64_t waiting = static_cast<uint64_t>(m_frames.load()) + (answersCount ? m_answers.load() : 0u);
    const uint64_t held = m_bytes.load() + (answersCount ? m_answerBytes.load() : 0u);
    return waiting >= frames || held >= bytes;
}

bool InboundBacklog::Over(const Bound& bound) const
{
    return Over(bound.frames, bound.bytes, bound.answersCount);
}

bool InboundBacklog::StopReading(const Bound& bound)
{
    if (!Over(bound)) {
        return false;
    }
    // The bound is stored before the flag, because WakeIfUnder reads it once it sees the flag.
    m_stopFrames.store(bound.frames);
    m_stopBytes.store(bound.bytes);
    m_stopAnswers.store(bound.answersCount);
    m_stopped.store(true);
    // A message handled between the first look and the flag saw no wake-up asked for: look again.
    if (Over(bound)) {
        return true;
    }
    // Under the bound now: hand on, unless a handler has meanwhile taken the wake-up (then
    // the resume it asked for does it).
    return !m_stopped.exchange(false);
}

InboundBacklog::Reading InboundBacklog::Decide(const Bound& bound, uint64_t heldBytes,
                                               const std::function<bool()>& awaitingReply)
{
    if (!StopReading(bound)) {
        return Reading::HandOn;
    }
    // Asked only now, after the wake-up was: see the declaration.
    if (!awaitingReply()) {
        return Reading::Stop;
    }
    // With a bound of 1 MiB, one byte less held still reads on; exactly 1 MiB stops.
    return heldBytes < bound.bytes ? Reading::ReadOn : Reading::StopAwaited;
}

bool InboundBacklog::Wake()
{
    return m_stopped.load() && m_stopped.exchange(false);
}

bool InboundBacklog::WakeIfUnder()
{
    if (!m_stopped.load()) {
        return false;
    }
    if (Over(m_stopFrames.load(), m_stopBytes.load(), m_stopAnswers.load())) {
        return false;
    }
    // Several threads may get here together; the exchange gives true to one.
    return m_stopped.exchange(false);
}

}  // namespace hvkmc
