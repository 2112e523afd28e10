// The page container: pages from their factories (placeholders without one), the first
// showing initialises once, a switch during an initialisation, forwarded signals and
// "View Logs".
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>
#include <condition_variable>

#include "OpBtnId.h"
#include "PageFakes.h"
#include "PlaceholderPage.h"
#include "RightContent.h"
#include "RightTitle.h"
#include "facelib/QFWidgets.h"

using namespace pagetest;

namespace {

// Test pages from the factories for the length of a test.
class RightContentTest : public ::testing::Test {
protected:
    ServicesScope services;
    CQFSyncObj wait;
    // Each entry is null until a CRightContent is constructed and calls that kind's factory, and
    // stays null for a kind whose factory a test replaces. The fixture never deletes these pages.
    TestPage* pages[PAGE_KIND_COUNT] = {};
    int destroyedPages = 0;

    // The factories capture this fixture, so constructing a container is what fills pages and ties
    // each page to destroyedPages.
    void SetUp() override
    {
        for (int kind = 0; kind < PAGE_KIND_COUNT; ++kind) {
            SetRightPageFactory(kind, [this, kind](CQFSyncObj* syncObj) -> CRightBase* {
                auto* page = new TestPage(kind, syncObj);
                page->destroyedPages = &destroyedPages;
                // Groups gets two items so that a test can change lists within one page; the other
                // kinds need just one.
                page->SetItems(kind == PAGE_KIND_GROUPS ? QStringList({"0", "5"})
                               : kind == PAGE_KIND_TASKS ? QStringList({"T1"})
                                                         : QStringList({"Logs"}));
                pages[kind] = page;
                return page;
            });
        }
    }
    // GoogleTest makes a new fixture object for each test. A factory left registered would still
    // hold the old one and write into a destroyed object.
    void TearDown() override
    {
        for (int kind = 0; kind < PAGE_KIND_COUNT; ++kind)
            SetRightPageFactory(kind, nullptr);
    }
    // findChildren searches at every depth, so a second bar left in the page's tree is found
    // independently of the page's own titlesMade count.
    static int TitleBars(CRightBase* page) { return page->findChildren<CRightTitle*>().size(); }
};

TEST_F(RightContentTest, FirstSwitchInitialisesOnceLaterOnesOnlyShow)
{
    auto* content = new CRightContent(&wait);
    ASSERT_EQ(content->count(), 3);
    for (int kind = 0; kind < PAGE_KIND_COUNT; ++kind) {
        EXPECT_EQ(content->GetPage(kind), pages[kind]);
        EXPECT_EQ(pages[kind]->GetSyncObj(), &wait);
        EXPECT_TRUE(pages[kind]->NeedsInitialize());
    }

    // "5" is the second Groups item, so the CurrentList check below shows that the requested id is
    // honoured even on the initialising switch, not just the first list.
    content->SwitchContent(0, "5");
    EXPECT_EQ(content->currentIndex(), 0);
    EXPECT_EQ(pages[0]->titlesMade, 1);
    EXPECT_EQ(pages[0]->fetchCalls.load(), 1);
    EXPECT_EQ(pages[0]->CurrentList()->GetId(), "5");
    EXPECT_TRUE(pages[1]->NeedsInitialize());   // a page never shown fetches nothing
    EXPECT_EQ(pages[1]->fetchCalls.load(), 0);

    content->SwitchContent(0, "0");
    EXPECT_EQ(pages[0]->titlesMade, 1);
    EXPECT_EQ(pages[0]->fetchCalls.load(), 1);
    EXPECT_EQ(pages[0]->CurrentList()->GetId(), "0");

    // Page index 3 and beyond do nothing.
    content->SwitchContent(3, "0");
    content->SwitchContent(-1, "0");
    EXPECT_EQ(content->currentIndex(), 0);

    // Index 1 takes the new object and index 3 is ignored. The object lives until the end of the
    // test, past Release, so page 1 never holds a dangling pointer.
    CQFSyncObj other;
    content->SetPageSyncObj(&other, 1);
    content->SetPageSyncObj(&other, 3);
    EXPECT_EQ(pages[1]->GetSyncObj(), &other);
    // Release destroys all three pages, including the two that were never initialised, hence the
    // count of 3.
    content->Release();
    EXPECT_EQ(destroyedPages, 3);
}

// The outer switch to "0" starts the fetch, which blocks until the timer's switch to "5" has
// returned. The timer can fire only if the event loop runs during initialisation; a container that
// blocked there would hang this test instead of failing an expectation.
TEST_F(RightContentTest, SwitchDuringInitialisationIsShownWhenItEnds)
{
    auto* content = new CRightContent(&wait);
    // The first fetch waits until a second switch has come in through the event loop.
    std::mutex lock;
    std::condition_variable released;
    bool secondDone = false;
    pages[0]->onFetch = [&](int call) {
        // Only the first fetch waits. A second one started by the nested switch would pass
        // straight through and show up in the fetchCalls check.
        if (call != 1)
            return;
        std::unique_lock<std::mutex> hold(lock);
        // The predicate is tested under the lock, so a notification sent before the wait begins is
        // not lost.
        released.wait(hold, [&] { return secondDone; });
    };
    QTimer::singleShot(0, content, [&] {
        content->SwitchContent(0, "5");
        std::lock_guard<std::mutex> hold(lock);
        secondDone = true;
        released.notify_all();
    });
    content->SwitchContent(0, "0");

    EXPECT_EQ(pages[0]->titlesMade, 1);
    EXPECT_EQ(TitleBars(pages[0]), 1);
    EXPECT_EQ(pages[0]->fetchCalls.load(), 1);
    EXPECT_EQ(pages[0]->TabIds(), QStringList({"0", "5"}));
    EXPECT_EQ(pages[0]->CurrentList()->GetId(), "5");   // the later switch wins
    EXPECT_FALSE(pages[0]->NeedsInitialize());
    content->Release();
}

// No page is shown before the signals are emitted, so forwarding has to be connected when the
// container is built. Counts of exactly 1 also rule out doubled connections.
TEST_F(RightContentTest, PageSignalsReachTheMainWindow)
{
    auto* content = new CRightContent(&wait);
    QSignalSpy refresh(content, &CRightContent::refresh);
    QSignalSpy logout(content, &CRightContent::logout);
    QSignalSpy switches(content, &CRightContent::OnSigSwitchswitchContent);
    emit pages[1]->refresh(1);
    emit pages[0]->logout();
    emit pages[0]->OnSigSwitchswitchContent(1, "T1");
    ASSERT_EQ(refresh.count(), 1);
    EXPECT_EQ(refresh.at(0).at(0).toInt(), 1);
    EXPECT_EQ(logout.count(), 1);
    ASSERT_EQ(switches.count(), 1);
    EXPECT_EQ(switches.at(0).at(0).toInt(), 1);
    EXPECT_EQ(switches.at(0).at(1).toString(), "T1");
    content->Release();
}

TEST_F(RightContentTest, ViewLogsSelectsTheLogsSectionSearchesAndShowsLogs)
{
    auto* content = new CRightContent(&wait);
    content->SwitchContent(0, "0");
    QSignalSpy select(content, &CRightContent::selectLeftItem);
    // One signal from the Groups page must do everything checked below: ask for left item 2, pass
    // both terms on unchanged as one search, and show and initialise the Logs page, which was
    // never switched to directly.
    emit pages[0]->showLog(QStringList({"PC-ONE", "Nightly"}));
    ASSERT_EQ(select.count(), 1);
    EXPECT_EQ(select.at(0).at(0).toInt(), 2);
    ASSERT_EQ(pages[2]->searchTerms.size(), 1);
    EXPECT_EQ(pages[2]->searchTerms[0], QStringList({"PC-ONE", "Nightly"}));
    EXPECT_EQ(content->currentIndex(), 2);
    EXPECT_FALSE(pages[2]->NeedsInitialize());
    EXPECT_EQ(pages[2]->CurrentList()->GetId(), "Logs");
    content->Release();
}

TEST_F(RightContentTest, KindWithoutFactoryGetsAPlaceholder)
{
    // Both ways of having no page are covered: no factory for Tasks, and a factory that returns
    // null for Logs. They must be set before the container is constructed, because that is when
    // pages are made.
    SetRightPageFactory(PAGE_KIND_TASKS, nullptr);
    SetRightPageFactory(PAGE_KIND_LOGS, [](CQFSyncObj*) -> CRightBase* { return nullptr; });
    auto* content = new CRightContent(&wait);
    EXPECT_EQ(content->GetPage(0), pages[0]);
    EXPECT_NE(qobject_cast<CPlaceholderPage*>(content->GetPage(1)), nullptr);
    EXPECT_NE(qobject_cast<CPlaceholderPage*>(content->GetPage(2)), nullptr);
    content->SwitchContent(1, NULL_ITEM_ID);
    EXPECT_EQ(content->currentIndex(), 1);
    EXPECT_FALSE(content->GetPage(1)->NeedsInitialize());
    ASSERT_NE(content->GetPage(1)->GetTitleBar(), nullptr);
    EXPECT_TRUE(content->GetPage(1)->GetTitleBar()->CaptionLabel()->text().contains("Tasks"));
    content->SwitchContent(2, "Logs");   // no list: nothing to show, nothing fails
    content->Release();
    // Only the Groups page is a TestPage that counts its destruction; the two placeholders do not
    // touch the counter.
    EXPECT_EQ(destroyedPages, 1);
}

}  // namespace
