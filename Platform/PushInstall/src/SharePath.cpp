/*
 * Turns typed share paths into an SMB URL and splits account names. ParseSharePath cuts the path
 * into parts and checks them, and BuildSmbUrl joins the parts again, encoding each one by itself
 * so that the only bare slashes in the URL are the ones it adds.
 */
#include "SharePath.h"

#include "KstString.h"

namespace hvkauth {

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool AcceptablePart(const std::string& part)
{
    if (part.empty() || part == "." || part == "..") {
        return false;
    }
    for (unsigned char c : part) {
        if (c < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

// Works on UTF-8 bytes, so "My é" becomes "My%20%C3%A9". The unsigned type matters: a negative
// char would index outside hex.
std::string Encode(const std::string& part)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : part) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.' || c == '~' || c == '$';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

bool ParseSharePath(const std::u16string& path, SharePath& out)
{
    if (path.size() < 2 || !IsSeparator(path[0]) || !IsSeparator(path[1])) {
        return false;
    }
    std::vector<std::string> parts;
    std::u16string part;
    // Runs one step past the last character so that a final part without a trailing separator is
    // stored too.
    for (size_t i = 2; i <= path.size(); ++i) {
        if (i == path.size() || IsSeparator(path[i])) {
            // After the share, repeated and trailing separators are skipped: "\\nas\data\\x\"
            // gives nas, data and x.
            if (!part.empty()) {
                parts.push_back(Utf16ToUtf8(part));
                part.clear();
            } else if (i != path.size() && parts.size() < 2) {
                return false;  // "\\\\host" or "\\host\\share": an empty host or share
            }
        } else {
            part += path[i];
        }
    }
    if (parts.size() < 2) {
        return false;
    }
    for (const std::string& p : parts) {
        if (!AcceptablePart(p)) {
            return false;
        }
    }
    // A host is a name or an address, never a port or user part of a URL.
    if (parts[0].find_first_of("@:?#%") != std::string::npos) {
        return false;
    }
    // Written only after the checks pass, so a false return leaves out as it was.
    out.host = parts[0];
    out.share = parts[1];
    out.folders.assign(parts.begin() + 2, parts.end());
    return true;
}

std::string BuildSmbUrl(const SharePath& path)
{
    std::string url = "smb://" + Encode(path.host) + "/" + Encode(path.share);
    for (const std::string& folder : path.folders) {
        url += "/" + Encode(folder);
    }
    return url;
}

void SplitAccount(const std::string& account, std::string& domain, std::string& user)
{
    // Splits at the first backslash; later ones stay in the user: "CORP\a\b" gives CORP and "a\b".
    const size_t slash = account.find('\\');
    if (slash != std::string::npos) {
        domain = account.substr(0, slash);
        user = account.substr(slash + 1);
    } else {
        domain.clear();
        user = account;
    }
}

}  // namespace hvkauth
