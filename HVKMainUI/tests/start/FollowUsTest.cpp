// The follow-us update against an HTTP server of the test on loopback and the real
// download module: what is replaced and reloaded for each answer, and that a failed step
// keeps the files there were.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>

#include "TestHttpServer.h"
#include "WeChatQQMgr.h"
#include "hvktest/GuiTest.h"
#include "hvktest/TempFolder.h"

namespace {

// Encodes a one-colour square in memory. The side serves as the picture's mark: the tests write 10
// pixels for the old picture and serve 20 for the new one, so a width read back tells which one
// the manager holds.
std::string Png(const QColor& colour, int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Builds the settings text for both sides: the copy on disk and the one the server hands out.
// updateUrl in the copy on disk leads to the next settings; in the tests that fetch a picture,
// only the downloaded settings carry its address.
std::string Settings(int version, const std::string& updateUrl, const std::string& pictureUrl,
                     const std::string& qq = "https://orvane.example/qq")
{
    return "[MainLand]\nWeChatResVersion=" + std::to_string(version) + "\nQQUrl=" + qq + "\nUpdateUrl=" + updateUrl +
           "\nWeChatUpdateUrl=" + pictureUrl + "\n";
}

// The manager is one instance for the whole process, while folder and server belong to a single
// test. TearDown therefore deletes the manager before these members are destroyed.
class FollowUs : public ::testing::Test {
protected:
    void SetUp() override { CWeChatQQMgr::SetResourceFolderForTests(QString::fromStdString(m_folder.Path())); }
    void TearDown() override
    {
        // EXPECT rather than ASSERT, so that the resource folder is reset even when the deletion
        // fails.
        EXPECT_TRUE(CWeChatQQMgr::DeleteInstance(30000));
        CWeChatQQMgr::SetResourceFolderForTests(QString());
    }
    // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test runs
    // on.
    void Write(const char* name, const std::string& text)
    {
        QFile file(QString::fromStdString(m_folder.File(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.data(), qint64(text.size()));
    }
    // A file that cannot be opened, a folder of that name included, gives "<missing>", which
    // differs from the empty text of an empty file.
    std::string Read(const char* name)
    {
        QFile file(QString::fromStdString(m_folder.File(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<missing>");
    }
    bool Exists(const char* name) { return QFileInfo::exists(QString::fromStdString(m_folder.File(name))); }
    // Runs the update once, to its end.
    CWeChatQQMgr* RunUpdate()
    {
        // Write the files before this call: the version and QQ address the manager starts with
        // come from them.
        CWeChatQQMgr* manager = CWeChatQQMgr::GetInstance();
        manager->StartUpdate();
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return !manager->IsUpdating(); }, 30000));
        return manager;
    }

    hvktest::TempFolder m_folder{"hvk-followus-"};
    hvktest::TestHttpServer m_server{"127.0.14.20", 53420};
};

}  // namespace

TEST_F(FollowUs, SameVersionReplacesTheSettingsOnly)
{
    // Version 3 on both sides, with only the QQ address changed: the new address must reach the
    // file, while the manager keeps the old one.
    const std::string next = Settings(3, m_server.Url("/mainland.ini"), m_server.Url("/pic.png"), "https://o.example/new");
    m_server.Set("/mainland.ini", {200, next});
    m_server.Set("/pic.png", {200, Png(Qt::red, 20)});
    Write("mainland.ini", Settings(3, m_server.Url("/mainland.ini"), ""));
    Write("pic_erweima.png", Png(Qt::blue, 10));
    // A leftover temporary file must neither stop the update nor outlive it.
    Write("_temp.ini", "left over");
    CWeChatQQMgr* manager = RunUpdate();
    EXPECT_EQ(Read("mainland.ini"), next);
    EXPECT_FALSE(Exists("_temp.ini"));
    // No request at all, so the picture was not fetched and then dropped.
    EXPECT_EQ(m_server.Requests("/pic.png"), 0);
    EXPECT_EQ(manager->GetPicture().width(), 10);
    EXPECT_EQ(manager->GetQQUrl(), "https://orvane.example/qq") << "no reload without a new picture";
}

TEST_F(FollowUs, HigherVersionWithAPictureReloads)
{
    const std::string next = Settings(4, m_server.Url("/mainland.ini"), m_server.Url("/pic.png"), "https://o.example/new");
    m_server.Set("/mainland.ini", {200, next});
    m_server.Set("/pic.png", {200, Png(Qt::red, 20)});
    Write("mainland.ini", Settings(3, m_server.Url("/mainland.ini"), ""));
    Write("pic_erweima.png", Png(Qt::blue, 10));
    CWeChatQQMgr* manager = RunUpdate();
    EXPECT_EQ(Read("mainland.ini"), next);
    EXPECT_EQ(manager->GetResVersion(), 4);
    EXPECT_EQ(manager->GetQQUrl(), "https://o.example/new");
    EXPECT_EQ(manager->GetPicture().width(), 20);
    EXPECT_FALSE(Exists("_temp.png"));
    // The follow-us window shows the new picture without a restart.
    CGuanZhuWeChat window;
    // Found by its object name, so the label in the window must keep that name.
    auto* picture = window.findChild<QLabel*>("FollowUsPicture");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->pixmap(Qt::ReturnByValue).width(), 20);
}

TEST_F(FollowUs, FailedStepsKeepTheFiles)
{
    // The last two flags say what changes on disk. In the second row the settings arrive (200) but
    // the picture fails (500): mainland.ini then holds version 9, while the manager still reports
    // 1.
    struct Case {
        const char* name;
        int settingsStatus;
        int pictureStatus;
        bool pictureIsFolder;  // "pic_erweima.png" cannot be replaced
        bool settingsReplaced;
        bool pictureReplaced;
    } cases[] = {
        {"first download fails", 404, 200, false, false, false},
        {"picture download fails", 200, 500, false, true, false},
        {"picture cannot be replaced", 200, 200, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = Settings(1, m_server.Url("/m.ini"), "");
        const std::string next = Settings(9, m_server.Url("/m.ini"), m_server.Url("/p.png"));
        m_server.Set("/m.ini", {c.settingsStatus, next});
        m_server.Set("/p.png", {c.pictureStatus, Png(Qt::red, 20)});
        const std::string oldPicture = c.pictureIsFolder ? std::string("<missing>") : Png(Qt::blue, 10);
        QDir folder(QString::fromStdString(m_folder.Path()));
        // The previous case may have left a file or a folder under this name, and QFile::remove
        // does not delete a folder, so both removals are needed for the rows to stand in any
        // order.
        QFile::remove(folder.filePath("pic_erweima.png"));
        QDir(folder.filePath("pic_erweima.png")).removeRecursively();
        if (c.pictureIsFolder) {
            // A folder with a file in it: no rename can replace it.
            ASSERT_TRUE(folder.mkpath("pic_erweima.png/keep"));
        } else {
            Write("pic_erweima.png", oldPicture);
        }
        Write("mainland.ini", before);
        CWeChatQQMgr* manager = RunUpdate();
        EXPECT_EQ(Read("mainland.ini"), c.settingsReplaced ? next : before);
        EXPECT_EQ(Read("pic_erweima.png"), oldPicture);
        EXPECT_EQ(Exists("pic_erweima.png/keep"), c.pictureIsFolder);
        EXPECT_FALSE(Exists("_temp.ini"));
        EXPECT_FALSE(Exists("_temp.png"));
        EXPECT_EQ(manager->GetResVersion(), 1);
        // Deleted in each round so that the next case starts from its own files. TearDown then
        // calls this again with no instance left and still expects true.
        EXPECT_TRUE(CWeChatQQMgr::DeleteInstance(30000));
    }
}

TEST_F(FollowUs, NothingWithoutAnAddressAndExitWhileRunningDoesNotAbort)
{
    // Without an update address nothing is fetched, even though a picture address is present.
    Write("mainland.ini", Settings(1, "", m_server.Url("/p.png")));
    RunUpdate();
    EXPECT_EQ(m_server.Requests("/p.png"), 0);
    EXPECT_TRUE(CWeChatQQMgr::DeleteInstance(30000));

    m_server.Set("/m.ini", {200, Settings(5, m_server.Url("/m.ini"), m_server.Url("/p.png"))});
    m_server.Set("/p.png", {200, Png(Qt::red, 20)});
    Write("mainland.ini", Settings(1, m_server.Url("/m.ini"), ""));
    // No wait and no check of the files here: how far the update gets before the deletion depends
    // on timing.
    CWeChatQQMgr::GetInstance()->StartUpdate();
    // At once, while the update runs: asked to stop, waited for, then deleted.
    EXPECT_TRUE(CWeChatQQMgr::DeleteInstance(30000));
}
