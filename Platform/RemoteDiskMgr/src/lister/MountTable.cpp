/*
 * Turns the text of a mountinfo file into a table of mounts with drive letters, and translates
 * paths through it in both directions. Parse builds the entries and the letters together; the
 * queries afterwards only read them, so a letter holds for one table and a later Parse may give it
 * to another mount. The letters refer to entries by index, so an entry that is covered is replaced
 * in place and not removed. Path translation relies on ParseLine letting through only mount points
 * that begin with a slash.
 */
#include "MountTable.h"

#include "LocalNames.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "KstString.h"

namespace remotedisk {

namespace {

// Mount points write blanks, tabs, line breaks and backslashes as \ooo.
std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The bound leaves room for three digits after the backslash: "\040" is 32, a blank, so
        // "/mnt/my\040disk" becomes "/mnt/my disk". A backslash without three octal digits stays
        // as it is.
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string digits = text.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

bool ParseLine(const std::string& line, MountEntry& entry)
{
    std::istringstream in(line);
    std::vector<std::string> fields{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    // Six fixed fields come first, then a varying number of optional ones up to the lone "-", so
    // type and source are counted from the dash. The last test makes sure that dash[1] and dash[2]
    // exist.
    if (fields.size() < 6 || dash == fields.end() || dash - fields.begin() < 6 || fields.end() - dash < 3) {
        return false;
    }
    const std::string& device = fields[2];
    const size_t colon = device.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= device.size() ||
        device.find_first_not_of("0123456789:") != std::string::npos) {
        return false;
    }
    // stoul throws on a number too large for it; only this line is then lost, not the table.
    try {
        entry.major = static_cast<uint32_t>(std::stoul(device.substr(0, colon)));
        entry.minor = static_cast<uint32_t>(std::stoul(device.substr(colon + 1)));
    } catch (...) {
        return false;
    }
    entry.point = Unescape(fields[4]);
    entry.fsType = dash[1];
    entry.source = Unescape(dash[2]);
    return !entry.point.empty() && entry.point[0] == '/';
}

// File systems without a device, such as proc or tmpfs, have major 0. Some that do lie on a disk,
// such as btrfs, show major 0 too; the "/dev/" at the start of their source keeps them in.
bool BlockBacked(const MountEntry& e) { return e.major != 0 || e.source.rfind("/dev/", 0) == 0; }

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

MountTable MountTable::Parse(const std::string& text)
{
    MountTable table;
    std::map<std::string, size_t> byPoint;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        MountEntry entry;
        if (!ParseLine(line, entry)) {
            continue;
        }
        // A later mount on the same point covers the earlier one.
        auto it = byPoint.find(entry.point);
        if (it != byPoint.end()) {
            table.m_entries[it->second] = entry;
        } else {
            byPoint[entry.point] = table.m_entries.size();
            table.m_entries.push_back(entry);
        }
    }
    char next = 'D';
    auto root = byPoint.find("/");
    // The root gets C without the BlockBacked test, so a computer running from an overlay still
    // has a drive C.
    if (root != byPoint.end()) {
        table.m_letters.emplace_back('C', root->second);
    }
    // "/boot" and "/data" get D and E; if "/backup" is mounted too, the next table gives it D and
    // moves the others to E and F. Once next has passed Z, further mounts stay in the table
    // without a letter.
    for (const auto& [point, index] : byPoint) {  // in the order of the mount points
        if (point != "/" && BlockBacked(table.m_entries[index]) && next <= 'Z') {
            table.m_letters.emplace_back(next++, index);
        }
    }
    return table;
}

MountTable MountTable::Read(const std::string& path)
{
    std::ifstream in(path);
    if (!in) {
        return MountTable();
    }
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str());
}

char MountTable::LetterOf(uint32_t major, uint32_t minor) const
{
    for (const auto& [letter, index] : m_letters) {
        const MountEntry& e = m_entries[index];
        if (BlockBacked(e) && e.major == major && e.minor == minor) {
            return letter;
        }
    }
    return 0;
}

// The pointers lead into m_entries, so they are good only while this table lives and is not
// assigned to.
std::vector<const MountEntry*> MountTable::MountsOf(uint32_t major, uint32_t minor) const
{
    std::vector<const MountEntry*> out;
    for (const MountEntry& e : m_entries) {
        if (BlockBacked(e) && e.major == major && e.minor == minor) {
            out.push_back(&e);
        }
    }
    return out;
}

bool MountTable::ToLocal(const std::u16string& windows, std::string& local) const
{
    if (windows.size() < 2 || windows[1] != u':') {
        return false;
    }
    char16_t letter = windows[0];
    if (letter >= u'a' && letter <= u'z') {
        letter = static_cast<char16_t>(letter - u'a' + u'A');
    }
    const auto found = std::find_if(m_letters.begin(), m_letters.end(),
                                    [&](const std::pair<char, size_t>& l) { return l.first == letter; });
    if (found == m_letters.end()) {
        return false;
    }
    std::string out = m_entries[found->second].point;
    size_t at = 2;
    while (at < windows.size()) {
        size_t end = at;
        while (end < windows.size() && !IsSeparator(windows[end])) {
            ++end;
        }
        const std::u16string part = windows.substr(at, end - at);
        // Refused before joining: ".." would climb out of the mount point, and a zero character
        // would end the path early once it is used as a C string.
        if (part == u"." || part == u".." || part.find(u'\0') != std::u16string::npos) {
            return false;
        }
        // Empty parts come from doubled or trailing separators and are dropped. With D on "/data",
        // "d:\a\\b/" gives "/data/a/b".
        if (!part.empty()) {
            if (out.back() != '/') {
                out.push_back('/');
            }
            out += WideToLocalName(part);
        }
        at = end + 1;
    }
    local = out;
    return true;
}

std::u16string MountTable::ToWindows(const std::string& local) const
{
    const std::pair<char, size_t>* best = nullptr;
    size_t bestLength = 0;
    for (const auto& l : m_letters) {
        const std::string& point = m_entries[l.second].point;
        // The character after the mount point must be a slash or the end, so with C on "/" and D
        // on "/data", "/data/x" belongs to D but "/database" to C. "/" needs its own test because
        // it already ends in the slash.
        const bool holds = point == "/" ? !local.empty() && local[0] == '/'
                                        : local.compare(0, point.size(), point) == 0 &&
                                              (local.size() == point.size() || local[point.size()] == '/');
        if (holds && (best == nullptr || point.size() > bestLength)) {
            best = &l;
            bestLength = point.size();
        }
    }
    if (best == nullptr || local.find('\\') != std::string::npos) {
        return std::u16string();
    }
    std::u16string out;
    out.push_back(static_cast<char16_t>(best->first));
    out += u":\\";
    std::string rest = local.substr(m_entries[best->second].point == "/" ? 1 : bestLength);
    while (!rest.empty() && rest[0] == '/') {
        rest.erase(0, 1);
    }
    std::u16string wide;
    if (!LocalNameToWide(rest, wide)) {
        return std::u16string();
    }
    // Names with a backslash were turned away above, so each backslash from here on is a
    // separator.
    std::replace(wide.begin(), wide.end(), u'/', u'\\');
    // No doubled separators, no trailing one below the drive's root.
    std::u16string clean;
    for (char16_t c : wide) {
        if (c == u'\\' && !clean.empty() && clean.back() == u'\\') {
            continue;
        }
        clean.push_back(c);
    }
    if (!clean.empty() && clean.back() == u'\\') {
        clean.pop_back();
    }
    return out + clean;
}

}  // namespace remotedisk
