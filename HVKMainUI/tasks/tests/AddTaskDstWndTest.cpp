// The destination window: the path forms, the share check against a stand-in NodeMgr.so in
// the module folder, the account fields that follow the central path and separate storage.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "AddTaskDstWnd.h"
#include "MsgBox.h"
#include "StandInModules.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFItemViews.h"
#include "hvktest/GuiTest.h"
#include "hvktest/TextFiles.h"

namespace {

const QString kShare = QStringLiteral("\\\\127.0.18.5\\images");

void Click(CQFPopWnd* window, int button) { hvktest::UserClick(window->GetBtn(button)); }

// The kind starts at 0xff, a value neither storage form returns in these tests, and keeps it when
// the window is not saved.
struct SaveOutcome {
    int result = 0;
    QString box;
    QString path, user, password;
    uchar kind = 0xff;
};

// Runs the window once for the central share and reports how it ended. Run blocks until the window
// closes, so the typing and clicking are registered beforehand and happen inside it; the captured
// references stay valid because Run returns within this function.
SaveOutcome SaveCentral(const QString& user, const QString& password, bool refused)
{
    SaveOutcome outcome;
    CAddTaskDstWnd window(kShare, QString(), QString(), 1);
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        auto* w = static_cast<CAddTaskDstWnd*>(popup);
        w->UserField()->setText(user);
        w->PasswordField()->setText(password);
        if (refused) {
            // The hook for the message box has to be set before the click on OK, since that click
            // opens the box and does not return until the box is closed.
            hvktest::OnNextModal([&](CQFPopWnd* box) {
                outcome.box = static_cast<CMsgBox*>(box)->TextLabel()->text();
                Click(box, CQFPopWnd::BTN_OK);
            });
        }
        Click(w, CQFPopWnd::BTN_OK);
        if (refused) {
            EXPECT_TRUE(w->isVisible());
            EXPECT_EQ(w->UserField()->text(), user) << "the fields keep their text";
            // A refused account leaves the window open, so it is cancelled here; otherwise Run
            // would not return.
            Click(w, CQFPopWnd::BTN_CANCEL);
        }
    });
    outcome.result = window.Run();
    // The result is read only after OK, so a refused run leaves path, user and password empty.
    if (outcome.result == CQFPopWnd::BTN_OK)
        window.GetResult(outcome.path, outcome.user, outcome.password, outcome.kind);
    return outcome;
}

}  // namespace

TEST(Destination, PathForms)
{
    struct Case {
        const char* text;
        bool network, local, ipv4;
    };
    // At most one form holds per text. A dot in a network path is accepted only as part of an IPv4
    // host: "nas.example" fails, and so does a folder "v1.0" below a plain host. The host alone is
    // enough when it is an address, 256 is out of range, and a leading zero as in "01" passes. A
    // local path needs a letter of either case before the colon.
    const Case cases[] = {
        {R"(\\nas\share)", true, false, false},
        {R"(\\nas.example\share)", false, false, false},
        {R"(\\nas\share\v1.0)", false, false, false},
        {R"(\\127.0.18.5\images)", true, false, false},
        {R"(\\127.0.18.256\images)", false, false, false},
        {R"(\\127.0.18.5)", true, false, false},
        {"127.0.18.5", false, false, true},
        {"255.255.255.255", false, false, true},
        {"1.2.3", false, false, false},
        {"01.2.3.4", false, false, true},
        {"C:", false, true, false},
        {R"(d:\images\weekly)", false, true, false},
        {R"(:\images)", false, false, false},
        {R"(1:\images)", false, false, false},
        {"images", false, false, false},
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(CAddTaskDstWnd::IsNetworkPath(text), c.network) << c.text;
        EXPECT_EQ(CAddTaskDstWnd::IsLocalPath(text), c.local) << c.text;
        EXPECT_EQ(CAddTaskDstWnd::IsIPv4Address(text), c.ipv4) << c.text;
    }
}

TEST(Destination, ShareCheckThroughTheStandIn)
{
    StandInModules modules(HVK_STANDIN_NODEMGR);
    const SaveOutcome saved = SaveCentral(QStringLiteral("backup"), QStringLiteral("s3cret"), false);
    EXPECT_EQ(saved.result, CQFPopWnd::BTN_OK);
    EXPECT_TRUE(saved.box.isEmpty());
    EXPECT_EQ(saved.path, kShare);
    EXPECT_EQ(saved.user, QStringLiteral("backup"));
    EXPECT_EQ(saved.password, QStringLiteral("s3cret"));
    EXPECT_EQ(saved.kind, 1);

    // The same user with another password: the window stays open behind the box, so the run ends
    // by Cancel.
    const SaveOutcome refused = SaveCentral(QStringLiteral("backup"), QStringLiteral("wrong"), true);
    EXPECT_EQ(refused.result, CQFPopWnd::BTN_CANCEL);
    EXPECT_TRUE(refused.box.contains(QStringLiteral("Please enter correct username and password."))) << refused.box.toStdString();
}

