/*
 * Turns SIGTERM into a call in the event loop: the handler writes to a pipe, the notifier wakes
 * OnReadable, and that runs the stored action.
 */
#include "TermSignal.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

void OnSigTerm(int)
{
    const char byte = 1;
    // Only async-signal-safe calls here; a full pipe already holds a wake-up.
    const ssize_t written = write(g_pipe[1], &byte, 1);
    (void)written;
}

}  // namespace

CTermSignal::CTermSignal(std::function<void()> onTerm) : m_onTerm(std::move(onTerm))
{
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Without a pipe no handler is installed, so SIGTERM keeps its existing effect.
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CTermSignal::OnReadable);
    struct sigaction action {};
    action.sa_handler = &OnSigTerm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
}

CTermSignal::~CTermSignal()
{
    // The default action returns before the pipe closes, so the handler cannot write to a closed
    // descriptor.
    signal(SIGTERM, SIG_DFL);
    delete m_notifier;
    for (int& fd : g_pipe) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
}

void CTermSignal::OnReadable()
{
    char bytes[16];
    // Emptying the pipe merges several signals into one call.
    while (read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    m_received = true;
    if (m_onTerm) {
        m_onTerm();
    }
}
