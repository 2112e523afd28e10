// The About box and the update check against the real update module and feed files the
// test writes: the copyright sign, the version shown, what a manual and an automatic check
// show, and which page addresses become links.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QTextDocument>
#include <QtTest/QTest>

#include "AboutWin.h"
#include "CheckUpdate.h"
#include "ConsoleConfig.h"
#include "facelib/QFButtons.h"
#include "facelib/Util.h"
#include "hvktest/Environment.h"
#include "hvktest/FileOverride.h"
#include "hvktest/GuiTest.h"
#include "hvktest/TempFolder.h"

namespace {

// Replaces the whole file, so no key of an earlier case is left over. The ASSERT leaves only this
// function; the calling test goes on with the failure recorded.
void WriteDefault(const QByteArray& text)
{
    QFile file(Util::ConfigFileName(QStringLiteral("default")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// The labels may hold rich text. Going through a document gives the characters the user reads,
// without tags and with entities decoded.
QString Plain(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

// The texts of the result window's labels, and the page label's rich text.
struct Result {
    QStringList texts;
    QString pageHtml;
};

// url.ini of the current language with updateUrl set to the feed file (or empty).
class Feed {
public:
    explicit Feed(const std::string& feedText)
        : m_urls((CLangResPath().Path() + QStringLiteral("url.ini")).toStdString())
    {
        std::string address;
        // Without a feed text no file is written and updateUrl stays empty, which is the case of a
        // console with no update address.
        if (!feedText.empty()) {
            QFile file(QString::fromStdString(m_folder.File("feed.ini")));
            file.open(QIODevice::WriteOnly);
            // The file is closed at the end of this block, so its text is on disk before a check
            // reads it.
            file.write(feedText.c_str());
            address = m_folder.File("feed.ini");
        }
        m_urls.Write("[url]\nupdateUrl=" + address + "\n");
    }

private:
    hvktest::TempFolder m_folder{"hvk-feed-"};
    hvktest::FileOverride m_urls;
};

// Runs one check and gives back what its window showed. The script must be set up before Run,
// because a modal window holds Run until it is closed; it may fill the local result since it is
// called within this function. Without a window the result stays empty.
Result RunCheck(bool automatic, bool expectWindow)
{
    Result result;
    if (expectWindow) {
        hvktest::OnNextModal([&](CQFPopWnd* window) {
            for (QLabel* label : window->findChildren<QLabel*>()) {
                // Hidden labels are left out, so a text counts only when the user would see it.
                if (label->isVisibleTo(window) && !label->text().isEmpty()) {
                    result.texts << Plain(label->text());
                }
                // Kept as rich text, because turning it into plain text would lose the link that
                // the tests look for.
                if (label->objectName() == QLatin1String("UpdatePageLink")) {
                    result.pageHtml = label->text();
                }
            }
            // Closes the window; without the click, Run would not return.
            hvktest::UserClick(window->GetBtn(CQFPopWnd::BTN_OK));
        });
    }
    QWidget parent;
    parent.show();
    CCheckUpdate(nullptr, &parent).Run(automatic);
    // A script still waiting here means that the expected window never appeared.
    EXPECT_EQ(hvktest::PendingModalScripts(), 0);
    return result;
}

}  // namespace

TEST(AboutWin, CopyrightSignAndVersion)
{
    struct Case {
        const char* copyright;
        // The sign takes the place of %1 only, so the typed "(C)" stays beside it; a text without
        // %1 is shown unchanged.
        const char* shown;
    } cases[] = {{"Copyright (C) %1 Orvane", "Copyright (C) \u00a9 Orvane"}, {"No sign here", "No sign here"}};
    for (const Case& c : cases) {
        WriteDefault(QByteArray("[main]\nproductName=HVK Console\nversion=13.2\ncopyright=") + c.copyright + "\n");
        CAboutWin about;
        EXPECT_EQ(Plain(about.CopyrightLabel()->text()), QString::fromUtf8(c.shown));
        bool versionShown = false;
        for (QLabel* label : about.findChildren<QLabel*>()) {
            // The test does not know which label holds the version, so one match among them is
            // enough.
            versionShown |= Plain(label->text()) == "Version:13.2";
        }
        EXPECT_TRUE(versionShown);
        hvktest::SaveScreenshot(&about, "about");
    }
}

TEST(CheckUpdate, WithoutTheModuleAManualCheckSaysNoNewVersion)
{
    hvktest::TempFolder empty("hvk-no-modules-");
    hvktest::EnvironmentScope modules("HVK_MODULE_DIR", empty.Path());
    // The feed offers a newer version, so the answer "no new version" can come only from the
    // missing module.
    Feed feed("[update]\nmajor=14\nminor=10\npage=https://orvane.example/new\n");
    EXPECT_EQ(CallHasUpdate(u"x", nullptr, nullptr, nullptr, nullptr, 0), -1);
    EXPECT_TRUE(RunCheck(false, true).texts.contains("There is no new version."));
    RunCheck(true, false);
}

TEST(CheckUpdate, ManualAndAutomaticAnswers)
{
    // The console counts as version 13.2 here. The feed with 13.10 must be newer, which holds only
    // if the parts are compared as numbers: as text, "13.10" sorts before "13.2".
    struct Case {
        const char* name;
        std::string feed;
        bool automatic;
        bool window;
        const char* latest;  // shown "The latest version:" text, or none
        bool link;           // the page is a link
    } cases[] = {
        {"newer, manual", "[update]\nmajor=14\nminor=10\npage=https://orvane.example/new\n", false, true, "14.10", true},
        {"newer, automatic", "[update]\nmajor=13\nminor=10\npage=http://orvane.example/n\n", true, true, "13.10", true},
        {"page that is no web address", "[update]\nmajor=14\nminor=0\npage=file:///etc/passwd\n", false, true, "14.0",
         false},
        {"same version, automatic: nothing", "[update]\nmajor=13\nminor=2\npage=https://o.example/\n", true, false,
         nullptr, false},
        {"same version, manual", "[update]\nmajor=13\nminor=2\npage=https://o.example/\n", false, true, nullptr, false},
        {"no address, manual", "", false, true, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Feed feed(c.feed);
        const Result result = RunCheck(c.automatic, c.window);
        // With no window there are no texts to look at; RunCheck has done its own check already.
        if (!c.window) {
            continue;
        }
        if (c.latest) {
            EXPECT_TRUE(result.texts.contains(QStringLiteral("The latest version:%1").arg(c.latest)))
                << result.texts.join('|').toStdString();
            // A file address must not become a link, although the new version is still announced.
            EXPECT_EQ(result.pageHtml.contains("<a href"), c.link);
        } else {
            EXPECT_TRUE(result.texts.contains("There is no new version.")) << result.texts.join('|').toStdString();
        }
    }
}
