// The named-event registry. Built into libhvk_process.so (never into the static OS
// layer), so that every module of a process finds the same events by name.
#include "hvkos/NamedEvent.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace hvkos {

namespace {

struct NamedEvent {
    std::u16string name;
    bool manualReset = false;
    bool signalled = false;
    int handles = 0;  // guarded by the registry lock
    std::mutex mutex;
    std::condition_variable changed;
};

struct Registry {
    std::mutex mutex;
    std::map<std::u16string, NamedEvent*> events;
};

Registry& TheRegistry()
{
    // Never destroyed: handles may still be closed by other modules' static destructors.
    static Registry* registry = new Registry;
    return *registry;
}

}  // namespace

EventHandle CreateNamedEvent(const std::u16string& name, bool manualReset, bool initiallySignalled)
{
    Registry& reg = TheRegistry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.events.find(name);
    if (it != reg.events.end()) {
        ++it->second->handles;
        return it->second;
    }
    auto* ev = new NamedEvent;
    ev->name = name;
    ev->manualReset = manualReset;
    ev->signalled = initiallySignalled;
    ev->handles = 1;
    reg.events.emplace(name, ev);
    return ev;
}

EventHandle OpenNamedEvent(const std::u16string& name)
{
    Registry& reg = TheRegistry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.events.find(name);
    if (it == reg.events.end()) {
        return nullptr;
    }
    ++it->second->handles;
    return it->second;
}

bool WaitNamedEvent(EventHandle handle, long timeoutMs)
{
    if (handle == nullptr) {
        return false;
    }
    auto* ev = static_cast<NamedEvent*>(handle);
    std::unique_lock<std::mutex> lock(ev->mutex);
    auto ready = [ev] { return ev->signalled; };
    if (timeoutMs < 0) {
        ev->changed.wait(lock, ready);
    } else if (!ev->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        return false;
    }
    if (!ev->manualReset) {
        ev->signalled = false;  // an automatic-reset event lets exactly one waiter through
    }
    return true;
}

void SetNamedEvent(EventHandle handle)
{
    if (handle == nullptr) {
        return;
    }
    auto* ev = static_cast<NamedEvent*>(handle);
    {
        std::lock_guard<std::mutex> lock(ev->mutex);
        ev->signalled = true;
    }
    if (ev->manualReset) {
        ev->changed.notify_all();
    } else {
        ev->changed.notify_one();
    }
}

void ResetNamedEvent(EventHandle handle)
{
    if (handle == nullptr) {
        return;
    }
    auto* ev = static_cast<NamedEvent*>(handle);
    std::lock_guard<std::mutex> lock(ev->mutex);
    ev->signalled = false;
}

void CloseNamedEvent(EventHandle handle)
{
    if (handle == nullptr) {
        return;
    }
    auto* ev = static_cast<NamedEvent*>(handle);
    Registry& reg = TheRegistry();
    {
        std::lock_guard<std::mutex> lock(reg.mutex);
        if (--ev->handles > 0) {
            return;
        }
        reg.events.erase(ev->name);
    }
    delete ev;
}

namespace {
// getpid() is a system call every time (the C library keeps no copy), and the OpenSSL lock
// asks for the id on every credential conversion: a list of thousands of computers converts
// two forms each. The id is kept; a child made by fork() learns its own again.
std::atomic<unsigned long> g_processId{0};
void ForgetProcessId() { g_processId.store(0, std::memory_order_relaxed); }
}  // namespace

unsigned long CurrentProcessId()
{
    unsigned long id = g_processId.load(std::memory_order_relaxed);
    if (id == 0) {
        static const int watched = pthread_atfork(nullptr, nullptr, &ForgetProcessId);
        (void)watched;
        id = static_cast<unsigned long>(getpid());
        g_processId.store(id, std::memory_order_relaxed);
    }
    return id;
}

namespace processwide {

std::mutex& IniWriteMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

}  // namespace processwide

}  // namespace hvkos
