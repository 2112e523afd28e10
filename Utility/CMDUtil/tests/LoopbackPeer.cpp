// Both ends of the packet round trip through the message centre, as processes:
//   cmd_loopback_peer serve     the server (settings from HVK_MC_*): serves mode 99 with a
//                               small call table; "READY <port>", then waits for "quit"
//   cmd_loopback_peer call PORT a console: connects, makes the calls below and prints one
//                               "RESULT <call> <code> <values in hex>" line per call
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "IMsgCenter.h"
#include "ModuleBinding.h"
#include "cmd/FuncCall.h"
#include "cmd/CmdRequest.h"

namespace {

// Fill's arrays of this type cross between the two processes as raw bytes (the caller passes
// sizeof records), so both ends must be built with the same layout.
struct Record {
    NETHOSTID id;
    uint32_t value;
    uint64_t stamp;
};

// Each member refuses bad input with its own first number to MakeResult, 1 to 4, so a printed code
// shows which one refused. The expected inputs are the ones Calls sends; change both together.
class Service {
public:
    // Inputs of every by-value type.
    virtual RESULT64 Scalars(uint32_t a, uint64_t b, bool c, NETHOSTID id)
    {
        // The value of b needs more than 32 bits, so a b cut to its low half (3) fails here. The
        // id is compared up to its terminator only.
        bool ok = a == 7 && b == (1ull << 40) + 3 && c && std::u16string(id.id) == u"pc-9";
        return ok ? 0 : MakeResult(1, KIND_BAD_ARGUMENT);
    }
    // Bytes in, bytes out (reversed), a count in and out.
    virtual RESULT64 Echo(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t* pn)
    {
        // On entry *pn is the room in out, on return the bytes written: the caller sends 8 with n
        // = 5 and gets 5 back.
        if (!in || !out || !pn || *pn < n) return MakeResult(2, KIND_BAD_ARGUMENT);
        // Reversing tells a real answer from an echoed input: 1 2 3 4 5 returns as 5 4 3 2 1, and
        // the other three of the caller's eight bytes are not written.
        for (uint32_t i = 0; i < n; ++i) out[i] = in[n - 1 - i];
        *pn = n;
        return 0;
    }
    // In-out numbers and an in-out record array.
    virtual RESULT64 Bump(uint32_t* pu32, uint64_t* pu64, NETHOSTID* ids, uint32_t count)
    {
        if (!pu32 || !pu64 || !ids) return MakeResult(3, KIND_BAD_ARGUMENT);
        *pu32 += 1;
        *pu64 *= 2;
        // Only the first unit of each id moves, so "a1" and "b2" become "b1" and "c2" and the
        // caller prints "bc".
        for (uint32_t i = 0; i < count; ++i) ids[i].id[0] = static_cast<char16_t>(ids[i].id[0] + 1);
        return 0;
    }
    // Records out, a count in and out, a handle out; a failure code with valid outputs.
    virtual RESULT64 Fill(Record* records, uint32_t* count, uint64_t* handle, bool fail)
    {
        if (!records || !count) return MakeResult(4, KIND_BAD_ARGUMENT);
        // All records are filled before the count drops. With 3 sent, the caller gets a count of
        // 2, yet records[2] holds value 102, stamp 0x0306090C0F121518 and 'C', which it prints to
        // show that the whole array came back.
        for (uint32_t i = 0; i < *count; ++i) {
            records[i].value = 100 + i;
            records[i].stamp = 0x0102030405060708ull * (i + 1);
            records[i].id.id[0] = static_cast<char16_t>(u'A' + i);
        }
        *count -= 1;
        if (handle) *handle = 0xFEEDFACECAFEBEEFull;
        // The outputs are already written at this point, so the failing call must deliver the same
        // values as the good one and differ only in its code.
        return fail ? MakeResult(0x224, KIND_BUFFER_TOO_SMALL) : 0;
    }
};

class Handler : public IFuncLocalImp {
public:
    Handler() : IFuncLocalImp(CMD_MODE_TASK)
    {
        m_table.Add(u"Scalars", CmdBind<Service>(&Service::Scalars, u"a", u"b", u"c", u"id"));
        // The numbers in a count rule are zero-based argument positions: 0 and 1 pair in with n, 2
        // and 3 pair out with pn. Reordering a member's parameters means changing its names and
        // rules here too.
        m_table.Add(u"Echo", CmdBind<Service>(&Service::Echo, u"in", u"n", u"out", u"pn")
                                 ->AddCountRule(0, 1)
                                 ->AddCountRule(2, 3));
        m_table.Add(u"Bump", CmdBind<Service>(&Service::Bump, u"pu32", u"pu64", u"ids", u"count")->AddCountRule(2, 3));
        m_table.Add(u"Fill", CmdBind<Service>(&Service::Fill, u"records", u"count", u"handle", u"fail")
                                 ->AddCountRule(0, 1));
    }
    RESULT64 OnCall(uint64_t, uint32_t module, uint32_t, const char16_t* data, uint32_t bytes, char16_t* reply,
                    uint32_t* replyBytes) override
    {
        if (module != CMD_MODE_TASK) return MakeResult(5, 3);
        static const CmdDispatchCodes codes{0x660054, 0x660003, 0x660004, 0x660002, 0x660004};
        return CmdDispatch(m_table, &m_service, data, bytes, reply, replyBytes, codes);
    }

private:
    Service m_service;
    CCmdCallTable<Service> m_table;
};

// Bytes are printed in memory order, so on a little-endian machine the handle 0xFEEDFACECAFEBEEF
// appears as efbefecacefaedfe.
std::string Hex(const void* p, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = static_cast<const uint8_t*>(p)[i];
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::string Code(RESULT64 r)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(r));
    return buf;
}

