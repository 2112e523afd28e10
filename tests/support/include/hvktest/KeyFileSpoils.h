// The ways an installation's credential key file goes wrong after a restore or a move, for
// the tests that show each is an error and never a garbled secret.
#pragma once

#include <string>
#include <vector>

namespace hvktest {

struct KeyFileSpoil {
    std::string name;
    bool needsSuperuser;                    // giving a file to another owner
    void (*apply)(const std::string& keyFile);
};

// deleted, replaced (another valid key), open to others (0644), another owner, not a key.
const std::vector<KeyFileSpoil>& KeyFileSpoils();

}  // namespace hvktest
