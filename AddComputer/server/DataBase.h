// The console service's access to the host-management tables of "HVK.DB": computers
// (Station), their hardware (StationHardWare), groups (SGroup), members (GroupMember) and
// the console account (UIUser). Every value travels as a bound DbValue; no value is ever
// pasted into a statement text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DBAccess.h"
#include "HostListPack.h"
#include "Json.h"
#include "OVObject.h"
#include "interfaces/IUINodeMgr.h"

// Result codes whose values are fixed.
constexpr RESULT64 DB_E_SAVEHOST_NAME_MEMORY = 0x160004;
constexpr RESULT64 DB_E_SAVEHOST_KEY_MEMORY = 0x210004;
constexpr RESULT64 DB_E_LOADGROUPS_NONE = 0xAB0075;
constexpr RESULT64 DB_E_ADDGROUP_NO_ROWID = 0xF90075;
constexpr RESULT64 DB_E_ADDGROUP_NO_TIME = 0x1030075;
constexpr RESULT64 DB_E_RULEHOSTS_NONE = 0x15F0075;
constexpr RESULT64 DB_E_GROUPHOSTS_NO_MEMBERS = 0x17B0075;
constexpr RESULT64 DB_E_GROUPHOSTS_NO_STATIONS = 0x1A10075;
constexpr RESULT64 DB_E_MEMBERIDS_NONE = 0x1D10075;
constexpr RESULT64 DB_E_HOSTINFO_NULL_ID = 0x1FE0002;
constexpr RESULT64 DB_E_HOSTINFO_NO_HOST = 0x2070075;
constexpr RESULT64 DB_E_HOSTINFO_NOT_ONE = 0x2080056;
constexpr RESULT64 DB_E_LOGIN_NO_ACCOUNT = 0x23E0075;
constexpr RESULT64 DB_E_LOGIN_SEVERAL = 0x23F0056;
constexpr RESULT64 DB_E_LOGIN_MISMATCH = 0x249001C;
constexpr RESULT64 DB_E_CHANGEPW_NO_ACCOUNT = 0x2570075;
constexpr RESULT64 DB_E_CHANGEPW_SEVERAL = 0x2580056;
constexpr RESULT64 DB_E_CHANGEPW_MISMATCH = 0x262001C;
// ChangePassword: the new password is longer than a login takes (kConsolePasswordMaxUnits).
constexpr RESULT64 DB_E_CHANGEPW_TOO_LONG = 0x2630002;
constexpr RESULT64 DB_E_HARDWARE_NONE = 0x3370013;
constexpr RESULT64 DB_E_ACCOUNT_NO_NETSTATE = 0x3580002;
constexpr RESULT64 DB_E_ACCOUNT_NAME_MEMORY = 0x3670004;
constexpr RESULT64 DB_E_ACCOUNT_KEY_MEMORY = 0x3720004;

// Which account texts a host object carries, and for whom.
// - WithoutKey: the service's own reads of a row; "UserKey" empty, the stored net state.
// - Shown: what consoles get. They never read a computer's password, so "UserKey" is
//   empty; an account that cannot be read (its key missing or another, or a form damaged)
//   shows the net state bits HOSTSTATE_ACCOUNT_FAILED and HOSTSTATE_ACCOUNT_UNREADABLE.
// - Full: the computer itself at check-in, which gets its whole account, or the code of
//   the account's failure and no account at all.
enum class HostAccount { WithoutKey, Shown, Full };

struct CredentialKey;

// What a check-in changes of a computer's record: only what is set is written.
struct HostChanges {
    bool versions = false;  // version, release and hardwareId together
    std::u16string version;
    uint32_t release = 0;
    std::u16string hardwareId;
    bool state = false;
    uint32_t netState = 0;
    bool name = false;
    std::u16string computerName;
    bool ip = false;
    std::u16string address;

    bool Any() const { return versions || state || name || ip; }
};

class CDatabase : public virtual IOVObject {
public:
    // Binds "HVKDB.dll" ("GetImp"); the holder stays empty when it cannot.
    CDatabase();
    // Adopts the given database reference (tests).
    explicit CDatabase(IHvkDB* db);

