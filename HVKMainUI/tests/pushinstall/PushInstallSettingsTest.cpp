// The settings window against a scripted deployment manager: loading and saving the
// settings, the package label and its warning, the upload with its progress bar, a failed
// or refused upload, cancelling, and the question when it is closed during an upload.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QLabel>
#include <QTextDocumentFragment>
#include <QToolButton>

#include <QTimer>
#include <functional>

#include "MsgBox.h"
#include "PushInstallSettings.h"
#include "PushInstallServices.h"
#include "PushInstallTexts.h"
#include "TextBuffers.h"
#include "ScriptedDeployMgr.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"
#include "hvktest/GuiTest.h"

namespace {

// Uses the window class's own tr, so expected texts get the same translation context as the texts
// the window shows and the comparisons do not depend on the language.
QString Tr(const char* text) { return CPushInstallSettings::tr(text); }

// Even with 0 ms the step waits until control is back in an event loop. Steps here capture locals
// by reference, so those must still exist when the timer fires.
void After(int ms, std::function<void()> step) { QTimer::singleShot(ms, std::move(step)); }

QString InstallTo(const QString& folder)
{
    // The folder goes into rich text as it stands, so the caller has to pass it already escaped,
    // as the "&lt;i&gt;" case below does.
    return Tr("The program will install Orvane Kivo Zaruvo to <b>%1</b>.").arg(folder);
}

// The columns of the label's middle row painted in the bar's colour.
int BarWidth(QWidget* label)
{
    const QImage image = hvktest::Grab(label);
    int width = 0;
    for (int x = 0; x < image.width(); ++x) {
        // A column counts on an exact colour match alone, and the matches need not adjoin; a
        // blended edge pixel would be left out.
        if (QColor(image.pixel(x, image.height() / 2)) == QColor(82, 177, 181)) {
            ++width;
        }
    }
    return width;
}

bool HasColour(QWidget* widget, const QColor& colour)
{
    const QImage image = hvktest::Grab(widget);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // One exactly matching pixel is enough, so this tells whether something is drawn in
            // the colour, not how much.
            if (QColor(image.pixel(x, y)) == colour) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

TEST(PushInstallSettings, LoadsWhatTheServiceHoldsAndSaves)
{
    struct Case {
        const char* stored;  // null: no settings stored
        const char* shown;   // the install-to folder, as written
    } cases[] = {
        {nullptr, nullptr},
        {"D:\\Programs", "D:\\Programs\\Kivo Zaruvo"},
        {"D:\\Programs\\", "D:\\Programs\\Kivo Zaruvo"},
        {"<i>x</i>", "&lt;i&gt;x&lt;/i&gt;\\Kivo Zaruvo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "none");
        ScriptedDeployMgr mgr;
        mgr.Bind();
        if (c.stored) {
            // Both flags are the opposite of what a window without stored settings shows, so the
            // checks below can tell loaded values from defaults.
            mgr.optionReply = {{"InstallPath", c.stored}, {"JoinUE", false}, {"Reinstall", true}, {"ErrorCode", 0}};
        } else {
            // A result of kind KIND_NO_MORE stands for "nothing stored": the window then keeps its
            // defaults, with joining ticked, overwriting not, and no error box to answer.
            mgr.optionResult = MakeResult(0x55, KIND_NO_MORE);
        }
        // The replies have to be scripted before this line, because the window asks the manager
        // while it is being constructed.
        CPushInstallSettings w;
        // The edit keeps the path exactly as stored, trailing backslash included. Just the label
        // joins the product folder to it, so "D:\Programs" and "D:\Programs\" both give
        // "D:\Programs\Kivo Zaruvo".
        EXPECT_EQ(w.PathEdit()->text(), c.stored ? QString(c.stored) : QString());
        EXPECT_EQ(w.PathEdit()->placeholderText(), "%ProgramFiles%\\Orvane");
        EXPECT_EQ(w.JoinBox()->isChecked(), c.stored == nullptr);
        EXPECT_EQ(w.OverwriteBox()->isChecked(), c.stored != nullptr);
        EXPECT_EQ(w.InstallToLabel()->text(),
                  InstallTo(c.shown ? QString(c.shown) : Tr("the system default installation path")));
        EXPECT_EQ(w.PackageLabel()->text(), Tr("Unspecified")) << "no package stored";
        EXPECT_FALSE(w.WarningLabel()->isVisibleTo(&w));
    }

    ScriptedDeployMgr mgr;
    mgr.Bind();
    CPushInstallSettings w;
    // An empty edit must be saved as an empty string, not as the placeholder's path. JoinUE is
    // left alone here, so the true that is saved comes from loading.
    w.PathEdit()->setText(QString());
    w.OverwriteBox()->setChecked(true);
    EXPECT_EQ(w.SaveSettings(), 0u);
    EXPECT_EQ(mgr.savedOption, JsonValue({{"InstallPath", ""}, {"JoinUE", true}, {"Reinstall", true}}));
}

TEST(PushInstallSettings, PackageLabelAndTheKnownPackageWarning)
{
    struct Case {
        const char* file;
        bool known;
    } cases[] = {{"hvk-agent-setup.exe", true}, {"other setup.exe", false}, {"hvk agent setup.exe", true}};
    // A name with blanks counts whole: the user's list names it.
    ASSERT_TRUE(Util::writeIni("push_install", "install_packet",
                               QStringList({"hvk-agent-setup.exe", "hvk agent setup.exe"}), "default"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ScriptedDeployMgr mgr;
        mgr.Bind();
        // The list starts with an entry for edition 2 and gets the case's entry for edition 1
        // after it, so the label has to choose between two packages.
        mgr.SetPackages({2}, "edition-two.exe");
        {
            // The block gives the lock back before the window is built and asks the manager for
            // the list.
            auto lock = mgr.Lock();
            mgr.packagesReply["Items"].push_back(
                {{"KVVersion", 1}, {"FileName", c.file}, {"Time", "2026/12/14 08:09:10"}});
        }
        CPushInstallSettings w;
        // The time of day is dropped: "2026/12/14 08:09:10" shows as "2026/12/14" before the file
        // name.
        EXPECT_EQ(w.PackageLabel()->text(), QString("2026/12/14 ") + c.file);
        EXPECT_EQ(w.IsKnownPackage(), c.known);
        EXPECT_EQ(w.WarningLabel()->isVisibleTo(&w), !c.known);
    }
}

TEST(PushInstallSettings, UploadProgressFailureAndClear)
{
    ScriptedDeployMgr mgr;
    mgr.Bind();
    CPushInstallSettings w;
    w.show();
    // The answer is queued before the click, since the file dialog opens while the click is being
    // handled.
    hvktest::QueueFileDialogAnswer("/tmp/some folder/hvk-agent-setup.exe");
    hvktest::UserClick(w.UploadButton());
    // An ASSERT, because the next lines index the first element.
    ASSERT_EQ(mgr.uploads.size(), 1u);
    // The scripted manager records an upload in its general call record: machine holds the package
    // path, user the version and code the edition number passed.
    EXPECT_EQ(mgr.uploads[0].machine, "/tmp/some folder/hvk-agent-setup.exe") << "the platform's own path";
    EXPECT_EQ(mgr.uploads[0].code, 1);
    EXPECT_FALSE(mgr.uploads[0].user.isEmpty()) << "the console's version";
    EXPECT_EQ(hvktest::FileDialogCaptions().value(0), Tr("Remote installation settings"));
    EXPECT_TRUE(w.PollTimer()->isActive());
    EXPECT_FALSE(w.UploadButton()->isVisibleTo(&w));
    EXPECT_TRUE(w.CancelButton()->isVisibleTo(&w));
    EXPECT_FALSE(w.GetBtn(CQFPopWnd::BTN_OK)->isEnabled());

    // One column of the label's width is not part of the bar. With a label 201 wide, inner is 200
    // and 37 percent has to paint 200 * 37 / 100 = 74 columns.
    const int inner = w.PackageLabel()->width() - 1;
    for (int percent : {0, 37, 100}) {
        {
            auto lock = mgr.Lock();
            mgr.upload.State = SETUP_STATE_RUNNING;
            mgr.upload.Process = percent;
        }
        // Polled by hand, so the new figures are drawn at once and the check need not wait for the
        // timer.
        w.PollUpload();
        EXPECT_EQ(BarWidth(w.PackageLabel()), inner * percent / 100) << percent << "%";
    }

    {
        auto lock = mgr.Lock();
        mgr.upload.State = SETUP_STATE_FAILED;
        mgr.upload.err = MakeResult(0x66, KIND_FAILED);
    }
    w.PollUpload();
    EXPECT_FALSE(w.PollTimer()->isActive());
    EXPECT_TRUE(w.UploadButton()->isVisibleTo(&w));
    EXPECT_TRUE(w.GetBtn(CQFPopWnd::BTN_OK)->isEnabled());
    EXPECT_TRUE(w.ClearButton()->isVisibleTo(&w));
    EXPECT_EQ(w.ClearButton()->toolTip(), FormatErrorText(MakeResult(0x66, KIND_FAILED)));
    EXPECT_TRUE(HasColour(w.PackageLabel(), Qt::red)) << "Upload Failed";
    // The signal is emitted directly, which runs the window's handler without a pointer press on
    // the button.
    emit w.ClearButton()->btn_released(255);
    EXPECT_FALSE(w.ClearButton()->isVisibleTo(&w));
    EXPECT_EQ(w.Record().State, 0);
    EXPECT_FALSE(HasColour(w.PackageLabel(), Qt::red));

    {
        auto lock = mgr.Lock();
        // Starts from a fresh record, as the error and the 100 percent of the failed upload would
        // otherwise still be in it.
        mgr.upload = UploadProgress{};
        mgr.upload.State = SETUP_STATE_SUCCEEDED;
        CopyToField(mgr.upload.FileName, "hvk-agent-setup.exe");
        CopyToField(mgr.upload.Time, "2026/12/14 11:12:13");
    }
    hvktest::QueueFileDialogAnswer("/tmp/hvk-agent-setup.exe");
    hvktest::UserClick(w.UploadButton());
    w.PollUpload();
    EXPECT_EQ(w.PackageLabel()->text(), "2026/12/14 hvk-agent-setup.exe");
    EXPECT_FALSE(w.WarningLabel()->isVisibleTo(&w));
    EXPECT_TRUE(w.UploadButton()->isVisibleTo(&w));
}

TEST(PushInstallSettings, ARefusedStartReturnsToIdleAtOnce)
{
    ScriptedDeployMgr mgr;
    mgr.Bind();
    mgr.startUploadResult = MakeResult(0x99, 0x400);
    CPushInstallSettings w;
    w.show();
    QString error;
    // Registered before the click: the error box opens inside the click, which does not return
    // until the box has been answered.
    hvktest::OnNextModal([&](CQFPopWnd* box) {
        // The box holds its message as HTML, so it is turned into plain text before it is compared
        // with the plain error text.
        error = QTextDocumentFragment::fromHtml(static_cast<CMsgBox*>(box)->TextLabel()->text()).toPlainText();
        hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_OK));
    });
    hvktest::QueueFileDialogAnswer("/tmp/hvk-agent-setup.exe");
    hvktest::UserClick(w.UploadButton());
    EXPECT_EQ(error, FormatErrorText(MakeResult(0x99, 0x400)));
    EXPECT_TRUE(w.UploadButton()->isVisibleTo(&w));
    EXPECT_FALSE(w.CancelButton()->isVisibleTo(&w));
    EXPECT_FALSE(w.PollTimer()->isActive());
    EXPECT_TRUE(w.GetBtn(CQFPopWnd::BTN_OK)->isEnabled());
}

TEST(PushInstallSettings, CancelAndTheLeaveQuestion)
{
    ScriptedDeployMgr mgr;
    mgr.Bind();
    CPushInstallSettings w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, hvktest::kAnswerMs));
    hvktest::QueueFileDialogAnswer("/tmp/hvk-agent-setup.exe");
    hvktest::UserClick(w.UploadButton());
    {
        auto lock = mgr.Lock();
        mgr.upload.State = SETUP_STATE_RUNNING;
        mgr.upload.Process = 40;
    }
    w.PollUpload();
    hvktest::UserClick(w.CancelButton());
    EXPECT_EQ(mgr.cancelledUploads, 1);
    EXPECT_TRUE(w.UploadButton()->isVisibleTo(&w));
    // Cancel puts the buttons back at once, but the record changes with a later poll. The timer
    // therefore has to outlive the click and stop when that poll sees the waiting state.
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return w.Record().State == SETUP_STATE_WAITING; }, 5000));
    EXPECT_FALSE(w.PollTimer()->isActive()) << "the poll saw the end";

    // Closing during an upload asks; "no" stays silently, "yes" cancels and closes.
    {
        auto lock = mgr.Lock();
        // Setting the state and polling is enough for the window to take an upload as running; no
        // second package is chosen.
        mgr.upload.State = SETUP_STATE_RUNNING;
    }
    w.PollUpload();
    QString question;
    // The three handlers are used in the order they are queued: the window itself when Run opens
    // it, the question after Cancel, answered No, and the question after the title bar's close
    // button, answered Yes.
    hvktest::OnNextModal([&](CQFPopWnd*) {
        After(0, [&] {
            hvktest::UserClick(w.GetBtn(CQFPopWnd::BTN_CANCEL));
            EXPECT_FALSE(w.IsEnded());
            hvktest::UserClick(w.GetTitleBtn(CQFWinFrm::TITLE_BTN_CLOSE));
        });
    });
    hvktest::OnNextModal([&](CQFPopWnd* box) {
        question = QTextDocumentFragment::fromHtml(static_cast<CMsgBox*>(box)->TextLabel()->text()).toPlainText();
        hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_NO));
    });
    hvktest::OnNextModal([&](CQFPopWnd* box) { hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_YES)); });
    // Run shows it again, as the modal window the console opens.
    w.hide();
    EXPECT_EQ(w.Run(), CQFPopWnd::BTN_CANCEL);
    EXPECT_EQ(question, Tr("The installation package is being uploaded. Are you sure you want to cancel this operation?"));
    // One cancel from the button earlier and one from the Yes; the No added none.
    EXPECT_EQ(mgr.cancelledUploads, 2);
}

TEST(PushInstallSettings, WithoutADeploymentManagerSaveFailsAndTheWindowStays)
{
    // The source is global to the process, so it is reset at the end, after the inner block has
    // destroyed the window.
    SetPushInstallDeployMgrSource([]() -> IUIDeployMgr* { return nullptr; });
    {
        CPushInstallSettings w;
        EXPECT_EQ(w.PollTimer(), nullptr);
        EXPECT_EQ(ResultKind(w.SaveSettings()), KIND_FAILED);
        // OK tries to save and brings up the error box. Had the window closed on OK, Run would
        // return BTN_OK; BTN_CANCEL shows that it stayed until the second step cancelled it.
        hvktest::OnNextModal([&](CQFPopWnd*) { After(0, [&] { hvktest::UserClick(w.GetBtn(CQFPopWnd::BTN_OK)); }); });
        hvktest::OnNextModal([&](CQFPopWnd* box) {
            hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_OK));
            After(0, [&] { hvktest::UserClick(w.GetBtn(CQFPopWnd::BTN_CANCEL)); });
        });
        EXPECT_EQ(w.Run(), CQFPopWnd::BTN_CANCEL);
    }
    SetPushInstallDeployMgrSource(nullptr);
}
