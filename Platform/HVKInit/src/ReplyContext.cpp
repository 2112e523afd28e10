/*
 * Keeps a stack of running requests per thread, linked through m_outer, so a delay reaches the
 * innermost one only and is refused if that has another owner.
 */
#include "ReplyContext.h"

namespace hvkmc {

namespace {
thread_local ScopedReplyContext* t_current = nullptr;
}  // namespace

ScopedReplyContext::ScopedReplyContext(const void* owner) : m_owner(owner), m_outer(t_current) { t_current = this; }

ScopedReplyContext::~ScopedReplyContext() { t_current = m_outer; }

bool RequestReplyDelay(const void* owner, uint32_t milliseconds)
{
    ScopedReplyContext* c = t_current;
    if (c == nullptr || c->m_owner != owner) {
        return false;
    }
    c->m_delayMs = milliseconds;
    return true;
}

}  // namespace hvkmc
