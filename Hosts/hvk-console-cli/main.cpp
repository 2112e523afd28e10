// hvk-console-cli: logs in to the console service and runs one command.
//
//   hvk-console-cli [--server NAME|IP] [--user NAME] COMMAND [ARGS]
//     add TARGET ACCOUNT [TARGET ACCOUNT ...]   add computers by address or name (":port" allowed)
//     groups                                    list the groups
//     hosts [GROUP_ID]                          list a group's computers (default: all)
//     host HOST_ID                              one computer
//     upload FILE EDITION                       upload a client package as edition 1, 2 or 3
//     forget-service NAME PORT                  forget the key pinned for a service (no login)
//
// Passwords never appear on the command line: the first line of standard input is the
// console password, each added computer's account password follows on its own line.
// The service's port is the console's ("MgrConfig.ini" beside this program, [net]
// serverPort, default 4700). The first login to a service pins its key (per name and
// port, in the console's identity folder: HVK_MC_DATA_FOLDER, else
// $XDG_CONFIG_HOME/Orvane/HVK or ~/.config/Orvane/HVK); a later login that meets another
// key is refused before the password leaves.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "ConsoleCommands.h"
#include "ServiceKeyCommands.h"
#include "UploadCommand.h"
#include "KstString.h"
#include "ModuleBinding.h"
#include "hvkos/HostNames.h"
#include "interfaces/IConsoleServicePins.h"
#include "interfaces/IMsgCenter.h"
#include "interfaces/IUINodeMgr.h"

namespace {

int Usage()
{
    std::cerr << "usage: hvk-console-cli [--server NAME|IP] [--user NAME] add TARGET ACCOUNT [...] | groups | "
                 "hosts [GROUP_ID] | host HOST_ID | upload FILE EDITION\n"
                 "       hvk-console-cli forget-service NAME PORT\n"
                 "  standard input: the console password, then one account password per added computer\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string server = "127.0.0.1";
    std::string user = "admin";
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--server") == 0 && i + 1 < argc) {
            server = argv[++i];
        } else if (std::strcmp(argv[i], "--user") == 0 && i + 1 < argc) {
            user = argv[++i];
        } else {
            break;
        }
    }
    if (i >= argc) {
        return Usage();
    }
    const std::string command = argv[i];
    const std::vector<std::string> args(argv + i + 1, argv + argc);
    const bool forget = command == "forget-service";
    if (command != "add" && command != "groups" && command != "hosts" && command != "host" && command != "upload" &&
        !forget) {
        return Usage();
    }

    // Forgetting a pin needs no login (its very reason may be a login that is refused).
    std::u16string password;
    if (!forget && !hvkcli::ReadSecretLine(std::cin, password)) {
        std::cerr << "hvk-console-cli: the console password is expected on standard input\n";
        return 2;
    }

    // A server name that does not resolve is said so before anything starts: no folder or
    // key is made for a login that cannot happen.
    std::string address;
    if (!forget && !hvkos::ResolveComputerName(server, address)) {
        std::cerr << "hvk-console-cli: cannot resolve " << server << " (looked up in the names table "
                  << hvkos::NamesTablePath() << " (HVK_NAMES_FILE), then by the system)\n";
        hvkcli::WipeText(password);
        return 1;
    }

    setenv("HVK_MC_ROLE", "console", 1);
    auto* init = static_cast<IHVKInitImp*>(LoadImp("HVKInit.dll", "GetImp"));
    if (init == nullptr || init->Init(u"hvk-console-cli.ini") != 0) {
        std::cerr << "hvk-console-cli: the message centre does not start\n";
        hvkcli::WipeText(password);
        return 3;
    }
    // As the service and the agents refuse their data folder: pins or a key that another
    // user could have written would decide whom the password goes to.
    const std::string problem = hvkcli::ConsoleFolderProblem();
    if (!problem.empty()) {
        std::cerr << "hvk-console-cli: the console's folder cannot be used: " << problem << "; not starting\n";
        hvkcli::WipeText(password);
        init->Release();
        return 2;
    }
    INetBuilder* builder = init->GetNetBuilder();
    IMsgCenterImp* centre = builder != nullptr ? builder->GetMsgCenter() : nullptr;
    auto* mgr = static_cast<IUINodeMgr*>(LoadImp("NodeMgr.dll", "GetNodeMgrImp"));
    auto* pins = static_cast<IConsoleServicePins*>(LoadImp("NodeMgr.dll", "GetServicePinsImp"));
    int code = 0;
    RESULT64 r = 0;
    if (centre == nullptr || mgr == nullptr || pins == nullptr) {
        std::cerr << "hvk-console-cli: NodeMgr.so or the message centre is missing\n";
        code = 3;
    } else if (forget) {
        code = hvkcli::ForgetService(pins, args, std::cout, std::cerr);
    } else if ((r = mgr->Init(centre)) != 0) {
        std::cerr << "hvk-console-cli: the console facade does not start, " << hvkcli::Hex(r) << "\n";
        code = 3;
    } else {
        const std::u16string serverText = Utf8ToUtf16(server);
        const std::u16string userText = Utf8ToUtf16(user);
        r = mgr->Login(serverText.c_str(), 0, userText.c_str(), password.c_str());
        hvkcli::WipeText(password);
        hvkcli::ReportServiceKey(pins, server, std::cerr);
        if (r != 0) {
            std::cerr << "hvk-console-cli: login to " << server << " refused, " << hvkcli::Refusal(r) << "\n";
            code = 1;
        } else if (command == "add") {
            code = hvkcli::AddHosts(mgr, args, std::cin, std::cout, std::cerr);
        } else if (command == "groups") {
            code = hvkcli::ListGroups(mgr, std::cout, std::cerr);
        } else if (command == "upload") {
            code = hvkcli::UploadPackage(centre, args, std::cout, std::cerr);
        } else if (command == "hosts") {
            code = hvkcli::ListHosts(mgr, args, std::cout, std::cerr);
        } else {
            code = hvkcli::ShowHost(mgr, args, std::cout, std::cerr);
        }
        if (r == 0) {
            mgr->Logout();
        }
        mgr->UnInit();
    }
    hvkcli::WipeText(password);
    if (pins != nullptr) {
        pins->Release();
    }
    if (mgr != nullptr) {
        mgr->Release();
    }
    if (centre != nullptr) {
        centre->Stop();
        centre->Release();
    }
    if (builder != nullptr) {
        builder->Release();
    }
    init->Release();
    return code;
}
