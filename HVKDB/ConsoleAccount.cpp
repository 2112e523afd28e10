// The built-in console account: its settings and its default password.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cwctype>

#include <openssl/crypto.h>

#include "ConsolePassword.h"
#include "HvkDb.h"
#include "KstString.h"
#include "WriteLog.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"

namespace {

std::string SettingsPath()
{
    static const int anchor = 0;
    return hvkos::FolderOfAddress(&anchor) + "/" + HVKDB_SETTINGS_FILE;
}

// The first line of a file that holds nothing but the password; false when it cannot be
// read or the line is empty.
bool ReadPasswordFile(const char* path, std::u16string& password)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    char buffer[1024];
    std::string text;
    ssize_t n = 0;
    while (text.size() < sizeof buffer && (n = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    OPENSSL_cleanse(buffer, sizeof buffer);
    const size_t end = text.find_first_of("\r\n");
    const bool ok = n >= 0 && end != 0 && !text.empty();
    if (ok) {
        password = Utf8ToUtf16(text.substr(0, end));
    }
    OPENSSL_cleanse(&text[0], text.size());
    return ok;
}

}  // namespace

std::u16string ConsoleAccountUser()
{
    std::u16string user = hvkos::IniReadString(SettingsPath(), HVKDB_ACCOUNT_SECTION,
                                               HVKDB_ACCOUNT_USER_KEY, HVKDB_ACCOUNT_DEFAULT_USER);
    if (user.empty())
        user = HVKDB_ACCOUNT_DEFAULT_USER;
    // Consoles send the name lower-cased, character by character.
    for (char16_t& c : user) {
        if (c < 0xD800 || c > 0xDFFF)
            c = static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
    }
    return user;
}

std::u16string ConsoleAccountSettingsPassword()
{
    return hvkos::IniReadString(SettingsPath(), HVKDB_ACCOUNT_SECTION, HVKDB_ACCOUNT_PASSWORD_KEY, u"");
}

namespace {

// A first password that no console login could carry is refused, with a line naming where
// it came from and the limit; the account row is then not made.
bool FitsALogin(std::u16string& password, const char* from)
{
    if (password.size() <= hvkpass::kConsolePasswordMaxUnits)
        return true;
    WriteLog(u"BuildPCTable: the console password %S is longer than a console login takes (%u characters at "
             u"most), account row not created",
             from, static_cast<unsigned>(hvkpass::kConsolePasswordMaxUnits));
    std::fill(password.begin(), password.end(), u'\0');
    password.clear();
    return false;
}

}  // namespace

bool ConsoleAccountDefaultPassword(std::u16string& password)
{
    const char* file = std::getenv(HVKDB_PASSWORD_FILE_VARIABLE);
    if (file == nullptr || *file == '\0') {
        password = ConsoleAccountSettingsPassword();
        if (password.empty()) {
            WriteLog(u"BuildPCTable: no default console password configured in %S, account row not created",
                     HVKDB_SETTINGS_FILE);
            return false;
        }
        return FitsALogin(password, "of the DefaultPassword setting");
    }
    if (!ReadPasswordFile(file, password)) {
        // Never the published password instead: the caller meant another one.
        WriteLog(u"BuildPCTable: the console password file named by %S cannot be read or is empty, "
                 u"account row not created",
                 HVKDB_PASSWORD_FILE_VARIABLE);
        return false;
    }
    return FitsALogin(password, "in the first line of the file named by HVK_CONSOLE_PASSWORD_FILE");
}
