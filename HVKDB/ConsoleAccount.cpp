// The built-in console account: its settings and its login hash.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cwctype>

#include "HvkDb.h"
#include "KstString.h"
#include "Locks.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"

namespace {

std::string SettingsPath()
{
    static const int anchor = 0;
    return hvkos::FolderOfAddress(&anchor) + "/" + HVKDB_SETTINGS_FILE;
}

}  // namespace

std::u16string ConsoleAccountUser()
{
    std::u16string user = hvkos::IniReadString(SettingsPath(), HVKDB_ACCOUNT_SECTION,
                                               HVKDB_ACCOUNT_USER_KEY, HVKDB_ACCOUNT_DEFAULT_USER);
    if (user.empty())
        user = HVKDB_ACCOUNT_DEFAULT_USER;
    // Consoles send the name lower-cased, character by character, and the hash covers it.
    for (char16_t& c : user) {
        if (c < 0xD800 || c > 0xDFFF)
            c = static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
    }
    return user;
}

std::u16string ConsoleAccountDefaultPassword()
{
    return hvkos::IniReadString(SettingsPath(), HVKDB_ACCOUNT_SECTION, HVKDB_ACCOUNT_PASSWORD_KEY, u"");
}

std::string ConsoleLoginHash(const std::u16string& user, const std::u16string& password)
{
    std::string input = WideToAnsi(user.data(), user.size()) + HVKDB_LOGIN_SALT +
                        WideToAnsi(password.data(), password.size());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    bool ok = false;
    {
        CAutoEventLock cryptoLock;
        ok = EVP_Digest(input.data(), input.size(), digest, &length, EVP_md5(), nullptr) == 1;
    }
    OPENSSL_cleanse(&input[0], input.size());
    if (!ok || length != 16)
        return std::string();
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xf];
    }
    return text;
}
