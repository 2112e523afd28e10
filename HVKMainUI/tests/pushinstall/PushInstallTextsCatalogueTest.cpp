// Every text the remote installation's texts ask the translator for (edition names, the
// install-to hint, the machine list's headings) is one the catalogue tool (lupdate) finds in
// the windows' sources: a text it cannot see never reaches a language's catalogue and shows
// in English whatever the language.
#include <gtest/gtest.h>

#include <string>

#include "PushInstallTexts.h"
#include "hvktest/CatalogueTexts.h"

TEST(PushInstallTexts, EveryTextAskedForIsOneTheCatalogueToolFinds)
{
    hvktest::AskedTexts asked;
    EXPECT_EQ(EditionNames({0, 1, 2, 3, 4}).size(), 3);
    EXPECT_FALSE(ProductDescription(1, QStringLiteral("1.0")).isEmpty());
    EXPECT_FALSE(InstallToText(QString()).isEmpty());
    EXPECT_FALSE(MachineListBytes({QStringLiteral("PC1")}, {QStringLiteral("PC2")}).isEmpty());

    std::string why;
    const std::set<hvktest::CatalogueText> scanned =
        hvktest::ScannedTexts(QStringLiteral(HVK_SOURCE_DIR "/HVKMainUI/pushinstall"), why);
    ASSERT_FALSE(scanned.empty()) << why;
    for (const QString context : {QStringLiteral("CPushInstallWnd"), QStringLiteral("CPushInstallSettings")}) {
        const std::set<QString> texts = asked.Asked(context);
        EXPECT_FALSE(texts.empty()) << context.toStdString();
        for (const QString& text : texts) {
            EXPECT_TRUE(scanned.count({context, text})) << context.toStdString() << " / " << text.toStdString();
        }
    }
}
