/*
 * Copies what the process writes to standard output and standard error while still passing it on.
 * Redirect puts a pipe in place of each descriptor and starts a thread, in which Pump forwards the
 * bytes to the original and adds them to one copy shared by both streams under m_lock. Stop puts
 * the descriptors back, lets the threads drain the pipes and joins them; the text stays readable
 * afterwards.
 */
#include "hvktest/OutputCapture.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace hvktest {

namespace {

constexpr int kPollMs = 50;

void WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

void FlushStreams()
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
}

}  // namespace

OutputCapture::OutputCapture()
{
    // Text buffered before the capture must leave now, or it would be written into the pipe later
    // and counted as captured.
    FlushStreams();
    m_active = Redirect(m_streams[0], STDOUT_FILENO) && Redirect(m_streams[1], STDERR_FILENO);
    // The first stream may already be redirected when the second fails; Stop undoes whichever part
    // was done.
    if (!m_active) {
        Stop();
    }
}

OutputCapture::~OutputCapture() { Stop(); }

bool OutputCapture::Redirect(Stream& stream, int target)
{
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    // The copy is numbered 3 or higher, so it cannot land on a standard descriptor. It closes on
    // exec, while the target set by dup2 does not, so child programs write into the pipe too.
    stream.original = ::fcntl(target, F_DUPFD_CLOEXEC, 3);
    if (stream.original < 0 || ::dup2(ends[1], target) < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        if (stream.original >= 0) {
            ::close(stream.original);
            stream.original = -1;
        }
        return false;
    }
    ::close(ends[1]);
    stream.target = target;
    stream.read = ends[0];
    stream.thread = std::thread([this, &stream] { Pump(stream); });
    return true;
}

void OutputCapture::Pump(Stream& stream)
{
    char buffer[4096];
    for (;;) {
        pollfd ready{stream.read, POLLIN, 0};
        // Read before the poll, so an empty pipe ends the thread only if it was found empty after
        // the stop was seen. Otherwise a quiet stream just goes round again every kPollMs.
        const bool stopping = m_stopping.load();
        // Once stopping, only what the pipe holds already is taken: a child that still has
        // its write end may never close it.
        const int polled = ::poll(&ready, 1, stopping ? 0 : kPollMs);
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            if (stopping || polled < 0) {
                return;
            }
            continue;
        }
        const ssize_t got = ::read(stream.read, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return;
        }
        WriteAll(stream.original, buffer, static_cast<size_t>(got));
        std::lock_guard<std::mutex> lock(m_lock);
        m_copy.append(buffer, static_cast<size_t>(got));
    }
}

void OutputCapture::Stop()
{
    // Buffered text is pushed into the pipes while they are still in place, so that it is part of
    // the copy.
    FlushStreams();
    // The descriptors go back first, so that nothing written from now on waits for a pipe
    // no one reads.
    for (Stream& stream : m_streams) {
        if (stream.target >= 0 && stream.original >= 0) {
            ::dup2(stream.original, stream.target);
        }
    }
    m_stopping = true;
    for (Stream& stream : m_streams) {
        if (stream.thread.joinable()) {
            stream.thread.join();
        }
        // Closed only after the join, since Pump uses both descriptors. They are then set to -1,
        // which makes a second Stop, as from the destructor, harmless.
        for (int* fd : {&stream.read, &stream.original}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
        stream.target = -1;
    }
    m_active = false;
}

std::string OutputCapture::Text() const
{
    // The pump threads may still be appending. During a capture this gives what they have read so
    // far; after Stop it also holds what was left in the pipes.
    std::lock_guard<std::mutex> lock(m_lock);
    return m_copy;
}

}  // namespace hvktest
