#include "CredentialKey.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "IMsgCenterTrust.h"
#include "KeyFiles.h"
#include "KstString.h"
#include "ModuleBinding.h"
#include "SealedForm.h"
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
constexpr size_t kCheckTextChars = 2 * kSealedKeyIdBytes;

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

// "32 hexadecimal digits", with or without a final line feed.
bool KeyFromText(const std::string& text, CredentialKey& out)
{
    size_t chars = text.size();
    if (chars == kKeyTextChars + 1 && text.back() == '\n')
        --chars;
    if (chars != kKeyTextChars)
        return false;
    std::u16string wide = AnsiToWide(text.data(), chars);
    out.valid = ParseCredentialKey(wide.data(), wide.size(), out.bytes);
    std::fill(wide.begin(), wide.end(), u'\0');
    return out.valid;
}

std::string HexText(const uint8_t* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text(2 * count, '0');
    text.reserve(2 * count + 1);
    for (size_t i = 0; i < count; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 15];
    }
    return text;
}

std::string KeyIdText(SealedKeyId id)
{
    char text[kCheckTextChars + 1];
    std::snprintf(text, sizeof text, "%08x", id);
    return text;
}

// The check file: the key id its folder's stored forms were made under. present is false
// when there is none; a check file that cannot be read says forms exist all the same.
bool ReadCheckFile(const std::string& path, bool& present, SealedKeyId& id)
{
    std::string text;
    const PrivateFile state = ReadPrivateFile(path, kCheckTextChars + 1, text);
    present = state != PrivateFile::Missing;
    if (state != PrivateFile::Read)
        return !present;
    if (text.size() == kCheckTextChars + 1 && text.back() == '\n')
        text.pop_back();
    if (text.size() != kCheckTextChars)
        return false;
    id = 0;
    for (char c : text) {
        const int digit = HexDigit(static_cast<char16_t>(static_cast<unsigned char>(c)));
        if (digit < 0)
            return false;
        id = (id << 4) | static_cast<SealedKeyId>(digit);
    }
    return true;
}

bool MakeKeyFile(const std::string& folder, const std::string& path, CredentialKey& out)
{
    if (RAND_bytes(out.bytes, static_cast<int>(kCredentialKeyBytes)) != 1)
        return false;
    std::string text = HexText(out.bytes, kCredentialKeyBytes);
    text += '\n';  // within the reserved room of the digits: no copy is left behind
    const bool ok = WritePrivateFile(folder, path, text);
    OPENSSL_cleanse(&text[0], text.size());
    out.valid = ok;
    return ok;
}

CredentialKey FromSetting(bool& present, std::string& origin)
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
    origin = "[Credentials] StoreKey of " + folder + "/" + kSettingsFile;
    key.valid = ParseCredentialKey(setting.data(), setting.size(), key.bytes);
    std::fill(setting.begin(), setting.end(), u'\0');
    if (!key.valid)
        // Never the value itself: it is (or was meant to be) a secret.
        WriteLog(u"credential key setting [%s] %s of %S is not 32 hexadecimal digits; stored "
                 u"credentials cannot be used\n",
                 kSection, kKeyName, kSettingsFile);
    return key;
}

// The process's settled key: found (or refused) once.
struct Settled {
    std::mutex lock;
    CredentialKey key;
    std::string origin;
    bool done = false;
    bool noFolderLogged = false;
};

Settled& State()
{
    static Settled state;
    return state;
}

}  // namespace

CredentialKey::CredentialKey(const CredentialKey& other)
    : valid(other.valid), marked(other.marked), sealingReady(other.sealingReady), id(other.id)
{
    std::memcpy(bytes, other.bytes, sizeof bytes);
    std::memcpy(sealing, other.sealing, sizeof sealing);
}

CredentialKey& CredentialKey::operator=(const CredentialKey& other)
{
    valid = other.valid;
    marked = other.marked;
    sealingReady = other.sealingReady;
    id = other.id;
    std::memmove(bytes, other.bytes, sizeof bytes);
    std::memmove(sealing, other.sealing, sizeof sealing);
    return *this;
}

CredentialKey::~CredentialKey()
{
    OPENSSL_cleanse(bytes, sizeof bytes);
    OPENSSL_cleanse(sealing, sizeof sealing);
}

