/*
 * Keeps accounts as text lines and checks passwords against them. Writing reads the whole file,
 * swaps or appends one line in memory, and puts the result in place through a temporary file and a
 * rename, so a reader sees either the old file or the new one. No lock spans the reading and the
 * rename, so callers must not run two writes at once.
 */
#include "AccountFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <openssl/crypto.h>

#include "PasswordHash.h"
#include "WriteLog.h"

namespace hvkauth {

namespace {

// Tells a file that does not exist apart from one that cannot be read: WriteAccount starts a new
// file in the first case, while CheckFileAccount fails in both.
bool ReadLines(const std::string& path, std::vector<std::string>& lines, bool& missing)
{
    missing = false;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        missing = errno == ENOENT;
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    // Reaching the end also stops getline, so only the bad bit marks a real read error.
    return !in.bad();
}

}  // namespace

bool IsValidAccountName(const std::string& user)
{
    // The length 4 keeps the NUL in the set of forbidden characters; without it the string would
    // end before it.
    return !user.empty() && user.find_first_of(std::string(":\r\n\0", 4)) == std::string::npos;
}

bool MakeAccountEntry(const std::string& user, const std::string& password, std::string& line)
{
    std::string hash;
    if (!IsValidAccountName(user) || !hvkpass::MakePasswordHash(password, hash)) {
        return false;
    }
    line = user + ":" + hash;
    return true;
}

bool WriteAccount(const std::string& path, const std::string& user, const std::string& password,
                  std::string& error)
{
    std::string entry;
    if (!IsValidAccountName(user)) {
        error = "the user name is empty or holds ':' or a line break";
        return false;
    }
    if (!MakeAccountEntry(user, password, entry)) {
        error = "the password hash could not be made";
        return false;
    }
    std::vector<std::string> lines;
    bool missing = false;
    if (!ReadLines(path, lines, missing) && !missing) {
        error = "the account file cannot be read";
        return false;
    }
    std::string text;
    bool replaced = false;
    for (const std::string& line : lines) {
        // The colon is part of the comparison: "ann" compares the 4 characters "ann:", so a line
        // of "anna" does not match. The first match is replaced, and later duplicates and empty
        // lines are dropped.
        if (line.compare(0, user.size() + 1, user + ":") == 0) {
            if (!replaced) {
                text += entry + "\n";
                replaced = true;
            }
        } else if (!line.empty()) {
            text += line + "\n";
        }
    }
    if (!replaced) {
        text += entry + "\n";
    }
    // Lies in the same folder as the target, because a rename is atomic only within one file
    // system.
    const std::string temporary = path + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = std::string("cannot create ") + temporary + ": " + std::strerror(errno);
        return false;
    }
    // The mode given to open applies only to a new file; a leftover temporary would keep its old
    // rights.
    bool ok = fchmod(fd, 0600) == 0;
    size_t done = 0;
    // write may take only part of the text, so the loop goes on from what is done and repeats an
    // interrupted call.
    while (ok && done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file. The close below runs even after a failure, so the descriptor is not leaked.
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        error = std::string("cannot write ") + path + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    OPENSSL_cleanse(&text[0], text.size());
    return true;
}

RESULT64 CheckFileAccount(const std::string& path, const std::string& user, const std::string& password)
{
    std::vector<std::string> lines;
    bool missing = false;
    if (!ReadLines(path, lines, missing)) {
        WriteLog(u"PushInstall: the account file cannot be read");
        return HVK_RAISE(KIND_FAILED);
    }
    const std::string* found = nullptr;
    for (const std::string& line : lines) {
        if (!user.empty() && line.compare(0, user.size() + 1, user + ":") == 0) {
            found = &line;
            break;
        }
    }
    // An unknown user costs as much as a known one (the check derives all the same), so
    // timing does not tell them apart.
    const std::string hash = found != nullptr ? found->substr(user.size() + 1) : std::string();
    const hvkpass::HashCheck check = hvkpass::CheckPasswordHash(hash, password);
    if (check == hvkpass::HashCheck::Failed) {
        return HVK_RAISE(KIND_FAILED);
    }
    // A malformed line is logged and then ends as a password mismatch like any other, so the
    // caller cannot tell the difference.
    if (found != nullptr && check == hvkpass::HashCheck::Malformed) {
        WriteLog(u"PushInstall: a malformed line in the account file is ignored");
    }
    if (check != hvkpass::HashCheck::Match) {
        return HVK_RAISE(KIND_PASSWORD_MISMATCH);
    }
    return 0;
}

}  // namespace hvkauth
