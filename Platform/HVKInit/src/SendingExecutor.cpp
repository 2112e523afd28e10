/*
 * Remembers per thread the context being sent on; a nested scope hides the outer one until its
 * destructor restores it.
 */
#include "SendingExecutor.h"

namespace hvkmc {

namespace {
thread_local const void* t_sendingOn = nullptr;
}  // namespace

SendingExecutor::Scope::Scope(const boost::asio::io_context& context) noexcept : m_outer(t_sendingOn)
{
    t_sendingOn = &context;
}

SendingExecutor::Scope::~Scope() { t_sendingOn = m_outer; }

bool SendingExecutor::SendingHere(const void* context) noexcept { return t_sendingOn == context; }

}  // namespace hvkmc
