// The console's heap as the program sets it up at its start: what the window's thread builds
// for a site's first list takes no page fault per page it touches.
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ConsoleHeap.h"

namespace {

size_t g_committed = 0;

long FaultsOfThisThread()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Whether this kernel commits a range in one call (5.14 and later).
bool KernelCommitsInBulk()
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* probe = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) {
        return false;
    }
    const bool bulk = madvise(probe, page, MADV_POPULATE_WRITE) == 0;
    munmap(probe, page);
    return bulk;
}

// What a site's first list allocates and writes whole, as the console does: the page faults
// that took, on the calling thread.
struct Allocation {
    const char* what;
    size_t blockBytes;
    size_t blocks;
};

long FaultsToWrite(const Allocation& a, std::vector<std::unique_ptr<char[]>>& kept)
{
    const long before = FaultsOfThisThread();
    for (size_t i = 0; i < a.blocks; ++i) {
        kept.emplace_back(new char[a.blockBytes]);
        std::memset(kept.back().get(), 0x5a, a.blockBytes);
    }
    return FaultsOfThisThread() - before;
}

const Allocation kFirstList[] = {
    {"5,000 rows' records, one by one", 1052, 5000},
    {"a window's pixels", 1175 * 832 * 4, 1},
    {"a list's reply room", 3560000, 1},
};

class ConsoleHeap : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!KernelCommitsInBulk()) {
            GTEST_SKIP() << "this kernel cannot commit a range in one call; the heap is committed page by page";
        }
        ASSERT_EQ(g_committed, kConsoleHeapCommitBytes);
    }
};

TEST_F(ConsoleHeap, AFirstListOnTheWindowsThreadTakesNoFaultPerPage)
{
    std::vector<std::unique_ptr<char[]>> kept;
    for (const Allocation& a : kFirstList) {
        const long faults = FaultsToWrite(a, kept);
        const long pages = static_cast<long>(a.blockBytes * a.blocks / static_cast<size_t>(sysconf(_SC_PAGESIZE)));
        // Without the setup every page of it faults once (the heap grows page by page, and a
        // large buffer is a mapping of its own).
        EXPECT_LT(faults, pages / 20) << a.what << ": " << faults << " faults for " << pages << " pages";
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // As the console does at its start, before its window is built.
    g_committed = PrepareConsoleHeap();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
