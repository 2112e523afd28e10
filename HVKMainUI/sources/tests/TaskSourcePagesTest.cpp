// The source pages of a one-computer task over a stand-in wizard (the host) and a scripted
// remote disk module: the tabs and their page state, the name from the selection, the file
// selection with file-type rules, the tree's error questions and a failed disk listing.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include "DiskPrtnWidget.h"
#include "DiskQueryState.h"
#include "FileSelection.h"
#include "SourceCodecs.h"
#include "SourceTestSupport.h"
#include "TaskSourcePages.h"
#include "facelib/QFItemViews.h"
#include "facelib/QFButtons.h"
#include "facelib/QFPopWnd.h"
#include "hvktest/GuiTest.h"

using namespace srctest;


namespace {

// The wizard as the area sees it.
class FakeHost : public ITaskSourceHost {
public:
    explicit FakeHost(bool editMode) : editMode(editMode) {}
    QWidget* HostWindow() override { return &window; }
    bool IsEditMode() const override { return editMode; }
    CJBuilder& StoredDocument() override { return stored; }
    QString NameText() const override { return name; }
    void SetNameText(const QString& text) override { name = text; }
    QString DescriptionText() const override { return description; }
    void SetDescriptionText(const QString& text) override { description = text; }
    bool IsNameTyped() const override { return nameTyped; }
    // A base taken from the selection wins; otherwise the name follows the current page. While
    // area is still null, the disk name is given.
    QString DefaultTaskName(const QString& base) override
    {
        if (!base.isEmpty()) {
            return base;
        }
        return area && area->CurrentKind() == SOURCE_KIND_FILE ? QStringLiteral("Files backup")
                                                               : QStringLiteral("Disk Zaruvo");
    }
    void EnableProceed(bool enable) override { proceed = enable; }
    void FocusProceed() override {}
    // Proceeding takes both a selection and a name. Saving the page state afterwards is what lets
    // a page get its name, description and proceed state back when its tab is chosen again.
    void CheckNextStatus() override
    {
        proceed = area && area->IsSelected() && !name.isEmpty();
        if (area) {
            area->SavePageState(false, false);
        }
    }
    // Only records the code, so a test can count errors without a message box opening.
    void ShowError(RESULT64 code) override { errors.push_back(code); }

    QWidget window;
    bool editMode;
    CJBuilder stored;
    QString name;
    QString description;
    bool nameTyped = false;
    bool proceed = false;
    std::vector<RESULT64> errors;
    // Not owned. Open() sets it after the area is constructed, so calls made from the area's
    // constructor still find it null.
    CTaskSourceArea* area = nullptr;
};

// The item is zeroed first, which ends both copied texts. Nothing checks their length: path and
// filter must each leave room for a terminator in their arrays.
FileTreeItem Item(const QString& path, uint16_t flags, const QString& filter = QString())
{
    FileTreeItem item{};
    item.flags = flags;
    std::copy(path.utf16(), path.utf16() + path.size(), item.rootPath);
    std::copy(filter.utf16(), filter.utf16() + filter.size(), item.filter);
    return item;
}

// Opens the source area in a fake host's window. The scripted disks are filled in SetUp, before
// any area exists, since showing the disk page starts the listing. A test for edit mode fills
// stored first and then calls Open.
class SourcePagesTest : public ::testing::Test {
protected:
    void SetUp() override { FillStandardDisks(*disk); }
    void TearDown() override
    {
        // The area goes before the host, because it was constructed with a reference to it.
        area.reset();
        host.reset();
        // The detached picker and the tree go on the event loop.
        EXPECT_TRUE(hvktest::ProcessUntil([] { return DiskQueryState().load() == DISKQUERY_PENDING; }, 10000));
        hvktest::ProcessPosted();
    }
    void Open(bool editMode, int kind)
    {
        host = std::make_unique<FakeHost>(editMode);
        if (editMode) {
            // Has to happen before the area is constructed, so that it finds the saved task in its
            // host. The fixture's own document is moved from and not to be used after this.
            host->stored = std::move(stored);
        }
        area = std::make_unique<CTaskSourceArea>(*host, QStringLiteral("HOST-1"), QStringLiteral("Office PC"), kind);
        host->area = area.get();
        auto* layout = new QVBoxLayout(&host->window);
        layout->addWidget(area->Widget());
        host->window.resize(860, 500);
        host->window.show();
        area->ShowKind(kind);
    }
    // The listing arrives through the event loop, so this runs the loop for up to 10 s until the
    // first disk has partitions below it. A false result means that they never came.
    bool DisksShown()
    {
        return hvktest::ProcessUntil(
            [this] {
                return area->DiskPicker() && area->DiskPicker()->Tree() &&
                       area->DiskPicker()->Tree()->topLevelItem(0)->childCount() > 0;
            },
            10000);
    }
    // The assertion leaves only this helper when the tab has no title widget; the calling test
    // carries on.
    void ClickTab(int tab)
    {
        QWidget* title = area->Header()->itemWidget(tab);
        ASSERT_NE(title, nullptr);
        hvktest::UserClick(title);
    }

