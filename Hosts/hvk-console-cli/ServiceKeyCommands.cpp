/*
 * Tells the user how the service's key compared with the pinned one, removes a pin on request, and
 * checks the folder the console's own files lie in. ReportServiceKey and ForgetService work on the
 * same IConsoleServicePins: the first prints the exact command line that leads to the second,
 * built by ForgetCommand from the server name as typed and the port of the login.
 * ConsoleFolderProblem is independent of both and asks the message centre for its folder.
 */
#include "ServiceKeyCommands.h"

#include <cstdlib>
#include <cstring>
#include <ostream>

#include "ConsoleCommands.h"
#include "KstString.h"
#include "ModuleBinding.h"
#include "hvkos/DataFolder.h"
#include "interfaces/IMsgCenterTrust.h"

namespace hvkcli {

namespace {

std::string ForgetCommand(const std::string& server, uint32_t port)
{
    return "hvk-console-cli forget-service " + server + " " + std::to_string(port);
}

}  // namespace

// Only reports: without pins or a recorded login it prints nothing, and it returns nothing that
// could change the outcome of the login.
void ReportServiceKey(IConsoleServicePins* pins, const std::string& server, std::ostream& err)
{
    SERVICEKEYINFO info{};
    if (pins == nullptr || pins->GetLastLoginKey(&info) != 0) {
        return;
    }
    // The length is bounded because a fingerprint may fill its field and leave no terminator.
    const std::string presented(info.presented, strnlen(info.presented, kFingerprintChars));
    const std::string pinned(info.pinned, strnlen(info.pinned, kFingerprintChars));
    switch (info.outcome) {
    case SERVICEKEY_PINNED:
        err << "hvk-console-cli: first login to service " << server << " port " << info.port
            << ": its key is now pinned, SHA-256 fingerprint\n  " << presented
            << "\nhvk-console-cli: later logins there must meet this key; to forget it: "
            << ForgetCommand(server, info.port) << "\n";
        break;
    case SERVICEKEY_CHANGED:
        err << "hvk-console-cli: the key of service " << server << " port " << info.port
            << " has CHANGED; the login was refused and the password was not sent.\n"
            << "  pinned:    " << pinned << "\n  presented: " << presented << "\n"
            << "Another computer may be posing as the service. Only when you know that the "
               "service's key was replaced, forget the old pin with\n  "
            << ForgetCommand(server, info.port) << "\nand log in again.\n";
        break;
    case SERVICEKEY_NOT_PINNED:
        // Without a pinned fingerprint there is no other key to name, so this outcome passes in
        // silence.
        if (!pinned.empty()) {
            err << "hvk-console-cli: the key of service " << server << " port " << info.port
                << " was pinned meanwhile by another login as " << pinned << "\n";
        }
        break;
    default:
        break;
    }
}

std::string ConsoleFolderProblem()
{
    auto* trust = static_cast<IMsgCenterTrust*>(LoadImp("HVKInit.dll", "GetTrustImp"));
    if (trust == nullptr) {
        return std::string();
    }
    char folder[4096] = {};
    const RESULT64 r = trust->GetIdentityFolder(folder, sizeof folder);
    trust->Release();
    // Ends the text inside the buffer whatever the call wrote, before it is read as a string.
    folder[sizeof folder - 1] = 0;
    if (r != 0 || folder[0] == 0) {
        return std::string();
    }
    return hvkos::PrivateFilesProblem(folder, HVK_CONSOLE_TRUSTED_FILES);
}

int ForgetService(IConsoleServicePins* pins, const std::vector<std::string>& args, std::ostream& out,
                  std::ostream& err)
{
    char* end = nullptr;
    const unsigned long port = args.size() == 2 ? std::strtoul(args[1].c_str(), &end, 10) : 0;
    // The count is tested first, so args[1] and end are used only when both words are there.
    // "7000x" fails on the leftover x, and 70000 is above 0xffff (65535).
    if (args.size() != 2 || args[0].empty() || end == args[1].c_str() || *end != 0 || port == 0 ||
        port > 0xffff) {
        err << "forget-service: NAME PORT expected (the server as given to --server, and its port)\n";
        return 2;
    }
    const std::u16string name = Utf8ToUtf16(args[0]);
    int32_t removed = 0;
    const RESULT64 r = pins->ForgetServicePin(name.c_str(), static_cast<uint32_t>(port), &removed);
    if (r != 0) {
        err << "forget-service " << args[0] << " " << port << ": " << Hex(r) << "\n";
        return 1;
    }
    // Both cases return 0; removed only chooses the words.
    if (removed != 0) {
        out << "forgot the key of service " << args[0] << " port " << port
            << "; the next login there pins the key it meets\n";
    } else {
        out << "no key was pinned for service " << args[0] << " port " << port << "\n";
    }
    return 0;
}

}  // namespace hvkcli
