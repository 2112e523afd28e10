// The console's pins of service keys: one file, "ServicePins.json", in a folder of the
// user's own. Each entry is a server name (as the console was given it, in lower case), a
// port and the fingerprint of the service's key there.
//
// The file is read without following a link and written whole, 0600, through a new file
// that replaces it (readers see the old pins or the new, never a part). Changes are
// serialised across processes by a lock on the folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ResultCode.h"

namespace console {

constexpr const char* kServicePinsFile = "ServicePins.json";

// 64 lower-case hexadecimal digits.
bool IsFingerprint(const std::string& text);

// The name under which a server is pinned: the text given to the login, in lower case.
std::u16string ServicePinName(const char16_t* server);

struct ServicePin {
    std::u16string name;
    uint16_t port = 0;
    std::string fingerprint;
};

class CServicePinFile {
public:
    explicit CServicePinFile(std::string folder);

    const std::string& Path() const { return m_path; }

    // The pin of name and port; found is false when there is none (also when the file
    // does not exist). A file that is a link or not a plain file, cannot be read or does
    // not hold pins fails (logged): the console cannot tell which keys it trusted.
    RESULT64 Find(const std::u16string& name, uint16_t port, std::string& fingerprint, bool& found) const;
    // Pins fingerprint for name and port unless they have a pin by now (another console
    // of this user may have pinned it meanwhile). onFile gives the pin the file holds
    // afterwards.
    RESULT64 Add(const std::u16string& name, uint16_t port, const std::string& fingerprint,
                 std::string& onFile);
    // Removes the pin of name and port; removed tells whether there was one.
    RESULT64 Remove(const std::u16string& name, uint16_t port, bool& removed);

private:
    RESULT64 Load(std::string& text, bool& exists) const;
    RESULT64 Read(std::vector<ServicePin>& pins) const;
    RESULT64 Store(const std::vector<ServicePin>& pins);
    RESULT64 Fail(RESULT64 code, const char16_t* what) const;

    std::string m_folder;
    std::string m_path;
};

}  // namespace console
