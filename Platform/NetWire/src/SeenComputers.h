// The computers this process has heard answering the LAN announcement, with their
// workgroups: the part of the workgroup lists that Linux has no browse list for.
// One table per process (the module keeps its own copy of this code).
#pragma once

#include <string>
#include <vector>

namespace hvknet {

struct SeenComputer {
    std::u16string name;
    std::u16string workgroup;
    std::string address;
};

// A later answer of the same computer name (any letter case) replaces the earlier one.
// The table holds at most kMaxSeenComputers names; answers of further names are dropped.
constexpr size_t kMaxSeenComputers = 4096;
void RecordSeenComputer(const SeenComputer& computer);
std::vector<SeenComputer> SeenComputers();
void ForgetSeenComputers();

// Takes "Name" and "GroupName" from the UTF-16 JSON text of an answer. False when the
// text is no JSON object or either member is missing, not a text, or empty.
bool ParseAnswerNames(const char16_t* text, size_t bytes, std::u16string& name,
                      std::u16string& workgroup);

}  // namespace hvknet