    EnglishCatalogue english;
    ScopedRemoteDisk disk;
    CJBuilder stored;
    std::unique_ptr<FakeHost> host;
    std::unique_ptr<CTaskSourceArea> area;
};

// Each tab has its own name, description and proceed state. The test goes from disk to file, back
// to disk and to file again, and checks after each switch that the host shows the values of the
// page now in front.
TEST_F(SourcePagesTest, TabsKeepTheirPageState)
{
    Open(false, SOURCE_KIND_DISK);
    EXPECT_EQ(area->Header()->count(), 2);
    EXPECT_EQ(area->Header()->itemWidget(0)->objectName(), QStringLiteral("id_ZaruvoDisk/Volume"));
    EXPECT_EQ(area->Header()->itemWidget(1)->objectName(), QStringLiteral("id_ZaruvoFile"));
    EXPECT_EQ(host->name, QStringLiteral("Disk Zaruvo"));
    ASSERT_TRUE(DisksShown());
    // A partition picked: the page is named after it and may proceed.
    host->description = QStringLiteral("nightly");
    QTreeWidgetItemIterator it(area->DiskPicker()->Tree());
    // The empty loop stops at the row or at the tree's end, where *it is null; the assertion below
    // tells the two apart.
    for (; *it && (*it)->text(0) != QStringLiteral("System(C:)"); ++it) {
    }
    ASSERT_NE(*it, nullptr);
    emit area->DiskPicker()->Tree()->itemClicked(*it, 0);
    // The name is made from the drive letter, not from the label "System" that the row shows.
    EXPECT_EQ(host->name, QStringLiteral("Local Disk (C)"));
    EXPECT_TRUE(host->proceed);
    EXPECT_TRUE(area->IsSelected());

    // The first switch builds the tree and names the file page.
    ClickTab(SOURCE_KIND_FILE);
    EXPECT_EQ(area->CurrentKind(), SOURCE_KIND_FILE);
    EXPECT_EQ(area->PreviousKind(), SOURCE_KIND_DISK);
    ASSERT_NE(area->FileTree(), nullptr);
    EXPECT_EQ(host->name, QStringLiteral("Files backup"));
    // The partition is still chosen on the disk page, but IsSelected() answers for the current
    // page, where nothing is checked.
    EXPECT_FALSE(area->IsSelected());
    host->description = QStringLiteral("files");
    // Stores "files" as the file page's description, through the host's SavePageState call. The
    // last switch below expects it back.
    host->CheckNextStatus();
    EXPECT_FALSE(host->proceed);

    // Back: the disk page's name, description and proceed state.
    ClickTab(SOURCE_KIND_DISK);
    EXPECT_EQ(area->CurrentKind(), SOURCE_KIND_DISK);
    EXPECT_EQ(host->name, QStringLiteral("Local Disk (C)"));
    EXPECT_EQ(host->description, QStringLiteral("nightly"));
    EXPECT_TRUE(host->proceed);
    // The file tree's first listing reports late (a slow computer): the disk page keeps its state.
    emit area->FileTree()->DoTreeHasSelect(false);
    // The signal says that the file tree has no selection. Applied to the page in front, it would
    // turn off proceed for a disk page that has a partition chosen.
    EXPECT_EQ(host->name, QStringLiteral("Local Disk (C)"));
    EXPECT_TRUE(host->proceed);
    EXPECT_TRUE(area->IsSelected());
    ClickTab(SOURCE_KIND_FILE);
    EXPECT_EQ(host->description, QStringLiteral("files"));
    EXPECT_FALSE(host->proceed);

    // The disk selection goes into the document as its volumes.
    CJBuilder doc;
    area->SaveSourceSelection(SOURCE_KIND_DISK, doc);
    // One partition was clicked, so one volume is saved.
    ASSERT_EQ(doc.Value()["source"]["volumes"].size(), 1u);
    CJBuilder none;
    area->SaveSourceSelection(SOURCE_KIND_FILE, none);
    EXPECT_TRUE(none.Value().is_null()) << "no file chosen: no \"fbfilter\"";
    area->Detach();
}

// A saved selection has to come back unchanged from an area opened to edit it, without the user
// touching the tree. The first half saves it as loaded, the second after new file-type rules.
TEST_F(SourcePagesTest, EditModeShowsOneTabAndKeepsTheFileTypeRules)
{
    // A task saved with two file-type rules at C:\Docs and an exclusion below it.
    const std::vector<FileTreeItem> saved = {
        Item(QStringLiteral("C:\\Docs"), kFileTreeItemIncludeSubfolders | kFileTreeItemFileType, QStringLiteral("*.doc")),
        Item(QStringLiteral("C:\\Docs"), kFileTreeItemIncludeSubfolders | kFileTreeItemFileType, QStringLiteral("*.txt")),
        Item(QStringLiteral("C:\\Docs\\Tmp"), kFileTreeItemExclude)};
    // Written before Open(), which moves this document into the host.
    SaveFileSelection(saved, stored);
    JsonSetInt(stored[u"source"][u"backuptype"], 2);
    Open(true, SOURCE_KIND_FILE);
    EXPECT_EQ(area->Header()->count(), 1);
    EXPECT_EQ(area->Header()->itemWidget(SOURCE_KIND_FILE)->objectName(), QStringLiteral("id_ZaruvoModify"));
    EXPECT_TRUE(host->name.isEmpty()) << "edit mode keeps the stored name";
    CJBuilder doc;
    area->SaveSourceSelection(SOURCE_KIND_FILE, doc);
    // The two rules for C:\Docs stay separate entries though they share a path: two rules and one
    // exclusion make three.
    EXPECT_EQ(LoadFileSelection(doc[u"source"]).size(), 3u);
    std::vector<FileTreeItem> back = LoadFileSelection(doc[u"source"]);
    EXPECT_EQ(ItemRootPath(back[0]), QStringLiteral("C:\\Docs"));
    EXPECT_EQ(back[0].flags, kFileTreeItemIncludeSubfolders | kFileTreeItemFileType);
    EXPECT_EQ(ItemRootPath(back[1]), QStringLiteral("C:\\Docs"));
    EXPECT_EQ(QString::fromUtf16(back[1].filter), QStringLiteral("*.txt"));
    EXPECT_EQ(back[2].flags, kFileTreeItemExclude);
    // Looks at the stored JSON itself, as a mistake made alike in saving and loading would not
    // show in the items read back. An exclusion carries no other flag and an empty filter.
    EXPECT_EQ(doc.Value()["source"]["fbfilter"][2],
              JsonValue::parse(R"({"exclude": true, "includesubdir": false, "isfiletyp": false,
                                   "rootpath": "C:\\Docs\\Tmp", "filter": ""})"));

    // The options window's rules replace them.
    area->SetIncludeTypeItems({Item(QString(), kFileTreeItemIncludeSubfolders | kFileTreeItemFileType,
                                    QStringLiteral("*.pdf"))});
    CJBuilder replaced;
    area->SaveSourceSelection(SOURCE_KIND_FILE, replaced);
    back = LoadFileSelection(replaced[u"source"]);
    // The two old entries for C:\Docs count as one folder, which takes the single new rule; the
    // exclusion is kept. That makes 1 x 1 + 1 = 2 entries, where multiplying the old entries as
    // they stood would give 3.
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(QString::fromUtf16(back[0].filter), QStringLiteral("*.pdf"));
    EXPECT_EQ(ItemRootPath(back[0]), QStringLiteral("C:\\Docs"));
}

// Each item that is not an exclusion is repeated once for each rule, and an exclusion passes
// through once. Two such items, two rules and one exclusion give 2 x 2 + 1 = 5, in the order of
// the selection and, within an item, of the rules.
TEST(SourceSelection, IncludeItemsAreMultipliedAndExclusionsKept)
{
    const std::vector<FileTreeItem> selected = {Item(QStringLiteral("C:\\A"), kFileTreeItemIncludeSubfolders),
                                                Item(QStringLiteral("C:\\A\\x"), kFileTreeItemExclude),
                                                Item(QStringLiteral("D:\\b.txt"), 0)};
    const std::vector<FileTreeItem> rules = {
        Item(QString(), kFileTreeItemIncludeSubfolders | kFileTreeItemFileType, QStringLiteral("*.doc")),
        Item(QString(), kFileTreeItemIncludeSubfolders | kFileTreeItemFileType, QStringLiteral("*.xls"))};
    const std::vector<FileTreeItem> out = ApplyIncludeTypes(selected, rules);
    ASSERT_EQ(out.size(), 5u);
    const std::vector<std::pair<QString, QString>> expected = {{QStringLiteral("C:\\A"), QStringLiteral("*.doc")},
                                                               {QStringLiteral("C:\\A"), QStringLiteral("*.xls")},
                                                               {QStringLiteral("C:\\A\\x"), QString()},
                                                               {QStringLiteral("D:\\b.txt"), QStringLiteral("*.doc")},
                                                               {QStringLiteral("D:\\b.txt"), QStringLiteral("*.xls")}};
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(ItemRootPath(out[i]), expected[i].first) << i;
        EXPECT_EQ(QString::fromUtf16(out[i].filter), expected[i].second) << i;
    }
    // The exclusion's flags stay as they were, with no file-type flag added.
    EXPECT_EQ(out[2].flags, kFileTreeItemExclude);
    // Without rules the selection comes back with its three items, not emptied by a multiplication
    // by zero.
    EXPECT_EQ(ApplyIncludeTypes(selected, {}).size(), 3u);
}

