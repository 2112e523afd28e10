#include "MailSender.h"

#include "MailMessage.h"

#include <cstring>
#include <ctime>

namespace hvkmail {
namespace {

constexpr uint32_t kImplicitTlsPort = 465;

// A server name must be a host: nothing that would change the address libcurl reads.
bool IsHostName(const std::u16string& host) {
    if (host.empty()) {
        return false;
    }
    for (char16_t c : host) {
        if (c <= 0x20 || c == 0x7f || c == u'/' || c == u'@' || c == u'?' || c == u'#' ||
            c == u'\\' || c == u':' || c == u'%') {
            return false;
        }
    }
    return true;
}

struct Upload {
    const std::string* text;
    size_t sent;
};

size_t ReadMessage(char* buffer, size_t size, size_t count, void* context) {
    Upload* upload = static_cast<Upload*>(context);
    const size_t room = size * count;
    const size_t left = upload->text->size() - upload->sent;
    const size_t n = left < room ? left : room;
    std::memcpy(buffer, upload->text->data() + upload->sent, n);
    upload->sent += n;
    return n;
}

}  // namespace

RESULT64 CMailSender::Connect(const char16_t* server, uint32_t port, const char16_t* user,
                              const char16_t* password, uint32_t sslFlag, const char16_t*,
                              const char16_t*, const char16_t*, const char16_t* displayName) {
    const std::u16string host = Text(server);
    const std::u16string account = Text(user);
    const std::u16string secret = Text(password);
    const std::u16string name = Text(displayName);
    std::lock_guard<std::mutex> guard(m_lock);
    m_connected = false;
    if (!IsHostName(host) || port == 0 || port > 65535 || HasControlCharacter(account) ||
        HasControlCharacter(secret) || HasControlCharacter(name)) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    m_url = (port == kImplicitTlsPort ? "smtps://" : "smtp://") + Utf8(host) + ":" +
            std::to_string(port);
    m_requireStartTls = sslFlag != 0 && port != kImplicitTlsPort;
    m_user = Utf8(account);
    m_password.Assign(Utf8(secret));
    m_displayName = Utf8(name);

    // The connection phase of SMTP runs the greeting, EHLO, STARTTLS and AUTH.
    CurlSession session("smtp");
    ApplyAccount(session);
    curl_easy_setopt(session.Handle(), CURLOPT_CONNECT_ONLY, 1L);
    const RESULT64 result = session.Perform();
    m_connected = result == 0;
    return result;
}

RESULT64 CMailSender::SendMail(const char16_t* recipient, const char16_t* subject,
                               const char16_t* body, uint32_t) {
    const std::u16string to = Text(recipient);
    const std::u16string title = Text(subject);
    if (to.empty() || HasControlCharacter(to) || HasControlCharacter(title) ||
        to.find_first_of(u"<>") != std::u16string::npos) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_connected) {
        return HVK_RAISE(KIND_FAILED);
    }
    // The account is the sender's address: checked as the recipient is, so that it cannot
    // name a second address in MAIL FROM or From.
    if (m_user.find_first_of("<>\r\n") != std::string::npos) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    MailParts parts;
    parts.fromAddress = m_user;
    parts.displayName = m_displayName;
    parts.recipient = Utf8(to);
    parts.subject = Utf8(title);
    parts.body = Utf8(Text(body));
    const std::string message = BuildMessage(parts, std::time(nullptr));

    CurlSession session("smtp");
    ApplyAccount(session);
    CURL* curl = session.Handle();
    if (curl == nullptr) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
    const std::string from = "<" + m_user + ">";
    const std::string rcpt = "<" + parts.recipient + ">";
    curl_slist* recipients = curl_slist_append(nullptr, rcpt.c_str());
    Upload upload{&message, 0};
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadMessage);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    const RESULT64 result = session.Perform();
    curl_slist_free_all(recipients);
    return result;
}

void CMailSender::ApplyAccount(CurlSession& session) const {
    CURL* curl = session.Handle();
    if (curl == nullptr) {
        return;
    }
    curl_easy_setopt(curl, CURLOPT_URL, m_url.c_str());
    // Without "SSL" the connection still turns to TLS whenever the server offers it, so
    // the password never goes in clear to a server that could have protected it; with it,
    // a server that does not offer TLS is refused.
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
                     m_requireStartTls ? static_cast<long>(CURLUSESSL_ALL)
                                       : static_cast<long>(CURLUSESSL_TRY));
    if (!m_user.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, m_user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, m_password.Value().c_str());
    }
}

}  // namespace hvkmail
