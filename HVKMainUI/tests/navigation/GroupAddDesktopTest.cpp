// The group window driven through the X server with xdotool, as an administrator drives it:
// a name and a description typed, both rules ticked, an address range typed as addresses
// are written, an OS chosen from its drop-down, Create; the group the host manager is asked
// to create holds them. Only under Xvfb (the screenshot run).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include "BoundFakes.h"
#include "EnglishCatalogue.h"
#include "GroupAddWnd.h"
#include "TextBuffers.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "hvktest/GuiTest.h"

namespace {

bool WaitFor(const std::function<bool()>& condition) { return hvktest::ProcessUntil(condition, hvktest::kAnswerMs); }

// The address typed into the first part of the field, dots and all.
bool TypeAddress(CQFIPInputWidget* field, const QString& address)
{
    auto* first = field->findChild<QLineEdit*>(QStringLiteral("ipPart0"));
    return first && hvktest::DesktopClick(first) && hvktest::DesktopType(address) &&
           WaitFor([&] { return field->IPAddrString() == address; });
}

}  // namespace

TEST(GroupAddDesktop, NewGroupByAddressRangeAndOs)
{
    if (!hvktest::DesktopRun()) {
        GTEST_SKIP() << "driven through the X server under Xvfb";
    }
    uifakes::EnglishCatalogue english;
    ASSERT_TRUE(english.Loaded());
    uifakes::BoundFakes fakes;
    fakes.nodeMgr.nextGroupId = 41;
    CGroupAddWnd window;
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        auto* w = static_cast<CGroupAddWnd*>(popup);
        EXPECT_TRUE(hvktest::DesktopRetype(w->NameField(), "Branch office")) << w->NameField()->text().toStdString();
        ASSERT_TRUE(hvktest::DesktopClick(w->DescriptionField()));
        ASSERT_TRUE(hvktest::DesktopType("Second floor, west wing"));
        EXPECT_TRUE(WaitFor([&] { return w->DescriptionField()->toPlainText() == "Second floor, west wing"; }));

        ASSERT_TRUE(hvktest::DesktopTick(w->IpCheck()));
        ASSERT_TRUE(WaitFor([&] { return w->StartAddress()->isEnabled(); }));
        EXPECT_TRUE(TypeAddress(w->StartAddress(), "127.0.12.91")) << w->StartAddress()->IPAddrString().toStdString();
        EXPECT_TRUE(TypeAddress(w->EndAddress(), "127.0.12.193")) << w->EndAddress()->IPAddrString().toStdString();
        ASSERT_TRUE(hvktest::DesktopTick(w->OsCheck()));
        ASSERT_TRUE(WaitFor([&] { return w->OsCombo()->isEnabled(); }));
        EXPECT_TRUE(hvktest::DesktopChoose(w->OsCombo(), 13));
        EXPECT_TRUE(w->OkButton()->isEnabled());
        EXPECT_TRUE(hvktest::SaveScreenshot(w, "navigation-desktop-new-group"));
        ASSERT_TRUE(hvktest::DesktopClick(w->OkButton()));
    });
    EXPECT_EQ(window.Run(), CQFPopWnd::BTN_OK);
    EXPECT_EQ(window.GetGroupId(), 41u);
    ASSERT_EQ(fakes.nodeMgr.created.size(), 1u);
    const _Group_Data& sent = fakes.nodeMgr.created[0];
    EXPECT_EQ(FieldText(sent.Name), QStringLiteral("Branch office"));
    EXPECT_EQ(FieldText(sent.Describe), QStringLiteral("Second floor, west wing"));
    EXPECT_EQ(sent.type, static_cast<uint32_t>(GROUP_TYPE_RULE_IP | GROUP_TYPE_RULE_OS));
    EXPECT_EQ(FieldText(sent.StartIP), QStringLiteral("127.0.12.91"));
    EXPECT_EQ(FieldText(sent.EndIP), QStringLiteral("127.0.12.193"));
    EXPECT_EQ(sent.OSType, 13u);
}
