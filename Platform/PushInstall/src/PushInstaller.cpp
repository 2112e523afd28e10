/*
 * Carries out a remote installation step by step on computers that FindTarget resolves under a
 * configured root folder. Connect checks the account and stores a Connection, CreateShareDir makes
 * the shared folder, and CopyToClient puts programs there and records their paths in m_placed; the
 * Run methods and StartInstall accept only programs from that set. Methods that need the
 * connection copy it under m_mutex and then work without the lock, so slow file and process work
 * holds up no other call. RunThere waits for its program, while StartInstall returns at once and
 * reports through the sink later.
 */
#include "PushInstaller.h"
#include "hvkos/Descriptors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "AccountFile.h"
#include "CommandLine.h"
#include "KstString.h"
#include "SecretText.h"
#include "TargetProcess.h"
#include "WriteLog.h"

namespace hvkpush {

namespace {

void SetError(uint32_t* lastError, uint32_t value)
{
    if (lastError != nullptr) {
        *lastError = value;
    }
}

// text must not be null, as the string constructor reads through it; the callers check that first.
std::string Narrow(const char16_t* text) { return Utf16ToUtf8(std::u16string(text)); }

// Copies text into a field of units UTF-16 units, cut to units - 1 and terminated.
void CopyField(const std::u16string& text, char16_t* field, size_t units)
{
    // units must be at least 1, since units - 1 would wrap at 0. With 4 units "abcdef" is stored
    // as "abc" and the terminator.
    const size_t n = std::min(text.size(), units - 1);
    std::memcpy(field, text.data(), n * sizeof(char16_t));
    field[n] = 0;
}

// next becomes the offset just past the line break, or the size of the text when there is none, so
// reading on from there gives an empty line and not an error. For "A\r\nB" the line is "A" and
// next is 3.
std::string FirstLine(const std::string& text, size_t& next)
{
    size_t end = text.find('\n');
    if (end == std::string::npos) {
        end = text.size();
        next = text.size();
    } else {
        next = end + 1;
    }
    std::string line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

std::string FirstLine(const std::string& text)
{
    size_t next = 0;
    return FirstLine(text, next);
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped. On false errno
// holds the reason; a write of zero bytes sets none, so EIO is put there.
bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies source to destination through a temporary file "<prefix>.part-XXXXXX" beside it,
// in place of an old destination, never into it (an old copy may still be running); the
// copy is a program only its owner may read, write and run. 0 or the errno.
//
// Every descriptor is close-on-exec: the probes and installations of other computers start
// programs on other threads meanwhile, and a program started while the copy was open for
// writing would keep it open across its exec for as long as it runs, so that running the
// copy fails with ETXTBSY. The temporary name is unique, so two copies of one file into
// one folder at once (a probe and an installation of the same computer) never share it.
int CopyInPlaceOf(const std::string& source, const std::string& prefix, const std::string& destination)
{
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return errno;
    }
    // mkostemp writes the chosen letters into part itself, so the rename and the unlink below act
    // on the real name.
    std::string part = prefix + ".part-XXXXXX";
    const int out = mkostemp(&part[0], O_CLOEXEC);
    if (out < 0) {
        const int error = errno;
        close(in);
        return error;
    }
    int error = 0;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A failed read and a failed WriteAll both leave their reason in errno, which is taken
        // here before close or unlink can change it.
        if (n < 0 || (n > 0 && !WriteAll(out, buffer.data(), static_cast<size_t>(n)))) {
            error = errno;
            break;
        }
        if (n == 0) {
            break;
        }
    }
    close(in);
    // mkostemp creates the file without the right to execute; that right is added only after the
    // last byte was written.
    if (error == 0 && fchmod(out, S_IRWXU) != 0) {
        error = errno;
    }
    // A write error may show only at close, so it has to count before the rename. An earlier error
    // keeps its number.
    if (close(out) != 0 && error == 0) {
        error = errno;
    }
    // Reached with error 0 only when the file is complete, so a failed copy leaves the old
    // destination as it was.
    if (error == 0 && rename(part.c_str(), destination.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        unlink(part.c_str());
    }
    return error;
}

// Both values come from one LoadNetConfig call, so the root folder and the time limit for programs
// that are waited for belong to the same configuration.
std::string ReadConfiguredRoot(uint32_t& runLimitMs)
{
    const hvknet::NetConfig config = hvknet::LoadNetConfig();
    runLimitMs = config.pushRunLimitMs;
    return config.pushInstallRoot;
}

}  // namespace

// Several causes share a number: EACCES and EROFS both give 5, and only the errno in the log line
// of CopyToClient tells them apart. An errno without a case, such as EIO, becomes
// kErrorWriteFault.
uint32_t WindowsFileError(int error)
{
    switch (error) {
    case ENOENT:
        return kErrorFileNotFound;
    case ENOTDIR:
        return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return kErrorAccessDenied;
    case ETXTBSY:
    case EBUSY:
        return kErrorSharingViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return kErrorDiskFull;
    case ENAMETOOLONG:
        return kErrorFilenameTooLong;
    default:
        return kErrorWriteFault;
    }
}

// ---- reachability ------------------------------------------------------------------------

int32_t CConnectionInfo::CheckReachable(const char16_t* computer, uint32_t timeoutMs)
{
    // The result is 0 for reachable, 1 for a null or unresolved computer, 2 when the port does not
    // answer in time and 3 for an exception.
    try {
        if (computer == nullptr) {
            return 1;
        }
        uint32_t runLimitMs = 0;
        const std::string root = ReadConfiguredRoot(runLimitMs);
        InstallTarget target;
        std::string why;
        if (!FindTarget(root, Narrow(computer), target, why)) {
            const std::u16string reason = Utf8ToUtf16(why);
            WriteLog(u"PushInstall: %s is not reachable: %s", computer, reason.c_str());
            return 1;
        }
        // Without a port to try, a computer counts as reachable as soon as it is found.
        if (target.reachPort == 0) {
            return 0;
        }
        namespace asio = boost::asio;
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        // make_address_v4 throws on text that is no IPv4 address, which ends in result 3.
        const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4(target.address), target.reachPort);
        // would_block stands for "still pending": when timeoutMs runs out before the handler was
        // called, result still holds it and the check returns 2.
        boost::system::error_code result = asio::error::would_block;
        boost::system::error_code opened;
        socket.open(endpoint.protocol(), opened);
        // Opened by hand so that the socket can be marked close-on-exec before the connect;
        // programs started on other threads meanwhile could otherwise inherit it. When the open
        // fails, async_connect tries it again and reports the error through the handler.
        if (!opened) {
            hvkos::SetCloseOnExec(socket.native_handle());
        }
        // The handler writes to a local variable. That holds because handlers run only inside
        // run_for; one still pending at the timeout is destroyed with io and not called.
        socket.async_connect(endpoint, [&](const boost::system::error_code& ec) { result = ec; });
        io.run_for(std::chrono::milliseconds(timeoutMs));
        if (result) {
            WriteLog(u"PushInstall: %s does not answer on port %d", computer, static_cast<int>(target.reachPort));
            return 2;
        }
        return 0;
    } catch (...) {
        return 3;
    }
}

// ---- the connection ----------------------------------------------------------------------

CPushInstall::~CPushInstall()
{
    // Gives back the reference taken by Init. A watcher from StartInstall holds one of its own, so
    // it can still deliver after this object is gone.
    if (m_sink != nullptr) {
        m_sink->Release();
    }
}

// Hands out a copy, so the caller keeps one consistent connection even when Connect or Disconnect
// runs on another thread meanwhile. On false, out is left as it was.
bool CPushInstall::Connected(Connection& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_connected) {
        return false;
    }
    out = m_connection;
    return true;
}

