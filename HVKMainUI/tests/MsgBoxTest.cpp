// The message box: caption and icon by kind, the headline, the check box's bits, links
// and texts from outside, and one screenshot per kind.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest/QTest>

#include "MsgBox.h"
#include "facelib/QFButtons.h"
#include "facelib/Util.h"
#include "hvktest/GuiTest.h"

namespace {

// Replaces the whole default configuration. The file is closed when the function returns, so the
// content is written out before a box is run.
void WriteDefaultConfig(const QByteArray& content)
{
    QFile file(Util::ConfigFileName(QStringLiteral("default")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The labels hold HTML, so comparing their raw text would compare markup. Laid out as a document,
// "Plain <b>bold</b>" becomes "Plain bold", and an escaped "&lt;" becomes "<" again.
QString Rendered(const QLabel* label)
{
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// Values copied while the box is open, since visibility can't be asked once it has closed.
// Headline and text are kept twice: as the user reads them, and as the HTML the label was given.
struct Shown {
    QString title;
    QString iconPath;
    bool headlineVisible = false;
    QString headline;
    QString headlineHtml;
    QString text;
    QString textHtml;
    QList<int> buttons;
};

// Runs the box, notes what it shows, and presses a button.
Shown RunBox(CMsgBox& box, const std::function<int(CMsgBox&)>& exec, int press, int* result)
{
    Shown shown;
    // Must be set up before exec, which returns only when the box has been closed: the handler
    // runs in between, and its click is what ends the box. The captured locals outlive it for the
    // same reason.
    hvktest::OnNextModal([&](CQFPopWnd* window) {
        auto* b = static_cast<CMsgBox*>(window);
        shown.title = b->GetWindowTitle();
        shown.iconPath = b->IconPath();
        shown.headlineVisible = b->HeadlineLabel()->isVisible();
        shown.headline = Rendered(b->HeadlineLabel());
        shown.headlineHtml = b->HeadlineLabel()->text();
        shown.text = Rendered(b->TextLabel());
        shown.textHtml = b->TextLabel()->text();
        // The ids are tried in rising order, so the list of buttons comes out sorted whatever
        // their order on screen: a mask of 0x104 gives {4, 0x100}.
        for (int id : {0x2, 0x4, 0x100, 0x800, 0x1000, 0x2000, 0x4000}) {
            if (b->GetBtn(id)) {
                shown.buttons << id;
            }
        }
        // An assertion in the handler leaves only the handler, not the test that called RunBox.
        ASSERT_NE(b->GetBtn(press), nullptr);
        hvktest::UserClick(b->GetBtn(press));
    });
    *result = exec(box);
    return shown;
}

}  // namespace

TEST(MsgBox, CaptionAndIconByKind)
{
    // Type 7 has no caption of its own in the table below; it shows this product name, with the
    // same icon as type 0.
    WriteDefaultConfig("[main]\nproductName=HVK Console\n");
    struct Case {
        int type;
        const char* caption;
        const char* icon;
    } cases[] = {
        {0, "{caption}Message", "icon_info.png"}, {1, "{caption}Question", "icon_quest.png"},
        {2, "{caption}Warning", "icon_alert.png"}, {3, "{caption}Error", "icon_wrong.png"},
        {7, "HVK Console", "icon_info.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CMsgBox box;
        int result = 0;
        const Shown shown = RunBox(
            box, [&](CMsgBox& b) { return b.Exec(c.type, QStringLiteral("Text"), QString(), 4, QString()); }, 4,
            &result);
        // Exec gives back the id of the button that was pressed.
        EXPECT_EQ(result, 4);
        EXPECT_EQ(shown.title, QString::fromUtf8(c.caption));
        EXPECT_EQ(shown.iconPath, Util::getResFullPath(QStringLiteral("../res/") + QLatin1String(c.icon)));
        EXPECT_EQ(shown.buttons, QList<int>{4});
    }
    // A caption of the caller replaces the kind's caption, not its icon.
    CMsgBox box;
    int result = 0;
    // The button argument is a mask: 0x104 asks for the buttons 0x4 and 0x100 together.
    const Shown shown = RunBox(
        box, [](CMsgBox& b) { return b.Exec(3, QStringLiteral("Text"), QString(), 0x104, QStringLiteral("Mine")); },
        0x100, &result);
    EXPECT_EQ(result, 0x100);
    EXPECT_EQ(shown.title, QStringLiteral("Mine"));
    EXPECT_TRUE(shown.iconPath.endsWith(QStringLiteral("/res/icon_wrong.png")));
    EXPECT_EQ(shown.buttons, (QList<int>{4, 0x100}));
}

TEST(MsgBox, HeadlineOnlyWithADetailAndTextAsRichText)
{
    {
        CMsgBox box;
        int result = 0;
        const Shown shown = RunBox(
            box, [](CMsgBox& b) { return b.Exec(0, QStringLiteral("Plain <b>bold</b>"), QString(), 4); }, 4, &result);
        // An empty detail hides the headline label; the text then stands alone.
        EXPECT_FALSE(shown.headlineVisible);
        EXPECT_EQ(shown.text, QStringLiteral("Plain bold"));
        // The text is wrapped in a font tag and not escaped, so the caller's own markup, here the
        // bold word, takes effect.
        EXPECT_TRUE(shown.textHtml.startsWith(QStringLiteral("<font color=#333333>")));
    }
    CMsgBox box;
    int result = 0;
    const Shown shown = RunBox(
        box, [](CMsgBox& b) { return b.Exec(3, QStringLiteral("Text"), QStringLiteral("Connect failed"), 4); }, 4,
        &result);
    EXPECT_TRUE(shown.headlineVisible);
    EXPECT_EQ(shown.headline, QStringLiteral("Connect failed"));
    EXPECT_TRUE(shown.headlineHtml.contains(QStringLiteral("#4baeb3")));
}

// The result is the pressed id with one more bit: 0x200 when the box is ticked, 0x400 when it is
// not. Ticked with 0x800 gives 0xA00, unticked with 0x1000 gives 0x1400, so a caller has to mask
// the bits before comparing ids.
TEST(MsgBox, CheckBoxBitsJoinThePressedButton)
{
    struct Case {
        bool tick;
        int press;
        int expected;
    } cases[] = {{true, 0x800, 0xA00}, {false, 0x1000, 0x1400}, {true, 0x1000, 0x1200}, {false, 0x800, 0xC00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        CMsgBox box;
        hvktest::OnNextModal([&](CQFPopWnd* window) {
            auto* check = window->findChild<QCheckBox*>(QStringLiteral("MsgBoxCheck"));
            ASSERT_NE(check, nullptr);
            EXPECT_EQ(check->text(), QStringLiteral("delete related images"));
            EXPECT_FALSE(check->isChecked());
            // Both positions are mapped to the window, since x() alone counts from each widget's
            // own parent. The check box must lie left of the button.
            EXPECT_LT(check->mapTo(window, QPoint()).x(), window->GetBtn(0x800)->mapTo(window, QPoint()).x());
            if (c.tick) {
                // Clicks near the left edge, at half height, where the indicator is drawn.
                hvktest::UserClick(check, QPoint(5, check->height() / 2));
                EXPECT_TRUE(check->isChecked());
            }
            hvktest::UserClick(window->GetBtn(c.press));
        });
        EXPECT_EQ(box.ExecWithCheck(1, QStringLiteral("Delete?"), QStringLiteral("delete related images"),
                                    QString(), 0x1800),
                  c.expected);
    }
}

TEST(MsgBox, OutsideTextShowsAsWrittenAndOnlyWebAndMailLinksReachTheSystem)
{
    const QString name = QStringLiteral("<a href=\"file:///etc/passwd\">x</a>");
    {
        CMsgBox box;
        int result = 0;
        const Shown shown = RunBox(
            box,
            [&](CMsgBox& b) {
                // Only the inserted name is escaped, not the sentence round it. The box takes its
                // text as HTML, so an unescaped name would become a working link instead of being
                // shown as written.
                return b.Exec(3, QStringLiteral("Cannot reach %1.").arg(name.toHtmlEscaped()), QString(), 4);
            },
            4, &result);
        EXPECT_EQ(shown.text, QStringLiteral("Cannot reach %1.").arg(name));
        EXPECT_FALSE(shown.textHtml.contains(QStringLiteral("<a ")));
    }
    struct Case {
        QString link;
        bool offered;
    } cases[] = {
        {QStringLiteral("https://www.example.com/help"), true},
        {QStringLiteral("http://www.example.com/"), true},
        {QStringLiteral("mailto:support@example.com"), true},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("smb://server/share"), false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("/etc/passwd"), false},
        {QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        CMsgBox box;
        // The spy must be connected before Exec, because the link is activated while Exec is still
        // running.
        QSignalSpy clicked(&box, &CMsgBox::sigLinkClicked);
        // The list of opened addresses grows from case to case; its size now marks where this
        // case's part begins.
        const int before = hvktest::OpenedUrls().size();
        hvktest::OnNextModal([&](CQFPopWnd* window) {
            auto* b = static_cast<CMsgBox*>(window);
            // The signal below is emitted directly, without a real click on the link, so the flag
            // that lets the mouse reach links needs its own check.
            EXPECT_TRUE(b->TextLabel()->textInteractionFlags() & Qt::LinksAccessibleByMouse);
            emit b->TextLabel()->linkActivated(c.link);
            hvktest::UserClick(b->GetBtn(4));
        });
        box.Exec(0, QStringLiteral("<a href=\"%1\">link</a>").arg(c.link.toHtmlEscaped()), QString(), 4);
        // The signal and the opening are separate: a refused link such as smb: is still reported
        // to listeners, but nothing may be opened for it.
        ASSERT_EQ(clicked.count(), 1) << "emitted for every link";
        EXPECT_EQ(clicked.at(0).at(0).toString(), c.link);
        const QList<QUrl> opened = hvktest::OpenedUrls().mid(before);
        if (c.offered) {
            // Must stop the test here if it fails, as first() on an empty list is not allowed.
            ASSERT_EQ(opened.size(), 1);
            EXPECT_EQ(opened.first(), QUrl(c.link));
        } else {
            EXPECT_TRUE(opened.isEmpty());
        }
    }
}

TEST(MsgBox, TitleBarCloseGivesCancel)
{
    CMsgBox box;
    hvktest::OnNextModal([](CQFPopWnd* window) {
        hvktest::UserClick(window->GetTitleBtn(CQFWinFrm::TITLE_BTN_CLOSE));
    });
    // The result is 0x100 although the mask 0x1800 offers no such button, so callers must expect
    // it from any set of buttons.
    EXPECT_EQ(box.Exec(1, QStringLiteral("Go on?"), QString(), 0x1800), 0x100);
}

TEST(MsgBox, ScreenshotOfEachKind)
{
    WriteDefaultConfig("[main]\nproductName=HVK Console\n");
    struct Case {
        int type;
        int buttons;
        const char* detail;
        const char* name;
    } cases[] = {
        {0, 0x4, "", "msgbox-0-message"},
        {1, 0x1800, "Delete the group?", "msgbox-1-question"},
        {2, 0x104, "Some computers are not ready", "msgbox-2-warning"},
        {3, 0x4, "Connect failed", "msgbox-3-error"},
        {7, 0x2000, "", "msgbox-7-product"},
    };
    for (const Case& c : cases) {
        CMsgBox box;
        hvktest::OnNextModal([&](CQFPopWnd* window) {
            // Pictures are saved only in a screenshot run; the size check and the click happen in
            // every run.
            if (hvktest::ScreenshotRun()) {
                EXPECT_TRUE(hvktest::SaveScreenshot(window, QString::fromLatin1(c.name)));
            }
            // The size is the same with or without a headline and for one button or two.
            EXPECT_EQ(window->size(), QSize(500, 250));
            // Picks a button that the case really has: 0x2000 first, then 0x800, else 4. The mask
            // 0x1800 gives 0x800, and 0x104 gives 4.
            hvktest::UserClick(window->GetBtn(c.buttons & 0x2000 ? 0x2000 : (c.buttons & 0x800 ? 0x800 : 4)));
        });
        // The agent's name contains angle brackets, so it is escaped before it goes between the
        // bold tags; otherwise "<1>" would be read as markup.
        box.Exec(c.type,
                 QStringLiteral("The console could not reach <b>%1</b>. See "
                                "<a href=\"https://www.example.com/help\">online help</a>.")
                     .arg(QStringLiteral("AGENT<1>").toHtmlEscaped()),
                 QString::fromUtf8(c.detail), c.buttons);
    }
}
