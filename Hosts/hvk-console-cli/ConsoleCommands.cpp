/*
 * Turns command words into calls on an IUINodeMgr and prints the answers as lines of text. Wrong
 * arguments, or a missing password line, give 2, a refusal by the manager gives 1, and success
 * gives 0. The two lists work in two steps: GroupIds or GroupHosts collects the ids, then each id
 * is looked up by itself, so one failed lookup costs a line on err and not the rest of the list.
 * Strings the manager returns go through Narrow before they are printed. Nothing is kept between
 * calls except what the manager itself holds.
 */
#include "ConsoleCommands.h"

#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>
#include <set>

#include "KstString.h"

namespace hvkcli {

namespace {

// HOST_STATE_NORMAL is matched as a whole value and the others as bits, so several words can stand
// together: not connected and without a program gives "offline,no-backup-program". A value with
// none of the named bits is printed as its decimal number.
std::string StateText(uint32_t state)
{
    if (state == HOST_STATE_NORMAL) {
        return "ready";
    }
    std::string text;
    auto add = [&text](const char* part) { text += text.empty() ? part : std::string(",") + part; };
    if (state & HOST_STATE_NOT_CONNECTED) add("offline");
    if (state & HOST_STATE_LOGON_FAILED) add("account-failed");
    if (state & HOST_STATE_NO_PROGRAM) add("no-backup-program");
    if (state & HOST_STATE_ACCOUNT_UNREADABLE) add("account-unreadable");
    return text.empty() ? std::to_string(state) : text;
}

void PrintHost(const _HOST_INFO_DATA& h, std::ostream& out)
{
    // An account the service cannot read is said so, not shown as a name (or as none).
    const std::string account = (h.netstate & HOST_STATE_ACCOUNT_UNREADABLE) ? "(cannot be read)"
                                                                             : Narrow(h.UserName, 128);
    // The numbers are the most units read from each field, so they must never exceed the field's
    // size in _HOST_INFO_DATA.
    out << Narrow(h.HOSTID, 40) << "  " << Narrow(h.ComputerName, 127) << "  " << Narrow(h.IP, 18) << "  os="
        << h.OSVersion << "  state=" << StateText(h.netstate) << "  account=" << account
        << "  backup=" << Narrow(h.KVVersion, 18) << "\n";
}

// The ids of the groups, ascending; the console's cache learns the groups this way.
RESULT64 GroupIds(IUINodeMgr* mgr, std::vector<uint32_t>& ids)
{
    uint32_t handle = 0;
    uint32_t groupId = 0;
    std::set<uint32_t> seen;
    RESULT64 r;
    // Ends at the first non-zero result or at the first id seen before. An enumeration that starts
    // over, such as 1, 2, 3, 1, therefore stops with three ids, and r is still 0, which counts as
    // success below.
    while ((r = mgr->NextGroupId(&handle, &groupId)) == 0 && seen.insert(groupId).second) {
        ids.push_back(groupId);
    }
    return r == 0 || ResultKind(r) == KIND_NO_MORE ? 0 : r;
}

// The ids of a group's computers.
RESULT64 GroupHosts(IUINodeMgr* mgr, uint32_t groupId, std::vector<std::u16string>& ids)
{
    // These ids are dropped: the walk is made for its effect on the manager, and if it fails no
    // search is opened.
    std::vector<uint32_t> groups;
    RESULT64 known = GroupIds(mgr, groups);
    if (known != 0) {
        return known;
    }
    char16_t id[40] = {};
    uint32_t handle = 0;
    RESULT64 r = mgr->FindFirstGroupHost(groupId, id, &handle);
    while (r == 0) {
        ids.emplace_back(id, WideLength(id));
        // The buffer serves every id in turn; clearing it keeps the tail of a longer id from
        // running into the next.
        std::memset(id, 0, sizeof id);
        r = mgr->FindNextGroupHost(handle, id);
    }
    // Reached after a failure too, so a search that was opened is closed however the walk ended.
    // FindClose leaves r alone, and r still decides the result.
    if (handle != 0) {
        mgr->FindClose(handle);
    }
    return ResultKind(r) == KIND_NO_MORE ? 0 : r;
}

// C0, DEL and C1; the direction marks, embeddings, overrides and isolates (U+061C,
// U+200E-U+200F, U+202A-U+202E, U+2066-U+2069); the line and paragraph separators
// (U+2028, U+2029); and the invisible ones (U+200B-U+200D, U+2060-U+2064, U+FEFF).
bool MustEscapeForTerminal(char16_t c)
{
    // Looks at single UTF-16 units. No range touches the surrogates (0xD800-0xDFFF), so a pair for
    // a character beyond U+FFFF passes unbroken.
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f) || c == 0x061c || (c >= 0x200b && c <= 0x200f) ||
           (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) ||
           c == 0xfeff;
}

}  // namespace

std::string Hex(RESULT64 code)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(code));
    return text;
}

// Only the throttled kind gets words. Its waiting time travels inside the code, and ResultPlace
// takes it out: a place of 30 reads "try again in 30 s".
std::string Refusal(RESULT64 code)
{
    if (!IsKind(code, KIND_LOGIN_THROTTLED)) {
        return Hex(code);
    }
    return Hex(code) + ": too many failed logins; try again in " + std::to_string(ResultPlace(code)) + " s";
}

