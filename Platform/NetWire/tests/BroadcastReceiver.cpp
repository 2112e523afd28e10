// A managed computer's side of the LAN announcement in its own process, for the tests:
// NetWire's broadcast in role 1 with the adapters of its configuration (env
// HVK_NETWIRE_CONFIG). Prints "READY" once listening, answers every datagram with
// {"Name", "GroupName", "From": the sender address the module gave, "Got": the text},
// and stops when its standard input closes.
#include <cstdio>
#include <iostream>
#include <string>

#include "INetWire.h"
#include "Json.h"
#include "KstString.h"
#include "ModuleBinding.h"

namespace {

class CAnswerSink : public INetBroadCastSink {
public:
    CAnswerSink(std::u16string name, std::u16string group) : m_name(std::move(name)), m_group(std::move(group)) {}
    INetBroadCast* broadcast = nullptr;

    RESULT64 OnBroadCast(uint64_t senderId, const char16_t* senderAddress, INetBroadCastData* data) override
    {
        try {
            JsonValue answer = JsonValue::object();
            answer[JsonKey(u"Name")] = JsonFromWide(m_name);
            answer[JsonKey(u"GroupName")] = JsonFromWide(m_group);
            answer[JsonKey(u"From")] = JsonFromWide(senderAddress);
            answer[JsonKey(u"Got")] =
                JsonFromWide(std::u16string(data->GetData(), data->GetLength() / 2));
            const std::u16string text = JsonDump(answer);
            broadcast->Answer(senderId, text.data(), static_cast<uint32_t>(text.size() * 2));
        } catch (...) {
        }
        return 0;
    }
    RESULT64 OnBroadCastError(RESULT64, const char16_t*, uint64_t, uint64_t) override { return 0; }

private:
    std::u16string m_name;
    std::u16string m_group;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: netwire_broadcast_receiver NAME GROUP\n";
        return 2;
    }
    auto* mgr = static_cast<INetAdapterMgr*>(LoadImp("NetWire.dll", "GetNetAdapterMgr"));
    auto* broadcast = static_cast<INetBroadCast*>(LoadImp("NetWire.dll", "GetBroadCastImp"));
    if (mgr == nullptr || broadcast == nullptr) {
        std::cout << "NO MODULE" << std::endl;
        return 1;
    }
    INetAdapterList* list = nullptr;
    uint32_t count = 0;
    if (mgr->Init(nullptr) != 0 || mgr->GetAdapters(&count, &list) != 0 || count == 0) {
        std::cout << "NO ADAPTER" << std::endl;
        return 1;
    }
    auto* sink = new CAnswerSink(Utf8ToUtf16(argv[1]), Utf8ToUtf16(argv[2]));
    sink->broadcast = broadcast;
    if (broadcast->Start(sink, list->GetAdapters(), 1, NET_BROADCAST_ROLE_COMPUTER) != 0) {
        std::cout << "NO START" << std::endl;
        return 1;
    }
    std::cout << "READY " << list->GetAdapters()[0].address << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    broadcast->Stop();
    broadcast->Release();
    sink->Release();  // the one reference Start added
    sink->Release();
    list->Release();
    mgr->Release();
    return 0;
}
