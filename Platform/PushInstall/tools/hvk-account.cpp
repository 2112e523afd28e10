// hvk-account FILE USER: adds USER to the account file of the "file" logon backend, or
// replaces its entry. The password is read from the first line of standard input, so
// that it never appears in a command line.
#include <cstdio>
#include <iostream>
#include <string>

#include <openssl/crypto.h>

#include "AccountFile.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: hvk-account FILE USER   (the password comes from standard input)\n";
        return 2;
    }
    const std::string path = argv[1];
    const std::string user = argv[2];
    if (!hvkauth::IsValidAccountName(user)) {
        std::cerr << "hvk-account: the user name must not be empty or hold ':' or a line break\n";
        return 2;
    }
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') {
        password.pop_back();
    }
    if (password.empty()) {
        std::cerr << "hvk-account: an empty password is not accepted\n";
        return 2;
    }
    std::string error;
    const bool ok = hvkauth::WriteAccount(path, user, password, error);
    OPENSSL_cleanse(&password[0], password.size());
    if (!ok) {
        std::cerr << "hvk-account: " << error << "\n";
        return 1;
    }
    return 0;
}
