#include "FtpLogin.h"

#include <chrono>
#include <thread>

#include "WriteLog.h"

namespace hvkmail {
namespace {

// The most retries one check makes after its first attempt, whatever it is asked.
constexpr uint32_t kMaxRetries = 10;
// The pause before each retry: a server that refused a moment ago gets time to recover.
constexpr auto kRetryPause = std::chrono::seconds(1);

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// "host", or "ftp://host" as users type it; nothing that would change the address.
bool HostOf(const std::u16string& address, std::u16string* host) {
    std::u16string text = address;
    const std::u16string scheme = u"ftp://";
    if (text.size() >= scheme.size()) {
        std::u16string head = text.substr(0, scheme.size());
        for (char16_t& c : head) {
            if (c >= u'A' && c <= u'Z') {
                c = static_cast<char16_t>(c - u'A' + u'a');
            }
        }
        if (head == scheme) {
            text.erase(0, scheme.size());
        }
    }
    while (!text.empty() && text.back() == u'/') {
        text.pop_back();
    }
    if (text.empty()) {
        return false;
    }
    for (char16_t c : text) {
        if (c <= 0x20 || c == 0x7f || c == u'/' || c == u'@' || c == u'?' || c == u'#' ||
            c == u'\\' || c == u':' || c == u'%') {
            return false;
        }
    }
    *host = text;
    return true;
}

}  // namespace

RESULT64 CFtpLogin::Connect(const char16_t* address, const char16_t* user,
                            const char16_t* password, uint32_t port, uint32_t tries, uint32_t,
                            uint32_t anonymous, uint32_t, uint32_t passive) {
    std::u16string host;
    const std::u16string account = Text(user);
    const std::u16string secretText = Text(password);
    if (!HostOf(Text(address), &host) || port == 0 || port > 65535 ||
        HasControlCharacter(account) || HasControlCharacter(secretText)) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    SecretText secret;
    secret.Assign(Utf8(secretText));
    const std::string name = Utf8(account);
    const std::string url = "ftp://" + Utf8(host) + ":" + std::to_string(port) + "/";
    // tries counts the retries: one attempt, then as many more as asked.
    const uint32_t attempts = 1 + (tries > kMaxRetries ? kMaxRetries : tries);

    RESULT64 result = MakeResult(__LINE__, KIND_FAILED);
    for (uint32_t attempt = 1; attempt <= attempts; ++attempt) {
        if (attempt > 1) {
            std::this_thread::sleep_for(kRetryPause);
        }
        CurlSession session("ftp");
        CURL* curl = session.Handle();
        if (curl == nullptr) {
            return HVK_RAISE(KIND_NO_MEMORY);
        }
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        // A name listing of the first folder: the login and one data connection in the
        // chosen mode.
        curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
        if (anonymous == 0) {
            curl_easy_setopt(curl, CURLOPT_USERNAME, name.c_str());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, secret.Value().c_str());
        } else {
            curl_easy_setopt(curl, CURLOPT_USERNAME, "anonymous");
            curl_easy_setopt(curl, CURLOPT_PASSWORD, "");
        }
        if (passive == 0) {
            // Active mode on the address of the control connection.
            curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");
        }
        result = session.Perform();
        if (result == 0) {
            return 0;
        }
        WriteLog(u"HVKEmail: ftp attempt %u of %u failed", attempt, attempts);
    }
    return result;
}

}  // namespace hvkmail
