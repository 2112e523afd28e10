// Private temporary folders of the tests.
#pragma once

#include <string>

namespace hvktest {

// A fresh folder "<temporary folder>/<prefix>XXXXXX" (TMPDIR or /tmp); empty when it
// could not be made.
std::string MakeTempFolder(const std::string& prefix);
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
