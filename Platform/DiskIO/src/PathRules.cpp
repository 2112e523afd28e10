/*
 * Decides from the text of a path whether it lies below the product data folder, whether it names
 * the service's own data and whether it may be written. ConfinedComponents splits both paths,
 * strips the product folder and refuses the service's own files; MayWrite then judges the
 * components that remain. No file is looked at, so links are left to OpenBelow, which takes
 * components in this form.
 */
#include "PathRules.h"

#include <algorithm>
#include <cctype>

namespace hvkdiskio {

namespace {

// Folders of the product data folder that hold the service's own data.
const char* const kOwnFolders[] = {"logs", "uxmeter"};
// Names of the service's own files.
const char* const kOwnNames[] = {"accounts"};
// Endings of the service's own files: databases and their journals, settings, keys, locks.
const char* const kOwnEndings[] = {".db", ".db-journal", ".db-wal", ".db-shm", ".ini", ".key", ".crt", ".pem", ".lock"};

std::string Lower(std::string text)
{
    // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
    // of UTF-8 text can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool EndsWith(const std::string& text, const std::string& ending)
{
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

bool Split(const std::string& path, std::vector<std::string>& parts)
{
    parts.clear();
    if (path.empty() || path[0] != '/') {
        return false;
    }
    size_t start = 0;
    // Empty and "." parts are dropped, so "/a//./b/" gives a and b. With a trailing slash, start
    // equals the size once and yields one last empty part.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string part = path.substr(start, end - start);
        // Refused and not folded away, since behind a link the real parent may differ from the one
        // in the text.
        if (part == "..") {
            return false;
        }
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return true;
}

}  // namespace

bool IsServiceOwnPath(const std::vector<std::string>& below)
{
    if (below.empty()) {
        return true;
    }
    // The own folders count only at the top level, while own names and endings are checked at
    // every level. Lowercasing catches "X.DB" as well.
    const std::string first = Lower(below.front());
    for (const char* folder : kOwnFolders) {
        if (first == folder) {
            return true;
        }
    }
    for (const std::string& part : below) {
        const std::string name = Lower(part);
        for (const char* own : kOwnNames) {
            if (name == own) {
                return true;
            }
        }
        for (const char* ending : kOwnEndings) {
            if (EndsWith(name, ending)) {
                return true;
            }
        }
    }
    return false;
}

bool MayWrite(const std::vector<std::string>& below, WriteKind kind)
{
    if (below.empty()) {
        return false;
    }
    if (below.front() == kStagingFolderName) {
        // The staging folder itself may be made as a folder but not written as a file; anything
        // below it may be either.
        return kind == WriteKind::Folder || below.size() >= 2;
    }
    return kind == WriteKind::File && below.size() == 1 && below.front() == kLastSchemeFileName;
}

bool ConfinedComponents(const std::string& path, const std::string& productFolder, std::vector<std::string>& below)
{
    below.clear();
    std::vector<std::string> parts;
    std::vector<std::string> product;
    if (!Split(path, parts) || !Split(productFolder, product) || product.empty()) {
        return false;
    }
    // Whole components are compared, so "/var/application/x" is not below "/var/app". The size
    // test refuses the product folder itself and keeps std::equal inside parts.
    if (parts.size() <= product.size() || !std::equal(product.begin(), product.end(), parts.begin())) {
        return false;
    }
    below.assign(parts.begin() + static_cast<std::ptrdiff_t>(product.size()), parts.end());
    if (IsServiceOwnPath(below)) {
        below.clear();
        return false;
    }
    return true;
}

}  // namespace hvkdiskio
