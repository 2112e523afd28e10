// Private temporary folders of the tests.
#pragma once

#include <string>

namespace hvktest {

// A fresh folder "<temporary folder>/<prefix>XXXXXX" (TMPDIR or /tmp), 0700; empty when
// it could not be made.
std::string MakeTempFolder(const std::string& prefix);
// Makes the folder and the missing folders above it, each 0700 whatever the umask (the
// programs refuse a data folder that others may write to); false when it is no folder after.
bool MakePrivateFolders(const std::string& path);
// Removes the folder with its content; nothing for an empty path.
void RemoveFolder(const std::string& path);
// True when HVK_KEEP_TEST_FOLDERS is set: tests that honour it leave their folders for a look.
bool KeepTestFolders();

// A fresh temporary folder, removed with its content when the object goes.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "hvk-test-");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}  // namespace hvktest
