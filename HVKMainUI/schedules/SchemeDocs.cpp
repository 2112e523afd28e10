/*
 * Translates between the two JSON documents of a scheme and the plain structures the window works
 * with. Reading is tolerant: missing or mistyped members give defaults, and unusable schedule
 * entries are left out. Writing goes the other way and rebuilds the schedule list and the whole
 * clean-up document, while the scheme document has its three switches set one by one. The key
 * names must stay the same on both sides, or a saved value would not be found again.
 */
#include "SchemeDocs.h"

namespace {

constexpr int32_t kLargestNumber = 999;

// The result points into the document and is valid only while that document lives and is not
// changed. A document that is not an object has no members here, so callers need no check of their
// own.
const JsonValue* Member(const JsonValue& document, const char* key)
{
    if (!document.is_object()) {
        return nullptr;
    }
    const auto it = document.find(key);
    return it == document.end() ? nullptr : &*it;
}

// Only a JSON integer counts; anything else reads as 0.
int32_t IntegerOf(const JsonValue& document, const char* key)
{
    const JsonValue* member = Member(document, key);
    if (!member || !member->is_number_integer()) {
        return 0;
    }
    return static_cast<int32_t>(member->is_number_unsigned() ? static_cast<int64_t>(member->get<uint64_t>())
                                                             : member->get<int64_t>());
}

// Only a JSON true counts; the number 1 or the text "true" reads as false.
bool BooleanOf(const JsonValue* member) { return member && member->is_boolean() && member->get<bool>(); }

void ReadSwitch(const JsonValue& scheme, const char* key, bool& value)
{
    // A missing key leaves the caller's value, so the default survives; a key that is present but
    // not a boolean sets false.
    if (const JsonValue* member = Member(scheme, key)) {
        value = BooleanOf(member);
    }
}

}  // namespace

std::vector<CJBuilder> ReadScheduleEntries(const JsonValue& scheme)
{
    std::vector<CJBuilder> entries;
    const JsonValue* list = Member(scheme, "scheme");
    if (!list || !list->is_array()) {
        return entries;
    }
    for (const JsonValue& element : *list) {
        if (!element.is_object()) {
            continue;
        }
        const int32_t type = IntegerOf(element, "scheduletype");
        // Skipped elements do not reach the window, and since a save rebuilds the list from the
        // window's entries, they are not written back.
        if (type < 1 || type > 5) {
            continue;
        }
        CJBuilder entry;
        // The whole element is copied, so members unknown to this code stay with the entry.
        entry.Value() = element;
        entries.push_back(entry);
    }
    return entries;
}

void ReadPowerSwitches(const JsonValue& scheme, PowerSwitches& switches)
{
    ReadSwitch(scheme, "wakepcforbackup", switches.wake);
    ReadSwitch(scheme, "prevent2sleeporhibernate", switches.preventSleep);
    ReadSwitch(scheme, "runmissedbackup ", switches.runMissed);
}

CleanupRule ReadCleanupRule(const JsonValue& preserve)
{
    CleanupRule rule;
    const int32_t unit = IntegerOf(preserve, "preserveunittype");
    // An unknown unit gives the default rule, and the number and both flags are not even read.
    if (unit < kCleanupDays || unit > kCleanupYears) {
        return rule;
    }
    rule.unit = unit;
    const int32_t number = IntegerOf(preserve, "preservenumber");
    // The number is brought into the range 1 to 999: 0 becomes 1 and 5000 becomes 999.
    rule.number = number < 1 ? 1 : number > kLargestNumber ? kLargestNumber : number;
    rule.keepFirst = BooleanOf(Member(preserve, "preservefirst"));
    rule.merging = BooleanOf(Member(preserve, "imagemerging"));
    return rule;
}

void LoadSchemeState(const JsonValue& scheme, const JsonValue& preserve, SchemeState& state)
{
    state.entries = ReadScheduleEntries(scheme);
    ReadPowerSwitches(scheme, state.switches);
    state.cleanup = ReadCleanupRule(preserve);
}

void WriteCleanupRule(CJBuilder& preserve, const CleanupRule& rule)
{
    // The document is emptied first, so a rule switched off leaves the unit alone behind, with no
    // old number or flags.
    JsonSetNull(preserve.Root());
    if (rule.unit == kCleanupNone) {
        JsonSetInt(preserve[u"preserveunittype"], kCleanupNone);
        return;
    }
    JsonSetInt(preserve[u"preservenumber"], rule.number);
    JsonSetInt(preserve[u"preserveunittype"], rule.unit);
    JsonSetBool(preserve[u"preservefirst"], rule.keepFirst);
    JsonSetBool(preserve[u"imagemerging"], rule.merging);
}

void SaveSchemeState(CJBuilder& scheme, CJBuilder& preserve, const SchemeState& state)
{
    CJsonRef list = scheme[u"scheme"];
    // Without this reset, going from three entries to two would leave the old third one in place.
    // With no entries the list stays null, which ReadScheduleEntries reads as empty.
    JsonSetNull(list);
    for (size_t i = 0; i < state.entries.size(); ++i) {
        JsonAssign(list[static_cast<int>(i)], state.entries[i].Value());
    }
    JsonSetBool(scheme[u"wakepcforbackup"], state.switches.wake);
    JsonSetBool(scheme[u"prevent2sleeporhibernate"], state.switches.preventSleep);
    JsonSetBool(scheme[u"runmissedbackup "], state.switches.runMissed);
    WriteCleanupRule(preserve, state.cleanup);
}
