// "ServerPin.ini" beside "ServerInfo.ini": the key of the server this computer is bound
// to, as the SHA-256 fingerprint of its certificate.
//   [Server] Fingerprint    64 lower-case hexadecimal digits
// Written by a join that passed (and by the first link of a binding that was kept before
// servers were pinned), deleted by a forget from that server.
#pragma once

#include <string>

namespace nodeclient {

enum class PinFile {
    Absent,   // no file: no server has been pinned here
    Valid,    // a fingerprint
    Damaged,  // a file that holds no fingerprint: trusted for nothing
};

std::string GetServerPinPath();
bool IsFingerprint(const std::string& text);

PinFile LoadServerPin(std::string& fingerprint);
// Created 0600; false when it could not be written.
bool SaveServerPin(const std::string& fingerprint);
// True when no pin file is left.
bool DeleteServerPin();

}  // namespace nodeclient
