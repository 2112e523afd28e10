// Screenshots under Xvfb (build/screenshots/): the remote-installation window during a run
// and after it, and the settings window during an upload, over a scripted deployment
// manager.
#include <gtest/gtest.h>

#include <QTimer>

#include "PushInstallSettings.h"
#include "PushInstallWnd.h"
#include "ScriptedDeployMgr.h"
#include "facelib/QFButtons.h"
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
