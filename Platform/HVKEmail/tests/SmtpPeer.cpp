/*
 * Plays the server side of SMTP on a thread of its own, so a test can point a mail client at it
 * and then look at what was said. The constructor listens and starts Serve, which accepts one
 * connection at a time and runs Converse to its end before taking the next. Converse answers
 * according to the options and stores command lines and messages in lists that the test's thread
 * also reads, guarded by m_lock. The destructor stops and joins the thread.
 */
#include "SmtpPeer.h"

#include "PeerChannel.h"

#include <openssl/evp.h>

namespace hvktest {
namespace {

using boost::asio::ip::tcp;

// Four characters decode to three bytes, so a buffer as long as the text is enough. "AGEAYg=="
// gives n = 6, the two padding characters come off, and four bytes remain. Text that OpenSSL
// rejects gives an empty string.
std::string Decode64(const std::string& text) {
    std::string out(text.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) {
        return {};
    }
    out.resize(static_cast<size_t>(n));
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t pad = 0;
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) {
        ++pad;
    }
    out.resize(out.size() - pad);
    return out;
}

bool StartsWith(const std::string& text, const char* head) {
    return text.compare(0, std::char_traits<char>::length(head), head) == 0;
}

}  // namespace

SmtpPeer::SmtpPeer(const std::string& address, uint16_t port, Options options)
    : m_options(std::move(options)), m_acceptor(m_io) {
    if (!m_options.certFile.empty()) {
        m_tls.use_certificate_chain_file(m_options.certFile);
        m_tls.use_private_key_file(m_options.keyFile, boost::asio::ssl::context::pem);
    }
    // These calls throw on error, so a malformed address or a port already taken fails the
    // constructor before the thread exists.
    const tcp::endpoint endpoint(boost::asio::ip::make_address(address), port);
    m_acceptor.open(endpoint.protocol());
    // Has to come after open and before bind to have an effect on the binding.
    m_acceptor.set_option(tcp::acceptor::reuse_address(true));
    m_acceptor.bind(endpoint);
    m_acceptor.listen();
    // Listening has begun, so a client can connect as soon as the constructor returns, even if
    // Serve has not reached accept yet. The TLS context is complete by now; the thread uses it
    // without a lock.
    m_thread = std::thread([this] { Serve(); });
}

// Serve blocks in accept, so a throwaway connection wakes it. m_stop must be set first, or the
// loop would treat that connection as a client. The join also waits for a running conversation, so
// clients should have disconnected before this.
SmtpPeer::~SmtpPeer() {
    m_stop = true;
    boost::system::error_code ignored;
    tcp::socket poke(m_io);
    poke.connect(m_acceptor.local_endpoint(), ignored);
    m_thread.join();
}

// Returns a copy, because the server thread may append while the caller reads.
std::vector<std::string> SmtpPeer::Commands() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_commands;
}

std::vector<std::string> SmtpPeer::Messages() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_messages;
}

void SmtpPeer::Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_commands.clear();
    m_messages.clear();
    m_connections = 0;
}

void SmtpPeer::Record(const std::string& line) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_commands.push_back(line);
}

void SmtpPeer::Serve() {
    while (!m_stop) {
        tcp::socket socket(m_io);
        boost::system::error_code error;
        m_acceptor.accept(socket, error);
        if (error || m_stop) {
            continue;
        }
        // Counted before any handshake, so a connection whose TLS fails is included.
        ++m_connections;
        Converse(std::move(socket));
    }
}

