// A copy of everything this process writes to its standard output and error (file
// descriptors 1 and 2) while an object lives, so that a test can look at its own output
// afterwards. The output still reaches where it went before: each descriptor is sent
// through a pipe to a thread that writes it on and keeps the copy. Child processes that
// inherit the descriptors meanwhile write into the same copy.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace hvktest {

class OutputCapture {
public:
    // Starts capturing; Active() tells whether it could.
    OutputCapture();
    // Stops (see Stop).
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    bool Active() const { return m_active; }
    // Flushes the C and C++ streams, puts descriptors 1 and 2 back and takes what the pipes
    // still hold. A child that still holds a pipe does not keep it waiting.
    void Stop();
    // Both streams as written so far, each write in the order it came through its pipe.
    std::string Text() const;

private:
    struct Stream {
        int target = -1;    // 1 or 2
        int original = -1;  // a duplicate of what the target was
        int read = -1;      // the pipe's end the thread reads
        std::thread thread;
    };
    bool Redirect(Stream& stream, int target);
    void Pump(Stream& stream);

    Stream m_streams[2];
    std::atomic<bool> m_stopping{false};
    bool m_active = false;
    mutable std::mutex m_lock;
    std::string m_copy;
};

}  // namespace hvktest
