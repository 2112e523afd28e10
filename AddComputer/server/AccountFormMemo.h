// What list builds learnt of the stored account forms they read: the user name a form holds,
// and which password forms can be read (their text is never kept). A list built again then
// opens only the forms that changed since: a computer's new account is a new form, since
// every sealed form has a nonce of its own. Only sealed forms that opened are kept: they read
// the same for the life of the process, whose key is settled once. Failures are not kept
// (a key that could not be had yet may be had later).
//
// Bounded: past kMaxForms forms (those of computers deleted or given new accounts count
// until then) it starts again empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

class CAccountFormMemo {
public:
    static constexpr size_t kMaxForms = 262144;

    // The process's memo, shared by every list build.
    static CAccountFormMemo& Shared();

    // Forms the memo may keep: sealed ones (a text that starts as every sealed form does).
    static bool Keepable(const std::u16string& form);

    // The user name a form was read as; false when the memo does not know the form.
    bool FindName(const std::u16string& form, std::u16string& name) const;
    void KeepName(const std::u16string& form, const std::u16string& name);

    // True when the password form is known to open.
    bool KnownReadable(const std::u16string& form) const;
    void KeepReadable(const std::u16string& form);

    size_t Size() const;
    // Questions the memo could not answer: each is a form the caller opened.
    uint64_t Misses() const;

private:
    void MakeRoom();

    mutable std::mutex m_lock;
    std::unordered_map<std::u16string, std::u16string> m_names;
    std::unordered_set<std::u16string> m_readable;
    mutable uint64_t m_misses = 0;
};
