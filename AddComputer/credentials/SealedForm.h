// The sealed stored form: AES-256-GCM under a key derived from the installation's key, a
// random 96-bit nonce per form, so that one text stored twice gives two forms, forms say
// nothing of each other, and a changed or foreign form is refused instead of read as noise.
//
// Bytes (before the Base64 lines of PswCodec.h):
//   6 bytes  kSealedMagic (Base64 "HVKcred2": every sealed form starts with that text)
//   4 bytes  key id of the key it was made under (SealedKeyId)
//  12 bytes  nonce
//   n bytes  the text, enciphered
//  16 bytes  GCM tag over all of the above
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "CredentialKey.h"

constexpr size_t kSealedMagicBytes = 6;
constexpr size_t kSealedKeyIdBytes = 4;
constexpr size_t kSealedNonceBytes = 12;
constexpr size_t kSealedTagBytes = 16;
constexpr size_t kSealedOverhead = kSealedMagicBytes + kSealedKeyIdBytes + kSealedNonceBytes + kSealedTagBytes;

using SealedKeyId = uint32_t;

// Derives the sealing key and the key id of a valid key once, so that conversions do not.
void PrepareSealing(CredentialKey& key);

// The id a key's forms carry (derived from the key; tells keys apart, reveals nothing of it).
SealedKeyId KeyIdOf(const CredentialKey& key);

// True when the bytes start like a sealed form (an older form does so by chance once in 2^48).
bool IsSealed(const std::string& bytes);
// The key id a sealed form names (IsSealed must hold).
SealedKeyId SealedFormKeyId(const std::string& bytes);

// Text bytes -> sealed bytes. False when the key is not valid or the crypto library fails.
bool Seal(const CredentialKey& key, const char* text, size_t count, std::string& out);

enum class OpenResult { Opened, OtherKey, Damaged };
// Sealed bytes -> text bytes: OtherKey when the form names another key, Damaged when it is
// cut or any byte of it changed (out is then left empty).
OpenResult Open(const CredentialKey& key, const std::string& sealed, std::string& out);