void SmtpPeer::Converse(tcp::socket socket) {
    PeerChannel channel(std::move(socket));
    if (m_options.implicitTls && !channel.StartTls(m_tls)) {
        Record("(handshake failed)");
        return;
    }
    channel.Write("220 peer.test ESMTP ready\r\n");
    std::string line;
    bool authenticated = false;
    while (channel.ReadLine(&line)) {
        Record(line);
        std::string verb = line.substr(0, line.find(' '));
        // SMTP verbs are case-insensitive; only this copy is changed, and the recorded line stays
        // as sent.
        for (char& c : verb) {
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        }
        if (verb == "EHLO") {
            std::string answer = "250-peer.test\r\n";
            if (m_options.offerStartTls && !channel.Secure()) {
                answer += "250-STARTTLS\r\n";
            }
            if (!m_options.user.empty()) {
                answer += "250-AUTH PLAIN LOGIN\r\n";
            }
            // A hyphen after 250 announces more lines and a space marks the last one, so the line
            // that is sent in every case closes the answer.
            channel.Write(answer + "250 8BITMIME\r\n");
        } else if (verb == "HELO" || verb == "NOOP" || verb == "RSET") {
            channel.Write("250 ok\r\n");
        } else if (verb == "STARTTLS" && m_options.refuseStartTls) {
            // Tested before the accepting branch, so the refusal wins even when STARTTLS is
            // offered.
            channel.Write("454 TLS not available due to temporary reason\r\n");
        } else if (verb == "STARTTLS" && m_options.offerStartTls && !channel.Secure()) {
            // Must go out in the clear before the handshake, since the client starts TLS only
            // after reading it.
            channel.Write("220 go ahead\r\n");
            if (!channel.StartTls(m_tls)) {
                Record("(handshake failed)");
                return;
            }
        } else if (verb == "AUTH" && !m_options.user.empty()) {
            std::string user;
            std::string password;
            if (StartsWith(line, "AUTH PLAIN")) {
                // "AUTH PLAIN " is 11 characters long, and what follows is the initial response.
                // Without one, an empty challenge asks for it on the next line.
                std::string response = line.size() > 11 ? line.substr(11) : std::string();
                if (response.empty()) {
                    channel.Write("334 \r\n");
                    if (!channel.ReadLine(&response)) {
                        return;
                    }
                    Record(response);
                }
                // The decoded form is an identity, a zero byte, the user, a zero byte and the
                // password. For the bytes 0, 'a', 0, 'b', first is 0 and second is 2, which gives
                // user "a" and password "b".
                const std::string plain = Decode64(response);
                const size_t first = plain.find('\0');
                const size_t second = plain.find('\0', first + 1);
                if (first != std::string::npos && second != std::string::npos) {
                    user = plain.substr(first + 1, second - first - 1);
                    password = plain.substr(second + 1);
                }
            } else if (StartsWith(line, "AUTH LOGIN")) {
                std::string response;
                if (line.size() > 11) {
                    response = line.substr(11);
                } else {
                    channel.Write("334 VXNlcm5hbWU6\r\n");
                    if (!channel.ReadLine(&response)) {
                        return;
                    }
                    Record(response);
                }
                user = Decode64(response);
                channel.Write("334 UGFzc3dvcmQ6\r\n");
                if (!channel.ReadLine(&response)) {
                    return;
                }
                Record(response);
                password = Decode64(response);
            }
            // An unknown mechanism or an undecodable response leaves user empty, which cannot
            // match because this branch requires a configured account.
            authenticated = user == m_options.user && password == m_options.password;
            channel.Write(authenticated ? "235 accepted\r\n" : "535 refused\r\n");
        } else if (verb == "MAIL") {
            channel.Write(!m_options.user.empty() && !authenticated ? "530 auth first\r\n"
                                                                    : "250 ok\r\n");
        } else if (verb == "RCPT") {
            bool refused = false;
            for (const std::string& address : m_options.refusedRecipients) {
                // The brackets make the whole address count: refusing "a@x" still accepts
                // "<ba@x>".
                refused = refused || line.find("<" + address + ">") != std::string::npos;
            }
            channel.Write(refused ? "550 no such user\r\n" : "250 ok\r\n");
        } else if (verb == "DATA") {
            channel.Write("354 end with .\r\n");
            std::string message;
            // Message lines bypass Record, so they appear in Messages but not in Commands.
            // ReadLine strips the line ends, so they are put back here.
            while (channel.ReadLine(&line) && line != ".") {
                message += line + "\r\n";
            }
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_messages.push_back(message);
            }
            channel.Write("250 queued\r\n");
        } else if (verb == "QUIT") {
            channel.Write("221 bye\r\n");
            break;
        } else {
            channel.Write("502 not here\r\n");
        }
    }
    channel.Close();
}

}  // namespace hvktest
