// The key of the stored credential form. [Credentials] "StoreKey" of NodeMgr.ini beside the
// module sets it; without that setting each installation has a random key of its own, made
// once in a private file of the process's identity folder, with a check file beside it
// that names the key its stored forms were made under.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kCredentialKeyBytes = 16;

struct CredentialKey {
    bool valid = false;  // false when no key can be had: conversions then fail
    // An installation's own key: its new forms are sealed (SealedForm.h), and its older
    // forms carry a short mark in front of the text (inside the cipher), which tells them
    // from forms of the former built-in key.
    bool marked = false;
    uint8_t bytes[kCredentialKeyBytes] = {};
    // Derived once from bytes for the sealed form (PrepareSealing, SealedForm.h): its key
    // and the key id its forms carry.
    bool sealingReady = false;
    uint8_t sealing[32] = {};
    uint32_t id = 0;

    CredentialKey() = default;
    CredentialKey(const CredentialKey& other);
    CredentialKey& operator=(const CredentialKey& other);
    ~CredentialKey();  // every copy of the key is wiped when it goes
};

// The key new forms are made under: the setting when present, else the installation's own
// (the file kCredentialKeyFile of the identity folder, made on first use). Never the
// former built-in key. Settled once per process: a refused or missing key is logged once
// and every later call answers at once with an invalid key.
CredentialKey StoredFormKey();

// Where the key of StoredFormKey comes from, for log lines: the key file's path, or the
// setting's name (empty until the key is settled).
std::string StoredFormKeyOrigin();

// The former built-in key: forms stored under it (before installations had keys of their
// own) are still read, and written again under StoredFormKey at their next write.
const CredentialKey& FormerBuiltInKey();

// Whether a form that is neither sealed nor marked may still be read as one of the former
// built-in key. A form of another installation key fails its mark and falls through to
// that key, where a short text can come out as typed text by chance (under some keys for
// most short texts). The service refuses that fallback
// once its store says the stored credentials were made under another key than this
// process's (the store moved without its key, or key and check file lost, and a new key
// made); from then on such a form is a form of another key. Process-wide, never undone.
void RefuseFormerKeyForms();
bool FormerKeyFormsRefused();

// The name of the key file in the identity folder, and of the check file beside it (the
// key id, SealedForm.h, of the key the installation's stored forms were made under).
constexpr const char* kCredentialKeyFile = "credential.key";
constexpr const char* kCredentialCheckFile = "credential.check";

// Reads the installation's key file of folder, making it first (under a lock, mode 0600,
// with its check file) when neither it nor a check file is there. False, after one log
// line, when the folder or the file may not be used (a file open to other users or not 32
// hexadecimal digits is refused, never replaced), when the key is missing while the check
// file says forms were made under it (a new key is then not made), or when the key is not
// the one the check file names.
bool LoadOrMakeInstallationKey(const std::string& folder, CredentialKey& out);

// 32 hexadecimal digits (either case, nothing else) -> 16 bytes.
bool ParseCredentialKey(const char16_t* text, size_t chars, uint8_t (&out)[kCredentialKeyBytes]);
