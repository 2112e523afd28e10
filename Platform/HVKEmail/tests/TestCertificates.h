// A certificate authority made at test time and a server certificate it signs for one
// loopback address, written as PEM files into a folder.
#pragma once

#include <string>

namespace hvktest {

struct TestPki {
    std::string caFile;    // the authority's certificate
    std::string certFile;  // the server's certificate (subjectAltName IP:<address>)
    std::string keyFile;   // the server's key
};

// Writes <folder>/<name>-ca.pem, -cert.pem and -key.pem; throws on failure.
TestPki MakeTestPki(const std::string& folder, const std::string& name,
                    const std::string& address);

}  // namespace hvktest
