/*
 * Checks the reference count, the holder template and the result-code helpers of OVObject.h. The
 * test classes report their own end of life into storage the test declares beforehand, which can
 * still be read once the object is gone. Tests on raw pointers must give back the initial count
 * themselves, while holder tests leave that to COvAutoPtr until Detach hands it back.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "OVObject.h"

namespace {

// Records the order of the end-of-life steps into a list the test owns.
class CProbe : public IOVObject {
public:
    explicit CProbe(std::vector<std::string>* events) : m_events(events) {}
    ~CProbe() override { m_events->push_back("destructor"); }
    void OnFinalRelease() override { m_events->push_back("final-release"); }

private:
    // Not owned: the destructor still writes through it, so the list must outlive the probe.
    std::vector<std::string>* m_events;
};

// An interface on the shared base: one object, one count, however many interfaces.
class IFirst : public virtual IOVObject {
public:
    virtual int First() = 0;
};
class ISecond : public virtual IOVObject {
public:
    virtual int Second() = 0;
};
class CBoth : public IFirst, public ISecond {
public:
    explicit CBoth(int* destroyed) : m_destroyed(destroyed) {}
    ~CBoth() override { ++*m_destroyed; }
    int First() override { return 1; }
    int Second() override { return 2; }

private:
    int* m_destroyed;
};

}  // namespace

TEST(OVObject, CountStartsAtOneAndReturnsNewCounts)
{
    std::vector<std::string> events;
    auto* probe = new CProbe(&events);
    EXPECT_EQ(probe->AddRef(), 2);
    EXPECT_EQ(probe->Release(), 1);
    EXPECT_TRUE(events.empty()) << "alive with count 1";
    // This deletes the probe, so from here on only the list may be read.
    EXPECT_EQ(probe->Release(), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"final-release", "destructor"}))
        << "OnFinalRelease runs exactly once, before destruction";
}

TEST(OVObject, SharedBaseKeepsOneCount)
{
    int destroyed = 0;
    auto* both = new CBoth(&destroyed);
    IFirst* first = both;
    ISecond* second = both;
    // The count goes 1, 2, 1, 0 through mixed pointers. Were the base not virtual, each interface
    // would carry its own count and the Release through first would already reach 0.
    EXPECT_EQ(second->AddRef(), 2);
    EXPECT_EQ(first->Release(), 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(second->Release(), 0);
    EXPECT_EQ(destroyed, 1);
}

TEST(OVObject, CountIsSafeAcrossThreads)
{
    std::vector<std::string> events;
    auto* probe = new CProbe(&events);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The test's own count stays held throughout, so the count moves between 1 and 5 and no
        // thread can delete the probe.
        threads.emplace_back([probe] {
            for (int i = 0; i < 10000; ++i) {
                probe->AddRef();
                probe->Release();
            }
        });
    }
    // Joining first makes the unlocked read of the list and the final Release valid.
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(probe->Release(), 0);
    EXPECT_EQ(events.size(), 2u);
}

TEST(OvAutoPtr, AdoptsWithoutAddingAndReleasesOnEnd)
{
    std::vector<std::string> events;
    {
        // The holder takes over the initial count; had it added one, the scope would end at 1 and
        // the list would stay empty.
        COvAutoPtr<CProbe> holder(new CProbe(&events));
        EXPECT_TRUE(holder);
        EXPECT_NE(holder.Get(), nullptr);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"final-release", "destructor"}));
}

TEST(OvAutoPtr, AttachReleasesTheHeldObjectFirst)
{
    std::vector<std::string> first;
    std::vector<std::string> second;
    COvAutoPtr<CProbe> holder(new CProbe(&first));
    auto* next = new CProbe(&second);
    EXPECT_EQ(holder.Attach(next), next);
    EXPECT_EQ(first.size(), 2u) << "the previous object was released";
    EXPECT_TRUE(second.empty());
    // Detach gives the count back to the caller. The following Release returning 0 shows that
    // neither Attach nor Detach added one.
    CProbe* detached = holder.Detach();
    EXPECT_EQ(holder.Get(), nullptr);
    EXPECT_EQ(detached->Release(), 0);
}

TEST(OvAutoPtr, EmptyHolderDoesNothing)
{
    COvAutoPtr<IOVObject> holder;
    EXPECT_FALSE(holder);
    holder.Release();
    EXPECT_EQ(holder.Get(), nullptr);
}

TEST(ResultCode, KindsCompareUnderTheMaskWhateverThePlace)
{
    // The place sits above the low 16 bits: 128 is 0x80, so 0x80 << 16 plus the kind 6 gives
    // 0x800006.
    const RESULT64 code = 0x800006;
    EXPECT_EQ(code & KIND_MASK, KIND_NO_INTERFACE);
    EXPECT_TRUE(IsKind(code, KIND_NO_INTERFACE));
    EXPECT_TRUE(IsKind(MakeResult(0x1234, KIND_NO_INTERFACE), KIND_NO_INTERFACE));
    EXPECT_EQ(MakeResult(128, KIND_NO_INTERFACE), code);
    EXPECT_EQ(ResultPlace(code), 128u);
    EXPECT_EQ(MakeResult(20, KIND_BAD_ARGUMENT), 0x140002u);
    EXPECT_FALSE(IsKind(0, KIND_FAILED)) << "success is no kind";
    // A code from another module keeps its high bits and still compares by kind.
    EXPECT_TRUE(IsKind(0xABCD000000800006ULL, KIND_NO_INTERFACE));
}
