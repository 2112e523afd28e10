/*
 * Counts the running calls of an object so that its reference is given up once, after the last of
 * them. Enter and Leave keep a count for all threads and a list for each thread, which Withdraw
 * compares.
 */
#include "Registration.h"

#include <algorithm>
#include <vector>

#include "OVObject.h"

namespace hvkmc {

namespace {
thread_local std::vector<const Registration*> t_inside;
}

Registration::~Registration()
{
    // The last holder of an entry that was never withdrawn (the centre is going away).
    ReleaseObject();
}

bool Registration::Enter()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_withdrawn) {
        return false;
    }
    ++m_active;
    t_inside.push_back(this);
    return true;
}

void Registration::Leave()
{
    bool release = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Searched from the back to drop the innermost entry; next(it).base() turns the reverse
        // iterator into a forward one at the same element.
        auto it = std::find(t_inside.rbegin(), t_inside.rend(), this);
        if (it != t_inside.rend()) {
            t_inside.erase(std::next(it).base());
        }
        --m_active;
        if (m_active == 0) {
            m_cv.notify_all();
            release = m_releaseWhenIdle;
            m_releaseWhenIdle = false;
        }
    }
    if (release) {
        ReleaseObject();
    }
}

void Registration::Withdraw()
{
    // The thread's own calls cannot end while it waits here. With three active and two of them its
    // own, it waits for one, and the last Leave releases the object.
    const int own = static_cast<int>(std::count(t_inside.begin(), t_inside.end(), this));
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_withdrawn) {
            return;
        }
        m_withdrawn = true;
        m_cv.wait(lock, [&] { return m_active <= own; });
        if (m_active > 0) {
            m_releaseWhenIdle = true;
            return;
        }
    }
    ReleaseObject();
}

void Registration::ReleaseObject()
{
    IOVObject* object = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_released) {
            return;
        }
        // Set under the lock so that Release runs once, though called outside it.
        m_released = true;
        object = m_object;
    }
    if (object) {
        try {
            object->Release();
        } catch (...) {
        }
    }
}

}  // namespace hvkmc
