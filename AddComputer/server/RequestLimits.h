// The largest request text (UTF-16 bytes) of each host-management call, checked before
// anything of it is parsed: parsing is what a large text costs, and a pinned computer or a
// logged-in console may send frames of up to 32 MiB. A call has the small default unless
// the route table names a larger limit for it. Texts are counted as sent, JSON escapes
// included (a control character takes six units).
#pragma once

#include <cstdint>

#include "server/ReportLimits.h"

namespace nodesrv {

// Every call that carries ids, numbers and short names only: a login (a name and a password
// of at most 127 characters each and the console's id: under 2 KiB even with every character
// escaped), a fetch, a member, a query, a deletion.
constexpr uint32_t kMaxRequestBytes = 4 * 1024;
// A group's creation or change: a name of 128 and a description of 512 units at most as the
// store keeps them, every one escaped (about 8 KiB), and the rule fields.
constexpr uint32_t kMaxGroupRequestBytes = 16 * 1024;
// A computer to add, a computer's account to set, the console's password to change: a
// computer name or address, an account name and passwords, which the command-line console
// passes on without a length bound of its own (system accounts allow 256 characters).
constexpr uint32_t kMaxAccountRequestBytes = 16 * 1024;

}  // namespace nodesrv
