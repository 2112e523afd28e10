/*
 * Drives the download module through its three exported functions, looked up by name as a caller
 * would, against an HTTP server inside the test process. The server and the Qt application are
 * shared by the suite, while each test uses its own folder and handles. The tests check both the
 * result codes and the files on disk, because a refused or failed download must leave no trace
 * there.
 */
#include "TestHttpServer.h"
#include "interfaces/IOvDownload.h"

#include "ModuleBinding.h"
#include "hvktest/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr const char* kAddress = "127.0.9.2";
constexpr uint16_t kPort = 52802;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::u16string U16(const std::string& text) {
    return QString::fromStdString(text).toStdU16String();
}

class OvDownloadTest : public ::testing::Test {
protected:
    // QCoreApplication keeps referring to argc and argv for as long as it lives, so they are
    // static. It is created before the server and deleted after it.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "ovdownload_tests";
        static char* argv[] = {name, nullptr};
        s_app = new QCoreApplication(argc, argv);
        s_server = new hvktest::TestHttpServer(kAddress, kPort);
    }
    static void TearDownTestSuite() {
        delete s_server;
        delete s_app;
    }

    void SetUp() override {
        m_init = reinterpret_cast<OvdInitProc>(LoadProc("OvDownload.dll", "ovd_init"));
        m_download =
            reinterpret_cast<OvdDownloadProc>(LoadProc("OvDownload.dll", "ovd_download"));
        m_uninit = reinterpret_cast<OvdUninitProc>(LoadProc("OvDownload.dll", "ovd_uninit"));
        // Fatal checks: the test body does not run after one fails, so it never calls through a
        // null pointer.
        ASSERT_NE(m_init, nullptr);
        ASSERT_NE(m_download, nullptr);
        ASSERT_NE(m_uninit, nullptr);
    }

    int32_t Download(uint32_t handle, const std::string& source, const std::string& target) {
        // The converted strings are temporaries that live until the call has returned. The module
        // ignores the last three numbers.
        return m_download(handle, U16(source).c_str(), U16(target).c_str(), 0, 0, 1);
    }

    static QCoreApplication* s_app;
    static hvktest::TestHttpServer* s_server;
    OvdInitProc m_init = nullptr;
    OvdDownloadProc m_download = nullptr;
    OvdUninitProc m_uninit = nullptr;
};

QCoreApplication* OvDownloadTest::s_app = nullptr;
hvktest::TestHttpServer* OvDownloadTest::s_server = nullptr;

TEST_F(OvDownloadTest, ADownloadReplacesTheTargetOnlyWhenItArrivedWhole) {
    hvktest::TempFolder folder("hvk-ovd-");
    const std::string target = folder.File("mainland.ini");
    std::ofstream(target) << "old";
    // The length is explicit because the text holds a NUL, where a plain conversion would stop. It
    // is 24 bytes up to the second line break, the NUL, "end" and the literal's own terminator:
    // 29.
    s_server->Set("/good.ini", {200, std::string("[CNVer]\nQQUrl=https://x\n\0end", 29)});
    s_server->Set("/gone.ini", {404, "missing"});
    s_server->Set("/broken.ini", {500, "failure"});

    uint32_t handle = 0;
    ASSERT_EQ(m_init(&handle), 0);
    EXPECT_NE(handle, 0u);

    // The fetch fails before the target is opened, so the old content is still there afterwards.
    EXPECT_NE(Download(handle, s_server->Url("/gone.ini"), target), 0);
    EXPECT_NE(Download(handle, s_server->Url("/broken.ini"), target), 0);
    EXPECT_EQ(ReadAll(target), "old");

    EXPECT_EQ(Download(handle, s_server->Url("/good.ini"), target), 0);
    EXPECT_EQ(ReadAll(target), std::string("[CNVer]\nQQUrl=https://x\n\0end", 29));

    // Nothing of the failed or finished downloads is left beside the target.
    EXPECT_EQ(QDir(QString::fromStdString(folder.Path())).entryList(QDir::Files | QDir::Hidden),
              QStringList{"mainland.ini"});
    EXPECT_EQ(m_uninit(handle), 0);
}

TEST_F(OvDownloadTest, RefusesBadHandlesTargetsAndSources) {
    hvktest::TempFolder folder("hvk-ovd-");
    const std::string source = folder.File("source.png");
    std::ofstream(source) << "picture";
    s_server->Set("/pic.png", {200, "picture"});

    uint32_t first = 0;
    uint32_t second = 0;
    ASSERT_EQ(m_init(&first), 0);
    ASSERT_EQ(m_init(&second), 0);
    EXPECT_NE(first, second);
    EXPECT_NE(m_init(nullptr), 0);

    // A file source is copied like a download.
    EXPECT_EQ(Download(first, source, folder.File("copy.png")), 0);
    EXPECT_EQ(ReadAll(folder.File("copy.png")), "picture");
    EXPECT_EQ(Download(first, "file://" + source, folder.File("copy2.png")), 0);

    // This source is fine and the fetch succeeds; the write fails because the folder does not
    // exist. The relative target below is refused before anything is fetched.
    EXPECT_NE(Download(first, s_server->Url("/pic.png"), folder.File("no/such/folder/x.png")), 0);
    EXPECT_NE(Download(first, s_server->Url("/pic.png"), "relative.png"), 0);
    EXPECT_NE(Download(first, "gopher://127.0.9.2/x", folder.File("x.png")), 0);
    EXPECT_NE(m_download(first, nullptr, U16(folder.File("x.png")).c_str(), 0, 0, 1), 0);
    EXPECT_NE(m_download(first, U16(source).c_str(), nullptr, 0, 0, 1), 0);

    EXPECT_EQ(m_uninit(first), 0);
    // A closed handle and the never issued 0 are both turned away before the source is read, which
    // is why late.png must not exist.
    EXPECT_NE(Download(first, source, folder.File("late.png")), 0);
    EXPECT_NE(Download(0, source, folder.File("late.png")), 0);
    EXPECT_FALSE(std::ifstream(folder.File("late.png")).good());
    EXPECT_NE(m_uninit(first), 0);
    // Closing the first handle must leave the second one usable.
    EXPECT_EQ(Download(second, source, folder.File("second.png")), 0);
    EXPECT_EQ(m_uninit(second), 0);
}

}  // namespace
