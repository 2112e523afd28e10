// The module as the console loads it: by path, one export, no state kept (it is unloaded
// again after every test). The clock is the system's, so expectations are built from it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "CalcTestSupport.h"
#include "KstString.h"

namespace {

std::string ModulePath()
{
    // readlink adds no terminator, so the returned length sets the end of the string. If it fails,
    // the path becomes "/ScheduleCalc.so" and the load in SetUp reports the problem.
    char self[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, length > 0 ? static_cast<size_t>(length) : 0);
    return path.substr(0, path.rfind('/')) + "/ScheduleCalc.so";
}

// Loads the module afresh for each test and unloads it afterwards, so the function pointer is
// valid only between SetUp and TearDown.
class LoadedCalculator : public ::testing::Test {
protected:
    void SetUp() override
    {
        // RTLD_NOW resolves the module's functions at load, so an unresolved one fails here rather
        // than in the middle of a test. RTLD_LOCAL keeps its symbols out of later lookups.
        m_handle = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr) << dlerror();
        m_proc = reinterpret_cast<GetTaskNextRunInfoProc>(dlsym(m_handle, "GetTaskNextRunInfo"));
        ASSERT_NE(m_proc, nullptr);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp failed, so the handle may still be null.
        if (m_handle) {
            EXPECT_EQ(dlclose(m_handle), 0);
        }
    }

    void* m_handle = nullptr;
    GetTaskNextRunInfoProc m_proc = nullptr;
};

// The text with its terminator, in a heap block of exactly that size (so ASan sees any read
// beyond it).
std::unique_ptr<char16_t[]> Text(const std::string& json, uint32_t& bytes)
{
    const std::u16string wide = Utf8ToUtf16(json);
    auto block = std::make_unique<char16_t[]>(wide.size() + 1);
    // Copies one unit more than size() to include the terminator, which c_str() guarantees. The 13
    // characters of {"scheme":[]} thus make 28 bytes.
    std::memcpy(block.get(), wide.c_str(), (wide.size() + 1) * 2);
    bytes = static_cast<uint32_t>((wide.size() + 1) * 2);
    return block;
}

// Writes the date in the yyyy/MM/dd form that the document's date members require.
std::string Date(const struct tm& day)
{
    char text[16];
    std::strftime(text, sizeof text, "%Y/%m/%d", &day);
    return text;
}

// Compares the structure as eight raw 16-bit values, so a wrong member order is caught as well as
// a wrong value.
TEST_F(LoadedCalculator, FillsTheSystemTimeFieldsInOrder)
{
    // With local time equal to UTC, the date from gmtime_r is also the local date the module works
    // with, and no clock change can shift the run.
    calctest::TimeZone zone(calctest::kUtc);
    // Noon UTC two days from now: a date and weekday that are known whatever the clock says.
    const time_t later = std::time(nullptr) + 2 * 86400;
    struct tm day {};
    gmtime_r(&later, &day);
    uint32_t bytes = 0;
    // Minute 765 is 12 * 60 + 45, the 12 and 45 expected below. A date two days ahead is still to
    // come even if midnight passes during the test.
    auto text = Text(R"({"scheme":[{"scheduletype":1,"oncetime":")" + Date(day) + R"(","dailytime":765}]})", bytes);
    int32_t kind = -1, event = -1;
    HVK_SYSTEMTIME time;
    // Fills the structure with a pattern, so a field the module fails to write shows up as 0xABAB
    // instead of a plausible zero.
    std::memset(&time, 0xAB, sizeof time);
    ASSERT_EQ(m_proc(text.get(), bytes, &kind, &time, &event), HVK_SCHEDULE_OK);
    EXPECT_EQ(kind, HVK_NEXTRUN_TIME);
    EXPECT_EQ(event, 0);
    const uint16_t expected[8] = {static_cast<uint16_t>(day.tm_year + 1900), static_cast<uint16_t>(day.tm_mon + 1),
                                  static_cast<uint16_t>(day.tm_wday), static_cast<uint16_t>(day.tm_mday), 12, 45, 0, 0};
    uint16_t fields[8];
    std::memcpy(fields, &time, sizeof fields);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(fields[i], expected[i]) << "field " << i;
    }
}

// Covers answers without a time: an event with no expiry, an entry of unknown type that is
// skipped, and a one-time run long past. The dates are far enough from the present that the
// system's zone does not matter.
TEST_F(LoadedCalculator, EventsAndNothing)
{
    const struct {
        const char* document;
        int32_t kind;
        int32_t event;
    } cases[] = {
        {R"({"scheme":[{"scheduletype":5,"eventtype":32,"timestart":"2020/01/01"}]})", HVK_NEXTRUN_EVENT, 32},
        {R"({"scheme":[{"scheduletype":6}]})", HVK_NEXTRUN_NONE, 0},
        {R"({"scheme":[{"scheduletype":1,"oncetime":"2001/01/01","dailytime":0}]})", HVK_NEXTRUN_NONE, 0},
    };
    for (const auto& c : cases) {
        uint32_t bytes = 0;
        auto text = Text(c.document, bytes);
        int32_t kind = -1, event = -1;
        HVK_SYSTEMTIME time;
        std::memset(&time, 0xAB, sizeof time);
        ASSERT_EQ(m_proc(text.get(), bytes, &kind, &time, &event), HVK_SCHEDULE_OK) << c.document;
        EXPECT_EQ(kind, c.kind) << c.document;
        EXPECT_EQ(event, c.event) << c.document;
        // The time must come back as all zeros, not merely unchanged, because a successful call
        // writes all three outputs whatever the kind.
        const HVK_SYSTEMTIME zero{};
        EXPECT_EQ(std::memcmp(&time, &zero, sizeof time), 0) << c.document;
    }
}

