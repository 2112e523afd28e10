// A console of the deployment scenario, as a process of its own: binds the message centre
// and NodeMgr's console facade from the project's modules, logs in (the password is the
// first line of its input), binds DiskIO's remote file service and then runs line commands.
// With "--connect-only" it connects to the service at argv[2]:argv[3] without logging in
// (its role, console or agent, comes from HVK_MC_ROLE).
//
// Commands and answers (one line each):
//   send TYPE JSON            -> RESULT <hex> <reply JSON>   (module 102, the console's sender)
//   write HANDLE BYTES SEED   -> WROTE <hex> <bytes>         (remote writes of 10240 bytes)
//   open PATH                 -> OPEN <handle> <last error>  (remote open for writing)
//   folder PATH               -> FOLDER <hex> <last error>   (remote folder creation)
//   seek HANDLE OFFSET        -> SEEK <hex> <position>       (remote seek from the start)
//   file HANDLE PATH          -> WROTE <hex> <bytes>         (the file's bytes, 10240 at a time)
//   add ADDRESS USER PASSWORD -> ADDED <hex> <host id>       (the facade adds a computer)
//   ready HOSTID              -> HOSTREADY <0 or 1> <0 or 1>  (ready, then connected to the service)
//   disks HOSTID              -> DISKS <hex> <disk count>  (the console's disk lister, as the task
//                                wizard calls it: refresh, count, then the disks)
//   quit
// Pushed SETUP_PROGRESS items arrive as "PROGRESS <JSON>".
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Json.h"
#include "KstString.h"
#include "ModuleBinding.h"
#include "Msg2Json.h"
#include "hvkos/SystemError.h"
#include "interfaces/IFileOP.h"
#include "interfaces/IMsgCenter.h"
#include "interfaces/IUIDeployMgr.h"
#include "interfaces/IUINodeMgr.h"
#include "interfaces/IUIRemoteDiskMgr.h"

