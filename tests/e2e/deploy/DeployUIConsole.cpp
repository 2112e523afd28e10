// A console of the remote-installation scenario, as a process of its own: binds the message
// centre and NodeMgr's console facade from the project's modules, logs in (the password is
// the first line of its input), binds DeployMgr's console role ("GetSetupUIImp") and then
// runs line commands over IUIDeployMgr.
//
// Commands and answers (one line each; codes in hexadecimal):
//   upload CODE PATH              -> STARTED <code>
//   package CODE                  -> PACKAGE <code> <State> <Process> <err> <FileName>
//   setup IP USER PASSWORD CODE   -> ADDED <code>
//   list                          -> LIST <code> <JSON array: ClientIP, UserName, Password, State, Process, err>
//   progress IP                   -> SETUP <code> <State> <Process> <err> <KVVerName>
//   cancel IP [IP ...]            -> CANCELLED <code>
//   quit                          -> ENDED <UnInit's code>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Json.h"
#include "KstString.h"
#include "ModuleBinding.h"
#include "ProductVersion.h"
#include "RecordText.h"
#include "interfaces/IMsgCenter.h"
#include "interfaces/IUIDeployMgr.h"
#include "interfaces/IUINodeMgr.h"

namespace {

std::string Hex(uint64_t value)
{
    // The base is set on a stream local to this call, so std::cout stays decimal and State and
    // Process next to a code print in base ten. There is no prefix or padding: 0 gives "0" and
    // 0x4740408 gives "4740408".
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
}

std::string Text(const std::u16string& text)
{
    return JsonFromWide(text).get<std::string>();
}

std::u16string Wide(const std::string& text)
{
    return Utf8ToUtf16(text);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string password;
    // Must come before the command loop, which reads the same stream; otherwise the first command
    // would be taken as the password.
    std::getline(std::cin, password);
    auto* init = static_cast<IHVKInitImp*>(LoadImp("HVKInit.dll", "GetImp"));
    if (!init || init->Init(u"deploy_ui_console.ini") != 0) {
        std::cout << "FAILED init" << std::endl;
        return 2;
    }
    INetBuilder* builder = init->GetNetBuilder();
    // A null builder gives a null centre, so the one test of centre below covers both, and it
    // stands before mgr->Init, which is handed the centre.
    IMsgCenterImp* centre = builder ? builder->GetMsgCenter() : nullptr;
    auto* mgr = static_cast<IUINodeMgr*>(LoadImp("NodeMgr.dll", "GetNodeMgrImp"));
    if (!centre || !mgr || mgr->Init(centre) != 0) {
        std::cout << "FAILED facade" << std::endl;
        return 3;
    }
    const std::string server = argc >= 2 ? argv[1] : "127.0.0.1";
    // A refused login exits with 3, as a failed facade does; only the printed line tells them
    // apart.
    const RESULT64 login = mgr->Login(Wide(server).c_str(), 0, u"admin", Wide(password).c_str());
    if (login != 0) {
        std::cout << "FAILED login " << Hex(login) << std::endl;
        return 3;
    }
    auto* deploy = static_cast<IUIDeployMgr*>(LoadImpWithArg("DeployMgr.dll", centre, "GetSetupUIImp"));
    if (!deploy) {
        std::cout << "FAILED deploy" << std::endl;
        return 4;
    }
    // std::endl flushes here and after each answer, so a program reading through a pipe gets the
    // line at once instead of waiting for a full buffer.
    std::cout << "READY" << std::endl;

    RESULT64 ended = 0;
    std::string line;
    // End of input leaves the loop just as "quit" does, and both go through the shutdown below. An
    // empty line or an unknown command gets no answer.
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "upload") {
            int code = 0;
            std::string path;
            in >> code;
            // Takes the rest of the line, so the path may contain spaces: "upload 1 /tmp/my
            // agent.zip" gives code 1 and path "/tmp/my agent.zip".
            std::getline(in >> std::ws, path);
            const RESULT64 r = deploy->StartUpload(Wide(path).c_str(), code, HVK_PRODUCT_VERSION_U16);
            std::cout << "STARTED " << Hex(r) << std::endl;
        } else if (command == "package") {
            int code = 0;
            in >> code;
            // Zeroed first, so the answer line prints defined values even when the call fails
            // without filling the record.
            UploadProgress record{};
            const RESULT64 r = deploy->GetUploadProgress(code, &record);
            std::cout << "PACKAGE " << Hex(r) << " " << record.State << " " << record.Process << " "
                      << Hex(record.err) << " " << Text(FieldText(record.FileName)) << std::endl;
        } else if (command == "setup") {
            // Fields are split at white space, so none of them can contain a space. The
            // temporaries made by Wide live until AddSetup has returned.
            std::string ip, user, secret;
            int code = 0;
            in >> ip >> user >> secret >> code;
            const RESULT64 r =
                deploy->AddSetup(Wide(ip).c_str(), Wide(user).c_str(), Wide(secret).c_str(), code);
            std::cout << "ADDED " << Hex(r) << std::endl;
        } else if (command == "list") {
            IItems<SetupProgress>* items = nullptr;
            const RESULT64 r = deploy->GetSetupList(&items);
            // Starts as an empty array, so a null or empty result prints [] rather than null.
            JsonValue list = JsonValue::array();
            for (size_t i = 0; items && i < items->size(); ++i) {
                const SetupProgress& record = (*items)[i];
                // Here err is a plain JSON number and so decimal, unlike the other answers:
                // 0x4740408 appears as 74712072.
                list.push_back({{"ClientIP", Text(FieldText(record.ClientIP))},
                                {"UserName", Text(FieldText(record.UserName))},
                                {"Password", Text(FieldText(record.Password))},
                                {"State", record.State},
                                {"Process", record.Process},
                                {"err", record.err}});
            }
            // Released only after the loop, because record refers into items; the list holds its
            // own converted strings by then.
            if (items) {
                items->Release();
            }
            std::cout << "LIST " << Hex(r) << " " << JsonDumpUtf8(list) << std::endl;
        } else if (command == "progress") {
            std::string ip;
            in >> ip;
            SetupProgress record{};
            const RESULT64 r = deploy->GetSetupProgress(Wide(ip).c_str(), &record);
            std::cout << "SETUP " << Hex(r) << " " << record.State << " " << record.Process << " "
                      << Hex(record.err) << " " << Text(FieldText(record.KVVerName)) << std::endl;
        } else if (command == "cancel") {
            std::vector<std::u16string> clients;
            std::string ip;
            while (in >> ip) {
                clients.push_back(Wide(ip));
            }
            // Filled in a second pass, since growing clients can move its strings and leave
            // earlier pointers dangling. clients must also outlive the CancelSetups call.
            std::vector<const char16_t*> texts;
            for (const std::u16string& client : clients) {
                texts.push_back(client.c_str());
            }
            const RESULT64 r = deploy->CancelSetups(texts.data(), static_cast<uint32_t>(texts.size()));
            std::cout << "CANCELLED " << Hex(r) << std::endl;
        } else if (command == "quit") {
            break;
        }
    }
    // The deploy role and the facade were both given the centre, so they are shut down before it
    // is stopped and released; builder and init, which it came from, go last.
    ended = deploy->UnInit();
    static_cast<IOVObject*>(deploy)->Release();
    // Printed before the logout and the remaining releases, so a reader that needs the process
    // gone must still wait for its exit.
    std::cout << "ENDED " << Hex(ended) << std::endl;
    mgr->Logout();
    mgr->UnInit();
    mgr->Release();
    centre->Stop();
    centre->Release();
    builder->Release();
    init->Release();
    return 0;
}
