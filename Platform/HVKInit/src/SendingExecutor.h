// The executor under each connection's strand: the io context's, except that a thread that
// is sending on a connection may enter that connection's strand at once when the strand is
// idle, instead of handing the write over to the io thread (a wake-up per message). Every
// other use behaves as the io context's own executor.
#pragma once

#include <type_traits>
#include <utility>

#include <boost/asio/execution.hpp>
#include <boost/asio/io_context.hpp>

namespace hvkmc {

class SendingExecutor {
public:
    using Inner = boost::asio::io_context::executor_type;

    explicit SendingExecutor(const Inner& inner, bool never = false) noexcept : m_inner(inner), m_never(never) {}

    // Marks the calling thread as sending on a connection of the context for its lifetime.
    class Scope {
    public:
        explicit Scope(const boost::asio::io_context& context) noexcept;
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        const void* m_outer;
    };

    boost::asio::io_context& query(boost::asio::execution::context_t) const noexcept { return m_inner.context(); }
    boost::asio::execution::blocking_t query(boost::asio::execution::blocking_t) const noexcept
    {
        return m_never ? boost::asio::execution::blocking_t(boost::asio::execution::blocking.never)
                       : boost::asio::execution::blocking_t(boost::asio::execution::blocking.possibly);
    }
    SendingExecutor require(boost::asio::execution::blocking_t::never_t) const noexcept
    {
        return SendingExecutor(m_inner, true);
    }
    SendingExecutor require(boost::asio::execution::blocking_t::possibly_t) const noexcept
    {
        return SendingExecutor(m_inner, false);
    }

    template <class Function>
    void execute(Function&& f) const
    {
        if (!m_never && SendingHere(&m_inner.context())) {
            typename std::decay<Function>::type run(std::forward<Function>(f));
            run();
            return;
        }
        if (m_never) {
            boost::asio::execution::execute(boost::asio::require(m_inner, boost::asio::execution::blocking.never),
                                            std::forward<Function>(f));
        } else {
            boost::asio::execution::execute(m_inner, std::forward<Function>(f));
        }
    }

    bool operator==(const SendingExecutor& other) const noexcept
    {
        return m_inner == other.m_inner && m_never == other.m_never;
    }
    bool operator!=(const SendingExecutor& other) const noexcept { return !(*this == other); }

private:
    static bool SendingHere(const void* context) noexcept;

    Inner m_inner;
    bool m_never;
};

}  // namespace hvkmc
