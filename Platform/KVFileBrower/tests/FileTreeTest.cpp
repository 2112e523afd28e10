// The file tree over a scripted source: the questions it asks on its worker, the nodes it
// shows, the items its check boxes give and take, and its end while a request runs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "FileTreeInterface.h"
#include "hvktest/GuiTest.h"
#include "hvktest/Waiting.h"

namespace {

// One row the scripted source lists. The path is also the key under which the row's own listing is
// looked up in the table.
struct Entry {
    QString path;
    int kind;
};

// Answers from a table: "" is the computer's level (one computer "PC"), "PC" its drives,
// any other key a folder's entries. A path in blockAt waits (for a stop) after its first
// entry; one in baffleAt first emits Baffle (connected blocking-queued by the tests).
class ScriptedSource : public IFileSource {
    Q_OBJECT
public:
    // Held through a shared_ptr by both the test and the source, so the counts can still be read
    // after the source has deleted itself. The fields are atomic because the worker writes them
    // while the test thread polls them.
    struct Record {
        std::atomic<int> released{0};
        std::atomic<int> stops{0};            // CloseFind with stop while a listing was open
        std::atomic<bool> blocked{false};     // a blocking listing is waiting
        std::atomic<bool> baffling{false};    // about to emit Baffle
        std::atomic<int> requests{0};
        std::atomic<bool> guiThreadCalled{false};
    };

    ScriptedSource(std::shared_ptr<Record> record, std::map<QString, std::vector<Entry>> table)
        : m_record(std::move(record)), m_table(std::move(table))
    {
    }

    QString blockAt;
    QString baffleAt;

