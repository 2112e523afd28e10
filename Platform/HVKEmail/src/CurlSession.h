// What the mail and FTP checks share: one libcurl easy handle set up with the module's
// time-outs, certificate checks and logging of the server's replies (never of what the
// module sends, so no password and no AUTH line reaches the log).
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "OVObject.h"

namespace hvkmail {

// Per step: connecting, each server reply, the server's connection in active FTP.
constexpr long kStepTimeoutSeconds = 15;

// True when the text holds a character below U+0020 or U+007F.
bool HasControlCharacter(const std::u16string& text);
// The terminated text, or empty for null.
std::u16string Text(const char16_t* text);
std::string Utf8(const std::u16string& text);

// A std::string that is overwritten with zeros when it goes.
class SecretText {
public:
    SecretText() = default;
    ~SecretText() { Wipe(); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    void Assign(const std::string& value);
    void Wipe();
    const std::string& Value() const { return m_value; }
    bool Empty() const { return m_value.empty(); }

private:
    std::string m_value;
};

class CurlSession {
public:
    // what names the session in the log ("smtp", "ftp").
    explicit CurlSession(const char* what);
    ~CurlSession();
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    CURL* Handle() const { return m_curl; }
    // Runs the transfer; 0, or a logged failure whose kind says what went wrong: the
    // account refused, no connection, a time-out, no secure channel, else kind 1.
    RESULT64 Perform();
    // Perform in two steps: the transfer (nothing logged), then its outcome as Perform's.
    CURLcode Run();
    RESULT64 Report(CURLcode code);
    // The server's reply lines of the transfer, without their line ends.
    const std::vector<std::string>& ServerLines() const { return m_serverLines; }
    // The kind of a failed transfer's curl code.
    static uint32_t FailureKind(int code);

private:
    static int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* self);

    CURL* m_curl = nullptr;
    const char* m_what;
    char m_error[CURL_ERROR_SIZE] = {};
    std::vector<std::string> m_serverLines;
};

}  // namespace hvkmail
