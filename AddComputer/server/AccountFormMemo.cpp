/*
 * Remembers, under one mutex, the names that sealed account forms opened to and the password forms
 * that opened. A list build asks FindName or KnownReadable first and, after a miss, opens the form
 * itself and hands the result to KeepName or KeepReadable.
 */
#include "server/AccountFormMemo.h"

namespace {
// The first eight characters of every sealed form: the Base64 text of its magic bytes.
constexpr char16_t kSealedPrefix[] = u"HVKcred2";
// Nine units with the terminator, less one: 8.
constexpr size_t kSealedPrefixChars = sizeof kSealedPrefix / sizeof kSealedPrefix[0] - 1;
}  // namespace

CAccountFormMemo& CAccountFormMemo::Shared()
{
    static CAccountFormMemo memo;
    return memo;
}

bool CAccountFormMemo::Keepable(const std::u16string& form)
{
    // A form shorter than the prefix compares unequal, so an empty one is not kept.
    return form.compare(0, kSealedPrefixChars, kSealedPrefix) == 0;
}

bool CAccountFormMemo::FindName(const std::u16string& form, std::u16string& name) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_names.find(form);
    if (found == m_names.end()) {
        ++m_misses;
        return false;
    }
    name = found->second;
    return true;
}

void CAccountFormMemo::KeepName(const std::u16string& form, const std::u16string& name)
{
    if (!Keepable(form))
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    MakeRoom();
    m_names.emplace(form, name);
}

bool CAccountFormMemo::KnownReadable(const std::u16string& form) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_readable.count(form) != 0)
        return true;
    ++m_misses;
    return false;
}

void CAccountFormMemo::KeepReadable(const std::u16string& form)
{
    if (!Keepable(form))
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    MakeRoom();
    m_readable.insert(form);
}

size_t CAccountFormMemo::Size() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_names.size() + m_readable.size();
}

uint64_t CAccountFormMemo::Misses() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_misses;
}

// Runs under the caller's lock. The limit counts both tables together, and both are emptied at
// once.
void CAccountFormMemo::MakeRoom()
{
    if (m_names.size() + m_readable.size() < kMaxForms)
        return;
    m_names.clear();
    m_readable.clear();
}