RESULT64 CPushInstall::Init(IPushInstallSink* sink, uint32_t* lastError)
{
    SetError(lastError, 0);
    if (sink == nullptr) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    // The new reference is taken before the old one is dropped, so passing the same sink again
    // cannot release its last reference in between.
    sink->AddRef();
    IPushInstallSink* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        old = m_sink;
        m_sink = sink;
    }
    // Released outside the lock, because Release may run code of the sink, and a call from there
    // back into this object would wait for m_mutex forever.
    if (old != nullptr) {
        old->Release();
    }
    return 0;
}

RESULT64 CPushInstall::Connect(const char16_t* computer, int32_t, const char16_t* user, const char16_t* password,
                               uint32_t* lastError)
{
    SetError(lastError, 0);
    try {
        if (computer == nullptr || *computer == 0 || user == nullptr || password == nullptr) {
            SetError(lastError, kErrorInvalidName);
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        // The old connection goes first: when a later step fails there is no connection at all,
        // and programs placed for the earlier computer can no longer be run.
        Disconnect(nullptr);
        Connection connection;
        connection.computer = computer;
        const std::string root = ReadConfiguredRoot(connection.runLimitMs);
        std::string why;
        if (!FindTarget(root, Narrow(computer), connection.target, why)) {
            const std::u16string reason = Utf8ToUtf16(why);
            WriteLog(u"PushInstall: no connection to %s: %s", computer, reason.c_str());
            SetError(lastError, kErrorBadNetPath);
            return HVK_RAISE(KIND_FAILED);
        }
        // A computer can be configured to fail its connections. This comes before the account
        // check, so the configured error appears whatever the password is.
        if (connection.target.faults.connectError != 0) {
            WriteLog(u"PushInstall: the connection to %s fails with 0x%x as configured", computer,
                     connection.target.faults.connectError);
            SetError(lastError, connection.target.faults.connectError);
            return HVK_RAISE(KIND_FAILED);
        }
        const hvkauth::SecretText secret(password);
        // An empty user name or password is refused without asking CheckFileAccount. The value of
        // logon is only compared with 0; the caller gets KIND_FAILED with kErrorLogonFailure for
        // each kind of refusal.
        const RESULT64 logon = *user == 0 || *password == 0
                                   ? MakeResult(__LINE__, KIND_PASSWORD_MISMATCH)
                                   : hvkauth::CheckFileAccount(connection.target.AccountFile(), Narrow(user),
                                                               secret.Get());
        if (logon != 0) {
            WriteLog(u"PushInstall: %s refused the account %s", computer, user);
            SetError(lastError, kErrorLogonFailure);
            return HVK_RAISE(KIND_FAILED);
        }
        // Locked only now, after the configuration and the account were read. m_placed is cleared
        // together with the change of connection, as another thread may have connected and copied
        // since the Disconnect above.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connection = std::move(connection);
        m_connected = true;
        m_placed.clear();
        return 0;
    } catch (...) {
        SetError(lastError, kErrorWriteFault);
        return HVK_RAISE(KIND_FAILED);
    }
}

// m_connection keeps its old contents, but Connected no longer hands them out. The sink stays, and
// an installer already started still reports its end.
RESULT64 CPushInstall::Disconnect(uint32_t* lastError)
{
    SetError(lastError, 0);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connected = false;
    m_placed.clear();
    return 0;
}

RESULT64 CPushInstall::CreateShareDir(int32_t* reserved)
{
    if (reserved != nullptr) {
        *reserved = 0;
    }
    try {
        Connection connection;
        if (!Connected(connection)) {
            return HVK_RAISE(KIND_FAILED);
        }
        const std::string share = connection.target.ShareFolder();
        // An existing folder is accepted, so the call may be repeated for the same computer.
        if (mkdir(share.c_str(), 0700) != 0 && errno != EEXIST) {
            WriteLog(u"PushInstall: the shared folder of %s cannot be made (errno %d)", connection.computer.c_str(),
                     errno);
            return HVK_RAISE(KIND_FAILED);
        }
        struct stat st {};
        // EEXIST is also given for a file or a symbolic link of that name. lstat does not follow
        // links, so only a real folder passes.
        if (lstat(share.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            WriteLog(u"PushInstall: the shared folder of %s is no folder", connection.computer.c_str());
            return HVK_RAISE(KIND_FAILED);
        }
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// clientPath needs room for PUSH_TEXT_UNITS units. It is emptied first and filled only after a
// successful copy; the path it then holds is the one to use as the program of a later command
// line.
RESULT64 CPushInstall::CopyToClient(const char16_t* localPath, char16_t* clientPath, uint32_t* lastError)
{
    SetError(lastError, 0);
    try {
        if (localPath == nullptr || clientPath == nullptr) {
            SetError(lastError, kErrorInvalidName);
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        clientPath[0] = 0;
        Connection connection;
        if (!Connected(connection)) {
            SetError(lastError, kErrorNotConnected);
            return HVK_RAISE(KIND_FAILED);
        }
        if (connection.target.faults.copyError != 0) {
            WriteLog(u"PushInstall: copies to %s fail with %u as configured", connection.computer.c_str(),
                     connection.target.faults.copyError);
            SetError(lastError, connection.target.faults.copyError);
            return HVK_RAISE(KIND_FAILED);
        }
        const std::string source = Narrow(localPath);
        // Only the last part of the path names the copy: "/a/b.exe" gives "b.exe", and "/a/" gives
        // an empty name, which is refused. "." and ".." are refused because they name folders.
        const size_t cut = source.find_last_of('/');
        const std::string name = cut == std::string::npos ? source : source.substr(cut + 1);
        if (name.empty() || name == "." || name == "..") {
            SetError(lastError, kErrorInvalidName);
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        const std::string share = connection.target.ShareFolder();
        struct stat st {};
        // The folder is not made here, so CreateShareDir has to come first. A link in its place is
        // refused, as the copy would land wherever it points.
        if (lstat(share.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            SetError(lastError, kErrorPathNotFound);
            return HVK_RAISE(KIND_FAILED);
        }
        const std::string destination = share + "/" + name;
        const std::u16string wideDestination = Utf8ToUtf16(destination);
        // Checked before the copy, because a path cut by CopyField would no longer match its entry
        // in m_placed. The terminator takes one unit, hence >= and not >.
        if (wideDestination.size() >= PUSH_TEXT_UNITS) {
            SetError(lastError, kErrorFilenameTooLong);
            return HVK_RAISE(KIND_FAILED);
        }
        // For "b.exe" the temporary file is ".b.exe.part-" and six letters in the same folder,
        // which keeps the rename within one file system.
        const int copyError = CopyInPlaceOf(source, share + "/." + name, destination);
        if (copyError != 0) {
            const uint32_t error = WindowsFileError(copyError);
            WriteLog(u"PushInstall: the copy to %s failed (errno %d, error %u)", connection.computer.c_str(),
                     copyError, error);
            SetError(lastError, error);
            return HVK_RAISE(KIND_FAILED);
        }
        CopyField(wideDestination, clientPath, PUSH_TEXT_UNITS);
        std::lock_guard<std::mutex> lock(m_mutex);
        // Disconnect may have run during the copy. The path is then not recorded, so the file
        // stays but cannot be run.
        if (m_connected) {
            m_placed.insert(destination);
        }
        return 0;
    } catch (...) {
        SetError(lastError, kErrorWriteFault);
        return HVK_RAISE(KIND_FAILED);
    }
}

bool CPushInstall::PlacedProgram(const Connection& connection, const char16_t* commandLine,
                                 std::vector<std::string>& argv)
{
    argv.clear();
    for (const std::u16string& arg : SplitCommandLine(commandLine)) {
        argv.push_back(Utf16ToUtf8(arg));
    }
    bool placed = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // argv[0] has to equal a recorded destination character for character; another spelling of
        // the same path, for instance with "/./" in it, is not found.
        placed = !argv.empty() && m_placed.count(argv[0]) != 0;
    }
    struct stat st {};
    // The file may have changed since it was copied, so it must still be a regular file and no
    // link. argv[0] is read only when placed is true, which implies that argv is not empty.
    if (!placed || lstat(argv[0].c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        const std::u16string program = argv.empty() ? std::u16string() : Utf8ToUtf16(argv[0]);
        WriteLog(u"PushInstall: %s is not a program copied to %s; not run", program.c_str(),
                 connection.computer.c_str());
        return false;
    }
    return true;
}

// output is set only on success, so a caller never sees the text of a program that failed. A
// missing connection gives false without a log line.
bool CPushInstall::RunThere(const char16_t* commandLine, std::string& output)
{
    Connection connection;
    if (!Connected(connection)) {
        return false;
    }
    ProgramRun run;
    if (!PlacedProgram(connection, commandLine, run.argv)) {
        return false;
    }
    run.env = TargetEnvironment(connection.target);
    run.errorLog = connection.target.ProgramsLog();
    run.limitMs = connection.runLimitMs;
    RunOutcome outcome;
    int error = 0;
    if (!RunAndWait(run, outcome, error)) {
        WriteLog(u"PushInstall: a program could not be started on %s (errno %d)", connection.computer.c_str(), error);
        return false;
    }
    // Reaching the time limit counts as a failure whatever the status says, since the output may
    // be incomplete.
    if (outcome.timedOut || outcome.status != 0) {
        WriteLog(u"PushInstall: a program on %s ended with %d%s", connection.computer.c_str(), outcome.status,
                 outcome.timedOut ? u" past its time limit" : u"");
        return false;
    }
    output = std::move(outcome.output);
    return true;
}

RESULT64 CPushInstall::RunGetSysInfo(const char16_t* commandLine, PUSH_SYS_INFO* info)
{
    try {
        if (commandLine == nullptr || info == nullptr) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        std::string output;
        if (!RunThere(commandLine, output)) {
            return HVK_RAISE(KIND_FAILED);
        }
        // The report is two lines, the name of the system and its language as a number.
        // "Linux\n7\n" gives the name "Linux" and next 6, and the rest from there gives "7".
        size_t next = 0;
        const std::string name = FirstLine(output, next);
        const std::string languageText = FirstLine(output.substr(next));
        uint32_t language = 0;
        if (!ParseNumber(languageText, language)) {
            WriteLog(u"PushInstall: the OS report holds no language");
            return HVK_RAISE(KIND_FAILED);
        }
        // info is written only after the whole report was understood, so a failed call leaves it
        // alone. The memset also clears the units behind the terminator.
        std::memset(info, 0, sizeof *info);
        CopyField(Utf8ToUtf16(name), info->osName, sizeof info->osName / sizeof info->osName[0]);
        info->language = language;
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CPushInstall::RunGetText(const char16_t* commandLine, char16_t* text, double* value)
{
    try {
        if (value != nullptr) {
            *value = 0;
        }
        if (commandLine == nullptr || text == nullptr) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        std::string output;
        if (!RunThere(commandLine, output)) {
            return HVK_RAISE(KIND_FAILED);
        }
        // text needs room for PUSH_TEXT_UNITS units. An empty first line is a success with empty
        // text; value stays at the 0 set above.
        CopyField(Utf8ToUtf16(FirstLine(output)), text, PUSH_TEXT_UNITS);
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// A result of 0 says only that the start was accepted. How the installer ended comes later,
// through OnInstallResult.
RESULT64 CPushInstall::StartInstall(int32_t, const char16_t* commandLine, uint32_t* lastError)
{
    SetError(lastError, 0);
    try {
        if (commandLine == nullptr) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        Connection connection;
        if (!Connected(connection)) {
            SetError(lastError, kErrorNotConnected);
            return HVK_RAISE(KIND_FAILED);
        }
        ProgramRun run;
        if (!PlacedProgram(connection, commandLine, run.argv)) {
            SetError(lastError, kErrorFileNotFound);
            return HVK_RAISE(KIND_FAILED);
        }
        IPushInstallSink* sink = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            sink = m_sink;
        }
        if (sink == nullptr) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        // Returns success without starting anything, which lets a caller meet an installer that
        // stays silent. No reference was taken yet, so none has to be given back.
        if (connection.target.faults.noResult) {
            WriteLog(u"PushInstall: the installer on %s never reports, as configured", connection.computer.c_str());
            return 0;
        }
        run.env = TargetEnvironment(connection.target);
        run.errorLog = connection.target.ProgramsLog();
        run.limitMs = kInstallLimitMs;
        // The watcher keeps the sink until it has delivered.
        sink->AddRef();
        const std::u16string computer = connection.computer;
        // deliver may run after this call has returned and even after this object is gone, so it
        // captures the sink and a copy of the computer's name, but not this.
        auto deliver = [sink, computer](const RunOutcome& outcome) {
            // The installer prints its version as the first line. When it ended before that, the
            // version is empty and the status tells the sink what happened.
            const std::u16string version = Utf8ToUtf16(FirstLine(outcome.output));
            if (outcome.timedOut) {
                WriteLog(u"PushInstall: the installer on %s was ended past its time limit", computer.c_str());
            }
            // An exception from the sink must not skip the Release below.
            try {
                sink->OnInstallResult(computer.c_str(), outcome.status, version.c_str());
            } catch (...) {
            }
            sink->Release();
        };
        int error = 0;
        if (!RunDetached(run, deliver, error)) {
            // Nothing was started, so the reference taken for deliver is given back here.
            sink->Release();
            WriteLog(u"PushInstall: the installer could not be started on %s (errno %d)", computer.c_str(), error);
            SetError(lastError, WindowsFileError(error));
            return HVK_RAISE(KIND_FAILED);
        }
        return 0;
    } catch (...) {
        SetError(lastError, kErrorWriteFault);
        return HVK_RAISE(KIND_FAILED);
    }
}

}  // namespace hvkpush
