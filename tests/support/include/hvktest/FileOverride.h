// A file that a test replaces for as long as an object lives, such as a setting beside the
// programs ("MgrConfig.ini", "uxmeter.ini"): what was there before (or its absence) comes
// back at destruction. A test that replaces a file beside its program runs from a program
// folder of its own (hvk_add_test's OWN_FOLDER), never in the build's shared bin/: a test
// killed before the destructor ran leaves the file only in its own folder. Write and Remove
// refuse (false) a path in the build's shared folders otherwise.
#pragma once

#include <string>

namespace hvktest {

class FileOverride {
public:
    // Writes text as the whole file (see WriteTextFile); Written() tells whether it worked.
    FileOverride(const std::string& path, const std::string& text);
    // Only remembers the file; Write or Remove change it.
    explicit FileOverride(const std::string& path);
    ~FileOverride();
    FileOverride(const FileOverride&) = delete;
    FileOverride& operator=(const FileOverride&) = delete;

    bool Write(const std::string& text);
    bool Remove();
    bool Written() const { return m_written; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    bool m_existed = false;
    std::string m_before;
    bool m_allowed;  // not in the build's shared folders (then nothing is written or put back)
    bool m_written = false;
};

}  // namespace hvktest
