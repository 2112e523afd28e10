// A stand-in for the host-management module's console login mark, for the log module's
// tests: "CheckConsoleLogin" answers 0 for the connections the test marked.
#include <cstdint>
#include <mutex>
#include <set>

namespace {
std::mutex g_lock;
std::set<uint64_t> g_loggedIn;
}  // namespace

extern "C" __attribute__((visibility("default"))) uint64_t CheckConsoleLogin(uint64_t connection)
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_loggedIn.count(connection) ? 0 : 0x10005;
}

extern "C" __attribute__((visibility("default"))) void FakeSetConsoleLogin(uint64_t connection, int loggedIn)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (loggedIn) {
        g_loggedIn.insert(connection);
    } else {
        g_loggedIn.erase(connection);
    }
}
