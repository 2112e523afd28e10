// Speed of the call-packet code: the checksum, building and checking packets, dispatching
// a call, and packing task documents.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "IMsgCenter.h"
#include "cmd/CmdBuffer.h"
#include "cmd/CmdReceiver.h"
#include "cmd/CmdRequest.h"
#include "cmd/Crc64.h"
#include "cmd/FuncCall.h"
#include "cmd/TaskDetailPack.h"

namespace {

struct Item {
    // A bare byte array has no padding, so a page of 100 items is exactly 53,200 bytes.
    uint8_t bytes[532];
};

class Pages {
public:
    // Reads count as the number of items to fill and leaves it unchanged, so a call asking for 100
    // items reports 100 back. Null pointers give the nonzero result 1.
    RESULT64 GetNext(uint64_t, Item* items, uint32_t* count)
    {
        if (!items || !count) return 1;
        std::memset(items, 0x11, uint64_t(*count) * sizeof(Item));
        return 0;
    }
};

// Whole 29-unit entries are appended until the text reaches chars, so the result overshoots a
// little. For 100: 36 units of opening, three entries make 123, the ending makes 129, and with the
// terminator that is 260 bytes of UTF-16.
std::vector<uint8_t> Document(size_t chars)
{
    std::u16string text = u"{\"id\":\"bench\",\"source\":{\"fbfilter\":[";
    while (text.size() < chars) text += u"\"C:\\\\data\\\\folder\\\\file.txt\",";
    // The last entry has no comma after it, which keeps the array valid JSON.
    text += u"\"x\"]}}";
    std::vector<uint8_t> bytes((text.size() + 1) * 2);
    std::memcpy(bytes.data(), text.c_str(), bytes.size());
    return bytes;
}

void BM_Crc64(benchmark::State& state)
{
    std::vector<uint8_t> data(state.range(0), 0x5A);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Crc64Of(data.data(), data.size()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc64)->Arg(1024)->Arg(1 << 20);

void BM_BuildAndCheckRequest(benchmark::State& state)
{
    std::vector<uint8_t> doc = Document(state.range(0));
    NETHOSTID pcs[10] = {};
    uint32_t bytes = static_cast<uint32_t>(doc.size()), count = 10;
    for (auto _ : state) {
        // Built anew in each pass, so adding the parameters and sealing are timed along with the
        // receiver's work.
        CCmdRequest request(u"CreateTask");
        request.AddParam(u"pTask", CMD_TYPE_BYTES, bytes, doc.data(), CMD_FLAG_IN);
        request.AddParam(u"u32BytesOfTask", CMD_TYPE_U32, 4, &bytes, CMD_FLAG_IN);
        request.AddParam(u"pPCToDeploy", CMD_TYPE_RECORD, sizeof pcs, pcs, CMD_FLAG_IN);
        request.AddParam(u"u32NumerOfPC", CMD_TYPE_U32, 4, &count, CMD_FLAG_IN);
        const uint8_t* packet = request.SealRequest();
        CCmdReceiver receiver(packet, request.GetLength());
        benchmark::DoNotOptimize(receiver.GetFuncName());
    }
    // Throughput counts the document's bytes alone, not the headers or the other three parameters.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_BuildAndCheckRequest)->Arg(100)->Arg(100000);

// A page call of 100 items: its table and its packet.
struct PageCall {
    CCmdCallTable<Pages> table;
    std::vector<uint8_t> packet;

    PageCall()
    {
        // Counted from zero, 1 and 2 are pLogs and pu32LogCounts: the item buffer and the count
        // that goes with it.
        table.Add(u"GetNext",
                  CmdBind<Pages>(&Pages::GetNext, u"u64Handle", u"pLogs", u"pu32LogCounts")->AddCountRule(1, 2));
        std::vector<Item> items(100);
        uint64_t handle = 1;
        uint32_t count = 100;
        CCmdRequest request(u"GetNext");
        request.AddParam(u"u64Handle", CMD_TYPE_U64, 8, &handle, CMD_FLAG_IN);
        request.AddParam(u"pLogs", CMD_TYPE_RECORD, 100 * sizeof(Item), items.data(), CMD_FLAG_OUT);
        // Goes both ways because GetNext reads the room from it and the caller gets the count
        // back.
        request.AddParam(u"pu32LogCounts", CMD_TYPE_U32, 4, &count, CMD_FLAG_INOUT);
        const uint8_t* p = request.SealRequest();
        // Copied because request ends with this constructor, while the packet is dispatched many
        // times afterwards.
        packet.assign(p, p + request.GetLength());
        request.DropOutputs();
    }
    RESULT64 Dispatch(Pages& pages, std::vector<uint8_t>& reply)
    {
        const CmdDispatchCodes codes{1, 2, 3, 4, 5};
        // Passed by address, so it is set again from the buffer's full size for each call.
        uint32_t length = static_cast<uint32_t>(reply.size());
        return CmdDispatch(table, &pages, packet.data(), static_cast<uint32_t>(packet.size()), reply.data(), &length,
                           codes);
    }
};

void BM_DispatchPage(benchmark::State& state)
{
    PageCall call;
    Pages pages;
    std::vector<uint8_t> reply(1 << 17);
    for (auto _ : state) {
        benchmark::DoNotOptimize(call.Dispatch(pages, reply));
    }
}
BENCHMARK(BM_DispatchPage);

// The same page of 100 items with its output declaring range(0) MiB: more than the call can
// fill, as a fuzzer or a hostile peer asks. "made/call" is the reply room built per call.
void BM_DispatchOversizedRoom(benchmark::State& state)
{
    PageCall call;
    // The second record's size field, then the packet's checksum anew.
    const uint32_t pLogs = CMD_HEADER_SIZE + CMD_PARAM_HEAD_SIZE + 8;
    // The offset skips the packet header, then the first parameter's head and its 8-byte handle.
    // The shift turns MiB into bytes, 16 giving 16,777,216; arguments must stay below 4096 to fit
    // 32 bits.
    CmdWriteU32(call.packet.data() + pLogs + CMD_PARAM_OFF_SIZE, static_cast<uint32_t>(state.range(0)) << 20);
    CmdSealPacket(call.packet.data(), static_cast<uint32_t>(call.packet.size()));
    Pages pages;
    std::vector<uint8_t> reply(1 << 17);
    // Read after the setup, so the difference covers the loop's calls alone.
    const uint64_t before = CCmdBuffer::AllocatedBytes();
    for (auto _ : state) {
        benchmark::DoNotOptimize(call.Dispatch(pages, reply));
    }
    state.counters["made/call"] =
        double(CCmdBuffer::AllocatedBytes() - before) / double(state.iterations() ? state.iterations() : 1);
}
BENCHMARK(BM_DispatchOversizedRoom)->Arg(1)->Arg(16);

void BM_PackUnpack(benchmark::State& state)
{
    std::vector<uint8_t> doc = Document(state.range(0));
    std::vector<uint8_t> out(doc.size());
    std::u16string text;
    uint64_t checksum = 0;
    size_t packedUnits = 0;
    for (auto _ : state) {
        PackTaskDetail(doc.data(), static_cast<uint32_t>(doc.size()), text, checksum);
        // Reset in each pass, as the unpacking takes it by address.
        uint32_t bytes = static_cast<uint32_t>(out.size());
        benchmark::DoNotOptimize(UnpackTaskDetail(text, out.data(), &bytes, checksum));
        packedUnits = text.size();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
    // UTF-16 units over document bytes: 1.0 means one unit per original byte, which is twice the
    // memory.
    state.counters["packed/original"] = double(packedUnits) / double(doc.size());
}
BENCHMARK(BM_PackUnpack)->Arg(1000)->Arg(200000);

}  // namespace

BENCHMARK_MAIN();
