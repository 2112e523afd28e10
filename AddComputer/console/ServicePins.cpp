/*
 * Keeps service fingerprints, each bound to a server name and port, in one JSON file in the
 * console's folder. Read refuses the whole file if the folder or a single entry fails its checks,
 * and Store replaces the file whole. Add and Remove hold a lock on the folder from before Read
 * until after Store, so that two consoles changing pins at once do not drop each other's entries.
 * Find takes no lock, since the rename in Store leaves it either the old file or the new one.
 */
#include "ServicePins.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "ConsoleRequest.h"
#include "Json.h"
#include "KstString.h"
#include "WriteLog.h"
#include "interfaces/IConsoleServicePins.h"
#include "hvkos/DataFolder.h"

namespace console {
namespace {

constexpr RESULT64 PINS_E_NOT_A_FILE = 0x6e30001;
constexpr RESULT64 PINS_E_READ = 0x6e40001;
constexpr RESULT64 PINS_E_DAMAGED = 0x6e50001;
constexpr RESULT64 PINS_E_WRITE = 0x6e60001;
constexpr RESULT64 PINS_E_LOCK = 0x6e70001;

// Far above what any console pins; a larger file is not ours.
constexpr off_t kMaxPinsBytes = 4 * 1024 * 1024;

// An exclusive lock on the folder while it lives (released with its descriptor).
class FolderLock {
public:
    // The lock sits on the folder and not on the pins file, because Store renames a new file over
    // the old one and a lock on the replaced file would no longer keep others out. On failure m_fd
    // ends as -1, so callers must test Held().
    explicit FolderLock(const std::string& folder)
        : m_fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        while (m_fd >= 0 && flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                close(m_fd);
                m_fd = -1;
            }
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Held() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }

private:
    int m_fd;
};

// A single write may take only part of the text: if 200 of 300 bytes went out, the next call
// starts at byte 200 and asks for 100.
bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The pin of one service (name and port) in a file's list, or null.
const ServicePin* PinOf(const std::vector<ServicePin>& pins, const std::u16string& name, uint16_t port)
{
    // Names are compared exactly, so callers need the form that ServicePinName gives; of
    // duplicates the first counts.
    for (const ServicePin& pin : pins) {
        if (pin.name == name && pin.port == port) {
            return &pin;
        }
    }
    return nullptr;
}

}  // namespace

bool IsFingerprint(const std::string& text)
{
    // Uppercase digits are refused below, so a fingerprint has one spelling and can be compared as
    // text.
    if (text.size() != 64) {
        return false;
    }
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

std::u16string ServicePinName(const char16_t* server) { return LowerCase(server); }

CServicePinFile::CServicePinFile(std::string folder)
    : m_folder(std::move(folder)), m_path(m_folder + "/" + kServicePinsFile)
{
}

RESULT64 CServicePinFile::Fail(RESULT64 code, const char16_t* what) const
{
    // Saved first, since WriteLog may change errno. The number tells something only where a system
    // call has just failed, not after a parse error.
    const int lastError = errno;
    WriteLog(u"service pins %S: %s, error = 0x%I64x, lasterror = %d\n", m_path.c_str(), what,
             static_cast<unsigned long long>(code), lastError);
    return code;
}

// A missing file counts as an empty list with result 0. On an error pins may already hold the
// entries before the bad one, so callers must drop the list, as Find, Add and Remove do.
RESULT64 CServicePinFile::Read(std::vector<ServicePin>& pins) const
{
    pins.clear();
    // A link is never followed: whoever can place one must not choose what we trust.
    const int fd = open(m_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) {
            return 0;
        }
        return Fail(errno == ELOOP ? PINS_E_NOT_A_FILE : PINS_E_READ,
                    errno == ELOOP ? u"is a link" : u"cannot be opened");
    }
    struct stat st {};
    // Checked through the descriptor, so it concerns the very file read below. O_NONBLOCK kept the
    // open from waiting on a named pipe, which is refused here.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return Fail(PINS_E_NOT_A_FILE, u"is not a plain file");
    }
    // Pins that another user could have written say nothing about which keys this user
    // trusted; nor do a key and certificate that another user could have replaced.
    const std::string problem = hvkos::PrivateFilesProblem(m_folder, HVK_CONSOLE_TRUSTED_FILES);
    if (!problem.empty()) {
        close(fd);
        WriteLog(u"the console's folder cannot be used: %S; no login until it is mended "
                 u"(chmod go-w, chown), error = 0x%I64x\n",
                 problem.c_str(), static_cast<unsigned long long>(SERVICEPINS_E_UNSAFE_FOLDER));
        return SERVICEPINS_E_UNSAFE_FOLDER;
    }
    if (st.st_size > kMaxPinsBytes) {
        close(fd);
        return Fail(PINS_E_DAMAGED, u"is too large");
    }
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = read(fd, &text[got], text.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    text.resize(got);

    JsonValue doc;
    const JsonValue* list = nullptr;
    if (!JsonParseUtf8(doc, text) || !JsonMemberArray(doc, u"services", list)) {
        return Fail(PINS_E_DAMAGED, u"does not hold service pins");
    }
    for (const JsonValue& item : *list) {
        ServicePin pin;
        std::u16string name;
        std::u16string fingerprint;
        uint32_t port = 0;
        // The range is tested before the cast to 16 bits, which would turn 65616 into port 80.
        if (!JsonMemberString(item, u"server", name) || !JsonMemberUInt(item, u"port", port) ||
            port == 0 || port > 0xffff || !JsonMemberString(item, u"fingerprint", fingerprint)) {
            return Fail(PINS_E_DAMAGED, u"holds an entry that is not a pin");
        }
        pin.name = name;
        pin.port = static_cast<uint16_t>(port);
        pin.fingerprint = Utf16ToUtf8(fingerprint);
        if (!IsFingerprint(pin.fingerprint)) {
            return Fail(PINS_E_DAMAGED, u"holds a fingerprint that is not one");
        }
        pins.push_back(std::move(pin));
    }
    return 0;
}

