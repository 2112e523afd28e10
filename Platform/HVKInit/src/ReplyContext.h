// The request a handler is running on this thread, so that it can ask the centre to hold
// its reply back (DelayReply) without a parameter of its own in OnCall.
#pragma once

#include <cstdint>

namespace hvkmc {

// Marks the thread as running a request of owner's for its lifetime (nests).
class ScopedReplyContext {
public:
    explicit ScopedReplyContext(const void* owner);
    ~ScopedReplyContext();
    ScopedReplyContext(const ScopedReplyContext&) = delete;
    ScopedReplyContext& operator=(const ScopedReplyContext&) = delete;
    uint32_t DelayMs() const { return m_delayMs; }

private:
    friend bool RequestReplyDelay(const void* owner, uint32_t milliseconds);
    const void* m_owner;
    uint32_t m_delayMs = 0;
    ScopedReplyContext* m_outer;
};

// False when the calling thread runs no request of owner's.
bool RequestReplyDelay(const void* owner, uint32_t milliseconds);

}  // namespace hvkmc
