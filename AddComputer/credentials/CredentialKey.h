// The key of the stored credential form: a setting of NodeMgr with a built-in default.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kCredentialKeyBytes = 16;

struct CredentialKey {
    bool valid = false;  // false when the setting is malformed: conversions then fail
    uint8_t bytes[kCredentialKeyBytes] = {};
};

// [Credentials] "StoreKey" of "NodeMgr.ini" in the folder of this module, read once per
// process; absent file or key: the built-in default.
const CredentialKey& StoredFormKey();

// 32 hexadecimal digits (either case, nothing else) -> 16 bytes.
bool ParseCredentialKey(const char16_t* text, size_t chars, uint8_t (&out)[kCredentialKeyBytes]);
