/*
 * Replaces or removes a file for the life of an object, then puts the old content back, or deletes
 * the file if there was none. Whether the path may be touched is decided once, at construction;
 * for a refused path Write and Remove return false and the destructor leaves the file alone.
 */
#include "hvktest/FileOverride.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "hvktest/TextFiles.h"

namespace hvktest {

namespace {

// True for a path in the build's shared bin/ or the console's res/, lang/ and string/ beside
// it, unless this program runs from a program folder of its own (own-program-folder.sh names
// it in HVK_OWN_PROGRAM_FOLDER).
bool InSharedBuildFolder(const std::string& path)
{
    const std::string program = BinFolder();
    const char* own = std::getenv("HVK_OWN_PROGRAM_FOLDER");
    // The added slash makes this a match on whole folder names: /t/own covers /t/own/bin but not
    // /t/own2/bin.
    if (own && *own && program.rfind(std::string(own) + "/", 0) == 0) {
        return false;
    }
    // Climbs to the nearest folder named bin and takes its parent as the build: from /b/bin/x that
    // is /b, so /b/res/a.png is shared and /b/data/a.png is not.
    for (std::filesystem::path folder = program; folder.has_relative_path(); folder = folder.parent_path()) {
        if (folder.filename() == "bin") {
            const std::string build = folder.parent_path().string();
            for (const char* shared : {"/bin/", "/lang/", "/string/", "/res/"}) {
                if (path.rfind(build + shared, 0) == 0) {
                    std::cerr << "FileOverride: " << path << " is in the build's shared program folders; "
                              << "register the test with hvk_add_test(... OWN_FOLDER ...)\n";
                    return true;
                }
            }
            return false;
        }
    }
    return false;
}

}  // namespace

FileOverride::FileOverride(const std::string& path) : m_path(path), m_allowed(!InSharedBuildFolder(path))
{
    m_existed = access(path.c_str(), F_OK) == 0;
    if (m_existed) {
        m_before = ReadTextFile(path);
    }
}

// The other constructor runs first, so the old content is saved before the new text overwrites it.
FileOverride::FileOverride(const std::string& path, const std::string& text) : FileOverride(path)
{
    Write(text);
}

FileOverride::~FileOverride()
{
    if (!m_allowed) {
        return;
    }
    if (m_existed) {
        WriteTextFile(m_path, m_before);
    } else {
        std::remove(m_path.c_str());
    }
}

bool FileOverride::Write(const std::string& text)
{
    if (!m_allowed) {
        m_written = false;
        return false;
    }
    m_written = WriteTextFile(m_path, text);
    return m_written;
}

bool FileOverride::Remove()
{
    if (!m_allowed) {
        return false;
    }
    // A file that was already absent counts as removed.
    return std::remove(m_path.c_str()) == 0 || access(m_path.c_str(), F_OK) != 0;
}

}  // namespace hvktest
