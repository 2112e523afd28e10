// Screenshots under Xvfb (build/screenshots/): the remote-installation window during a run
// and after it, and the settings window during an upload, over a scripted deployment
// manager.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "PushInstallSettings.h"
#include "PushInstallWnd.h"
#include "ScriptedDeployMgr.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFItemViews.h"
#include "hvktest/GuiTest.h"

TEST(PushInstallScreenshots, WindowDuringAndAfterARun)
{
    ScriptedDeployMgr mgr;
    mgr.Bind();
    mgr.SetPackages({1});
    CPushInstallWnd w(nullptr, false);
    const char* names[] = {"TARGET1", "TARGET2", "127.0.20.83", "TARGET4"};
    for (const char* name : names) {
        w.AddRow(name, QString(), "installer", "secret-password");
        w.AddClient(name, "installer", "secret-password");
        mgr.SetClientInfo(name, SETUP_STATE_SUCCEEDED, "");
    }
    w.on_getclient_timeout();
    mgr.SetTask("TARGET1", SETUP_STATE_SUCCEEDED, 0, 0, "HVK Agent 1.0.0");
    mgr.SetTask("TARGET2", SETUP_STATE_RUNNING, SETUP_STEP_COPYING);
    mgr.SetTask("127.0.20.83", SETUP_STATE_WAITING);
    mgr.SetTask("TARGET4", SETUP_STATE_WAITING);
    bool during = false;
    bool after = false;
    hvktest::OnNextModal(
        [&](CQFPopWnd*) {
            QTimer::singleShot(0, [&] { hvktest::UserClick(w.ProceedButton()); });
            // Each step once the window shows the state before it, however long that takes.
            hvktest::WhenTrue(&w, [&] { return w.IsRunning(); }, [&] {
                w.Table()->selectRow(1);
                during = !hvktest::ScreenshotRun() || hvktest::SaveScreenshot(&w, "pushinstall_window_running");
                mgr.SetTask("TARGET2", SETUP_STATE_SUCCEEDED, 0, 0, "HVK Agent 1.0.0");
                mgr.SetTask("127.0.20.83", SETUP_STATE_FAILED, 0, MakeResult(0x41, KIND_PASSWORD_MISMATCH));
                mgr.SetTask("TARGET4", SETUP_STATE_SUCCEEDED, 0, 0, "HVK Agent 1.0.0");
                hvktest::WhenTrue(&w, [&] { return w.IsFinished(); }, [&] {
                    after = !hvktest::ScreenshotRun() || hvktest::SaveScreenshot(&w, "pushinstall_window_finished");
                    hvktest::UserClick(w.ProceedButton());
                });
            });
        });
    w.Run();
    EXPECT_TRUE(during);
    EXPECT_TRUE(after);
}

TEST(PushInstallScreenshots, SettingsDuringAnUpload)
{
    ScriptedDeployMgr mgr;
    mgr.Bind();
    mgr.optionReply = {{"InstallPath", "D:\\Programs"}, {"JoinUE", true}, {"Reinstall", false}, {"ErrorCode", 0}};
    mgr.SetPackages({1});
    CPushInstallSettings w;
    w.show();
    hvktest::QueueFileDialogAnswer("/tmp/hvk-agent-setup.exe");
    hvktest::UserClick(w.UploadButton());
    {
        auto lock = mgr.Lock();
        mgr.upload.State = SETUP_STATE_RUNNING;
        mgr.upload.Process = 37;
    }
    w.PollUpload();
    EXPECT_TRUE(!hvktest::ScreenshotRun() || hvktest::SaveScreenshot(&w, "pushinstall_settings_uploading"));
    w.PollTimer()->stop();
}

// With a computer listed (its row holds the version drop-down), the keyboard leaves the table:
// Tab and Ctrl+Tab from the table or from the drop-down go on, Shift+Tab and Ctrl+Shift+Tab go
// back, and going on either way reaches Proceed within the window's stops.
TEST(PushInstallScreenshots, TabLeavesTheTableOfAListedComputerForProceed)
{
    ScriptedDeployMgr mgr;
    mgr.Bind();
    mgr.SetPackages({1});
    CPushInstallWnd w(nullptr, false);
    w.AddRow("TARGET3", QString(), "installer", "secret-password");
    w.AddClient("TARGET3", "installer", "secret-password");
    mgr.SetClientInfo("TARGET3", SETUP_STATE_SUCCEEDED, "");
    w.on_getclient_timeout();
    struct Case {
        const char* name;
        bool fromDropDown;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {
        {"Tab from the table", false, Qt::Key_Tab, Qt::NoModifier},
        {"Shift+Tab from the table", false, Qt::Key_Backtab, Qt::ShiftModifier},
        {"Ctrl+Tab from the table", false, Qt::Key_Tab, Qt::ControlModifier},
        {"Ctrl+Shift+Tab from the table", false, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier},
        {"Tab from the drop-down", true, Qt::Key_Tab, Qt::NoModifier},
        {"Shift+Tab from the drop-down", true, Qt::Key_Backtab, Qt::ShiftModifier},
    };
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return popup->isActiveWindow(); }, hvktest::kAnswerMs))
            << "the window never took the keyboard";
        ASSERT_TRUE(w.ProceedButton()->isEnabled());
        ASSERT_NE(w.PackageComboOfRow(0), nullptr);
        // The current row's own buttons (Apply to All, Delete) are stops of Tab from the table;
        // its cells and its drop-down are not.
        auto inTable = [&] {
            QWidget* focus = QApplication::focusWidget();
            const bool rowButton = focus && focus->property("qfRowButton").toBool();
            return focus == w.Table() || (focus && !rowButton && w.Table()->isAncestorOf(focus));
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            w.Table()->setFocus(Qt::OtherFocusReason);
            w.Table()->setCurrentCell(0, 0);
            if (c.fromDropDown) {
                // Enter on the row puts the focus into its drop-down.
                hvktest::UserKey(popup, Qt::Key_Return);
                ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(w.PackageComboOfRow(0)));
            }
            hvktest::UserKey(popup, c.key, c.modifiers);
            EXPECT_FALSE(inTable()) << "the focus stayed in the table";
            int stops = 0;
            while (stops < 15 && QApplication::focusWidget() != w.ProceedButton()) {
                hvktest::UserKey(popup, c.key == Qt::Key_Tab ? Qt::Key_Tab : Qt::Key_Backtab,
                                 c.key == Qt::Key_Tab ? Qt::NoModifier : Qt::ShiftModifier);
                ++stops;
            }
            EXPECT_EQ(QApplication::focusWidget(), w.ProceedButton()) << "Proceed never reached";
        }
        if (hvktest::ScreenshotRun()) {
            EXPECT_TRUE(hvktest::SaveScreenshot(popup, "pushinstall_keyboard_on_proceed"));
        }
        hvktest::UserClick(popup->GetBtn(CQFPopWnd::BTN_CANCEL));
    });
    EXPECT_EQ(w.Run(), CQFPopWnd::BTN_CANCEL);
}
