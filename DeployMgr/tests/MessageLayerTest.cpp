// The records' layout and the message layer of module 102: the reply writer and the sender
// of both ends against a scripted centre.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "Msg2Json.h"
#include "interfaces/IUIDeployMgr.h"

namespace {

// The numbers are written out by hand instead of being computed, so an inserted field or a changed
// array length fails here before two ends disagree about the bytes.
TEST(DeployRecords, SizesAndOffsetsAreTheWireLayout)
{
    struct Field {
        const char* name;
        size_t offset;
        size_t expected;
    };
    // Neighbouring offsets give the room a field takes. KVFileName runs from 1036 to 1556, which
    // is 520 bytes, and err from 1888 to 1896, which is 8. Reserved at 1884 fills the 4 bytes that
    // bring err to 1888, a multiple of 8; in UploadProgress, Reserved at 660 does the same for err
    // at 664.
    const Field fields[] = {
        {"SetupProgress size", sizeof(SetupProgress), 2152},
        {"SetupProgress.ClientIP", offsetof(SetupProgress, ClientIP), 0},
        {"SetupProgress.UserName", offsetof(SetupProgress, UserName), 256},
        {"SetupProgress.Password", offsetof(SetupProgress, Password), 512},
        {"SetupProgress.OSVersion", offsetof(SetupProgress, OSVersion), 768},
        {"SetupProgress.OSName", offsetof(SetupProgress, OSName), 772},
        {"SetupProgress.OSLanguage", offsetof(SetupProgress, OSLanguage), 1028},
        {"SetupProgress.KVVersion", offsetof(SetupProgress, KVVersion), 1032},
        {"SetupProgress.KVFileName", offsetof(SetupProgress, KVFileName), 1036},
        {"SetupProgress.KVVerName", offsetof(SetupProgress, KVVerName), 1556},
        {"SetupProgress.Process", offsetof(SetupProgress, Process), 1812},
        {"SetupProgress.State", offsetof(SetupProgress, State), 1816},
        {"SetupProgress.Time", offsetof(SetupProgress, Time), 1820},
        {"SetupProgress.Reserved", offsetof(SetupProgress, Reserved), 1884},
        {"SetupProgress.err", offsetof(SetupProgress, err), 1888},
        {"SetupProgress.ErrDesc", offsetof(SetupProgress, ErrDesc), 1896},
        {"UploadProgress size", sizeof(UploadProgress), 736},
        {"UploadProgress.KVVersion", offsetof(UploadProgress, KVVersion), 0},
        {"UploadProgress.Version", offsetof(UploadProgress, Version), 4},
        {"UploadProgress.FileName", offsetof(UploadProgress, FileName), 132},
        {"UploadProgress.Process", offsetof(UploadProgress, Process), 652},
        {"UploadProgress.State", offsetof(UploadProgress, State), 656},
        {"UploadProgress.Reserved", offsetof(UploadProgress, Reserved), 660},
        {"UploadProgress.err", offsetof(UploadProgress, err), 664},
        {"UploadProgress.Time", offsetof(UploadProgress, Time), 672},
        {"GetClientInfoProgress size", sizeof(GetClientInfoProgress), 1304},
        {"GetClientInfoProgress.ClientIP", offsetof(GetClientInfoProgress, ClientIP), 0},
        {"GetClientInfoProgress.UserName", offsetof(GetClientInfoProgress, UserName), 256},
        {"GetClientInfoProgress.Password", offsetof(GetClientInfoProgress, Password), 512},
        {"GetClientInfoProgress.OSVersion", offsetof(GetClientInfoProgress, OSVersion), 768},
        {"GetClientInfoProgress.OSName", offsetof(GetClientInfoProgress, OSName), 772},
        {"GetClientInfoProgress.OSLanguage", offsetof(GetClientInfoProgress, OSLanguage), 1028},
        {"GetClientInfoProgress.KVVerName", offsetof(GetClientInfoProgress, KVVerName), 1032},
        {"GetClientInfoProgress.State", offsetof(GetClientInfoProgress, State), 1288},
        {"GetClientInfoProgress.Reserved", offsetof(GetClientInfoProgress, Reserved), 1292},
        {"GetClientInfoProgress.err", offsetof(GetClientInfoProgress, err), 1296},
    };
    for (const Field& f : fields) {
        // EXPECT lets the loop go on, so one moved field also shows the later fields it shifted,
        // each under its name.
        EXPECT_EQ(f.offset, f.expected) << f.name;
    }
}

// Proves that a reset function writes the whole record, padding included, by starting from memory
// that is nowhere zero. The record type is a template parameter because the three reset functions
// differ only in their argument.
template <class Record>
void ExpectResetLeavesZerosAndWaiting(void (*reset)(Record*))
{
    Record record;
    // With a fill of 0xA5, a byte the reset skips stays visible; a record that happened to start
    // as zeros would hide it.
    std::memset(&record, 0xA5, sizeof record);
    reset(&record);
    EXPECT_EQ(record.State, SETUP_STATE_WAITING);
    // State is the one field that is not zero after a reset. It is checked above and cleared here,
    // so the loop can demand zero of the whole record without an exception for its offset.
    record.State = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    for (size_t i = 0; i < sizeof record; ++i) {
        // ASSERT leaves the helper at the first wrong byte, which avoids up to 2152 failures for
        // one missed reset. The caller still goes on with the next record type.
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }
}

TEST(DeployRecords, ResetLeavesZerosAndStateWaiting)
{
    ExpectResetLeavesZerosAndWaiting<SetupProgress>(&ResetSetupProgress);
    ExpectResetLeavesZerosAndWaiting<UploadProgress>(&ResetUploadProgress);
    ExpectResetLeavesZerosAndWaiting<GetClientInfoProgress>(&ResetClientInfoProgress);
}

// A reply object whose compact text is exactly units long.
JsonValue ReplyOfUnits(size_t units)
{
    // Both members are in place before the length is measured. The text with an empty Pad is
    // {"ErrorCode":0,"Pad":""}, 24 units, so 1024 units need 1000 letters. Asking for fewer than
    // 24 units would wrap the unsigned subtraction.
    JsonValue reply = JsonValue::object();
    // The handler code 0 is already in the object, so writing it again in SetReplyErrorCode does
    // not change the length.
    reply["ErrorCode"] = 0;
    reply["Pad"] = "";
    const size_t base = JsonDump(reply).size();
    reply["Pad"] = std::string(units - base, 'p');
    return reply;
}

// A centre whose handler writes the scripted reply with SetReplyErrorCode, as a receiving
// end does, and counts the calls.
struct ScriptedExchange {
    // At least one reply is needed, because the index is clamped to size() - 1.
    std::vector<JsonValue> replies;  // one per call; the last repeats
    std::vector<RESULT64> results;   // a centre result per call replacing the handler's; 0: the handler's
    int calls = 0;