    // The source deletes itself here, so it has to come from new, and the pointer the test holds
    // is dead afterwards. The count goes up first, while the members still exist.
    void Release() override
    {
        ++m_record->released;
        delete this;
    }
    // With stop true this leaves a mark that the listing loop polls; with stop false it wipes the
    // mark. The stop is counted only while the id is in m_open, and taking the id out means one
    // listing adds at most one to stops.
    bool CloseFind(qlonglong id, bool stop) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop[id] = stop;
        if (stop && m_open.count(id) != 0) {
            m_open.erase(id);
            ++m_record->stops;
        }
        return true;
    }

signals:
    void Baffle(bool show);

public slots:
    void OnGetData(qlonglong id, NodeIndex index, int* result) override
    {
        ++m_record->requests;
        if (QThread::currentThread() == qApp->thread()) {
            m_record->guiThreadCalled = true;
        }
        // Wipes a stop left over from an earlier listing of the same node. With the mark still
        // set, this listing would end after its first entry.
        CloseFind(id, false);
        QString path;
        if (id != kFileSourceRootId) {
            std::lock_guard<std::mutex> hold(m_lock);
            // An id that Emit never gave out gets no answer at all: nothing is emitted and the
            // result stays as the caller set it.
            if (m_paths.count(static_cast<int>(id)) == 0) {
                return;
            }
            path = m_paths[static_cast<int>(id)];
        }
        if (path == baffleAt && !baffleAt.isEmpty()) {
            // Raised before the emission, because with a blocking-queued receiver the emission
            // does not return until the receiver's thread has run it. The test needs to know that
            // the worker has got this far.
            m_record->baffling = true;
            emit Baffle(true);
        }
        // An answer opens with a null node and -2, then gives one call per entry, and closes with
        // another null node: -1, 0 after a full listing, 0, -1 after a stop, or the error code
        // with -1 for the FAIL path.
        emit DoAddItem(nullptr, -2, 0, index);
        if (path == QLatin1String("FAIL")) {
            emit DoAddItem(nullptr, 0x1230001, -1, index, id);
            *result = 0x1230001;
            return;
        }
        // The root has a fixed single entry and is not in the table. A path the table lacks, such
        // as a file's, gives an empty listing.
        const std::vector<Entry> entries =
            id == kFileSourceRootId ? std::vector<Entry>{{QStringLiteral("PC"), QNODE_COMPUTER}} : m_table[path];
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_open.insert(id);
        }
        bool stopped = false;
        // The stop is looked at after each entry, so a stopped listing has still given at least
        // its first one. For an empty listing the loop never runs and the answer closes as a full
        // one.
        for (size_t i = 0; i < entries.size() && !stopped; ++i) {
            Emit(entries[i], index);
            if (!blockAt.isEmpty() && path == blockAt) {
                m_record->blocked = true;
                // Stopped takes and frees the lock on each turn, which lets CloseFind set the mark
                // from another thread between two polls.
                while (!Stopped(id)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
            stopped = Stopped(id);
        }
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_open.erase(id);
        }
        if (stopped) {
            emit DoAddItem(nullptr, 0, -1, index);
            CloseFind(id, false);
        } else {
            emit DoAddItem(nullptr, -1, 0, index);
        }
    }

private:
    bool Stopped(qlonglong id)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_stop[id];
    }
    // Gives the entry a fresh id and remembers its path, so that a later OnGetData can turn the id
    // back into a path. From a new source, PC gets 0, C: gets 1 and D: gets 2. Listing a folder
    // again hands out new ids, and the old ones stay valid.
    void Emit(const Entry& entry, NodeIndex index)
    {
        QNode node;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            node.id = m_next++;
            m_paths[node.id] = entry.path;
        }
        node.kind = entry.kind;
        // The part after the last backslash: "C:\Data\a.txt" gives "a.txt", while "C:" has no
        // backslash and stays whole.
        node.name = entry.path.section(QLatin1Char('\\'), -1);
        node.displayText = node.name;
        node.top = entry.kind == QNODE_COMPUTER ? 1 : 0;
        if (entry.kind != QNODE_COMPUTER) {
            node.data[kQNodePathKey] = entry.path;
        }
        // Emitted after the lock is freed: a directly connected receiver that called CloseFind
        // would otherwise wait for a lock its own thread holds.
        emit DoAddItem(&node, 0, 0, index);
    }

    std::shared_ptr<Record> m_record;
    std::map<QString, std::vector<Entry>> m_table;
    std::mutex m_lock;
    std::map<qlonglong, bool> m_stop;
    std::set<qlonglong> m_open;
    std::map<int, QString> m_paths;
    int m_next = 0;
};

std::map<QString, std::vector<Entry>> StandardTable()
{
    // The order inside each list matters: the tests wait for the last entry of a listing, "D:",
    // "C:\boot.ini" or "C:\Data\a.txt", to know that the ones before it have arrived.
    return {{QStringLiteral("PC"), {{QStringLiteral("C:"), QNODE_DRIVE}, {QStringLiteral("D:"), QNODE_DRIVE}}},
            {QStringLiteral("C:"),
             {{QStringLiteral("C:\\Data"), QNODE_FOLDER}, {QStringLiteral("C:\\boot.ini"), QNODE_FILE}}},
            {QStringLiteral("C:\\Data"),
             {{QStringLiteral("C:\\Data\\Tmp"), QNODE_FOLDER}, {QStringLiteral("C:\\Data\\a.txt"), QNODE_FILE}}},
            {QStringLiteral("C:\\Data\\Tmp"), {}},
            {QStringLiteral("D:"), {}}};
}

QString ItemPath(const FileTreeItem& item) { return QString::fromUtf16(item.rootPath); }

FileTreeItem MakeItem(const QString& path, uint16_t flags)
{
    // Zeroed first, so the copied characters are followed by the zero at which ItemPath stops
    // reading. The path has to be short enough to leave room for it.
    FileTreeItem item{};
    item.flags = flags;
    std::copy(path.utf16(), path.utf16() + path.size(), item.rootPath);
    return item;
}

