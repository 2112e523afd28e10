#include "hvkos/IniFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <locale.h>
#include <wctype.h>

#include <cwctype>
#include <mutex>
#include <vector>

#include "ProcessWide.h"
#include "hvkos/DataFolder.h"
#include "hvkos/ProcessAlive.h"
#include "hvkos/TextEncoding.h"

namespace hvkos {

namespace {

// One line of the file as written, with what it means for lookups.
struct IniLine {
    enum Kind { Other, Section, Entry } kind = Other;
    std::string raw;
    std::u16string name;   // section name or key, trimmed
    std::u16string value;  // entry value, trimmed
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; }

std::u16string Trim(const std::u16string& s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && IsBlank(s[b])) {
        ++b;
    }
    while (e > b && IsBlank(s[e - 1])) {
        --e;
    }
    return s.substr(b, e - b);
}

// Unicode case mapping without touching the process's locale.
locale_t CaseLocale()
{
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return loc;
}

char16_t Fold(char16_t c)
{
    if (c >= u'A' && c <= u'Z') {
        return static_cast<char16_t>(c + 32);
    }
    if (c < 0x80 || (c >= 0xD800 && c <= 0xDFFF)) {
        return c;
    }
    const locale_t loc = CaseLocale();
    if (loc == static_cast<locale_t>(0)) {
        return c;
    }
    const wint_t lower = towlower_l(static_cast<wint_t>(c), loc);
    return lower <= 0xFFFF ? static_cast<char16_t>(lower) : c;
}

bool EqualNoCase(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i])) {
            return false;
        }
    }
    return true;
}

IniLine ParseLine(const std::string& raw)
{
    IniLine line;
    line.raw = raw;
    const std::u16string text = Trim(Utf8ToUtf16Text(raw.data(), raw.size()));
    if (text.empty() || text[0] == u';') {
        return line;
    }
    if (text[0] == u'[') {
        const size_t close = text.find(u']');
        if (close != std::u16string::npos) {
            line.kind = IniLine::Section;
            line.name = Trim(text.substr(1, close - 1));
        }
        return line;
    }
    const size_t eq = text.find(u'=');
    if (eq == std::u16string::npos) {
        return line;
    }
    line.kind = IniLine::Entry;
    line.name = Trim(text.substr(0, eq));
    line.value = Trim(text.substr(eq + 1));
    return line;
}

// The whole file; false when it cannot be read, true with nothing when it is missing.
bool ReadWholeFile(const std::string& path, std::string& content)
{
    content.clear();
    // Nothing in the product folder is a link (DataFolder.h): a link there is refused,
    // so nobody can make a program read another file under the name of its own.
    const int noFollow = IsInProductFolder(path) ? O_NOFOLLOW : 0;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | noFollow);
    if (fd < 0) {
        return errno == ENOENT;
    }
    char buffer[8192];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        content.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return ok;
}

// False when the file cannot be read; a missing file is an empty list (true).
bool ReadLines(const std::string& path, std::vector<IniLine>& lines)
{
    lines.clear();
    std::string content;
    if (!ReadWholeFile(path, content)) {
        return false;
    }
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        content.erase(0, 3);
    }
    size_t pos = 0;
    while (pos < content.size()) {
        size_t nl = content.find('\n', pos);
        if (nl == std::string::npos) {
            nl = content.size();
        }
        std::string raw = content.substr(pos, nl - pos);
        if (!raw.empty() && raw.back() == '\r') {
            raw.pop_back();
        }
        lines.push_back(ParseLine(raw));
        pos = nl + 1;
    }
    return true;
}

// Index range [begin, end) of the lines that belong to the first section of that name
// (begin is the header line); false when there is none.
bool FindSection(const std::vector<IniLine>& lines, const std::u16string& section, size_t& begin,
                 size_t& end)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == IniLine::Section && EqualNoCase(lines[i].name, section)) {
            begin = i;
            end = i + 1;
            while (end < lines.size() && lines[end].kind != IniLine::Section) {
                ++end;
            }
            return true;
        }
    }
    return false;
}

// A writer is "<file>.tmp-<pid>" until its rename; one that was killed leaves it behind.
const char kTempInfix[] = ".tmp-";

// Removes the temporary files of this ini that writers no longer running left. Called
// with the write lock held, so a file with this process's own id is a leftover too (of an
// earlier process that had the same id).
void RemoveLeftTemporaryFiles(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string prefix = path.substr(slash == std::string::npos ? 0 : slash + 1) + kTempInfix;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) {
            continue;
        }
        const pid_t writer = ProcessIdFromText(entry->d_name + prefix.size());
        if (writer > 0 && (writer == getpid() || !ProcessIsRunning(writer))) {
            unlinkat(dirfd(dir), entry->d_name, 0);
        }
    }
    closedir(dir);
}

bool WriteAtomically(const std::string& path, const std::vector<IniLine>& lines)
{
    std::string content;
    for (const auto& line : lines) {
        content += line.raw;
        content += '\n';
    }
    mode_t mode = 0600;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    }
    RemoveLeftTemporaryFiles(path);
    const std::string temp = path + kTempInfix + std::to_string(getpid());
    // Made new, never through a link someone left under the temporary name.
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    fchmod(fd, mode);  // the umask must not widen or narrow an existing file's mode
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            close(fd);
            unlink(temp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0 || close(fd) != 0) {
        unlink(temp.c_str());
        return false;
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool HasLineBreak(const std::u16string& s)
{
    return s.find(u'\n') != std::u16string::npos || s.find(u'\r') != std::u16string::npos;
}

}  // namespace

