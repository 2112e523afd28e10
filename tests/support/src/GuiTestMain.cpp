// main of every GUI test program: one QApplication for all tests, and fresh folders, a
// modal driver, a recording link opener and scripted file dialogs for each test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QLocale>
#include <QStyleFactory>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "GuiTestState.h"
#include "facelib/QFServices.h"
#include "hvktest/Environment.h"
#include "hvktest/GuiTest.h"
#include "hvktest/TempFolder.h"

namespace {

// Gives each test its own home, config, cache and data folders, made in OnTestStart and dropped in
// OnTestEnd, so that what one test writes there is not found by the next.
class PerTestFolders : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        m_folder = std::make_unique<hvktest::TempFolder>("hvk-gui-");
        hvktest::GuiTestFolders folders;
        folders.home = m_folder->File("home");
        folders.config = m_folder->File("config");
        folders.cache = m_folder->File("cache");
        hvktest::MakePrivateFolders(folders.home);
        hvktest::MakePrivateFolders(folders.config);
        hvktest::MakePrivateFolders(folders.cache);
        // The variables are set before the data root is made and before BeginTest, so whatever
        // looks up its folders from here on is led to this test's own.
        m_home = std::make_unique<hvktest::EnvironmentScope>("HOME", folders.home);
        m_config = std::make_unique<hvktest::EnvironmentScope>("XDG_CONFIG_HOME", folders.config);
        m_cache = std::make_unique<hvktest::EnvironmentScope>("XDG_CACHE_HOME", folders.cache);
        m_dataRoot = std::make_unique<hvktest::DataRoot>("hvk-gui-data-");
        folders.dataRoot = m_dataRoot->Root();
        hvktest::guistate::BeginTest(folders);
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        // The harness state ends while the folders and variables still exist. The rest goes in the
        // reverse order of its making, with the temporary folder last because the three variables
        // point into it.
        hvktest::guistate::EndTest();
        m_dataRoot.reset();
        m_cache.reset();
        m_config.reset();
        m_home.reset();
        m_folder.reset();
    }

private:
    std::unique_ptr<hvktest::TempFolder> m_folder;
    std::unique_ptr<hvktest::EnvironmentScope> m_home;
    std::unique_ptr<hvktest::EnvironmentScope> m_config;
    std::unique_ptr<hvktest::EnvironmentScope> m_cache;
    std::unique_ptr<hvktest::DataRoot> m_dataRoot;
};

}  // namespace

int main(int argc, char** argv)
{
    // Qt reads the platform and the font resolution while QApplication starts, so both must be set
    // before it is built. A platform chosen by the run is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // 96 unless the run asks for another resolution.
    setenv("QT_FONT_DPI", "96", 0);
    // Replaces a zone set by the run, unlike the resolution above, so that local times come out
    // the same on every machine.
    setenv("TZ", "UTC", 1);
    tzset();

    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    // Every window is seen as the console shows it: under the console's own style sheet.
    const QString sheet = hvktest::ConsoleStyleSheet();
    // Ends the run before any test, since windows without the sheet would not look as the console
    // shows them.
    if (sheet.isEmpty()) {
        fprintf(stderr, "the console's style sheet cannot be read\n");
        return 1;
    }
    app.setStyleSheet(sheet);

    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new PerTestFolders());
    hvktest::guistate::Install();
    const int status = RUN_ALL_TESTS();
    hvktest::guistate::Uninstall();
    return status;
}