// Reduces the chosen items to pairs of path and flags, in the order the tree gives them, so a
// comparison checks the order too.
std::vector<std::pair<QString, int>> Summary(IFileTreeInterface* tree)
{
    std::vector<FileTreeItem> items;
    EXPECT_EQ(tree->GetSelectedItems(items), 0u);
    std::vector<std::pair<QString, int>> out;
    for (const FileTreeItem& item : items) {
        out.emplace_back(ItemPath(item), item.flags);
    }
    return out;
}

// Looks through the rows that exist now, so null means "not listed yet" as well as "unknown". That
// makes it usable as the condition of a wait. The role must be the one under which the tree stores
// a row's path.
QTreeWidgetItem* Find(QTreeWidget* view, const QString& path)
{
    QTreeWidgetItemIterator it(view);
    while (*it) {
        if ((*it)->data(0, Qt::UserRole + 2).toString() == path) {
            return *it;
        }
        ++it;
    }
    return nullptr;
}

class FileTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        record = std::make_shared<ScriptedSource::Record>();
        source = new ScriptedSource(record, StandardTable());
        _CFileTreePara para{1, 0};
        tree = IFileTreeInterface::CreateInstance(&para, nullptr, nullptr);
        view = qobject_cast<QTreeWidget*>(tree->GetWidget());
        ASSERT_NE(view, nullptr);
        // Connected before a source is set, so that selected holds the reports from the first one
        // on.
        QObject::connect(tree, &IFileTreeInterface::DoTreeHasSelect, [this](bool on) { selected.push_back(on); });
    }
    // A test that destroys the tree itself sets it to null to skip this. Otherwise the source must
    // have been given to the tree, because the wait is for the tree to release it exactly once,
    // which may happen only after Destroy has returned.
    void TearDown() override
    {
        if (tree) {
            tree->Destroy();
            EXPECT_TRUE(hvktest::ProcessUntil([this] { return record->released == 1; }, 10000));
        }
    }
    // The source is set and the drives are shown (the computer expands by itself).
    void ShowDrives()
    {
        tree->SetFileSource(source);
        ASSERT_TRUE(hvktest::ProcessUntil([this] { return Find(view, QStringLiteral("D:")) != nullptr; }, 10000));
    }
    // The child should be the last entry of the listing, so that its siblings are present on
    // return. The row is returned even if the wait fails; null means the row itself was not found.
    QTreeWidgetItem* Expand(const QString& path, const QString& child)
    {
        QTreeWidgetItem* item = Find(view, path);
        EXPECT_NE(item, nullptr);
        if (!item) {
            return nullptr;
        }
        view->expandItem(item);
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return Find(view, child) != nullptr; }, 10000)) << child.toStdString();
        return item;
    }
    // The row must already be loaded. A missing row ends only this helper, and the test goes on.
    void Click(const QString& path, Qt::CheckState state)
    {
        QTreeWidgetItem* item = Find(view, path);
        ASSERT_NE(item, nullptr) << path.toStdString();
        item->setCheckState(0, state);  // what a click on the box does
    }

    std::shared_ptr<ScriptedSource::Record> record;
    ScriptedSource* source = nullptr;
    IFileTreeInterface* tree = nullptr;
    QTreeWidget* view = nullptr;
    std::vector<bool> selected;
};