std::u16string IniReadString(const std::string& path, const std::u16string& section,
                             const std::u16string& key, const std::u16string& defaultValue)
{
    std::vector<IniLine> lines;
    if (!ReadLines(path, lines)) {
        return defaultValue;
    }
    size_t begin = 0;
    size_t end = 0;
    if (!FindSection(lines, Trim(section), begin, end)) {
        return defaultValue;
    }
    const std::u16string wanted = Trim(key);
    for (size_t i = begin + 1; i < end; ++i) {
        if (lines[i].kind == IniLine::Entry && EqualNoCase(lines[i].name, wanted)) {
            return lines[i].value;
        }
    }
    return defaultValue;
}

int64_t IniReadInt(const std::string& path, const std::u16string& section,
                   const std::u16string& key, int64_t defaultValue)
{
    const std::u16string text = IniReadString(path, section, key, std::u16string());
    if (text.empty()) {
        return defaultValue;
    }
    // Like the profile API: a leading number (decimal, or hexadecimal after 0x) is taken,
    // anything after it ignored; a value without one reads as 0.
    size_t i = 0;
    bool negative = false;
    if (text[i] == u'-' || text[i] == u'+') {
        negative = text[i] == u'-';
        ++i;
    }
    unsigned base = 10;
    if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    uint64_t value = 0;
    const uint64_t limit = negative ? (uint64_t(1) << 63) : (uint64_t(1) << 63) - 1;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        unsigned digit;
        if (c >= u'0' && c <= u'9') {
            digit = c - u'0';
        } else if (base == 16 && c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        } else if (base == 16 && c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        } else {
            break;
        }
        if (value > (limit - digit) / base) {
            value = limit;  // saturate rather than wrap
            break;
        }
        value = value * base + digit;
    }
    if (negative) {
        return value == (uint64_t(1) << 63) ? INT64_MIN : -static_cast<int64_t>(value);
    }
    return static_cast<int64_t>(value);
}

bool IniWriteString(const std::string& path, const std::u16string& sectionIn, const char16_t* key,
                    const char16_t* value)
{
    const std::u16string section = Trim(sectionIn);
    // A line break in a name or value would write lines of its own into the file.
    if (section.empty() || HasLineBreak(section) || section.find(u']') != std::u16string::npos) {
        return false;
    }
    std::u16string keyText;
    if (key != nullptr) {
        keyText = Trim(key);
        if (keyText.empty() || HasLineBreak(keyText) || keyText.find(u'=') != std::u16string::npos ||
            keyText[0] == u'[' || keyText[0] == u';') {
            return false;
        }
    }
    std::u16string valueText;
    if (key != nullptr && value != nullptr) {
        valueText = Trim(value);
        if (HasLineBreak(valueText)) {
            return false;
        }
    }

    std::lock_guard<std::mutex> lock(processwide::IniWriteMutex());
    std::vector<IniLine> lines;
    if (!ReadLines(path, lines)) {
        return false;
    }
    size_t begin = 0;
    size_t end = 0;
    const bool haveSection = FindSection(lines, section, begin, end);

    if (key == nullptr) {
        if (!haveSection) {
            return true;
        }
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(begin),
                    lines.begin() + static_cast<std::ptrdiff_t>(end));
        return WriteAtomically(path, lines);
    }

    size_t found = end;
    if (haveSection) {
        for (size_t i = begin + 1; i < end; ++i) {
            if (lines[i].kind == IniLine::Entry && EqualNoCase(lines[i].name, keyText)) {
                found = i;
                break;
            }
        }
    }

    if (value == nullptr) {
        if (!haveSection || found == end) {
            return true;
        }
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(found));
        return WriteAtomically(path, lines);
    }

    IniLine entry;
    entry.kind = IniLine::Entry;
    entry.name = keyText;
    entry.value = valueText;
    entry.raw = Utf16ToUtf8Text(keyText.data(), keyText.size()) + "=" +
                Utf16ToUtf8Text(valueText.data(), valueText.size());

    if (!haveSection) {
        IniLine header;
        header.kind = IniLine::Section;
        header.name = section;
        header.raw = "[" + Utf16ToUtf8Text(section.data(), section.size()) + "]";
        lines.push_back(header);
        lines.push_back(entry);
    } else if (found != end) {
        // The key keeps the spelling it has in the file; only its value changes.
        entry.name = lines[found].name;
        entry.raw = Utf16ToUtf8Text(entry.name.data(), entry.name.size()) + "=" +
                    Utf16ToUtf8Text(valueText.data(), valueText.size());
        lines[found] = entry;
    } else {
        // After the section's last non-blank line, so blank separators stay between sections.
        size_t at = end;
        while (at > begin + 1 && lines[at - 1].kind == IniLine::Other &&
               Trim(Utf8ToUtf16Text(lines[at - 1].raw.data(), lines[at - 1].raw.size())).empty()) {
            --at;
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
    }
    return WriteAtomically(path, lines);
}

}  // namespace hvkos
