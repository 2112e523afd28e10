/*
 * Runs a small FTP server on one background thread, so that tests can log in over real sockets.
 * The constructor binds and listens before it starts the thread, which serves one client at a time
 * until QUIT or until no further line can be read. Each conversation works on its own copy of the
 * options, while received commands go into a list guarded by the lock; the counters are atomic, so
 * a test can read them while the thread runs. Passive and active mode differ in which side opens
 * the data connection.
 */
#include "FtpPeer.h"

#include "PeerChannel.h"

#include <memory>
#include <sstream>

namespace hvktest {
namespace {

using boost::asio::ip::tcp;

std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

FtpPeer::FtpPeer(const std::string& address, uint16_t port, Options options)
    : m_address(address), m_options(std::move(options)), m_acceptor(m_io) {
    const tcp::endpoint endpoint(boost::asio::ip::make_address(address), port);
    m_acceptor.open(endpoint.protocol());
    m_acceptor.set_option(tcp::acceptor::reuse_address(true));
    // A port that is taken throws here, in the caller's thread and before m_thread exists.
    m_acceptor.bind(endpoint);
    m_acceptor.listen();
    m_thread = std::thread([this] { Serve(); });
}

FtpPeer::~FtpPeer() {
    // The flag has to be set before the poke: Serve may be blocked in accept, and this connection
    // wakes it to see the flag. A conversation in progress must end first, as the same thread runs
    // it.
    m_stop = true;
    boost::system::error_code ignored;
    tcp::socket poke(m_io);
    poke.connect(m_acceptor.local_endpoint(), ignored);
    m_thread.join();
}

std::vector<std::string> FtpPeer::Commands() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_commands;
}

// Starts a new scenario on the same listening socket. With the counter back at zero, refuseFirst
// applies again from the next connection; a conversation already running keeps its old options.
void FtpPeer::Reset(Options options) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_options = std::move(options);
    m_commands.clear();
    m_connections = 0;
    m_listings = 0;
}

void FtpPeer::Record(const std::string& line) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_commands.push_back(line);
}

void FtpPeer::Serve() {
    while (!m_stop) {
        tcp::socket socket(m_io);
        boost::system::error_code error;
        m_acceptor.accept(socket, error);
        if (error || m_stop) {
            continue;
        }
        Converse(std::move(socket));
    }
}

void FtpPeer::Converse(tcp::socket socket) {
    PeerChannel channel(std::move(socket));
    Options options;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        options = m_options;
    }
    // Refused connections count too: with refuseFirst = 2, numbers 1 and 2 get 421 and number 3 is
    // greeted.
    const int number = ++m_connections;
    if (number <= options.refuseFirst) {
        channel.Write("421 Too many users, try again later\r\n");
        channel.Close();
        return;
    }
    channel.Write("220 peer.test FTP ready\r\n");
    std::string user;
    bool loggedIn = false;
    std::unique_ptr<tcp::acceptor> passive;
    tcp::endpoint active;
    bool haveActive = false;
    std::string line;
    while (channel.ReadLine(&line)) {
        Record(line);
        const size_t blank = line.find(' ');
        const std::string verb = Upper(line.substr(0, blank));
        const std::string argument = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (verb == "USER") {
            // Whatever the name, the answer is 331; a wrong account shows only at PASS.
            user = argument;
            channel.Write("331 password please\r\n");
        } else if (verb == "PASS") {
            loggedIn = (user == "anonymous") ||
                       (user == options.user && argument == options.password);
            channel.Write(loggedIn ? "230 logged in\r\n" : "530 login incorrect\r\n");
        } else if (!loggedIn) {
            // The branches below rely on this one to keep out clients that have not logged in.
            channel.Write("530 log in first\r\n");
        } else if (verb == "PWD") {
            channel.Write("257 \"/\" is the folder\r\n");
        } else if (verb == "TYPE" || verb == "CWD") {
            channel.Write("200 ok\r\n");
        } else if (verb == "EPSV" || verb == "PASV") {
            // Port 0 lets the system pick a free port, which is read back for the reply. The
            // acceptor listens at once, so the client may connect before NLST arrives.
            passive = std::make_unique<tcp::acceptor>(
                m_io, tcp::endpoint(boost::asio::ip::make_address(m_address), 0));
            const uint16_t port = passive->local_endpoint().port();
            haveActive = false;
            if (verb == "EPSV") {
                channel.Write("229 Entering Extended Passive Mode (|||" + std::to_string(port) +
                              "|)\r\n");
            } else {
                std::string host = m_address;
                for (char& c : host) {
                    c = c == '.' ? ',' : c;
                }
                channel.Write("227 Entering Passive Mode (" + host + "," +
                              std::to_string(port / 256) + "," + std::to_string(port % 256) +
                              ")\r\n");
            }
        } else if (verb == "EPRT") {
            // |1|address|port|
            std::vector<std::string> fields;
            std::stringstream in(argument.size() > 1 ? argument.substr(1) : "");
            std::string field;
            while (std::getline(in, field, argument[0])) {
                fields.push_back(field);
            }
            if (fields.size() >= 3) {
                active = tcp::endpoint(boost::asio::ip::make_address(fields[1]),
                                       static_cast<uint16_t>(std::stoi(fields[2])));
                haveActive = true;
                // The listing looks at passive first, so an older listener would override the
                // active endpoint.
                passive.reset();
                channel.Write("200 ok\r\n");
            } else {
                channel.Write("501 bad\r\n");
            }
        } else if (verb == "PORT") {
            int n[6] = {};
            if (std::sscanf(argument.c_str(), "%d,%d,%d,%d,%d,%d", &n[0], &n[1], &n[2], &n[3],
                            &n[4], &n[5]) == 6) {
                const std::string host = std::to_string(n[0]) + "." + std::to_string(n[1]) +
                                         "." + std::to_string(n[2]) + "." + std::to_string(n[3]);
                active = tcp::endpoint(boost::asio::ip::make_address(host),
                                       static_cast<uint16_t>(n[4] * 256 + n[5]));
                haveActive = true;
                passive.reset();
                channel.Write("200 ok\r\n");
            } else {
                channel.Write("501 bad\r\n");
            }
        } else if (verb == "NLST" || verb == "LIST") {
            tcp::socket data(m_io);
            boost::system::error_code error;
            if (passive) {
                channel.Write("150 here it comes\r\n");
                passive->accept(data, error);
            } else if (haveActive) {
                // Here the server connects out to the client. If that fails, the 150 still goes
                // out and the 426 below reports the failure.
                data.connect(active, error);
                channel.Write("150 here it comes\r\n");
            } else {
                channel.Write("425 no data connection\r\n");
                continue;
            }
            if (!error) {
                boost::asio::write(data, boost::asio::buffer(std::string("backup\r\n")), error);
                data.shutdown(tcp::socket::shutdown_both, error);
                data.close(error);
                // Counted before the final reply, so a client that has seen the 226 finds its
                // listing in the count.
                ++m_listings;
            }
            // A data connection serves one listing; the next needs a new mode command or gets 425.
            passive.reset();
            haveActive = false;
            channel.Write(error ? "426 broken\r\n" : "226 done\r\n");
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