RESULT64 CServicePinFile::Store(const std::vector<ServicePin>& pins)
{
    JsonValue list = JsonValue::array();
    for (const ServicePin& pin : pins) {
        JsonValue item = JsonValue::object();
        item["server"] = JsonFromWide(pin.name);
        item["port"] = pin.port;
        item["fingerprint"] = pin.fingerprint;
        list.push_back(std::move(item));
    }
    JsonValue doc = JsonValue::object();
    doc["services"] = std::move(list);
    const std::string text = JsonDumpUtf8(doc) + "\n";

    // A fresh file of our own (made 0600, never an existing file or link) replaces the
    // pins whole.
    std::string temp = m_folder + "/." + kServicePinsFile + ".XXXXXX";
    // mkostemp writes the chosen name over the XXXXXX in temp, for rename and unlink to use. The
    // file is made beside the pins because rename works only within one file system.
    const int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0) {
        return Fail(PINS_E_WRITE, u"cannot make its new file");
    }
    // The data is synced before the rename, so that after a crash the pins' name does not point at
    // a file whose content never reached the disk.
    const bool written = fchmod(fd, 0600) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    // close stands first so that the descriptor is released even when writing failed; rename runs
    // only if all before it succeeded.
    if (close(fd) != 0 || !written || rename(temp.c_str(), m_path.c_str()) != 0) {
        const RESULT64 rc = Fail(PINS_E_WRITE, u"cannot be written");
        unlink(temp.c_str());
        return rc;
    }
    return 0;
}

// A service without a pin is no error: the result is 0, found is false and fingerprint is left
// untouched.
RESULT64 CServicePinFile::Find(const std::u16string& name, uint16_t port, std::string& fingerprint,
                               bool& found) const
{
    found = false;
    std::vector<ServicePin> pins;
    RESULT64 rc = Read(pins);
    if (rc != 0) {
        return rc;
    }
    if (const ServicePin* pin = PinOf(pins, name, port)) {
        fingerprint = pin->fingerprint;
        found = true;
    }
    return 0;
}

// A pin already on file wins and is not overwritten: the result is still 0, but onFile then holds
// the older fingerprint, so the caller must compare it with its own. The fingerprint passed in
// must satisfy IsFingerprint, as one bad entry makes Read refuse the whole file.
RESULT64 CServicePinFile::Add(const std::u16string& name, uint16_t port, const std::string& fingerprint,
                              std::string& onFile)
{
    if (!hvkos::CreatePrivateFolder(m_folder)) {
        return Fail(PINS_E_WRITE, u"its folder cannot be made");
    }
    FolderLock lock(m_folder);
    if (!lock.Held()) {
        return Fail(PINS_E_LOCK, u"its folder cannot be locked");
    }
    std::vector<ServicePin> pins;
    RESULT64 rc = Read(pins);
    if (rc != 0) {
        return rc;
    }
    if (const ServicePin* pin = PinOf(pins, name, port)) {
        onFile = pin->fingerprint;
        return 0;
    }
    pins.push_back(ServicePin{name, port, fingerprint});
    rc = Store(pins);
    if (rc == 0) {
        onFile = fingerprint;
        fsync(lock.Descriptor());  // the new name lasts as the file does
    }
    return rc;
}

// The value of removed counts only when the result is 0, because it is set before Store has
// written the shorter list.
RESULT64 CServicePinFile::Remove(const std::u16string& name, uint16_t port, bool& removed)
{
    removed = false;
    FolderLock lock(m_folder);
    if (!lock.Held()) {
        if (errno == ENOENT) {
            return 0;  // no folder, no pins
        }
        return Fail(PINS_E_LOCK, u"its folder cannot be locked");
    }
    std::vector<ServicePin> pins;
    RESULT64 rc = Read(pins);
    if (rc != 0) {
        return rc;
    }
    std::vector<ServicePin> kept;
    for (ServicePin& pin : pins) {
        // Drops duplicates of the pin too, since a later one would otherwise take its place.
        if (pin.name == name && pin.port == port) {
            removed = true;
        } else {
            kept.push_back(std::move(pin));
        }
    }
    if (!removed) {
        return 0;
    }
    rc = Store(kept);
    if (rc == 0) {
        fsync(lock.Descriptor());
    }
    return rc;
}

}  // namespace console
