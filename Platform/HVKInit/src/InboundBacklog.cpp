#include "InboundBacklog.h"

namespace hvkmc {

constexpr InboundBacklog::Bound InboundBacklog::kUntrusted;
constexpr InboundBacklog::Bound InboundBacklog::kTrusted;
constexpr InboundBacklog::Bound InboundBacklog::kTrustedAwaitingReply;

const InboundBacklog::Bound& InboundBacklog::For(bool trusted, bool awaitingReply)
{
    if (!trusted) {
        return kUntrusted;
    }
    return awaitingReply ? kTrustedAwaitingReply : kTrusted;
}

void InboundBacklog::Read(uint64_t payloadBytes)
{
    m_frames.fetch_add(1);
    m_bytes.fetch_add(payloadBytes + kFrameOverhead);
}

bool InboundBacklog::Handled(uint64_t payloadBytes)
{
    m_frames.fetch_sub(1);
    m_bytes.fetch_sub(payloadBytes + kFrameOverhead);
    return WakeIfUnder();
}

void InboundBacklog::AnswerQueued()
{
    m_answers.fetch_add(1);
}

bool InboundBacklog::AnswersWritten(uint32_t count)
{
    if (count == 0) {
        return false;
    }
    m_answers.fetch_sub(count);
    return WakeIfUnder();
}

bool InboundBacklog::Over(uint32_t frames, uint64_t bytes, bool answersCount) const
{
    const uint64_t waiting = static_cast<uint64_t>(m_frames.load()) + (answersCount ? m_answers.load() : 0u);
    return waiting >= frames || m_bytes.load() >= bytes;
}

bool InboundBacklog::StopReading(const Bound& bound)
{
    if (!Over(bound.frames, bound.bytes, bound.answersCount)) {
        return false;
    }
    m_stopFrames.store(bound.frames);
    m_stopBytes.store(bound.bytes);
    m_stopAnswers.store(bound.answersCount);
    m_stopped.store(true);
    // A message handled between the first look and the flag saw no stop: look again.
    if (Over(bound.frames, bound.bytes, bound.answersCount)) {
        return true;
    }
    // Under the bound now: read on, unless a handler has meanwhile taken the wake-up (then
    // the resume it asked for goes on reading).
    return !m_stopped.exchange(false);
}

bool InboundBacklog::StopReading(bool trusted, const std::function<bool()>& awaitingReply)
{
    const bool awaiting = trusted && awaitingReply();
    if (!StopReading(For(trusted, awaiting))) {
        return false;
    }
    if (!trusted || awaiting || !awaitingReply()) {
        return true;
    }
    // A call began to wait between the first look and the stop, and the handler waiting may be
    // the very one whose end would resume reading: measure again against the larger bound,
    // unless a handler took the wake-up meanwhile (then its resume does it).
    if (!Wake()) {
        return true;
    }
    return StopReading(kTrustedAwaitingReply);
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
    return m_stopped.exchange(false);
}

}  // namespace hvkmc
