/*
 * Stores the exclusion and inclusion lists in the options JSON and reads them back. Both lists are
 * objects with a count and members named "0", "1" and so on, and both readers stop at the first
 * entry that does not read, keeping those before it. The exclusion list and its on/off switch are
 * written by separate functions but read together. For inclusion, the switch decides whether the
 * stored groups are read at all. The writers shorten or re-file long texts so that they pass the
 * length limits of the readers.
 */
#include "FilterRecords.h"

#include "ExcludeEntries.h"

namespace {

// A member that exists, or an absent reference: reading must not add members.
CJsonRef Member(const CJsonRef& ref, const std::u16string& key) {
    // Calls are nested to reach deeper members, so an absent parent is handed on as the reference
    // of the next call.
    return JsonHasMember(ref, key.c_str()) ? ref[key] : CJsonRef();
}

// Decimal digits are plain ASCII, so each char can be widened directly to a UTF-16 unit.
std::u16string Index(uint32_t i) {
    const std::string digits = std::to_string(i);
    return std::u16string(digits.begin(), digits.end());
}

// A string value shorter than limit units.
bool ReadShorter(const CJsonRef& ref, size_t limit, std::u16string* out) {
    std::u16string text;
    // The limit is exclusive, which is why callers pass their maximum plus one: with 261 a text of
    // 260 units is taken and one of 261 refused. On failure the output stays untouched.
    if (!JsonGetString(ref, text) || text.size() >= limit) {
        return false;
    }
    // A value is a text up to its terminator.
    const size_t zero = text.find(u'\0');
    *out = zero == std::u16string::npos ? text : text.substr(0, zero);
    return true;
}

}  // namespace

ExcludeRecord ReadFileFilter(CJBuilder& doc) {
    ExcludeRecord record;
    const CJsonRef filter = Member(doc.Root(), u"FILE_FILTER");
    uint32_t magic = 0;
    uint32_t count = 0;
    // Without the right magic number and a count, the record goes back as constructed, and the
    // switch is not read either.
    if (!JsonGetUInt(Member(filter, u"nMagic"), magic) || magic != kFileFilterMagic ||
        !JsonGetUInt(Member(filter, u"nItemCount"), count)) {
        return record;
    }
    // Set before the entries are read, so a list cut short by a bad entry is still valid.
    record.valid = true;
    for (uint32_t i = 0; i < count; ++i) {
        const CJsonRef entry = Member(filter, Index(i));
        std::u16string type;
        std::u16string path;
        // Both members must be present as strings, even though one is normally empty. A count
        // higher than the stored entries just ends the loop here.
        if (!ReadShorter(Member(entry, u"wszTypeFilter"), kExcludePatternMaxUnits + 1, &type) ||
            !ReadShorter(Member(entry, u"wszPath"), kExcludePathMaxUnits + 1, &path)) {
            break;
        }
        record.entries.push_back(type.empty() ? path : type);
    }
    bool use = false;
    if (JsonGetBool(Member(Member(doc.Root(), u"performance"), u"useexcludefilter"), use)) {
        // A missing switch leaves the record's initial value in place.
        record.useExclude = use;
    }
    return record;
}

// Entries of an earlier, longer list are not removed: going from five to three leaves "3" and "4"
// in the document, where the new count keeps ReadFileFilter from reaching them.
void WriteFileFilter(CJBuilder& doc, const std::vector<std::u16string>& entries) {
    CJsonRef filter = doc[u"FILE_FILTER"];
    if (!JsonSetUInt(filter[u"nMagic"], kFileFilterMagic) ||
        !JsonSetUInt(filter[u"nItemCount"], static_cast<uint32_t>(entries.size()))) {
        return;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::u16string& text = entries[i];
        // A path entry longer than its reader takes would end every later reading of the
        // list; as a pattern entry it stays readable whole.
        const bool path = text.find(u":\\") != std::u16string::npos &&
                          text.size() <= kExcludePathMaxUnits;
        CJsonRef entry = filter[Index(static_cast<uint32_t>(i))];
        // Exactly one of the two gets the text and the other an empty string: "C:\Temp" goes to
        // wszPath, "*.tmp" to wszTypeFilter. Neither may be left out, because the reader needs
        // both.
        if (!JsonSetString(entry[u"wszPath"], path ? text : std::u16string()) ||
            !JsonSetString(entry[u"wszTypeFilter"], path ? std::u16string() : text)) {
            return;
        }
        const CJsonRef reserved = entry[u"dwRsvd"];
        // An array of exactly four, whatever an earlier save left there.
        JsonSetNull(reserved);
        for (int k = 0; k < 4; ++k) {
            if (!JsonSetInt(reserved[k], 0)) {
                return;
            }
        }
    }
}