// A base comes only from a selection of exactly one folder, and is the last part of its path:
// "C:\Users\Ann Lee" gives "Ann Lee". A drive root, a part made of dots and spaces, one with "]",
// a single file, two folders and no items all give an empty base, with which the host falls back
// to its default name.
TEST(SourceSelection, NameBaseFromTheFileSelection)
{
    struct Case {
        std::vector<FileTreeItem> items;
        const char* base;
    } cases[] = {
        {{Item(QStringLiteral("C:\\Photos"), kFileTreeItemIncludeSubfolders)}, "Photos"},
        {{Item(QStringLiteral("C:\\Users\\Ann Lee"), kFileTreeItemIncludeSubfolders)}, "Ann Lee"},
        {{Item(QStringLiteral("Photos"), kFileTreeItemIncludeSubfolders)}, "Photos"},
        {{Item(QStringLiteral("C:\\"), kFileTreeItemIncludeSubfolders)}, ""},
        {{Item(QStringLiteral("C:"), kFileTreeItemIncludeSubfolders)}, ""},
        {{Item(QStringLiteral("C:\\.."), kFileTreeItemIncludeSubfolders)}, ""},
        {{Item(QStringLiteral("C:\\ . "), kFileTreeItemIncludeSubfolders)}, ""},
        {{Item(QStringLiteral("C:\\a]b"), kFileTreeItemIncludeSubfolders)}, ""},
        {{Item(QStringLiteral("C:\\a.txt"), 0)}, ""},
        {{Item(QStringLiteral("C:\\A"), kFileTreeItemIncludeSubfolders),
          Item(QStringLiteral("C:\\B"), kFileTreeItemIncludeSubfolders)},
         ""},
        {{}, ""},
    };
    // The failing case is named by its first path, and the empty selection is handled apart
    // because it has no item 0.
    for (const Case& c : cases) {
        EXPECT_EQ(FileSelectionNameBase(c.items), QString::fromUtf8(c.base))
            << (c.items.empty() ? std::string() : ItemRootPath(c.items[0]).toStdString());
    }
}