namespace {

std::mutex g_out;

void Say(const std::string& line)
{
    std::lock_guard<std::mutex> guard(g_out);
    std::cout << line << std::endl;
}

std::string Hex(uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

class ProgressReceiver : public IFuncLocalImp {
public:
    ProgressReceiver() : IFuncLocalImp(SETUP_MODULE) {}
    RESULT64 OnCall(uint64_t, uint32_t, uint32_t type, const char16_t* json, uint32_t bytes, char16_t* reply,
                    uint32_t* replyBytes) override
    {
        JsonValue answer;
        if (type != SETUP_PROGRESS) {
            return SetReplyErrorCode(answer, 0xb70002, reply, replyBytes);
        }
        Say("PROGRESS " + JsonDumpUtf8(MsgToJson(json, bytes)));
        return SetReplyErrorCode(answer, 0, reply, replyBytes);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const bool connectOnly = argc >= 4 && std::string(argv[1]) == "--connect-only";
    auto* init = static_cast<IHVKInitImp*>(LoadImp("HVKInit.dll", "GetImp"));
    if (!init || init->Init(u"deploy_probe.ini") != 0) {
        Say("FAILED init");
        return 2;
    }
    INetBuilder* builder = init->GetNetBuilder();
    IMsgCenterImp* centre = builder ? builder->GetMsgCenter() : nullptr;
    if (!centre) {
        Say("FAILED centre");
        return 2;
    }
    auto* receiver = new ProgressReceiver();
    builder->RegisterFuncLocal(receiver);

    IUINodeMgr* mgr = nullptr;
    uint64_t connection = 0;
    if (connectOnly) {
        NETHOSTID peer;
        const std::string address = argv[2];
        const RESULT64 r = builder->Connect(AnsiToWide(address.data(), address.size()).c_str(),
                                           static_cast<uint16_t>(std::stoi(argv[3])), &peer, &connection);
        if (r != 0) {
            Say("FAILED connect " + Hex(r));
            return 3;
        }
    } else {
        std::string password;
        std::getline(std::cin, password);
        mgr = static_cast<IUINodeMgr*>(LoadImp("NodeMgr.dll", "GetNodeMgrImp"));
        const std::string server = argc >= 2 ? argv[1] : "127.0.0.1";
        if (!mgr || mgr->Init(centre) != 0) {
            Say("FAILED facade");
            return 3;
        }
        const RESULT64 r = mgr->Login(AnsiToWide(server.data(), server.size()).c_str(), 0, u"admin",
                                      AnsiToWide(password.data(), password.size()).c_str());
        if (r != 0) {
            Say("FAILED login " + Hex(r));
            return 3;
        }
    }
    COvAutoPtr<IFileOP> files(static_cast<IFileOP*>(LoadImpWithArg("DiskIO.dll", centre, "GetRemoteFIOImp")));
    COvAutoPtr<IUIRemoteDiskMgr> disks;
    Say("READY");

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "send") {
            uint32_t type = 0;
            in >> type;
            std::string text;
            std::getline(in, text);
            JsonValue request;
            if (!JsonParseUtf8(request, text)) {
                request = JsonValue();
            }
            JsonValue reply;
            // A probe of a computer crosses the service to the computer and back: on a machine
            // busy with other tests that has taken longer than 30 s. The tests wait 120 s for
            // the answer line, so the call gives up a little before them.
            constexpr uint32_t kSendSeconds = 100;
            const RESULT64 r = SendDeployRequest(
                DeploySenderEnd::Console,
                [&](const void* data, uint32_t bytes, void* buffer, uint32_t* bufferBytes) {
                    return connectOnly ? centre->SendSyncMsgTo(SETUP_MODULE, type, connection, data, bytes, buffer,
                                                               bufferBytes, kSendSeconds)
                                       : centre->SendSyncMsg(SETUP_MODULE, type, nullptr, nullptr, data, bytes,
                                                             buffer, bufferBytes, kSendSeconds);
                },
                request, reply);
            Say("RESULT " + Hex(r) + " " + JsonDumpUtf8(reply));
        } else if (command == "write") {
            int64_t handle = 0;
            uint32_t total = 0;
            uint32_t seed = 0;
            in >> handle >> total >> seed;
            std::mt19937 random(seed);
            std::vector<uint8_t> chunk(10240);
            uint32_t sent = 0;
            RESULT64 r = files ? 0 : MakeResult(1, KIND_NO_INTERFACE);
            while (r == 0 && sent < total) {
                const uint32_t n = std::min<uint32_t>(10240, total - sent);
                for (uint32_t i = 0; i < n; ++i) {
                    chunk[i] = static_cast<uint8_t>(random() & 0xff);
                }
                uint32_t written = 0;
                r = files->Write(handle, chunk.data(), n, &written);
                sent += written;
                if (r == 0 && written != n) {
                    r = MakeResult(1, KIND_FAILED);
                }
            }
            Say("WROTE " + Hex(r) + " " + std::to_string(sent));
        } else if (command == "open") {
            std::string path;
            std::getline(in >> std::ws, path);
            const int64_t handle = files ? files->Open(AnsiToWide(path.data(), path.size()).c_str(),
                                                       FIO_GENERIC_WRITE, 0, FIO_CREATE_ALWAYS)
                                         : FIO_INVALID_HANDLE;
            Say("OPEN " + std::to_string(handle) + " " + std::to_string(hvkos::LastSystemError()));
        } else if (command == "folder") {
            std::string path;
            std::getline(in >> std::ws, path);
            const RESULT64 r = files ? files->CreateFolder(AnsiToWide(path.data(), path.size()).c_str())
                                     : MakeResult(1, KIND_NO_INTERFACE);
            Say("FOLDER " + Hex(r) + " " + std::to_string(hvkos::LastSystemError()));
        } else if (command == "seek") {
            int64_t handle = 0;
            int64_t offset = 0;
            in >> handle >> offset;
            int64_t position = -1;
            const RESULT64 r =
                files ? files->Seek(handle, offset, &position, FIO_SEEK_BEGIN) : MakeResult(1, KIND_NO_INTERFACE);
            Say("SEEK " + Hex(r) + " " + std::to_string(position));
        } else if (command == "file") {
            int64_t handle = 0;
            std::string path;
            in >> handle;
            std::getline(in >> std::ws, path);
            std::ifstream source(path, std::ios::binary);
            std::vector<char> chunk(10240);
            uint64_t sent = 0;
            RESULT64 r = files && source ? 0 : MakeResult(1, KIND_NO_INTERFACE);
            while (r == 0 && source.read(chunk.data(), static_cast<std::streamsize>(chunk.size())).gcount() > 0) {
                const uint32_t n = static_cast<uint32_t>(source.gcount());
                uint32_t written = 0;
                r = files->Write(handle, chunk.data(), n, &written);
                sent += written;
                if (r == 0 && written != n) {
                    r = MakeResult(1, KIND_FAILED);
                }
            }
            Say("WROTE " + Hex(r) + " " + std::to_string(sent));
        } else if (command == "add" && mgr) {
            std::string address, user, password;
            in >> address >> user >> password;
            char16_t id[40] = {};
            const RESULT64 r = mgr->AddHost(AnsiToWide(address.data(), address.size()).c_str(),
                                            AnsiToWide(user.data(), user.size()).c_str(),
                                            AnsiToWide(password.data(), password.size()).c_str(), id);
            id[39] = 0;
            Say("ADDED " + Hex(r) + " " + WideToAnsi(id, WideLength(id)));
        } else if (command == "ready" && mgr) {
            std::string id;
            in >> id;
            const std::u16string host = AnsiToWide(id.data(), id.size());
            _HOST_INFO_DATA info{};
            const bool connected =
                mgr->GetHostInfo(host.c_str(), &info) == 0 && (info.netstate & HOST_STATE_NOT_CONNECTED) == 0;
            Say("HOSTREADY " + std::to_string(mgr->IsHostReady(host.c_str())) + (connected ? " 1" : " 0"));
        } else if (command == "disks") {
            std::string id;
            in >> id;
            if (!disks) {
                disks.Attach(static_cast<IUIRemoteDiskMgr*>(
                    LoadImpWithArg(HVK_REMOTE_DISK_MODULE, centre, "GetRemoteDiskUIImp")));
            }
            RESULT64 r = disks ? 0 : MakeResult(1, KIND_NO_INTERFACE);
            int64_t count = -1;
            using Operation = RESULT64 (IUIRemoteDiskMgr::*)(IJBuilder*, IJBuilder**);
            const auto ask = [&](Operation op, JsonValue request, JsonValue& reply) {
                request["HostId"] = id;
                IJBuilder document;
                JsonAssign(document.Root(), request);
                IJBuilder* answer = nullptr;
                const RESULT64 result = (disks.Get()->*op)(&document, &answer);
                reply = answer ? answer->Value() : JsonValue();
                if (answer) {
                    answer->Release();
                }
                return result;
            };
            JsonValue reply;
            if (r == 0) {
                r = ask(&IUIRemoteDiskMgr::RefreshDisks, JsonValue::object(), reply);
            }
            if (r == 0) {
                r = ask(&IUIRemoteDiskMgr::GetDiskCount, JsonValue::object(), reply);
                count = reply.value("DisksNum", int64_t{-1});
            }
            if (r == 0 && count > 0) {
                r = ask(&IUIRemoteDiskMgr::GetDisks, {{"DiskCount", count}}, reply);
                if (r == 0 && reply["KV_DISKINFO"].size() != static_cast<size_t>(count)) {
                    r = MakeResult(1, KIND_FAILED);
                }
            }
            Say("DISKS " + Hex(r) + " " + std::to_string(count));
        } else if (command == "quit") {
            break;
        }
    }
    disks.Release();
    files.Release();
    if (mgr) {
        mgr->Logout();
        mgr->UnInit();
        mgr->Release();
    }
    centre->Stop();
    builder->UnregisterFuncLocal(receiver);
    receiver->Release();
    init->Release();
    return 0;
}