TEST_F(FileTreeTest, ExpandingADriveAndThenAFolderShowsTheirNodesAskedOnTheWorker)
{
    ShowDrives();
    ASSERT_EQ(view->topLevelItemCount(), 1);
    QTreeWidgetItem* computer = view->topLevelItem(0);
    EXPECT_EQ(computer->text(0), QStringLiteral("PC"));
    EXPECT_FALSE(computer->flags() & Qt::ItemIsUserCheckable);
    ASSERT_EQ(computer->childCount(), 2);
    EXPECT_EQ(computer->child(0)->text(0), QStringLiteral("C:"));

    Expand(QStringLiteral("C:"), QStringLiteral("C:\\boot.ini"));
    QTreeWidgetItem* data = Expand(QStringLiteral("C:\\Data"), QStringLiteral("C:\\Data\\a.txt"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->childCount(), 2);
    EXPECT_EQ(data->child(0)->text(0), QStringLiteral("Tmp"));
    // An empty folder answers with nothing and loses its arrow.
    QTreeWidgetItem* tmp = Find(view, QStringLiteral("C:\\Data\\Tmp"));
    view->expandItem(tmp);
    EXPECT_TRUE(hvktest::ProcessUntil(
        [&] { return tmp->childIndicatorPolicy() == QTreeWidgetItem::DontShowIndicatorWhenChildless; }, 10000));
    EXPECT_FALSE(record->guiThreadCalled);
    // Root, computer, C:, Data, Tmp.
    EXPECT_EQ(record->requests, 5);
    // One report, with nothing chosen, for all five listings: expanding rows does not change the
    // choice.
    EXPECT_EQ(selected, std::vector<bool>{false});
}

// Checks that a row gives an item only where its own check differs from its parent's. With Data
// on, a.txt follows it and gives nothing, while Tmp, switched off, gives an exclude. The file
// boot.ini has flags 0, and the drive "D:" comes back as "D:\".
TEST_F(FileTreeTest, ChecksGiveIncludeAndExcludeItems)
{
    ShowDrives();
    Expand(QStringLiteral("C:"), QStringLiteral("C:\\boot.ini"));
    Expand(QStringLiteral("C:\\Data"), QStringLiteral("C:\\Data\\a.txt"));

    Click(QStringLiteral("C:\\Data"), Qt::Checked);
    EXPECT_EQ(Find(view, QStringLiteral("C:\\Data\\a.txt"))->checkState(0), Qt::Checked);
    EXPECT_EQ(Find(view, QStringLiteral("C:"))->checkState(0), Qt::PartiallyChecked);
    Click(QStringLiteral("C:\\Data\\Tmp"), Qt::Unchecked);
    EXPECT_EQ(Find(view, QStringLiteral("C:\\Data"))->checkState(0), Qt::PartiallyChecked);
    Click(QStringLiteral("C:\\boot.ini"), Qt::Checked);
    Click(QStringLiteral("D:"), Qt::Checked);
    const std::vector<std::pair<QString, int>> expected = {{QStringLiteral("C:\\Data"), kFileTreeItemIncludeSubfolders},
                                                           {QStringLiteral("C:\\Data\\Tmp"), kFileTreeItemExclude},
                                                           {QStringLiteral("C:\\boot.ini"), 0},
                                                           {QStringLiteral("D:\\"), kFileTreeItemIncludeSubfolders}};
    EXPECT_EQ(Summary(tree), expected);
    // The first false comes from loading; after it there is one true for each of the four clicks,
    // even though the answer stays the same.
    EXPECT_EQ(selected, (std::vector<bool>{false, true, true, true, true}));

    // Unchecking a partly checked folder's parent clears everything below it.
    Click(QStringLiteral("C:"), Qt::Checked);
    // A click on a partly checked box checks it first, so clearing C: takes two. D: is not below
    // C: and needs its own.
    Click(QStringLiteral("C:"), Qt::Unchecked);
    Click(QStringLiteral("D:"), Qt::Unchecked);
    EXPECT_TRUE(Summary(tree).empty());
    EXPECT_EQ(selected.back(), false);
}

TEST_F(FileTreeTest, ItemsOfNodesNotLoadedAreKeptAndAppliedWhenTheyAppear)
{
    const std::vector<FileTreeItem> items = {MakeItem(QStringLiteral("C:\\Data"), kFileTreeItemIncludeSubfolders),
                                             MakeItem(QStringLiteral("C:\\Data\\Tmp"), kFileTreeItemExclude),
                                             MakeItem(QStringLiteral("E:\\Gone"), kFileTreeItemIncludeSubfolders)};
    tree->SetSelectedItems(items);
    // Nothing loaded: the items come back as they were.
    const std::vector<std::pair<QString, int>> asGiven = {{QStringLiteral("C:\\Data"), kFileTreeItemIncludeSubfolders},
                                                          {QStringLiteral("C:\\Data\\Tmp"), kFileTreeItemExclude},
                                                          {QStringLiteral("E:\\Gone"), kFileTreeItemIncludeSubfolders}};
    EXPECT_EQ(Summary(tree), asGiven);

    ShowDrives();
    // The top level is in: the kept include counts as a choice.
    EXPECT_EQ(selected, std::vector<bool>{true});
    // C: is not chosen itself; the kept item for C:\Data below it makes it partly checked. Nothing
    // is kept below D:.
    EXPECT_EQ(Find(view, QStringLiteral("C:"))->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(Find(view, QStringLiteral("D:"))->checkState(0), Qt::Unchecked);
    Expand(QStringLiteral("C:"), QStringLiteral("C:\\boot.ini"));
    // Data is now chosen by its kept include, but the exclude for Tmp, whose row is not loaded
    // yet, still differs from it.
    EXPECT_EQ(Find(view, QStringLiteral("C:\\Data"))->checkState(0), Qt::PartiallyChecked);
    Expand(QStringLiteral("C:\\Data"), QStringLiteral("C:\\Data\\a.txt"));
    EXPECT_EQ(Find(view, QStringLiteral("C:\\Data\\Tmp"))->checkState(0), Qt::Unchecked);
    EXPECT_EQ(Find(view, QStringLiteral("C:\\Data\\a.txt"))->checkState(0), Qt::Checked);
    // Applied rows give their items from the tree; the unknown drive's item stays as kept.
    EXPECT_EQ(Summary(tree), asGiven);

    // A click on a row drops the kept items below it.
    tree->SetSelectedItems({MakeItem(QStringLiteral("C:\\Data\\Deep\\x"), kFileTreeItemIncludeSubfolders)});
    // Data's rows are loaded, but no listing has "Deep", so the item stays kept and only marks the
    // rows above it. The new list has replaced the earlier one, E:\Gone included.
    EXPECT_EQ(Find(view, QStringLiteral("C:\\Data"))->checkState(0), Qt::PartiallyChecked);
    // Data's own check is already off, so the only thing left for this click to clear is the kept
    // item below it.
    Click(QStringLiteral("C:\\Data"), Qt::Unchecked);
    EXPECT_TRUE(Summary(tree).empty());
}

TEST_F(FileTreeTest, ACollapseStopsTheRunningListingOnce)
{
    source->blockAt = QStringLiteral("C:\\Data");
    ShowDrives();
    Expand(QStringLiteral("C:"), QStringLiteral("C:\\boot.ini"));
    QTreeWidgetItem* data = Find(view, QStringLiteral("C:\\Data"));
    view->expandItem(data);
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return record->blocked.load(); }, 10000));
    // The worker is now waiting inside the listing, after Tmp and before a.txt, and only a stop
    // can let it go on.
    view->collapseItem(data);
    // The stopped answer takes back what was listed; expanding asks again.
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return data->childCount() == 0 && record->stops == 1; }, 10000));
    // A time wait: a second stop would come meanwhile.
    hvktest::ProcessFor(100);
    EXPECT_EQ(record->stops, 1);
    // Otherwise the second listing would again wait after Tmp for a stop, and a.txt would never
    // come.
    source->blockAt.clear();
    Expand(QStringLiteral("C:\\Data"), QStringLiteral("C:\\Data\\a.txt"));
    EXPECT_EQ(data->childCount(), 2);
}