// The area answers two questions for the file tree: whether a code is an error, and whether to
// show it. Both must treat the same codes as harmless, among them the end of a listing, which is a
// normal way for it to finish.
TEST_F(SourcePagesTest, TheTreesErrorQuestions)
{
    Open(false, SOURCE_KIND_DISK);
    struct Case {
        int code;
        bool error;
    } cases[] = {{0, false}, {0x30000, false}, {0x1230007, false}, {static_cast<int>(REMOTEDISK_END_OF_LISTING), false},
                 {0x02658001, false}, {0x1230001, true}, {0x2650075, true}, {0x20002, true}};
    for (const Case& c : cases) {
        // Starts as the opposite of what is expected, so a call that leaves the flag alone fails
        // in either direction.
        bool isError = !c.error;
        area->onTestErrorCode(c.code, &isError, nullptr);
        EXPECT_EQ(isError, c.error) << std::hex << c.code;
    }
    // The flag's pointer may be null. Asking about a code shows nothing, even for a real error;
    // only OnShowErrorMsgDlg reaches the host.
    area->onTestErrorCode(0x1230001, nullptr, nullptr);
    // A harmless code is dropped here too, so the list of errors stays empty.
    area->OnShowErrorMsgDlg(0x30000, nullptr);
    EXPECT_TRUE(host->errors.empty());
    area->OnShowErrorMsgDlg(-0x7fff0001, nullptr);
    ASSERT_EQ(host->errors.size(), 1u);
    // The int is widened with its sign: -0x7fff0001 is 0x8000ffff in 32 bits and
    // 0xffffffff8000ffff in 64. Widening it as unsigned would give a different code.
    EXPECT_EQ(host->errors[0], static_cast<RESULT64>(static_cast<int64_t>(-0x7fff0001)));
    // Lets the listing that Open() began arrive before the area is detached.
    ASSERT_TRUE(DisksShown());
    area->Detach();
}

