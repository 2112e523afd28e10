#include "CredentialKey.h"

#include <mutex>
#include <string>

#include "WriteLog.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"

namespace {

// The default key. Stored forms made under it are read only under it: never change it.
constexpr uint8_t kDefaultKey[kCredentialKeyBytes] = {
    0x4d, 0xfd, 0xd0, 0x39, 0x20, 0x26, 0xd1, 0xfd,
    0xc2, 0xc4, 0xa7, 0x9b, 0xba, 0x2c, 0x03, 0x9c,
};

const char kSettingsFile[] = "NodeMgr.ini";
const char16_t kSection[] = u"Credentials";
const char16_t kKeyName[] = u"StoreKey";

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

CredentialKey LoadKey()
{
    CredentialKey key;
    for (size_t i = 0; i < kCredentialKeyBytes; ++i)
        key.bytes[i] = kDefaultKey[i];
    key.valid = true;

    const std::string folder = hvkos::FolderOfAddress(reinterpret_cast<const void*>(&LoadKey));
    if (folder.empty())
        return key;
    const std::u16string setting =
        hvkos::IniReadString(folder + "/" + kSettingsFile, kSection, kKeyName, u"");
    if (setting.empty())
        return key;
    if (!ParseCredentialKey(setting.data(), setting.size(), key.bytes)) {
        // Never the value itself: it is (or was meant to be) a secret.
        WriteLog(u"credential key setting [%s] %s of %S is not 32 hexadecimal digits\n",
                 kSection, kKeyName, kSettingsFile);
        key.valid = false;
    }
    return key;
}

}  // namespace

bool ParseCredentialKey(const char16_t* text, size_t chars, uint8_t (&out)[kCredentialKeyBytes])
{
    if (!text || chars != 2 * kCredentialKeyBytes)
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

const CredentialKey& StoredFormKey()
{
    static const CredentialKey key = LoadKey();
    return key;
}
