/*
 * Runs transfers on a libcurl easy handle and turns their outcome into the module's error kinds.
 * The constructor sets the common options but no address, so a caller adds its own through
 * Handle() before Perform(), or before Run() and Report() called apart. Run() clears the error
 * text and the reply lines, and curl and the debug callback fill them during the transfer.
 * Report() reads that error text, so it has to follow the Run() whose code it is given.
 */
#include "CurlSession.h"

#include "KstString.h"
#include "WriteLog.h"
#include "interfaces/IHVKEmail.h"
#include "interfaces/IMsgCenter.h"

#include <cstdlib>
#include <mutex>

namespace hvkmail {
namespace {

void GlobalInit() {
    static std::once_flag once;
    // curl_easy_init() would do the global set-up by itself, which is not thread-safe in every
    // libcurl; here the first session does it and sessions made at the same time wait.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

bool HasControlCharacter(const std::u16string& text) {
    for (char16_t c : text) {
        if (c < 0x20 || c == 0x7f) {
            return true;
        }
    }
    return false;
}

std::u16string Text(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

std::string Utf8(const std::u16string& text) { return Utf16ToUtf8(text); }

void SecretText::Assign(const std::string& value) {
    // Wiping comes first because the assignment may free the old buffer with the old secret in it.
    // The argument must not be this object's own Value(), which would be emptied before it is
    // copied.
    Wipe();
    m_value = value;
}

void SecretText::Wipe() {
    // Writing through volatile keeps the compiler from dropping the zeros as stores nobody reads.
    volatile char* p = m_value.empty() ? nullptr : &m_value[0];
    for (size_t i = 0; p != nullptr && i < m_value.size(); ++i) {
        p[i] = 0;
    }
    m_value.clear();
}

CurlSession::CurlSession(const char* what) : m_what(what) {
    GlobalInit();
    m_curl = curl_easy_init();
    if (m_curl == nullptr) {
        return;
    }
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, m_error);
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, kStepTimeoutSeconds);
    curl_easy_setopt(m_curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, kStepTimeoutSeconds);
    curl_easy_setopt(m_curl, CURLOPT_ACCEPTTIMEOUT_MS, kStepTimeoutSeconds * 1000);
    // A transfer that stalls for a step's time ends.
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Less than 1 byte per second over 15 seconds ends the transfer. No total time is set here, so
    // a slow one that keeps moving goes on.
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_TIME, kStepTimeoutSeconds);
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef HVK_EMAIL_TEST_CA_HOOK
    // Only in a build with tests: the shipped module trusts the system's authorities alone.
    if (const char* caFile = std::getenv("HVK_EMAIL_CA_FILE"); caFile != nullptr && *caFile) {
        curl_easy_setopt(m_curl, CURLOPT_CAINFO, caFile);
    }
#endif
    curl_easy_setopt(m_curl, CURLOPT_DEBUGFUNCTION, &CurlSession::OnDebug);
    curl_easy_setopt(m_curl, CURLOPT_DEBUGDATA, this);
    // Without this option curl never calls the debug function, and ServerLines() would stay empty.
    curl_easy_setopt(m_curl, CURLOPT_VERBOSE, 1L);
}

CurlSession::~CurlSession() {
    if (m_curl != nullptr) {
        curl_easy_cleanup(m_curl);
    }
}

RESULT64 CurlSession::Perform() { return Report(Run()); }

CURLcode CurlSession::Run() {
    if (m_curl == nullptr) {
        return CURLE_OUT_OF_MEMORY;
    }
    // Curl need not write the buffer on each failure, so a text left from an earlier transfer
    // would be reported for this one.
    m_error[0] = 0;
    m_serverLines.clear();
    return curl_easy_perform(m_curl);
}

RESULT64 CurlSession::Report(CURLcode code) {
    if (code == CURLE_OK) {
        return 0;
    }
    if (m_curl == nullptr) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
    const std::string detail = m_error[0] ? m_error : curl_easy_strerror(code);
    WriteLog(u"HVKEmail: %S failed (%d): %S", m_what, static_cast<int>(code), detail.c_str());
    return HVK_RAISE(FailureKind(code));
}

uint32_t CurlSession::FailureKind(int code) {
    // The classes an administrator can act on, each with its own text in the console.
    switch (static_cast<CURLcode>(code)) {
    case CURLE_LOGIN_DENIED:
        return KIND_PASSWORD_MISMATCH;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return KIND_MC_NO_PEER;
    case CURLE_OPERATION_TIMEDOUT:
        return KIND_MC_TIMEOUT;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return KIND_SECURE_CHANNEL;
    default:
        return KIND_FAILED;
    }
}

int CurlSession::OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
    // Only the server's reply lines: the commands the module sends carry the account.
    if (type != CURLINFO_HEADER_IN) {
        return 0;
    }
    std::string line(data, size);
    // A reply of "250 OK" with CR and LF is kept as "250 OK".
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    CurlSession* session = static_cast<CurlSession*>(self);
    WriteLog(u"HVKEmail: %S server: %S", session->m_what, line.c_str());
    try {
        session->m_serverLines.push_back(std::move(line));
    } catch (...) {
        // Only the STARTTLS check reads them; without memory it sees fewer lines.
    }
    return 0;
}

}  // namespace hvkmail
