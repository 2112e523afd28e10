// A console process for the log module's end-to-end test: binds the message centre as a
// console, connects to the service at 127.0.0.1:<port> (first argument), binds the log
// proxy and runs line commands from stdin, answering on stdout:
//   list                 the console's log list: "PAGE <code> <count>" per page, an
//                        "ITEM <id> <operate> <source> <result> <detail size> <task name>|<computer>"
//                        line per entry, then "LISTED <entries>"
//   detail <id> <bytes>  "DETAIL <code> <length> <text>"
//   details <id>...      one GetLogDetails call: "DETAILS <code> <length>", then per id
//                        "TEXT <bytes> <text>" ("TEXT 0" for an id without an entry)
//   remove <id>          "REMOVED <code>"     removeall   "REMOVED <code>"
//   record <text>        "RECORDED <code>"    quit
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "IHVKLog.h"
#include "IMsgCenter.h"
#include "KstString.h"
#include "ModuleBinding.h"

namespace {

std::string Code(RESULT64 r)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(r));
    return buf;
}

std::string Utf8(const char16_t* text) { return Utf16ToUtf8(std::u16string(text)); }

void Say(const std::string& line) { std::cout << line << std::endl; }

void List(IHVKLog* log)
{
    std::vector<_tagHVK_LOG_ITEM> page(100);
    uint64_t handle = 0;
    uint32_t count = 100;
    _tagHVK_LOG_FILTER filter;
    std::memset(&filter, 0, sizeof filter);
    size_t total = 0;
    RESULT64 r = log->GetFirstLogs(&handle, page.data(), &count, &filter);
    Say("PAGE " + Code(r) + " " + std::to_string(count));
    if (r == 0) {
        for (;;) {
            for (uint32_t i = 0; i < count; ++i) {
                const _tagHVK_LOG_ITEM& e = page[i];
                Say("ITEM " + std::to_string(static_cast<uint64_t>(e.u64LogId)) + " " + std::to_string(e.u32Operate) +
                    " " + std::to_string(e.u32Source) + " " + std::to_string(e.u32Result) + " " +
                    std::to_string(e.u32DetailSize) + " " + Utf8(e.szTaskName) + "|" + Utf8(e.szComputerName));
            }
            total += count;
            if (count < 100) break;
            count = 100;
            r = log->GetNextLogs(handle, page.data(), &count);
            Say("PAGE " + Code(r) + " " + std::to_string(r == 0 ? count : 0));
            if (r != 0) break;
        }
        log->EndGet(handle);
    }
    Say("LISTED " + std::to_string(total));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        return 2;
    }
    auto* init = static_cast<IHVKInitImp*>(LoadImp("HVKInit.dll", "GetImp"));
    if (!init || init->Init(u"hvklog_console_probe.ini") != 0) {
        Say("FATAL init");
        return 3;
    }
    INetBuilder* builder = init->GetNetBuilder();
    IMsgCenterImp* centre = builder->GetMsgCenter();
    NETHOSTID peer{};
    uint64_t connection = 0;
    RESULT64 r = builder->Connect(u"127.0.0.1", static_cast<uint16_t>(std::stoi(argv[1])), &peer, &connection);
    NETHOSTID self{};
    centre->GetLocalHostId(&self);
    auto* log = static_cast<IHVKLog*>(LoadImpWithArg(HVK_LOG_PROXY_MODULE, centre, "GetImp"));
    Say("CONNECTED " + Code(r) + " " + Utf8(self.id) + " " + (log ? "proxy" : "noproxy"));
    std::string line;
    while (log && std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "list") {
            List(log);
        } else if (command == "detail") {
            uint64_t id = 0;
            uint32_t bytes = 0;
            in >> id >> bytes;
            std::vector<char16_t> buffer(bytes / 2 + 1);
            uint32_t length = bytes;
            RESULT64 d = log->GetLogDetail(id, buffer.data(), &length);
            Say("DETAIL " + Code(d) + " " + std::to_string(length) + " " + (d == 0 ? Utf8(buffer.data()) : ""));
        } else if (command == "details") {
            std::vector<uint64_t> ids;
            for (uint64_t id = 0; in >> id;) ids.push_back(id);
            // Well below what a connection not yet trusted may be answered.
            std::vector<uint8_t> buffer(4 * ids.size() + 8192);
            uint32_t length = static_cast<uint32_t>(buffer.size());
            RESULT64 d = log->GetLogDetails(ids.data(), static_cast<uint32_t>(ids.size()), buffer.data(), &length);
            Say("DETAILS " + Code(d) + " " + std::to_string(length));
            size_t at = 4 * ids.size();
            for (size_t i = 0; d == 0 && i < ids.size(); ++i) {
                uint32_t bytes = 0;
                std::memcpy(&bytes, &buffer[4 * i], 4);
                std::u16string text(bytes / 2, u'\0');
                if (bytes) std::memcpy(&text[0], &buffer[at], bytes);
                at += bytes;
                Say("TEXT " + std::to_string(bytes) + (bytes ? " " + Utf8(text.c_str()) : ""));
            }
        } else if (command == "remove" || command == "removeall") {
            _tagHVK_LOG_FILTER filter;
            std::memset(&filter, 0, sizeof filter);
            if (command == "remove") {
                uint64_t id = 0;
                in >> id;
                filter.u32Flags = HVK_LOG_FILTER_BY_ID;
                filter.u64LogId = id;
            }
            Say("REMOVED " + Code(log->RemoveLogs(&filter)));
        } else if (command == "record") {
            std::string rest;
            std::getline(in, rest);
            std::u16string text = Utf8ToUtf16(rest.substr(rest.find_first_not_of(' ')));
            Say("RECORDED " + Code(log->RecordLog(text.c_str(), static_cast<uint32_t>((text.size() + 1) * 2))));
        } else if (command == "quit") {
            break;
        }
    }
    if (log) {
        log->Release();
    }
    centre->Stop();
    init->Release();
    return 0;
}