TEST_F(FileTreeTest, AFailedListingIsTestedOnTheWorkerAndShown)
{
    std::map<QString, std::vector<Entry>> table = StandardTable();
    table[QStringLiteral("PC")].push_back({QStringLiteral("FAIL"), QNODE_DRIVE});
    // This source was never given to the tree, so the test still owns it. Plain delete also leaves
    // released at 0, as TearDown expects a single release, that of the replacement.
    delete source;
    source = new ScriptedSource(record, table);
    std::atomic<bool> testedOnWorker{false};
    // The handler answers through a pointer, so it has to run before the emission returns. The
    // direct connection ensures that, and it also makes the handler run on the emitting thread,
    // which is what the test looks at.
    QObject::connect(
        tree, &IFileTreeInterface::DoTestErrorCode, tree,
        [&](int code, bool* isError, bool*) {
            testedOnWorker = QThread::currentThread() != qApp->thread();
            *isError = code == 0x1230001;
        },
        Qt::DirectConnection);
    std::vector<int> shown;
    QObject::connect(tree, &IFileTreeInterface::DoShowErrorMsg, [&](int code, QWidget*) { shown.push_back(code); });
    ShowDrives();
    // The drives join the tree as they arrive: the last one may come after "D:".
    QTreeWidgetItem* failing = nullptr;
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return (failing = Find(view, QStringLiteral("FAIL"))) != nullptr; }, 10000));
    view->expandItem(failing);
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return !shown.empty(); }, 10000));
    EXPECT_EQ(shown, std::vector<int>{0x1230001});
    EXPECT_TRUE(testedOnWorker);
    // After the failure the row must be folded again, not left open with nothing below it.
    EXPECT_FALSE(failing->isExpanded());
}

