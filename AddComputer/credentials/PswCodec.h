// The two layers of the stored form. Base64 as OpenSSL's Base64 filter writes it (a line
// feed after every 64 characters and after the last line) over the enciphered bytes; the
// classic cipher is RC4 under the key (the sealed one is in SealedForm.h). Each call runs
// its crypto work inside the process-wide named-event lock.
#pragma once

#include <cstddef>
#include <string>

#include "CredentialKey.h"

// bytes -> Base64 lines; no bytes give an empty text.
bool ToBase64Lines(const unsigned char* bytes, size_t count, std::string& out);
// Base64 lines -> bytes. Line feeds (and carriage returns) anywhere are accepted, the final
// one may be missing. Fails on any character outside Base64, on a cut-off group, and when
// a non-empty text holds no data; an empty text gives no bytes.
bool FromBase64Lines(const char* text, size_t count, std::string& out);

// RC4 under key, in place (the classic stored form's cipher; also its own inverse).
bool Rc4InPlace(const CredentialKey& key, std::string& bytes);

// The classic stored form: bytes -> RC4 -> Base64 lines, and back.
bool EncodePsw(const CredentialKey& key, const char* bytes, size_t count, std::string& out);
bool DecodePsw(const CredentialKey& key, const char* text, size_t count, std::string& out);