// Checks that a refused call writes nothing. Argument errors are found before any parsing, while
// the document errors pass those checks and fail in the parser or at the root test.
TEST_F(LoadedCalculator, BadInputLeavesTheOutputsUntouched)
{
    const std::string valid = R"({"scheme":[]})";
    uint32_t bytes = 0;
    auto text = Text(valid, bytes);
    // The same text without its terminator, in a block of exactly its own size.
    const std::u16string wide = Utf8ToUtf16(valid);
    // Holds 26 bytes and no zero unit, so a scan that ran past the given size would leave the heap
    // block, where ASan can report it.
    auto unterminated = std::make_unique<char16_t[]>(wide.size());
    std::memcpy(unterminated.get(), wide.data(), wide.size() * 2);
    uint32_t unusedBytes = 0;
    auto notJson = Text(R"({"scheme":[)", unusedBytes);
    // Each size is saved at once because the next call to Text overwrites unusedBytes.
    uint32_t notJsonBytes = unusedBytes;
    auto array = Text(R"([{"scheme":[]}])", unusedBytes);
    uint32_t arrayBytes = unusedBytes;
    auto number = Text("42", unusedBytes);
    uint32_t numberBytes = unusedBytes;
    // Two bytes holding just the terminator: a valid argument of length 0, hence a document error
    // and not an argument error.
    auto empty = Text("", unusedBytes);
    uint32_t emptyBytes = unusedBytes;
    // A terminator that lies just beyond the bytes given does not count.
    auto cut = Text(valid, unusedBytes);

    // Declared ahead of the table because the cases store the addresses of these variables.
    int32_t kind = 0, event = 0;
    HVK_SYSTEMTIME time{};
    const struct {
        const char* what;
        const char16_t* text;
        uint32_t bytes;
        int32_t* kind;
        HVK_SYSTEMTIME* time;
        int32_t* event;
        int result;
    } cases[] = {
        {"no text", nullptr, bytes, &kind, &time, &event, HVK_SCHEDULE_BAD_ARGUMENT},
        {"no kind", text.get(), bytes, nullptr, &time, &event, HVK_SCHEDULE_BAD_ARGUMENT},
        {"no time", text.get(), bytes, &kind, nullptr, &event, HVK_SCHEDULE_BAD_ARGUMENT},
        {"no event", text.get(), bytes, &kind, &time, nullptr, HVK_SCHEDULE_BAD_ARGUMENT},
        {"no bytes", text.get(), 0, &kind, &time, &event, HVK_SCHEDULE_BAD_ARGUMENT},
        {"one byte", text.get(), 1, &kind, &time, &event, HVK_SCHEDULE_BAD_ARGUMENT},
        {"odd", text.get(), bytes - 1, &kind, &time, &event, HVK_SCHEDULE_BAD_ARGUMENT},
        {"no terminator", unterminated.get(), static_cast<uint32_t>(wide.size() * 2), &kind, &time, &event,
         HVK_SCHEDULE_BAD_ARGUMENT},
        {"terminator beyond the bytes", cut.get(), bytes - 2, &kind, &time, &event, HVK_SCHEDULE_BAD_ARGUMENT},
        {"text that does not parse", notJson.get(), notJsonBytes, &kind, &time, &event, HVK_SCHEDULE_BAD_DOCUMENT},
        {"an empty text", empty.get(), emptyBytes, &kind, &time, &event, HVK_SCHEDULE_BAD_DOCUMENT},
        {"an array root", array.get(), arrayBytes, &kind, &time, &event, HVK_SCHEDULE_BAD_DOCUMENT},
        {"a number root", number.get(), numberBytes, &kind, &time, &event, HVK_SCHEDULE_BAD_DOCUMENT},
    };
    // The markers are set again for every case, so a write made by one call cannot hide in the
    // next. They differ from anything the module would answer here.
    for (const auto& c : cases) {
        kind = 77;
        event = 78;
        std::memset(&time, 0x5A, sizeof time);
        EXPECT_EQ(m_proc(c.text, c.bytes, c.kind, c.time, c.event), c.result) << c.what;
        EXPECT_EQ(kind, 77) << c.what;
        EXPECT_EQ(event, 78) << c.what;
        // Looks at each byte, so even a partly written structure is noticed; ASSERT stops at the
        // first difference instead of reporting up to sixteen.
        for (size_t i = 0; i < sizeof time; ++i) {
            ASSERT_EQ(reinterpret_cast<const unsigned char*>(&time)[i], 0x5A) << c.what;
        }
    }
    // The valid text itself is answered.
    EXPECT_EQ(m_proc(text.get(), bytes, &kind, &time, &event), HVK_SCHEDULE_OK);
    // An empty scheme is a valid document with nothing to run. This also shows that the refusals
    // above came from the altered arguments, not from the text they share.
    EXPECT_EQ(kind, HVK_NEXTRUN_NONE);
}

}  // namespace
