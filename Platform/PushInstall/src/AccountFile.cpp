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
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "WriteLog.h"

namespace hvkauth {

namespace {

constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
constexpr unsigned long kMaxIterations = 10000000;
constexpr const char* kScheme = "pbkdf2-sha256";

std::string Base64(const unsigned char* data, size_t size)
{
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), data,
                                        static_cast<int>(size));
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

// Exactly `size` bytes from Base64 text, or false.
bool FromBase64(const std::string& text, size_t size, std::vector<unsigned char>& out)
{
    if (text.empty() || text.size() % 4 != 0 || text.size() > 4 * ((size + 2) / 3)) {
        return false;
    }
    std::vector<unsigned char> buffer(text.size());
    const int decoded = EVP_DecodeBlock(buffer.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (decoded < 0) {
        return false;
    }
    size_t length = static_cast<size_t>(decoded);
    // EVP_DecodeBlock counts the padding as zero bytes.
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) {
        --length;
    }
    if (length != size) {
        return false;
    }
    buffer.resize(size);
    out.swap(buffer);
    return true;
}

bool Derive(const std::string& password, const unsigned char* salt, size_t saltSize,
            unsigned long iterations, unsigned char* hash)
{
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                             static_cast<int>(saltSize), static_cast<int>(iterations), EVP_sha256(),
                             static_cast<int>(kHashBytes), hash) == 1;
}

std::vector<std::string> SplitFields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t colon = line.find(':', start);
        fields.push_back(line.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) {
            return fields;
        }
        start = colon + 1;
    }
}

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
    return !in.bad();
}

}  // namespace

bool IsValidAccountName(const std::string& user)
{
    return !user.empty() && user.find_first_of(std::string(":\r\n\0", 4)) == std::string::npos;
}

bool MakeAccountEntry(const std::string& user, const std::string& password, std::string& line)
{
    if (!IsValidAccountName(user)) {
        return false;
    }
    unsigned char salt[kSaltBytes];
    unsigned char hash[kHashBytes];
    if (RAND_bytes(salt, sizeof salt) != 1 || !Derive(password, salt, sizeof salt, kPbkdf2Iterations, hash)) {
        return false;
    }
    line = user + ":" + kScheme + ":" + std::to_string(kPbkdf2Iterations) + ":" +
           Base64(salt, sizeof salt) + ":" + Base64(hash, sizeof hash);
    OPENSSL_cleanse(hash, sizeof hash);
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
    const std::string temporary = path + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = std::string("cannot create ") + temporary + ": " + std::strerror(errno);
        return false;
    }
    bool ok = fchmod(fd, 0600) == 0;
    size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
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
    std::vector<unsigned char> salt(kSaltBytes, 0);
    std::vector<unsigned char> expected;
    unsigned long iterations = kPbkdf2Iterations;
    bool usable = false;
    if (found != nullptr) {
        const std::vector<std::string> fields = SplitFields(*found);
        if (fields.size() == 5 && fields[1] == kScheme) {
            char* end = nullptr;
            errno = 0;
            iterations = std::strtoul(fields[2].c_str(), &end, 10);
            usable = errno == 0 && end != fields[2].c_str() && *end == '\0' && iterations >= 1 &&
                     iterations <= kMaxIterations && FromBase64(fields[3], kSaltBytes, salt) &&
                     FromBase64(fields[4], kHashBytes, expected);
        }
        if (!usable) {
            WriteLog(u"PushInstall: a malformed line in the account file is ignored");
            iterations = kPbkdf2Iterations;
        }
    }
    // An unknown user costs as much as a known one, so timing does not tell them apart.
    unsigned char hash[kHashBytes];
    if (!Derive(password, salt.data(), salt.size(), iterations, hash)) {
        return HVK_RAISE(KIND_FAILED);
    }
    const bool match = usable && CRYPTO_memcmp(hash, expected.data(), kHashBytes) == 0;
    OPENSSL_cleanse(hash, sizeof hash);
    if (!match) {
        return HVK_RAISE(KIND_PASSWORD_MISMATCH);
    }
    return 0;
}

}  // namespace hvkauth