std::string Narrow(const char16_t* text, size_t units)
{
    // The limit is tested before the unit is read, so a field filled to its end without a
    // terminator is not overrun.
    size_t n = 0;
    while (n < units && text[n] != 0) {
        ++n;
    }
    // Texts come from managed computers: a control character would reach the terminal
    // as a command (a title, colours, a line written over), and a direction or invisible
    // mark would reorder or hide what follows it, so each is shown escaped. A backslash is
    // doubled, so that a text holding "\x1b" cannot pass for an escaped ESC.
    std::u16string shown;
    shown.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        if (c == u'\\') {
            shown += u"\\\\";
        } else if (MustEscapeForTerminal(c)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, c < 0x80 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(c));
            for (const char* p = escaped; *p != 0; ++p) {
                shown.push_back(static_cast<char16_t>(*p));
            }
        } else {
            shown.push_back(c);
        }
    }
    return Utf16ToUtf8(shown);
}

void WipeText(std::u16string& text)
{
    // Writing through a volatile pointer keeps the compiler from dropping stores to a string that
    // is not read again. The length stays as it was.
    volatile char16_t* p = text.empty() ? nullptr : &text[0];
    for (size_t i = 0; i < text.size(); ++i) {
        p[i] = 0;
    }
}

bool ReadSecretLine(std::istream& in, std::u16string& out)
{
    std::string line;
    if (!std::getline(in, line)) {
        return false;
    }
    // Input with CR LF line ends would otherwise leave the CR as the password's last character. An
    // empty line is an empty password and still returns true.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    out = Utf8ToUtf16(line);
    std::fill(line.begin(), line.end(), '\0');
    return true;
}

int AddHosts(IUINodeMgr* mgr, const std::vector<std::string>& args, std::istream& in, std::ostream& out,
             std::ostream& err)
{
    if (args.empty() || args.size() % 2 != 0) {
        err << "add: TARGET ACCOUNT pairs expected (each account's password on its own input line)\n";
        return 2;
    }
    int failures = 0;
    for (size_t i = 0; i < args.size(); i += 2) {
        std::u16string password;
        // Passwords are read in the order of the pairs, one line each, also for a pair that is
        // then refused. When the input runs out the command stops with 2, and the computers added
        // before that stay added.
        if (!ReadSecretLine(in, password)) {
            err << "add " << args[i] << ": no password line for " << args[i + 1] << "\n";
            return 2;
        }
        const std::u16string target = Utf8ToUtf16(args[i]);
        const std::u16string account = Utf8ToUtf16(args[i + 1]);
        char16_t hostId[40] = {};
        const RESULT64 r = mgr->AddHost(target.c_str(), account.c_str(), password.c_str(), hostId);
        // Wiped before the result is looked at, so that both branches leave no password in this
        // string.
        WipeText(password);
        if (r != 0) {
            err << "add " << args[i] << ": refused, " << Refusal(r) << "\n";
            ++failures;
        } else {
            out << "added " << args[i] << " as " << Narrow(hostId, 40) << "\n";
        }
    }
    return failures == 0 ? 0 : 1;
}

int ListGroups(IUINodeMgr* mgr, std::ostream& out, std::ostream& err)
{
    std::vector<uint32_t> ids;
    RESULT64 r = GroupIds(mgr, ids);
    // Groups collected before an enumeration error are still printed; the error follows after them
    // and sets the exit code. A group whose own lookup fails does not change that code.
    for (uint32_t groupId : ids) {
        _Group_Data group{};
        RESULT64 g = mgr->GetGroupInfo(groupId, &group);
        if (g != 0) {
            err << "group " << groupId << ": " << Hex(g) << "\n";
            continue;
        }
        out << group.id << "  type=" << group.type << "  " << Narrow(group.Name, 128) << "  computers="
            << group.hostCount << "  ready=" << group.normalCount << "\n";
    }
    if (r != 0) {
        err << "groups: " << Hex(r) << "\n";
        return 1;
    }
    return 0;
}

int ListHosts(IUINodeMgr* mgr, const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    uint32_t groupId = 0;
    if (!args.empty()) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(args[0].c_str(), &end, 10);
        // Refuses a text without digits, one with anything after them ("12x"), and a value too
        // large for the cast below, which would turn 5000000000 into 705032704.
        if (end == args[0].c_str() || *end != 0 || value > UINT32_MAX) {
            err << "hosts: GROUP_ID is a number\n";
            return 2;
        }
        groupId = static_cast<uint32_t>(value);
    }
    std::vector<std::u16string> ids;
    RESULT64 r = GroupHosts(mgr, groupId, ids);
    // Unlike ListGroups, a failed walk prints none of the ids already collected.
    if (r != 0) {
        err << "hosts: " << Hex(r) << "\n";
        return 1;
    }
    for (const std::u16string& id : ids) {
        _HOST_INFO_DATA host{};
        RESULT64 h = mgr->GetHostInfo(id.c_str(), &host);
        if (h != 0) {
            err << Narrow(id.c_str(), id.size()) << ": " << Hex(h) << "\n";
            continue;
        }
        PrintHost(host, out);
    }
    return 0;
}

int ShowHost(IUINodeMgr* mgr, const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.size() != 1) {
        err << "host: HOST_ID expected\n";
        return 2;
    }
    const std::u16string id = Utf8ToUtf16(args[0]);
    _HOST_INFO_DATA host{};
    RESULT64 r = mgr->GetHostInfo(id.c_str(), &host);
    // This lookup is the whole command, so its failure is the exit code; in ListHosts the same
    // failure only skips a line.
    if (r != 0) {
        err << "host " << args[0] << ": " << Hex(r) << "\n";
        return 1;
    }
    PrintHost(host, out);
    return 0;
}

}  // namespace hvkcli