// A failed listing shows one message box and then returns to the kind that was open before. Two
// rounds cover an area opened on the disk page, which has no other kind to return to, and one that
// came from the file page.
TEST_F(SourcePagesTest, AFailedDiskListingGoesBackToThePreviousKind)
{
    // Set before Open(), which starts the listing. It stays in force for the second round.
    disk->failures["GetDiskCount"] = 0x4440001;
    int boxes = 0;
    // Has to be in place before the box opens. It serves one box only, so the second round
    // registers it again.
    hvktest::OnNextModal([&](CQFPopWnd* box) {
        ++boxes;
        hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_OK));
    });
    Open(false, SOURCE_KIND_DISK);
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return boxes == 1; }, 10000));
    // The box is counted before it is closed, so what follows its closing still has to run before
    // the kind is checked.
    hvktest::ProcessPosted();
    EXPECT_EQ(area->CurrentKind(), SOURCE_KIND_DISK) << "the previous kind is the disk kind itself";
    EXPECT_EQ(area->Header()->focusItem(), SOURCE_KIND_DISK);

    // Opened on the file page, a failing disk page sends the header back to "File".
    area->Detach();
    // Open() replaces the host first, so the old area, which refers to the old host, has to be
    // gone by then.
    area.reset();
    hvktest::OnNextModal([&](CQFPopWnd* box) {
        ++boxes;
        hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_OK));
    });
    Open(false, SOURCE_KIND_FILE);
    ClickTab(SOURCE_KIND_DISK);

    // The counter carries on from the first round, so the second box makes it 2.
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return boxes == 2; }, 10000));
    hvktest::ProcessPosted();
    EXPECT_EQ(area->CurrentKind(), SOURCE_KIND_FILE);
    // The header is checked apart from the current kind: the click had moved it to the disk tab,
    // and it has to go back along with the page.
    EXPECT_EQ(area->Header()->focusItem(), SOURCE_KIND_FILE);
    // The name shows that the file page's state came back too, not only its tab.
    EXPECT_EQ(host->name, QStringLiteral("Files backup"));
    area->Detach();
}

}  // namespace
