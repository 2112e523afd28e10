/*
 * Reads, writes and deletes the one stored fingerprint and sorts what is on disk into absent,
 * valid or damaged. A missing file and an unusable one are kept apart because CServerTrust pins
 * the key of a first link only when there is no file.
 */
#include "client/ServerPin.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "KstString.h"
#include "hvkos/DataFolder.h"
#include "hvkos/IniFile.h"

namespace nodeclient {

namespace {
constexpr size_t kFingerprintDigits = 64;
}  // namespace

std::string GetServerPinPath()
{
    const std::string folder = hvkos::ProductDataFolder();
    if (folder.empty()) {
        return std::string();
    }
    return folder + "/ServerPin.ini";
}

bool IsFingerprint(const std::string& text)
{
    if (text.size() != kFingerprintDigits) {
        return false;
    }
    for (char c : text) {
        // Upper-case digits are refused: with a single spelling for each key, a plain string
        // comparison is enough to tell whether two keys are the same.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

PinFile LoadServerPin(std::string& fingerprint)
{
    fingerprint.clear();
    const std::string path = GetServerPinPath();
    if (path.empty()) {
        // Without a data folder nothing is bound either.
        return PinFile::Absent;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Only ENOENT means that there is no pin. Another error, such as EACCES, may hide an
        // existing one, and calling that absent would let a first link pin a different key.
        return errno == ENOENT ? PinFile::Absent : PinFile::Damaged;
    }
    if (::access(path.c_str(), R_OK) != 0) {
        return PinFile::Damaged;
    }
    const std::string text = Utf16ToUtf8(hvkos::IniReadString(path, u"Server", u"Fingerprint", u""));
    if (!IsFingerprint(text)) {
        return PinFile::Damaged;
    }
    fingerprint = text;
    return PinFile::Valid;
}

bool SaveServerPin(const std::string& fingerprint)
{
    const std::string path = GetServerPinPath();
    if (path.empty() || !IsFingerprint(fingerprint)) {
        return false;
    }
    // A file written before (or by hand) must not stay readable by others.
    ::chmod(path.c_str(), 0600);
    const std::u16string value = Utf8ToUtf16(fingerprint);
    return hvkos::IniWriteString(path, u"Server", u"Fingerprint", value.c_str());
}

bool DeleteServerPin()
{
    const std::string path = GetServerPinPath();
    if (path.empty()) {
        return true;
    }
    // A file that was already gone counts as deleted.
    return std::remove(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace nodeclient
