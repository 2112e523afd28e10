/*
 * Hands out download handles from one process-wide counter and remembers the open ones in a set,
 * both under one lock. Zero and numbers still open are skipped, and closing twice reports false.
 */
#include "DownloadHandles.h"

#include <mutex>
#include <set>

namespace {

std::mutex g_lock;
std::set<uint32_t> g_open;
uint32_t g_next = 0;

}  // namespace

uint32_t OpenDownloadHandle() {
    std::lock_guard<std::mutex> guard(g_lock);
    do {
        ++g_next;
    } while (g_next == 0 || g_open.count(g_next) != 0);
    g_open.insert(g_next);
    return g_next;
}

bool IsDownloadHandleOpen(uint32_t handle) {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_open.count(handle) != 0;
}

bool CloseDownloadHandle(uint32_t handle) {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_open.erase(handle) != 0;
}
