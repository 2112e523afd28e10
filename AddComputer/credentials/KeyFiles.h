// The small private files of the credential key's folder: read one (only when it is a file
// of this user that no one else may read), write one durably, and hold the folder's lock.
#pragma once

#include <string>

enum class PrivateFile { Read, Missing, Refused };

// Reads at most limit bytes of folder/name into text (wiped by the caller).
PrivateFile ReadPrivateFile(const std::string& path, size_t limit, std::string& text);

// Writes text as path, mode 0600: into path.new, fsync, rename over path, then fsync of the
// folder, so that the entry survives a crash once the call returned true.
bool WritePrivateFile(const std::string& folder, const std::string& path, const std::string& text);

// The exclusive lock of folder/name (a private file of this user): processes that share
// the folder settle its key one at a time. An interrupted wait is retried.
class FolderLock {
public:
    explicit FolderLock(const std::string& path);
    ~FolderLock();
    bool Held() const { return m_fd >= 0; }
    const std::string& Failure() const { return m_failure; }  // why not, when not held

    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd = -1;
    std::string m_failure;
};
