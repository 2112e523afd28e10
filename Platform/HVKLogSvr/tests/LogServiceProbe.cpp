// The console service for the log module's end-to-end test: binds the message centre as
// the server (settings from the HVK_MC_* environment), registers the log module for module
// 100 as the host does, and records operations through the log module in process as a
// service module does. Reports on stdout:
//   READY <port>              once listening
//   CONNECT <peer> <id>       for every connection
// Commands on stdin:
//   record <n>                records 0 .. n-1 of the test records: "RECORDED <n> <code>"
//   login <id> <0|1>          sets the fake console login mark of a connection: "LOGIN"
//   quit
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "IHVKLog.h"
#include "IMsgCenter.h"
#include "KstString.h"
#include "LogRecords.h"
#include "ModuleBinding.h"

namespace {

std::mutex g_out;

void Say(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_out);
    std::cout << line << std::endl;
}

std::string Code(RESULT64 r)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(r));
    return buf;
}

class Connections : public INetHostStateCallBack {
public:
    void OnConnect(NETHOSTCONN conn) override
    {
        Say("CONNECT " + Utf16ToUtf8(std::u16string(conn.host.id)) + " " + std::to_string(conn.connection));
    }
    void OnDisconnect(NETHOSTCONN) override {}
};

}  // namespace

int main()
{
    auto* init = static_cast<IHVKInitImp*>(LoadImp("HVKInit.dll", "GetImp"));
    if (!init || init->Init(u"hvklog_service_probe.ini") != 0) {
        Say("FATAL init");
        return 3;
    }
    INetBuilder* builder = init->GetNetBuilder();
    IMsgCenterImp* centre = builder->GetMsgCenter();
    auto* connections = new Connections();
    centre->RegisterHostStateCallBack(connections);
    auto* logModule = static_cast<IHVKLog*>(LoadImpWithArg(HVK_LOG_SERVICE_MODULE, centre, "GetImp"));
    if (!logModule || builder->RegisterFuncLocal(logModule) != 0) {
        Say("FATAL log module");
        return 4;
    }
    std::string port;
    if (const char* folder = std::getenv("HVK_MC_DATA_FOLDER")) {
        std::ifstream listen(std::string(folder) + "/listen-server.txt");
        std::getline(listen, port);
        port = port.substr(port.rfind(':') + 1);
    }
    Say("READY " + port);

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "record") {
            int n = 0;
            in >> n;
            // As a service module: the log module bound by name, one record per operation.
            auto* log = static_cast<IHVKLog*>(LoadImpWithArg(HVK_LOG_SERVICE_MODULE, centre, "GetImp"));
            RESULT64 r = log ? 0 : 1;
            for (int i = 0; log && i < n && r == 0; ++i) {
                std::u16string record = logtest::Record(i);
                r = log->RecordLog(record.c_str(), logtest::Bytes(record));
            }
            if (log) log->Release();
            Say("RECORDED " + std::to_string(n) + " " + Code(r));
        } else if (command == "login") {
            uint64_t id = 0;
            int on = 0;
            in >> id >> on;
            using Fn = void (*)(uint64_t, int);
            auto fn = reinterpret_cast<Fn>(LoadProc("NodeMgr.dll", "FakeSetConsoleLogin"));
            if (fn) fn(id, on);
            Say(fn ? "LOGIN" : "LOGIN missing");
        } else if (command == "quit") {
            break;
        }
    }
    builder->UnregisterFuncLocal(logModule);
    centre->UnregisterHostStateCallBack(connections);
    centre->Stop();
    logModule->Release();
    connections->Release();
    init->Release();
    return 0;
}