// The whole structure travels, so it is cleared first to give the units after the text a fixed
// value. Copying stops after 39 units.
NETHOSTID Id(const char16_t* text)
{
    NETHOSTID id;
    std::memset(&id, 0, sizeof id);
    for (int i = 0; text[i] && i < 39; ++i) id.id[i] = text[i];
    return id;
}

void Calls(IMsgCenterImp* centre)
{
    // The last argument asks for a call that waits for its reply; a post would leave the output
    // variables below unchanged.
    CCmdTarget target(centre, CMD_MODE_TASK, nullptr, nullptr, true);
    {
        uint32_t a = 7;
        uint64_t b = (1ull << 40) + 3;
        bool c = true;
        NETHOSTID id = Id(u"pc-9");
        RESULT64 r = target.Call(u"Scalars", CCmdArg(u"a", a, CMD_FLAG_IN), CCmdArg(u"b", b, CMD_FLAG_IN),
                                 CCmdArg(u"c", c, CMD_FLAG_IN), CCmdArg(u"id", id, CMD_FLAG_IN));
        std::cout << "RESULT Scalars " << Code(r) << std::endl;
    }
    {
        uint8_t in[5] = {1, 2, 3, 4, 5}, out[8] = {};
        uint32_t n = 5, pn = 8;
        RESULT64 r = target.Call(u"Echo", CCmdArg::Bytes(u"in", in, CMD_FLAG_IN, 5), CCmdArg(u"n", n, CMD_FLAG_IN),
                                 CCmdArg::Bytes(u"out", out, CMD_FLAG_OUT, 8), CCmdArg(u"pn", pn, CMD_FLAG_INOUT));
        std::cout << "RESULT Echo " << Code(r) << " " << Hex(out, 8) << " " << pn << std::endl;
    }
    {
        uint32_t u = 41;
        // Bit 32 is the only one set, so the doubled result 8589934592 comes back only if the
        // upper half survives both directions.
        uint64_t w = 0x100000000ull;
        NETHOSTID ids[2] = {Id(u"a1"), Id(u"b2")};
        uint32_t count = 2;
        RESULT64 r = target.Call(u"Bump", CCmdArg(u"pu32", u, CMD_FLAG_INOUT), CCmdArg(u"pu64", w, CMD_FLAG_INOUT),
                                 CCmdArg::Records(u"ids", ids, CMD_FLAG_INOUT, sizeof ids),
                                 CCmdArg(u"count", count, CMD_FLAG_IN));
        std::cout << "RESULT Bump " << Code(r) << " " << u << " " << w << " " << char(ids[0].id[0]) << char(ids[1].id[0])
                  << std::endl;
    }
    for (bool fail : {false, true}) {
        Record records[3];
        // Cleared on each pass, so that values printed below come from this reply and not from the
        // pass before.
        std::memset(records, 0, sizeof records);
        uint32_t count = 3;
        uint64_t handle = 0;
        RESULT64 r = target.Call(u"Fill", CCmdArg::Records(u"records", records, CMD_FLAG_OUT, sizeof records),
                                 CCmdArg(u"count", count, CMD_FLAG_INOUT), CCmdArg(u"handle", handle, CMD_FLAG_OUT),
                                 CCmdArg(u"fail", fail, CMD_FLAG_IN));
        std::cout << "RESULT Fill " << Code(r) << " " << count << " " << Hex(&handle, 8) << " " << records[2].value
                  << " " << Hex(&records[2].stamp, 8) << " " << char(records[2].id.id[0]) << std::endl;
    }
    {
        // A call the server does not know, and an unknown module.
        uint32_t a = 1;
        std::cout << "RESULT Unknown " << Code(target.Call(u"Nothing", CCmdArg(u"a", a, CMD_FLAG_IN))) << std::endl;
    }
}

}  // namespace

// Exit code 2 means no mode was given and 3 that initialisation failed. A failed connection still
// ends with 0, so a test has to read the printed lines.
int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    auto* init = static_cast<IHVKInitImp*>(LoadImp("HVKInit.dll", "GetImp"));
    if (!init || init->Init(u"cmd_loopback_peer.ini") != 0) {
        std::cout << "FATAL init" << std::endl;
        return 3;
    }
    INetBuilder* builder = init->GetNetBuilder();
    IMsgCenterImp* centre = builder->GetMsgCenter();
    if (mode == "serve") {
        auto* handler = new Handler();
        // Registered before READY is printed, so a client started on that line finds the calls in
        // place.
        builder->RegisterFuncLocal(handler);
        std::string port;
        if (const char* folder = std::getenv("HVK_MC_DATA_FOLDER")) {
            std::ifstream listen(std::string(folder) + "/listen-server.txt");
            std::getline(listen, port);
            port = port.substr(port.rfind(':') + 1);
        }
        std::cout << "READY " << port << std::endl;
        std::string line;
        // End of input ends the wait as well, so the server does not outlive a parent that closes
        // the pipe.
        while (std::getline(std::cin, line) && line != "quit") {
        }
        builder->UnregisterFuncLocal(handler);
        handler->Release();
    } else if (mode == "call" && argc >= 3) {
        NETHOSTID peer{};
        uint64_t connection = 0;
        RESULT64 r = builder->Connect(u"127.0.0.1", static_cast<uint16_t>(std::stoi(argv[2])), &peer, &connection);
        std::cout << "CONNECTED " << Code(r) << std::endl;
        // The calls need a connection, but DONE is printed either way, so the reader has a last
        // line to wait for.
        if (r == 0) Calls(centre);
        std::cout << "DONE" << std::endl;
    }
    centre->Stop();
    init->Release();
    return 0;
}
