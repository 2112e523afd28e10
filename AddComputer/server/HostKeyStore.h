// The keys that managed computers proved when they were added: one fingerprint (the SHA-256
// of the computer's certificate, 64 lower-case hexadecimal digits) per stored computer, in
// the table StationKey of "HVK.DB". A row goes with its computer when the computer is
// deleted.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "DBAccess.h"
#include "ResultCode.h"

// A fingerprint that is not 64 lower-case hexadecimal digits, or an empty computer id.
constexpr RESULT64 PIN_E_BAD_FINGERPRINT = 0x7100002;
// No key is stored for that computer.
constexpr RESULT64 PIN_E_NONE = 0x7110075;

class CHostKeyStore {
public:
    // Binds "HVKDB.dll"; every operation fails with the store's codes when it cannot.
    CHostKeyStore();
    // Adopts the given database reference (tests).
    explicit CHostKeyStore(IHvkDB* db);

    // Inserts or replaces the key of a stored computer.
    RESULT64 Save(const std::u16string& hostId, const std::string& fingerprint);
    RESULT64 Forget(const std::u16string& hostId);
    // PIN_E_NONE when no key is stored for it.
    RESULT64 Find(const std::u16string& hostId, std::string& fingerprint);
    // Every stored key; rows whose fingerprint is damaged are left out and logged.
    RESULT64 LoadAll(std::vector<std::pair<std::u16string, std::string>>& pins);
    // Whether the computer is stored at all (with a key or without); false when the store
    // cannot be read.
    bool IsStoredComputer(const std::u16string& hostId);

    // True for 64 lower-case hexadecimal digits, the form the message centre tells.
    static bool IsFingerprint(const std::string& text);

private:
    CDBAccess m_db;
};