void WriteUseExcludeFilter(CJBuilder& doc, bool on) {
    JsonSetBool(doc[u"performance"][u"useexcludefilter"], on);
}

const std::vector<std::u16string>& DefaultExcludeEntries() {
    static const std::vector<std::u16string> entries = {
        u"$Recycle.Bin",
        u"*.kzb",
        u"*.tmp",
        u"%Temp%",
        u"%LocalAppdata%\\Microsoft\\windows\\Temporary Internet Files",
    };
    return entries;
}

// Replaces the list only; whether the filter is used stays as set.
void WriteDefaultFileFilter(CJBuilder& doc) { WriteFileFilter(doc, DefaultExcludeEntries()); }

std::u16string ExtensionPattern(const std::u16string& extension) {
    if (extension.empty()) {
        return {};
    }
    const std::u16string simple = SimplifyText(extension);
    std::u16string pattern = u"*";
    // A dot anywhere is enough: "txt" and ".txt" both give "*.txt", while "tar.gz" gives
    // "*tar.gz".
    if (simple.find(u'.') == std::u16string::npos) {
        pattern += u'.';
    }
    return pattern + simple;
}

std::u16string JoinGroupPatterns(const std::vector<std::u16string>& extensions) {
    std::u16string joined;
    bool first = true;
    for (const std::u16string& extension : extensions) {
        const std::u16string pattern = ExtensionPattern(extension);
        if (pattern.empty()) {
            continue;
        }
        const size_t separator = first ? 0 : 1;
        // The separator is counted too: "*.doc" followed by "*.xls" needs 5 + 1 + 5 = 11 units. A
        // pattern that would not fit is left out whole, and the joining ends there, so no pattern
        // is cut in half.
        if (joined.size() + separator + pattern.size() > kIncludeFilterMaxUnits) {
            break;
        }
        if (!first) {
            joined += u'|';
        }
        joined += pattern;
        first = false;
    }
    return joined;
}

void WriteIncludeFilter(CJBuilder& doc, const std::vector<IncludeGroup>& groups) {
    CJsonRef filter = doc[u"KV_FILTER"];
    for (size_t n = 0; n < groups.size(); ++n) {
        CJsonRef entry = filter[Index(static_cast<uint32_t>(n))];
        // Cut to the longest name ReadIncludeFilter accepts; a longer one would end its reading at
        // this group.
        JsonSetString(entry[u"szGroup"], groups[n].name.substr(0, kIncludeGroupNameMaxUnits));
        JsonSetString(entry[u"szFilter"], JoinGroupPatterns(groups[n].extensions));
    }
    JsonSetUInt(filter[u"nGroupNo"], static_cast<uint32_t>(groups.size()));
    JsonSetBool(filter[u"bIsFileType"], true);
}

// The groups stay in the document, but ReadIncludeFilter returns an empty table while the switch
// is off.
void WriteIncludeFilterOff(CJBuilder& doc) { JsonSetBool(doc[u"KV_FILTER"][u"bIsFileType"], false); }

bool ReadIsFileType(CJBuilder& doc) {
    bool on = false;
    // A missing switch, or one that is not a boolean, counts as off.
    return JsonGetBool(Member(Member(doc.Root(), u"KV_FILTER"), u"bIsFileType"), on) && on;
}

std::map<std::u16string, std::u16string> ReadIncludeFilter(CJBuilder& doc) {
    std::map<std::u16string, std::u16string> table;
    if (!ReadIsFileType(doc)) {
        return table;
    }
    const CJsonRef filter = Member(doc.Root(), u"KV_FILTER");
    uint32_t count = 0;
    if (!JsonGetUInt(Member(filter, u"nGroupNo"), count)) {
        return table;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const CJsonRef entry = Member(filter, Index(i));
        std::u16string name;
        std::u16string patterns;
        if (!ReadShorter(Member(entry, u"szGroup"), kIncludeGroupNameMaxUnits + 1, &name) ||
            !ReadShorter(Member(entry, u"szFilter"), kIncludeFilterMaxUnits + 1, &patterns)) {
            break;
        }
        std::u16string list;
        size_t start = 0;
        while (start <= patterns.size()) {
            size_t bar = patterns.find(u'|', start);
            if (bar == std::u16string::npos) {
                bar = patterns.size();
            }
            std::u16string part = patterns.substr(start, bar - start);
            start = bar + 1;
            if (!part.empty()) {
                // Drops the leading "*" that ExtensionPattern put there, so "*.doc|*.xls" comes
                // back as ".doc;.xls;", a form CollectExtensions can split.
                part.erase(0, 1);
            }
            list += part;
            // A part that already ends in ";" gets no second one, since an empty part would stop
            // CollectExtensions early.
            if (part.empty() || part.back() != u';') {
                list += u';';
            }
        }
        // When two entries carry the same name, the later one wins.
        table[name] = list;
    }
    return table;
}
