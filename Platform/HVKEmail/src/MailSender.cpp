#include "MailSender.h"

#include "MailMessage.h"
#include "WriteLog.h"

#include <strings.h>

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

// The EHLO answer lists STARTTLS ("250-STARTTLS" or "250 STARTTLS", as libcurl reads it).
bool OffersStartTls(const std::vector<std::string>& serverLines) {
    for (const std::string& line : serverLines) {
        if (line.size() >= 12 && line.compare(0, 3, "250") == 0 && (line[3] == '-' || line[3] == ' ') &&
            strncasecmp(line.c_str() + 4, "STARTTLS", 8) == 0) {
            return true;
        }
    }
    return false;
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
    m_user = Utf8(account);
    m_password.Assign(Utf8(secret));
    m_displayName = Utf8(name);

    // TLS is required first, also without "SSL": a server that offers STARTTLS and then
    // refuses it (or an attacker on the way who answers for it) must not get the account
    // in clear, which CURLUSESSL_TRY would send it. Only a server that offers no STARTTLS
    // at all is asked again without TLS, when "SSL" is off (port 465 is TLS anyway).
    CurlSession secure("smtp");
    const CURLcode code = CheckAccount(secure, CURLUSESSL_ALL);
    const bool noTlsOffered = !OffersStartTls(secure.ServerLines()) &&
                              (code == CURLE_USE_SSL_FAILED || code == CURLE_REMOTE_ACCESS_DENIED);
    RESULT64 result = 0;
    if (sslFlag == 0 && port != kImplicitTlsPort && noTlsOffered) {
        WriteLog(u"HVKEmail: smtp server %S offers no STARTTLS; the account goes without TLS",
                 Utf8(host).c_str());
        CurlSession clear("smtp");
        result = clear.Report(CheckAccount(clear, CURLUSESSL_TRY));
    } else {
        result = secure.Report(code);
    }
    m_connected = result == 0;
    return result;
}

CURLcode CMailSender::CheckAccount(CurlSession& session, long useSsl) {
    m_useSsl = useSsl;
    ApplyAccount(session);
    if (session.Handle() == nullptr) {
        return CURLE_OUT_OF_MEMORY;
    }
    // The connection phase of SMTP runs the greeting, EHLO, STARTTLS and AUTH.
    curl_easy_setopt(session.Handle(), CURLOPT_CONNECT_ONLY, 1L);
    return session.Run();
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
    curl_easy_setopt(curl, CURLOPT_USE_SSL, m_useSsl);
    if (!m_user.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, m_user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, m_password.Value().c_str());
    }
}

}  // namespace hvkmail
