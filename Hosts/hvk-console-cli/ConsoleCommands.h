// The commands of the command-line console, each over the console facade (IUINodeMgr).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "interfaces/IUINodeMgr.h"

namespace hvkcli {

// Reads one line of standard input (a password); false at the end of the input.
bool ReadSecretLine(std::istream& in, std::u16string& out);
void WipeText(std::u16string& text);

// Each prints its result to out and returns 0, or a message to err and non-zero.
int AddHosts(IUINodeMgr* mgr, const std::vector<std::string>& args, std::istream& in, std::ostream& out,
             std::ostream& err);
int ListGroups(IUINodeMgr* mgr, std::ostream& out, std::ostream& err);
int ListHosts(IUINodeMgr* mgr, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int ShowHost(IUINodeMgr* mgr, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

std::string Hex(RESULT64 code);
// A refusal's code, and what it means where the words matter: a throttled login or join
// ("0x...: too many failed logins; try again in N s").
std::string Refusal(RESULT64 code);
// A text of the service (at most units, up to its terminator) as UTF-8 for the terminal:
// control characters (C0, DEL, C1), direction marks and overrides, line separators and
// invisible characters are written as \xNN or \uNNNN, and a backslash as two.
std::string Narrow(const char16_t* text, size_t units);

}  // namespace hvkcli
