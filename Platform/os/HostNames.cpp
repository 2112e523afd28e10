/*
 * Judges the spelling of computer names and turns names into IPv4 text. ResolveComputerName tries
 * the name as an address, then the names table, then the system's resolver, and the first address
 * found wins. It does not call IsComputerNameText, so a caller who wants the spelling checked must
 * do that separately.
 */
#include "hvkos/HostNames.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdlib>

#include "hvkos/DataFolder.h"
#include "hvkos/IniFile.h"
#include "hvkos/TextEncoding.h"

namespace hvkos {

namespace {

// Only the full form of four decimal parts counts, so "10.1" is not an address.
bool IsIPv4Text(const std::string& text)
{
    in_addr addr{};
    return inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

}  // namespace

bool IsComputerNameText(const std::string& text)
{
    if (IsIPv4Text(text)) {
        return true;
    }
    if (text.empty() || text.size() > 253) {
        return false;
    }
    size_t label = 0;
    // Runs one step past the end, so that the last label is checked like those before a dot.
    // "a..b" and "a." fail because a label is empty.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            if (label == 0 || label > 63) {
                return false;
            }
            label = 0;
            continue;
        }
        const char c = text[i];
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // A hyphen may not begin a label, but may end one: "-a" is refused and "a-" passes.
        if (!letterOrDigit && c != '_' && !(c == '-' && label > 0)) {
            return false;
        }
        ++label;
    }
    return true;
}

std::string NamesTablePath()
{
    const char* file = std::getenv("HVK_NAMES_FILE");
    if (file && *file) {
        return file;
    }
    return CommonDataRoot() + "/names.ini";
}

bool ResolveComputerName(const std::string& name, std::string& ipv4Out)
{
    // The resolver takes a C string and would stop at an embedded null character, looking up only
    // the part before it.
    if (name.empty() || name.find('\0') != std::string::npos) {
        return false;
    }
    if (IsIPv4Text(name)) {
        ipv4Out = name;
        return true;
    }
    const std::u16string wide = Utf8ToUtf16Text(name.data(), name.size());
    const std::u16string mapped = IniReadString(NamesTablePath(), u"names", wide, std::u16string());
    if (!mapped.empty()) {
        const std::string text = Utf16ToUtf8Text(mapped.data(), mapped.size());
        // Only an address is taken from the table; anything else is a bad entry.
        if (IsIPv4Text(text)) {
            ipv4Out = text;
            return true;
        }
    }
    addrinfo hints{};
    // IPv4 only, and one socket type, so that an address is not listed once for each type.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) {
        return false;
    }
    bool ok = false;
    for (addrinfo* ai = result; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr != nullptr) {
            char text[INET_ADDRSTRLEN] = {};
            const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
            if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text) != nullptr) {
                ipv4Out = text;
                ok = true;
                break;
            }
        }
    }
    // The list is freed on both outcomes; without a usable address ipv4Out keeps its old value.
    freeaddrinfo(result);
    return ok;
}

}  // namespace hvkos
