/*
 * Makes a uniquely named folder under TMPDIR or /tmp and deletes its whole tree on destruction,
 * with helpers to read and write whole files.
 */
#include "TempFolder.h"

#include <ftw.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace {
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }
}  // namespace

CTempFolder::CTempFolder()
{
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/hvk-os-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp fills in the X marks in place; on failure m_path stays empty and the destructor
    // removes nothing.
    if (mkdtemp(buffer.data()) != nullptr) {
        m_path = buffer.data();
    }
}

CTempFolder::~CTempFolder()
{
    if (!m_path.empty()) {
        // FTW_DEPTH visits contents before their folder, which remove() needs; FTW_PHYS keeps
        // links from being followed out of the tree.
        nftw(m_path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void WriteWholeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}
