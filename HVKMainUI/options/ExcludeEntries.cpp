/*
 * Checks typed exclusion text and turns it into filter rows. ExcludeInputPasses and
 * AddExcludeEntries cut the input at "|" and simplify it in the same way, so both judge the same
 * parts. For each part, AddExcludeEntries then resolves the drive, normalises the text and
 * compares it with the caller's rows before appending.
 */
#include "ExcludeEntries.h"

#include "WinPathSplit.h"

#include <algorithm>

namespace {

// Includes the no-break space U+00A0; other Unicode blanks count as text.
bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' ||
           c == 0x00a0;
}

bool Contains(const std::u16string& text, const char16_t* what) {
    return text.find(what) != std::u16string::npos;
}

class NoMappedDrives : public IDriveResolver {
public:
    uint32_t Resolve(char16_t, std::u16string* remoteName) override {
        remoteName->clear();
        return 0;
    }
};

}  // namespace

IDriveResolver& LocalDriveResolver() {
    static NoMappedDrives resolver;
    return resolver;
}

std::u16string SimplifyText(const std::u16string& text) {
    std::u16string out;
    bool pendingBlank = false;
    for (char16_t c : text) {
        if (IsSpace(c)) {
            // A blank is only remembered here and written before the next character, so leading
            // and trailing runs vanish: "  a \t b " becomes "a b".
            pendingBlank = !out.empty();
            continue;
        }
        if (pendingBlank) {
            out.push_back(u' ');
            pendingBlank = false;
        }
        out.push_back(c);
    }
    return out;
}

uint32_t NormalizeExcludeEntry(const std::u16string& entry, std::u16string* text) {
    if (entry.empty()) {
        return kEmptyExcludeEntry;
    }
    if (entry.front() == u'%' && entry.back() == u'%') {
        *text = entry;
        return 0;
    }
    if (Contains(entry, u":\\")) {
        std::u16string path = entry;
        // "C:\Temp\" and "C:\Temp" become the same row this way.
        while (!path.empty() && path.back() == u'\\') {
            path.pop_back();
        }
        *text = path;
        return 0;
    }
    const size_t dot = entry.find_last_of(u'.');
    // Paths were handled above, so a dot here marks a file name or extension: ".tmp" becomes
    // "*.tmp", while "a.txt" stays.
    if (dot != std::u16string::npos) {
        *text = dot == 0 ? u"*" + entry : entry;
        return 0;
    }
    if (entry.find_first_of(u"*?") != std::u16string::npos) {
        *text = entry;
        return 0;
    }
    *text = u"*" + entry + u"*";
    // Plain text matches anywhere in a name: "setup" becomes "*setup*".
    return 0;
}

bool ExcludeEntryFits(const std::u16string& text) {
    return Contains(text, u":\\") ? text.size() <= kExcludePathMaxUnits
                                  : text.size() <= kExcludePatternMaxUnits;
}

std::vector<std::u16string> AddExcludeEntries(const std::u16string& input,
                                              std::vector<std::u16string>* rows,
                                              IDriveResolver& resolver) {
    std::vector<std::u16string> added;
    if (input.empty()) {
        return added;
    }
    size_t start = 0;
    while (start <= input.size()) {
        size_t bar = input.find(u'|', start);
        if (bar == std::u16string::npos) {
            bar = input.size();
        }
        std::u16string part = SimplifyText(input.substr(start, bar - start));
        start = bar + 1;

        const WinPathParts split = SplitWinPath(part);
        if (!split.drive.empty()) {
            std::u16string remote;
            if (resolver.Resolve(split.drive[0], &remote) != 0) {
                break;
            }
            if (!remote.empty()) {
                // Joined without a separator, so the folder part has to bring its own leading
                // backslash.
                part = remote + split.folder + split.name + split.extension;
            }
        }
        std::u16string text;
        if (NormalizeExcludeEntry(part, &text) != 0) {
            break;
        }
        // Compared after normalising, so ".tmp" is a duplicate of "*.tmp". Rows added earlier in
        // this call count too.
        if (std::find(rows->begin(), rows->end(), text) != rows->end() ||
            !ExcludeEntryFits(text)) {
            continue;
        }
        rows->push_back(text);
        added.push_back(text);
    }
    return added;
}

namespace {

bool ExcludePartPasses(const std::u16string& part) {
    if (!Contains(part, u":\\")) {
        return true;
    }
    const WinPathParts split = SplitWinPath(part);
    if (!split.drive.empty()) {
        if (part.size() >= 3 && part[2] != u'\\') {
            return false;
        }
        return !Contains(part, u"\\\\");
    }
    if (part.size() <= 2) {
        return false;
    }
    if (split.folder.size() > 2 && part.compare(0, 2, u"\\\\") != 0) {
        return false;
    }
    // One search tests two rules: the last doubled backslash must be the one at the start. Three
    // leading backslashes fail, because the last match is then at 1.
    return part.rfind(u"\\\\") == 0;
}

}  // namespace

bool ExcludeInputPasses(const std::u16string& input) {
    if (input.empty()) {
        return false;
    }
    size_t start = 0;
    // The "<=" lets a trailing "|" yield one more, empty part; an empty part passes here, whereas
    // AddExcludeEntries stops at it.
    while (start <= input.size()) {
        size_t bar = input.find(u'|', start);
        if (bar == std::u16string::npos) {
            bar = input.size();
        }
        if (!ExcludePartPasses(SimplifyText(input.substr(start, bar - start)))) {
            return false;
        }
        start = bar + 1;
    }
    return true;
}
