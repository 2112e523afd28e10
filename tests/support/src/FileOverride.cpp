#include "hvktest/FileOverride.h"

#include <unistd.h>

#include <cstdio>

#include "hvktest/TextFiles.h"

namespace hvktest {

FileOverride::FileOverride(const std::string& path) : m_path(path)
{
    m_existed = access(path.c_str(), F_OK) == 0;
    if (m_existed) {
        m_before = ReadTextFile(path);
    }
}

FileOverride::FileOverride(const std::string& path, const std::string& text) : FileOverride(path)
{
    Write(text);
}

FileOverride::~FileOverride()
{
    if (m_existed) {
        WriteTextFile(m_path, m_before);
    } else {
        std::remove(m_path.c_str());
    }
}

bool FileOverride::Write(const std::string& text)
{
    m_written = WriteTextFile(m_path, text);
    return m_written;
}

bool FileOverride::Remove() { return std::remove(m_path.c_str()) == 0 || access(m_path.c_str(), F_OK) != 0; }

}  // namespace hvktest