bool LoadOrMakeInstallationKey(const std::string& folder, CredentialKey& out)
{
    out.valid = false;
    const std::string path = folder + "/" + kCredentialKeyFile;
    const std::string checkPath = folder + "/" + kCredentialCheckFile;
    // Processes that share the folder and start together must end up with one key.
    FolderLock lock(folder + "/" + kLockFile);
    if (!lock.Held()) {
        WriteLog(u"the credential key cannot be kept in %S (%S); stored credentials cannot be used\n",
                 folder.c_str(), lock.Failure().c_str());
        return false;
    }
    bool checkPresent = false;
    SealedKeyId checkId = 0;
    const bool checkRead = ReadCheckFile(checkPath, checkPresent, checkId);

    std::string text;
    const PrivateFile state = ReadPrivateFile(path, kKeyTextChars + 1, text);
    const bool parsed = state == PrivateFile::Read && KeyFromText(text, out);
    if (!text.empty())
        OPENSSL_cleanse(&text[0], text.size());

    if (state == PrivateFile::Missing && checkPresent) {
        // The stored forms of this installation were made under a key that is gone: a new
        // one would read none of them, so none is made.
        WriteLog(u"the credential key %S is missing, but %S says the stored credentials here were "
                 u"made under it (key %S); a new key is not made and stored credentials cannot be "
                 u"used: put that key file back (this user's, mode 0600) and restart (only to give "
                 u"up every stored credential here: remove %S, restart and enter them again)\n",
                 path.c_str(), checkPath.c_str(), checkRead ? KeyIdText(checkId).c_str() : "unknown",
                 checkPath.c_str());
        return false;
    }
    if (state == PrivateFile::Missing) {
        if (!MakeKeyFile(folder, path, out)) {
            WriteLog(u"the credential key %S cannot be written (%S); stored credentials cannot be used\n",
                     path.c_str(), std::strerror(errno));
            return false;
        }
    } else if (!parsed) {
        WriteLog(u"the credential key %S is not used: it must be a file of this user, private to "
                 u"it (0600), holding 32 hexadecimal digits; stored credentials cannot be used\n",
                 path.c_str());
        out.valid = false;
        return false;
    }
    const SealedKeyId id = KeyIdOf(out);
    if (checkPresent && (!checkRead || checkId != id)) {
        WriteLog(u"the credential key %S (key %S) is not the key the stored credentials here were "
                 u"made under (%S names key %S); stored credentials cannot be used: put back the "
                 u"key file that belongs to this data and restart (only to give up every stored "
                 u"credential here: remove %S, restart and enter them again)\n",
                 path.c_str(), KeyIdText(id).c_str(), checkPath.c_str(),
                 checkRead ? KeyIdText(checkId).c_str() : "unreadable", checkPath.c_str());
        out.valid = false;
        OPENSSL_cleanse(out.bytes, sizeof out.bytes);
        return false;
    }
    // A key without a check file (made before there were check files): it names it now.
    if (!checkPresent && !WritePrivateFile(folder, checkPath, KeyIdText(id) + "\n"))
        WriteLog(u"the credential check file %S cannot be written (%S)\n", checkPath.c_str(),
                 std::strerror(errno));
    return true;
}

bool ParseCredentialKey(const char16_t* text, size_t chars, uint8_t (&out)[kCredentialKeyBytes])
{
    if (!text || chars != kKeyTextChars)
        return false;
    uint8_t bytes[kCredentialKeyBytes];
    bool ok = true;
    for (size_t i = 0; i < kCredentialKeyBytes && ok; ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        ok = high >= 0 && low >= 0;
        bytes[i] = static_cast<uint8_t>(ok ? high * 16 + low : 0);
    }
    if (ok)
        std::memcpy(out, bytes, sizeof bytes);
    OPENSSL_cleanse(bytes, sizeof bytes);
    return ok;
}

CredentialKey StoredFormKey()
{
    // Found once per process; only a key that cannot be had yet (no folder) is looked for
    // again at the next conversion, and that is logged once.
    Settled& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.done)
        return s.key;
    bool present = false;
    std::string origin;
    CredentialKey key = FromSetting(present, origin);
    if (present) {
        PrepareSealing(key);
        s.key = key;
        s.origin = origin;
        s.done = true;
        return s.key;
    }
    const std::string folder = KeyFolder();
    if (folder.empty()) {
        if (!s.noFolderLogged)
            WriteLog(u"no folder can keep the credential key; stored credentials cannot be used\n");
        s.noFolderLogged = true;
        return CredentialKey();
    }
    if (LoadOrMakeInstallationKey(folder, key))
        PrepareSealing(key);
    key.marked = true;
    s.key = key;
    s.origin = folder + "/" + kCredentialKeyFile;
    s.done = true;
    return s.key;
}

std::string StoredFormKeyOrigin()
{
    Settled& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.origin;
}

namespace {
std::atomic<bool> g_formerKeyRefused{false};
}  // namespace

void RefuseFormerKeyForms() { g_formerKeyRefused.store(true, std::memory_order_release); }

bool FormerKeyFormsRefused() { return g_formerKeyRefused.load(std::memory_order_acquire); }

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