TEST(Destination, MissingExportGivesItsCodeAndTheSameMessage)
{
    StandInModules modules(HVK_STANDIN_NODEMGR_NO_EXPORT);
    CAddTaskDstWnd window(kShare, QString(), QString(), 1);
    EXPECT_EQ(window.CheckShareAccount(kShare, QStringLiteral("backup"), QStringLiteral("s3cret")),
              ADDTASKDST_E_NO_CHECK);
    const SaveOutcome refused = SaveCentral(QStringLiteral("backup"), QStringLiteral("s3cret"), true);
    EXPECT_EQ(refused.result, CQFPopWnd::BTN_CANCEL);
    EXPECT_TRUE(refused.box.contains(QStringLiteral("Please enter correct username and password."))) << refused.box.toStdString();
}

// The window is never run here: the fields react to setText at once, through their signals. That
// is also why the page is tested with isHidden, as isVisible is false for any child of a window
// that is not shown.
TEST(Destination, AccountFieldsFollowTheCentralPath)
{
    CAddTaskDstWnd window(QStringLiteral("\\\\nas\\share"), QStringLiteral("admin"), QStringLiteral("pw"), 1);
    EXPECT_TRUE(window.GetBtn(CQFPopWnd::BTN_OK)->isEnabled());
    EXPECT_TRUE(window.SeparatePage()->isHidden());
    EXPECT_EQ(window.UserField()->text(), QStringLiteral("admin"));
    EXPECT_EQ(window.PasswordField()->text(), QStringLiteral("pw"));
    QLineEdit* path = window.CentralPath()->lineEdit();

    // Another share empties the account, because the one given belongs to the initial path; the
    // fields stay open for a new one.
    path->setText(QStringLiteral("\\\\nas\\other"));
    EXPECT_TRUE(window.UserField()->text().isEmpty());
    EXPECT_TRUE(window.PasswordField()->text().isEmpty());
    EXPECT_TRUE(window.UserField()->isEnabled());
    EXPECT_TRUE(window.GetBtn(CQFPopWnd::BTN_OK)->isEnabled());

    // A local path needs no account, so the fields are disabled while OK stays enabled.
    path->setText(QStringLiteral("D:\\images"));
    EXPECT_FALSE(window.UserField()->isEnabled());
    EXPECT_FALSE(window.PasswordField()->isEnabled());
    EXPECT_TRUE(window.GetBtn(CQFPopWnd::BTN_OK)->isEnabled()) << "a local path passes the form test";

    // This text is neither a network path nor a local one, so OK is disabled.
    path->setText(QStringLiteral("images"));
    EXPECT_FALSE(window.GetBtn(CQFPopWnd::BTN_OK)->isEnabled());

    path->setText(QStringLiteral("\\\\nas\\share"));
    EXPECT_EQ(window.UserField()->text(), QStringLiteral("admin")) << "the initial path brings them back";
    EXPECT_EQ(window.PasswordField()->text(), QStringLiteral("pw"));
    EXPECT_EQ(window.PasswordField()->echoMode(), QLineEdit::Password);
}

TEST(Destination, SeparateStorageReturnsAnEmptyAccount)
{
    CAddTaskDstWnd window(QStringLiteral("\\\\nas\\share"), QStringLiteral("admin"), QStringLiteral("pw"), 1);
    // The presets "unchanged" and 9 differ from the expected results, so the checks below show
    // that GetResult really wrote the path and the kind.
    QString path = QStringLiteral("unchanged");
    QString user;
    QString password;
    uchar kind = 9;
    hvktest::OnNextModal([](CQFPopWnd* popup) {
        auto* w = static_cast<CAddTaskDstWnd*>(popup);
        // Emitting the header's signal with index 1 stands for a click on the second tab and
        // brings up the separate page.
        emit w->TabHeader()->sigFocusItemChanged(1);
        EXPECT_FALSE(w->SeparatePage()->isHidden());
        EXPECT_FALSE(w->GetBtn(CQFPopWnd::BTN_OK)->isEnabled()) << "no separate path yet";
        w->SeparatePath()->lineEdit()->setText(QStringLiteral("E:\\images"));
        EXPECT_TRUE(w->GetBtn(CQFPopWnd::BTN_OK)->isEnabled());
        Click(w, CQFPopWnd::BTN_OK);
    });
    // An assertion rather than an expectation: without OK there is no result to read, and the test
    // stops.
    ASSERT_EQ(window.Run(), CQFPopWnd::BTN_OK);
    window.GetResult(path, user, password, kind);
    EXPECT_EQ(path, QStringLiteral("E:\\images"));
    EXPECT_TRUE(user.isEmpty());
    EXPECT_TRUE(password.isEmpty());
    EXPECT_EQ(kind, 0);

    // Kind 0 places the initial text in the separate path field. The form test is not applied to
    // it at the start, although the same word typed into the central field disables OK in the test
    // above.
    CAddTaskDstWnd bare(QStringLiteral("images"), QString(), QString(), 0);
    EXPECT_EQ(bare.SeparatePath()->currentText(), QStringLiteral("images"));
    EXPECT_TRUE(bare.GetBtn(CQFPopWnd::BTN_OK)->isEnabled()) << "placed into a path field: enabled at start";
}
