// Share paths as users type them: "\\host\share[\folder...]" (forward slashes accepted
// too). Parsed into parts that never hold a separator, "." or "..", so a path cannot
// reach above its share; the SMB URL is built from the parts with percent-encoding.
#pragma once

#include <string>
#include <vector>

namespace hvkauth {

struct SharePath {
    std::string host;
    std::string share;
    std::vector<std::string> folders;
};

// True for "\\..." and "//..." paths with a host and a share whose parts are acceptable.
bool ParseSharePath(const std::u16string& path, SharePath& out);
// "smb://host/share/folder/..." with every part percent-encoded.
std::string BuildSmbUrl(const SharePath& path);
// "DOMAIN\user" -> domain and user; "user" or "user@realm" -> no domain.
void SplitAccount(const std::string& account, std::string& domain, std::string& user);

}  // namespace hvkauth
