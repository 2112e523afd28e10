// The key of the stored credential form. [Credentials] "StoreKey" of NodeMgr.ini beside the
// module sets it; without that setting each installation has a random key of its own, made
// once in a private file of the process's identity folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kCredentialKeyBytes = 16;

struct CredentialKey {
    bool valid = false;  // false when no key can be had: conversions then fail
    // Forms made under an installation's own key carry a short mark in front of the text
    // (inside the cipher), which tells them from forms of the former built-in key.
    bool marked = false;
    uint8_t bytes[kCredentialKeyBytes] = {};
};

// The key new forms are made under: the setting when present, else the installation's own
// (the file CredentialKeyFile() of the identity folder, made on first use). Never the
// former built-in key.
CredentialKey StoredFormKey();

// The former built-in key: forms stored under it (before installations had keys of their
// own) are still read, and written again under StoredFormKey at their next write.
const CredentialKey& FormerBuiltInKey();

// The name of the key file in the identity folder.
constexpr const char* kCredentialKeyFile = "credential.key";

// Reads the installation's key file of folder, making it first (under a lock, mode 0600)
// when it is not there. False, after one log line, when the folder or the file may not be
// used (a file open to other users or not 32 hexadecimal digits is refused, never replaced).
bool LoadOrMakeInstallationKey(const std::string& folder, uint8_t (&out)[kCredentialKeyBytes]);

// 32 hexadecimal digits (either case, nothing else) -> 16 bytes.
bool ParseCredentialKey(const char16_t* text, size_t chars, uint8_t (&out)[kCredentialKeyBytes]);