TEST_F(FileTreeTest, DestroyDuringABlockingQueuedEmissionReturnsAtOnce)
{
    QObject gui;
    std::atomic<int> baffles{0};
    source->baffleAt = QStringLiteral("C:");
    // The receiver lives on the test's thread, so the worker's emission cannot return until this
    // thread handles events.
    QObject::connect(source, &ScriptedSource::Baffle, &gui, [&](bool) { ++baffles; }, Qt::BlockingQueuedConnection);
    ShowDrives();
    view->expandItem(Find(view, QStringLiteral("C:")));
    // The worker is at its emission, which waits for this thread: no events until Destroy.
    // Whether it is already inside it or still about to enter, it cannot end before this
    // thread runs its events, so a Destroy that waited for it would never return.
    ASSERT_TRUE(hvktest::WaitUntil([&] { return record->baffling.load(); }, 30000, 5));
    tree->Destroy();
    tree = nullptr;
    // The worker is still inside the source's OnGetData, so releasing the source now would delete
    // it under a running call.
    EXPECT_EQ(record->released, 0);
    // Once this thread runs its events, the emission ends, the worker ends and the source goes.
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return record->released == 1; }, 10000));
    EXPECT_EQ(baffles, 1);
}

// Covers both ends of a tree's life outside the fixture: one that never gets a source must give no
// items and accept Destroy, and one given its source at creation must load by itself, with no
// SetFileSource call, and release it after Destroy.
TEST(FileTree, DestroyWithoutSourceAndCreateWithSource)
{
    _CFileTreePara para{1, 0};
    IFileTreeInterface* empty = IFileTreeInterface::CreateInstance(&para, nullptr, nullptr);
    std::vector<FileTreeItem> items;
    EXPECT_EQ(empty->GetSelectedItems(items), 0u);
    EXPECT_TRUE(items.empty());
    empty->Destroy();

    auto record = std::make_shared<ScriptedSource::Record>();
    auto* source = new ScriptedSource(record, StandardTable());
    IFileTreeInterface* tree = IFileTreeInterface::CreateInstance(&para, source, nullptr);
    auto* view = qobject_cast<QTreeWidget*>(tree->GetWidget());
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return Find(view, QStringLiteral("D:")) != nullptr; }, 10000));
    tree->Destroy();
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return record->released == 1; }, 10000));
}

}  // namespace

#include "FileTreeTest.moc"
