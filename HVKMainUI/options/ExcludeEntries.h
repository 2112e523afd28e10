// The exclusion entries a user adds on the options window's filter page: each part of a
// "|"-separated input is simplified, a mapped network drive is replaced by its share, and
// the text is normalised into the form the managed computers' backup reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Answers which share a drive letter of this console is connected to. The console runs
// on Linux, where no drive letter is mapped: production answers "not remote" for every
// letter; tests give their own.
class IDriveResolver {
public:
    virtual ~IDriveResolver() = default;
    // 0 with an empty remote name for a local drive, 0 with the share name ("\\srv\data")
    // for a connected network drive, or a system error code when the connection cannot
    // be read.
    virtual uint32_t Resolve(char16_t letter, std::u16string* remoteName) = 0;
};

// The resolver of the console: every letter is local.
IDriveResolver& LocalDriveResolver();

// Result of NormalizeExcludeEntry for an empty entry.
constexpr uint32_t kEmptyExcludeEntry = 153;

// Longest text an exclusion entry may have: readers take at most 260 units for a path
// entry ("wszPath") and 1023 for a pattern entry ("wszTypeFilter").
constexpr size_t kExcludePathMaxUnits = 260;
constexpr size_t kExcludePatternMaxUnits = 1023;

// Trims white space at both ends and turns inner runs of it into one blank.
std::u16string SimplifyText(const std::u16string& text);

// 0 and the normalised text, or kEmptyExcludeEntry for an empty entry.
uint32_t NormalizeExcludeEntry(const std::u16string& entry, std::u16string* text);

// Whether a text fits the record key that will hold it.
bool ExcludeEntryFits(const std::u16string& text);

// Adds the entries of a "|"-separated input to rows (existing texts, display order):
// a part that is already a row (exact, case-sensitive) is skipped, one that is too long
// for its record key is not added; a part that is empty after simplification, or whose
// drive cannot be resolved, ends the adding (the parts before it stay added).
// Returns the texts added, in order.
std::vector<std::u16string> AddExcludeEntries(const std::u16string& input,
                                              std::vector<std::u16string>* rows,
                                              IDriveResolver& resolver);

// The check of a typed exclusion input before it may be confirmed: every "|"-separated
// part that holds ":\" must be a plain local path ("C:\Temp", no doubled backslash) or a
// network path that begins with "\\" and holds no other doubled backslash. Parts
// without ":\" pass; an empty input fails.
bool ExcludeInputPasses(const std::u16string& input);
