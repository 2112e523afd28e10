// RC4 under the stored-form key, then Base64 as OpenSSL's Base64 filter writes it (a line
// feed after every 64 characters and after the last line). Each call runs its crypto
// work inside the process-wide named-event lock.
#pragma once

#include <cstddef>
#include <string>

#include "CredentialKey.h"

// bytes -> stored form; an empty input gives an empty stored form.
bool EncodePsw(const CredentialKey& key, const char* bytes, size_t count, std::string& out);
// Stored form -> bytes. Line feeds (and carriage returns) anywhere are accepted, the
// final one may be missing. Fails on any character outside Base64, on a cut-off group,
// and when a non-empty text holds no data; an empty text gives an empty result.
bool DecodePsw(const CredentialKey& key, const char* text, size_t count, std::string& out);