    RESULT64 SaveHost(const _HOST_INFO_DATA& host, uint32_t port);
    RESULT64 GetHostInfo(const char16_t* hostId, JsonValue& object,
                         HostAccount account = HostAccount::WithoutKey);
    // Whether a code of GetHostInfo(…, Full) says the row is there but its account cannot
    // be read.
    static bool IsUnreadableAccount(RESULT64 code);
    RESULT64 DeleteHost(const std::u16string& hostId);
    RESULT64 SetNetState(const std::u16string& hostId, uint32_t state);
    RESULT64 SetComputerName(const std::u16string& hostId, const std::u16string& name);
    RESULT64 SetHostIP(const std::u16string& hostId, const std::u16string& ip);
    RESULT64 SetHostVersions(const std::u16string& hostId, const std::u16string& version,
                             uint32_t release, const std::u16string& hardwareId);
    // A check-in's changes, committed together with those of the check-ins that write at
    // the same moment; returns once they are durable (or with the failure of their write).
    RESULT64 SaveHostChanges(const std::u16string& hostId, const HostChanges& changes);
    // A full check-in's writes: its changes (as SaveHostChanges) and the hardware it reports
    // (as SaveHardware), each all or none on its own but waiting for one commit. Returns the
    // changes' answer; hardwareResult gets the hardware's.
    RESULT64 SaveCheckIn(const std::u16string& hostId, const HostChanges& changes,
                         const std::u16string& memory, const JsonValue& processors,
                         RESULT64& hardwareResult);
    RESULT64 SetHostAccount(const std::u16string& hostId, const std::u16string& user,
                            const std::u16string& password);
    RESULT64 SaveHardware(const std::u16string& hostId, const std::u16string& memory,
                          const JsonValue& processors);
    RESULT64 LoadHardware(const std::u16string& hostId, JsonValue& object);
    uint32_t CountHosts();
    // What the service itself knows of a computer that is stored with a pinned key: the
    // address it last connected from and the versions it reported over its own link.
    struct PinnedComputer {
        std::u16string ip;
        std::u16string version;  // "KVVersion", cut to its field
        uint32_t release = 0;    // "KVReleaseVersion"
    };
    // The pinned computer named name (letter case aside); false when there is none.
    bool PinnedComputerOf(const std::u16string& name, PinnedComputer& out);

    RESULT64 LoadGroups(std::vector<_Group_Data>& groups);
    // Plain insert: a name that is taken fails in the database and changes nothing.
    RESULT64 AddGroup(_Group_Data& group);
    RESULT64 ModifyGroup(const _Group_Data& group, int membershipKind, const _Group_Data& old);
    RESULT64 DeleteGroup(uint32_t groupId);
    RESULT64 AddGroupMember(const std::u16string& hostId, uint32_t groupId);
    RESULT64 RemoveGroupMember(const std::u16string& hostId, uint32_t groupId);
    RESULT64 ListGroupHosts(uint32_t groupId, JsonValue& array);
    RESULT64 ListGroupMemberIds(uint32_t groupId, JsonValue& array);
    RESULT64 ListRuleHosts(const _Group_Data& rule, JsonValue& array);
    // The same three listings in the packed form (HostListPack.h), with the same result
    // codes: the default group's host records, a plain group's ids, a rule group's ids.
    // shownState gives the net state a list shows for a computer's stored one.
    using ShownState = std::function<uint32_t(const std::u16string& hostId, uint32_t stored)>;
    RESULT64 PackGroupHosts(uint32_t groupId, const ShownState& shownState, CHostListPacker& out);
    RESULT64 PackGroupMemberIds(uint32_t groupId, CHostListPacker& out);
    RESULT64 PackRuleHosts(const _Group_Data& rule, CHostListPacker& out);

    // A row still in the older password form is rewritten in the current form by the
    // login that matches it (ConsolePassword.h).
    RESULT64 CheckLogin(const std::u16string& user, const std::u16string& password);
    RESULT64 ChangePassword(const std::u16string& oldPassword, const std::u16string& newPassword);

    bool HasDatabase() const { return static_cast<bool>(m_db); }
    // How many writes of what a list shows (computers, their listed fields, groups and
    // memberships), through any holder in this process, have ended (each is counted once it
    // ended, whatever its result); the hardware, which every check-in writes, is not. A
    // reader that takes the count before it reads holds rows no older than that count: a
    // list built then is current while the count stays the same.
    static uint64_t WriteCount();

    // Conversions of the stored forms.
    static uint32_t IpTextToNumber(const std::u16string& text);
    static std::u16string NumberToIpText(uint32_t number);
    static uint64_t TimeTextToFileTime(const std::u16string& text);
    // The built-in account's name (settings beside the database module).
    static std::u16string BuiltInAccountName();

private:
    // One statement on its own, counted as a write.
    RESULT64 ExecOne(const DbStatement& statement);
    // Records in the store the key its stored credentials are made under (once), and refuses
    // reading forms under the former built-in key when the store names another key.
    void SettleKeyUse(const CredentialKey& key);
    RESULT64 QueryStoredPassword(std::string& hash, RESULT64 noRow, RESULT64 several);
    // Replaces the account's stored text with the current form of password.
    RESULT64 StorePassword(const std::u16string& account, const std::u16string& password);
    // Replaces a stored text of the older form, if still the same, with the current form.
    RESULT64 UpgradePassword(const std::u16string& account, const std::u16string& password,
                             const std::string& olderForm);
    void SelectRuleClause(const _Group_Data& rule, std::u16string& where, DbValues& values);
    // Each listing once, for both of its forms: emit is called per row, in the list's order.
    template <class Emit>
    RESULT64 EachGroupHost(uint32_t groupId, Emit&& emit);
    template <class Emit>
    RESULT64 EachMemberId(uint32_t groupId, Emit&& emit);
    template <class Emit>
    RESULT64 EachRuleHost(const _Group_Data& rule, Emit&& emit);

    CDBAccess m_db;
};
