#include "CredentialKey.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "IMsgCenterTrust.h"
#include "KstString.h"
#include "ModuleBinding.h"
#include "WriteLog.h"
#include "hvkos/DataFolder.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"

namespace {

// The key every installation shared before each made its own. Published with the program,
// so it protects nothing: it only reads forms stored under it, never makes new ones.
constexpr uint8_t kFormerBuiltInKey[kCredentialKeyBytes] = {
    0x4d, 0xfd, 0xd0, 0x39, 0x20, 0x26, 0xd1, 0xfd,
    0xc2, 0xc4, 0xa7, 0x9b, 0xba, 0x2c, 0x03, 0x9c,
};

const char kSettingsFile[] = "NodeMgr.ini";
const char16_t kSection[] = u"Credentials";
const char16_t kKeyName[] = u"StoreKey";
const char kLockFile[] = "credential.lock";
constexpr size_t kKeyTextChars = 2 * kCredentialKeyBytes;

int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The folder that keeps this process's key and certificate; the product's data folder
// when the message centre cannot say (a process without one).
std::string KeyFolder()
{
    if (auto* trust = static_cast<IMsgCenterTrust*>(LoadImp("HVKInit.dll", "GetTrustImp"))) {
        char folder[4096] = {};
        const RESULT64 r = trust->GetIdentityFolder(folder, sizeof folder);
        trust->Release();
        folder[sizeof folder - 1] = 0;
        if (r == 0 && folder[0])
            return folder;
    }
    const std::string data = hvkos::ProductDataFolder();
    if (data.empty() || !hvkos::CreatePrivateFolder(data))
        return std::string();
    return data;
}

enum class KeyFile { Read, Missing, Refused };

KeyFile ReadKeyFile(const std::string& path, uint8_t (&out)[kCredentialKeyBytes])
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT ? KeyFile::Missing : KeyFile::Refused;
    struct stat st {};
    char text[kKeyTextChars + 2] = {};
    ssize_t got = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0 &&
        st.st_uid == ::geteuid())
        got = ::read(fd, text, sizeof text);
    ::close(fd);
    std::u16string wide;
    if (got == static_cast<ssize_t>(kKeyTextChars) ||
        (got == static_cast<ssize_t>(kKeyTextChars + 1) && text[kKeyTextChars] == '\n'))
        wide = AnsiToWide(text, kKeyTextChars);
    OPENSSL_cleanse(text, sizeof text);
    const bool ok = ParseCredentialKey(wide.data(), wide.size(), out);
    std::fill(wide.begin(), wide.end(), u'\0');
    return ok ? KeyFile::Read : KeyFile::Refused;
}

bool WriteKeyFile(const std::string& path, uint8_t (&out)[kCredentialKeyBytes])
{
    if (RAND_bytes(out, static_cast<int>(kCredentialKeyBytes)) != 1)
        return false;
    char text[kKeyTextChars + 1];
    for (size_t i = 0; i < kCredentialKeyBytes; ++i) {
        static const char digits[] = "0123456789abcdef";
        text[2 * i] = digits[out[i] >> 4];
        text[2 * i + 1] = digits[out[i] & 15];
    }
    text[kKeyTextChars] = '\n';
    const std::string part = path + ".new";
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool ok = fd >= 0 && ::fchmod(fd, 0600) == 0 &&
              ::write(fd, text, sizeof text) == static_cast<ssize_t>(sizeof text) && ::fsync(fd) == 0;
    OPENSSL_cleanse(text, sizeof text);
    if (fd >= 0)
        ::close(fd);
    ok = ok && ::rename(part.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(part.c_str());
    return ok;
}

CredentialKey FromSetting(bool& present)
{
    CredentialKey key;
    present = false;
    const std::string folder = hvkos::FolderOfAddress(reinterpret_cast<const void*>(&FromSetting));
    if (folder.empty())
        return key;
    std::u16string setting =
        hvkos::IniReadString(folder + "/" + kSettingsFile, kSection, kKeyName, u"");
    if (setting.empty())
        return key;
    present = true;
    key.valid = ParseCredentialKey(setting.data(), setting.size(), key.bytes);
    std::fill(setting.begin(), setting.end(), u'\0');
    if (!key.valid)
        // Never the value itself: it is (or was meant to be) a secret.
        WriteLog(u"credential key setting [%s] %s of %S is not 32 hexadecimal digits\n", kSection,
                 kKeyName, kSettingsFile);
    return key;
}

}  // namespace

bool LoadOrMakeInstallationKey(const std::string& folder, uint8_t (&out)[kCredentialKeyBytes])
{
    const std::string path = folder + "/" + kCredentialKeyFile;
    // Processes that share the folder and start together must end up with one key.
    int lock = ::open((folder + "/" + kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) {
        WriteLog(u"the credential key cannot be kept in %S (%S)\n", folder.c_str(), std::strerror(errno));
        return false;
    }
    ::flock(lock, LOCK_EX);
    KeyFile state = ReadKeyFile(path, out);
    bool ok = state == KeyFile::Read;
    if (state == KeyFile::Missing) {
        ok = WriteKeyFile(path, out);
        if (!ok)
            WriteLog(u"the credential key %S cannot be written (%S)\n", path.c_str(), std::strerror(errno));
    } else if (state == KeyFile::Refused) {
        WriteLog(u"the credential key %S is not used: it must be a file of this user, private to "
                 u"it (0600), holding 32 hexadecimal digits\n",
                 path.c_str());
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    if (!ok)
        OPENSSL_cleanse(out, sizeof out);
    return ok;
}

bool ParseCredentialKey(const char16_t* text, size_t chars, uint8_t (&out)[kCredentialKeyBytes])
{
    if (!text || chars != kKeyTextChars)
        return false;
    uint8_t bytes[kCredentialKeyBytes];
    for (size_t i = 0; i < kCredentialKeyBytes; ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<uint8_t>(high * 16 + low);
    }
    for (size_t i = 0; i < kCredentialKeyBytes; ++i)
        out[i] = bytes[i];
    return true;
}

CredentialKey StoredFormKey()
{
    // Found once per process; a key that cannot be had yet (no folder) is looked for again
    // at the next conversion.
    static std::mutex lock;
    static CredentialKey found;
    static bool settled = false;
    std::lock_guard<std::mutex> guard(lock);
    if (settled)
        return found;
    bool present = false;
    CredentialKey key = FromSetting(present);
    if (!present) {
        const std::string folder = KeyFolder();
        key.valid = !folder.empty() && LoadOrMakeInstallationKey(folder, key.bytes);
        key.marked = true;
        if (folder.empty())
            WriteLog(u"no folder can keep the credential key; stored credentials cannot be used\n");
    }
    if (key.valid || present) {
        found = key;
        settled = true;
    }
    return key;
}

const CredentialKey& FormerBuiltInKey()
{
    static const CredentialKey key = [] {
        CredentialKey k;
        std::memcpy(k.bytes, kFormerBuiltInKey, kCredentialKeyBytes);
        k.valid = true;
        return k;
    }();
    return key;
}