    DeploySend Sender()
    {
        // The function keeps a pointer to this exchange, so the exchange has to outlive the sender
        // made from it.
        return [this](const void*, uint32_t, void* reply, uint32_t* replyBytes) -> RESULT64 {
            const size_t i = std::min<size_t>(static_cast<size_t>(calls), replies.size() - 1);
            ++calls;
            // A copy is handed to the writer, so the scripted reply stays as it was when it is
            // repeated on the next call.
            JsonValue answer = replies[i];
            RESULT64 r = SetReplyErrorCode(answer, 0, static_cast<char16_t*>(reply), replyBytes);
            // calls has been raised already, hence the - 1. Only the returned code is replaced:
            // the buffer and the length in replyBytes remain what the writer left, so a replaced
            // code still comes with the needed length.
            if (static_cast<size_t>(calls - 1) < results.size() && results[calls - 1] != 0) {
                r = results[calls - 1];
            }
            return r;
        };
    }
};

TEST(DeployMessageLayer, ReplyWriterFitsExactlyAndGivesTheNeededLength)
{
    // The buffer is longer than the 1024 units announced to the writer, and the '#' marks show
    // whether it was touched.
    std::vector<char16_t> buffer(1100, u'#');
    JsonValue fits = ReplyOfUnits(1024);
    // The length is in bytes: 1024 units of two bytes make 2048, an exact fit with no room for a
    // terminator.
    uint32_t bytes = 2048;
    EXPECT_EQ(SetReplyErrorCode(fits, 0, buffer.data(), &bytes), 0u);
    EXPECT_EQ(bytes, 2048u);
    EXPECT_EQ(std::u16string(buffer.data(), 1024), JsonDump(fits));
    // The handler's code is what the writer returns.
    JsonValue small = JsonValue::object();
    // The length goes in as the capacity and comes out as the bytes written or needed, so it is
    // set again before the next call.
    bytes = 2048;
    EXPECT_EQ(SetReplyErrorCode(small, 0x1234, buffer.data(), &bytes), 0x1234u);
    // 0x1234 is 4660 in decimal. The text has 18 units, so bytes is 36 and is halved to get the
    // string's length.
    EXPECT_EQ(std::u16string(buffer.data(), bytes / 2), u"{\"ErrorCode\":4660}");

    JsonValue tooLong = ReplyOfUnits(1025);
    std::fill(buffer.begin(), buffer.end(), u'#');
    bytes = 2048;
    EXPECT_EQ(SetReplyErrorCode(tooLong, 0, buffer.data(), &bytes), 0x160021u);
    // One unit too many: 1025 units need 2050 bytes, and that figure is what a sender needs for
    // its second call.
    EXPECT_EQ(bytes, 2050u);
    EXPECT_EQ(buffer[0], u'#') << "nothing is copied when the reply does not fit";
}

TEST(DeployMessageLayer, EachEndSendsAgainOnlyOnItsOwnSignal)
{
    struct Case {
        const char* what;
        DeploySenderEnd end;
        size_t units;
        RESULT64 firstResult;  // 0: the handler's own
        int calls;
        RESULT64 expected;
    };
    // The first two rows and the third bracket the first buffer: 1024 units pass in one call, 1025
    // do not. The console repeats on two different codes whose low 16 bits are 0x0021, while the
    // server leaves 0x160021 as the result and repeats on 0xE90021.
    const Case cases[] = {
        {"1024 units fit, console", DeploySenderEnd::Console, 1024, 0, 1, 0},
        {"1024 units fit, server", DeploySenderEnd::Server, 1024, 0, 1, 0},
        {"1025 units, console sends again", DeploySenderEnd::Console, 1025, 0, 2, 0},
        {"1025 units, any kind 0x21 for the console", DeploySenderEnd::Console, 1025, 0x7770021, 2, 0},
        {"1025 units, the server ignores 0x160021", DeploySenderEnd::Server, 1025, 0, 1, 0x160021},
        {"1025 units, the server sends again on 0xE90021", DeploySenderEnd::Server, 1025, 0xE90021, 2, 0},
    };
    for (const Case& c : cases) {
        ScriptedExchange exchange;
        exchange.replies = {ReplyOfUnits(c.units)};
        // There is one entry, so a second call gets the handler's own result, and a buffer grown
        // to 2050 bytes then takes the same reply.
        exchange.results = {c.firstResult};
        JsonValue reply;
        EXPECT_EQ(SendDeployRequest(c.end, exchange.Sender(), JsonValue::object(), reply), c.expected) << c.what;
        EXPECT_EQ(exchange.calls, c.calls) << c.what;
        // The reply's length is compared only for a result of 0; after a refusal no reply text was
        // delivered.
        if (c.expected == 0) {
            EXPECT_EQ(JsonDump(reply).size(), c.units) << c.what;
        }
    }
}

TEST(DeployMessageLayer, ASecondTooSmallResultIsReturnedAndThereIsNoThirdCall)
{
    ScriptedExchange exchange;
    exchange.replies = {ReplyOfUnits(1025), ReplyOfUnits(2000)};  // grows between the calls
    JsonValue reply;
    // The first call asks for 2050 bytes, but the second reply needs 4000. The sender gives up
    // with that code instead of chasing a reply that keeps growing.
    EXPECT_EQ(SendDeployRequest(DeploySenderEnd::Console, exchange.Sender(), JsonValue::object(), reply), 0x160021u);
    EXPECT_EQ(exchange.calls, 2);
}

TEST(DeployMessageLayer, UnreadableRepliesAndMissingErrorCodes)
{
    // Builds a centre that puts a fixed text into the reply without the writer, so texts that are
    // not JSON can be sent too. It does not look at the capacity in replyBytes; the longest text
    // used here has 15 units.
    auto raw = [](std::u16string text, RESULT64 result) {
        return [text, result](const void*, uint32_t, void* reply, uint32_t* replyBytes) -> RESULT64 {
            std::memcpy(reply, text.data(), text.size() * 2);
            *replyBytes = static_cast<uint32_t>(text.size() * 2);
            return result;
        };
    };
    JsonValue reply;
    // The two ends report the same unreadable text under their own codes, so the code tells which
    // end failed to read it.
    EXPECT_EQ(SendDeployRequest(DeploySenderEnd::Server, raw(u"{not json", 0), JsonValue(), reply), 0xf50002u);
    EXPECT_EQ(SendDeployRequest(DeploySenderEnd::Console, raw(u"{not json", 0), JsonValue(), reply), 0x3980002u);
    // Without "ErrorCode" the centre's result stands.
    EXPECT_EQ(SendDeployRequest(DeploySenderEnd::Console, raw(u"{\"a\":1}", 0), JsonValue(), reply), 0u);
    // 0x10000 is not zero although its low 16 bits are; it comes back unchanged.
    EXPECT_EQ(SendDeployRequest(DeploySenderEnd::Console, raw(u"{\"a\":1}", 0x10000), JsonValue(), reply), 0x10000u);
    // With it, its value is the result; a failing centre result is returned unread.
    EXPECT_EQ(SendDeployRequest(DeploySenderEnd::Console, raw(u"{\"ErrorCode\":9}", 0), JsonValue(), reply), 9u);
    // The same text gave 0xf50002 after a result of 0. Getting 0x170017 here shows that the text
    // was not parsed at all.
    EXPECT_EQ(SendDeployRequest(DeploySenderEnd::Server, raw(u"{not json", 0x170017), JsonValue(), reply), 0x170017u);
}

TEST(DeployMessageLayer, RequestBodiesThatDoNotParseAreNull)
{
    // The text has 15 units, 30 bytes. With 29 bytes 14 whole units are left and the closing brace
    // is gone.
    const std::u16string good = u"{\"KVVersion\":2}";
    EXPECT_TRUE(MsgToJson(good.data(), static_cast<uint32_t>(good.size() * 2)).is_object());
    // An odd length cuts the last unit: what is left does not parse.
    EXPECT_TRUE(MsgToJson(good.data(), static_cast<uint32_t>(good.size() * 2 - 1)).is_null());
    EXPECT_TRUE(MsgToJson(u"xyz", 6).is_null());
    // An empty body with no pointer gives null like a malformed one, so a handler has one case to
    // check.
    EXPECT_TRUE(MsgToJson(nullptr, 0).is_null());
}

}  // namespace
