// What the console shows before anyone reads a word: its pictures say what they are (the
// title bar's buttons stand out on the dark band, change under the mouse, restore is not
// maximise, no two things share one picture), its style sheet leaves coloured labels their
// colour and draws placeholders and disabled fields lighter, and its English texts are spelt
// right.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>
#include <cmath>

#include "ConsoleConfig.h"
#include "StartUp.h"
#include "hvktest/GuiTest.h"
#include "hvkos/IniFile.h"
#include "hvktest/CatalogueTexts.h"
#include "hvktest/TempFolder.h"

namespace {

const QString kSources = QStringLiteral(HVK_SOURCE_DIR "/HVKMainUI");
const QColor kTitleBand(QStringLiteral("#3c434b"));

QString Picture(const QString& name) { return GetLangBaseFolder() + QStringLiteral("res/") + name; }

double Luminance(const QColor& colour)
{
    auto channel = [](double value) {
        value /= 255.0;
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) + 0.0722 * channel(colour.blue());
}

// The contrast of what a picture draws (its mostly opaque pixels, averaged) against a
// background, as the accessibility guidelines define it (1 to 21).
double Contrast(const QImage& image, const QColor& background)
{
    double red = 0, green = 0, blue = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() >= 128) {
                red += pixel.red();
                green += pixel.green();
                blue += pixel.blue();
                ++count;
            }
        }
    }
    if (count == 0) {
        return 1.0;
    }
    const double drawn = Luminance(QColor(int(red / count), int(green / count), int(blue / count)));
    const double back = Luminance(background);
    return (std::max(drawn, back) + 0.05) / (std::min(drawn, back) + 0.05);
}

QImage Load(const QString& name)
{
    QImage image(Picture(name));
    return image.convertToFormat(QImage::Format_ARGB32);
}

TEST(Pictures, TheTitleBarButtonsStandOutOnTheDarkBandAndAnswerTheMouse)
{
    for (const char* button : {"memu", "help", "minimize", "maximum", "restore", "close"}) {
        SCOPED_TRACE(button);
        const QImage normal = Load(QStringLiteral("%1_normal.png").arg(QLatin1String(button)));
        const QImage hover = Load(QStringLiteral("%1_hover.png").arg(QLatin1String(button)));
        ASSERT_FALSE(normal.isNull());
        ASSERT_FALSE(hover.isNull());
        // Visible user-interface parts need at least 3:1.
        EXPECT_GE(Contrast(normal, kTitleBand), 3.0);
        EXPECT_GE(Contrast(hover, kTitleBand), 3.0);
        EXPECT_NE(normal, hover);
    }
}

TEST(Pictures, DifferentThingsHaveDifferentPictures)
{
    const std::pair<const char*, const char*> pairs[] = {
        {"maximum_normal.png", "restore_normal.png"},   {"maximum_hover.png", "restore_hover.png"},
        {"memu_normal.png", "help_normal.png"},         {"icon_group.png", "icon_task.png"},
        {"icon_group.png", "icon_logs.png"},            {"icon_group.png", "icon_pushinstall.png"},
        {"icon_task.png", "icon_logs.png"},             {"icon_task.png", "icon_pushinstall.png"},
        {"icon_logs.png", "icon_pushinstall.png"},      {"icon_user.png", "icon_lock.png"},
        {"state_normal.png", "state_closed.png"},       {"state_locked.png", "state_disable.png"},
        {"icon_add_computer.png", "icon_new_group.png"}, {"shrink_normal.png", "expansion_normal.png"},
        {"check_sel.png", "check_unsel.png"},           {"check_halfsel.png", "check_unsel.png"},
    };
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(std::string(first) + " / " + second);
        const QImage a = Load(QLatin1String(first));
        const QImage b = Load(QLatin1String(second));
        ASSERT_FALSE(a.isNull());
        ASSERT_FALSE(b.isNull());
        EXPECT_NE(a, b);
    }
}

// A display text without its markup, place markers and tokens with digits (codes, sizes);
// latinOnly keeps only its runs of Latin letters (the names, protocols and words a Chinese
// text leaves in English).
QString TextWords(QString text, bool latinOnly)
{
    static const QRegularExpression markup(QStringLiteral("<[^>]*>|&[a-z]+;|%[0-9]+|https?://\\S+"));
    static const QRegularExpression latin(QStringLiteral("[A-Za-z][A-Za-z'.-]*[A-Za-z]|[A-Za-z]"));
    text.replace(markup, QStringLiteral(" "));
    QStringList words;
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        if (word.contains(QRegularExpression(QStringLiteral("[0-9]")))) {
            continue;
        }
        if (!latinOnly) {
            words << word;
            continue;
        }
        for (auto match = latin.globalMatch(word); match.hasNext();) {
            words << match.next().captured();
        }
    }
    return words.join(QLatin1Char(' '));
}

// The display texts of a catalogue as TextWords gives them, one a line.
QStringList CatalogueWords(const QString& file, bool latinOnly)
{
    QStringList lines;
    const auto catalogue = hvktest::ReadCatalogue(kSources + QStringLiteral("/lang/") + file);
    for (const auto& [key, translation] : catalogue) {
        const QString line = TextWords(translation.isEmpty() ? key.second : translation, latinOnly);
        if (!line.isEmpty()) {
            lines << line;
        }
    }
    return lines;
}

// The words hunspell does not know (English, with the product's own word list).
QStringList Misspelt(const QStringList& lines, const hvktest::TempFolder& folder)
{
    const QString input = QString::fromStdString(folder.File("texts.txt"));
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        ADD_FAILURE() << "cannot write " << input.toStdString();
        return {};
    }
    file.write(lines.join(QLatin1Char('\n')).toUtf8());
    file.close();
    QProcess hunspell;
    hunspell.start(QStringLiteral("hunspell"),
                   {QStringLiteral("-d"), QStringLiteral("en_US"), QStringLiteral("-p"),
                    kSources + QStringLiteral("/lang/words.txt"), QStringLiteral("-l"), input});
    if (!hunspell.waitForFinished(60000) || hunspell.exitCode() != 0) {
        ADD_FAILURE() << "hunspell (scripts/install-deps.sh) did not run: "
                      << hunspell.readAllStandardError().toStdString();
        return {};
    }
    QStringList unknown =
        QString::fromUtf8(hunspell.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    unknown.removeDuplicates();
    return unknown;
}

// Both catalogues against hunspell and the product's own word list (its names, file kinds,
// protocols). Debian ships no Chinese dictionary for hunspell or aspell (and Chinese has no
// spaces to find words by): the English words the Chinese texts keep are checked as the
// English ones. Each run also shows that the checker finds a slip at all.
TEST(Texts, TheCataloguesAreSpeltRight)
{
    const struct {
        const char* file;
        bool latinOnly;
        int lines;
        QString slip;
        QString word;
    } catalogues[] = {
        {"PLX_en.ts", false, 500, QStringLiteral("You can copy emial address"), QStringLiteral("emial")},
        {"PLX_zh.ts", true, 20, QStringLiteral("\u590d\u5236Emial\u5730\u5740"), QStringLiteral("Emial")},
    };
    hvktest::TempFolder folder("looks-spelling");
    for (const auto& c : catalogues) {
        SCOPED_TRACE(c.file);
        const QStringList lines = CatalogueWords(QString::fromLatin1(c.file), c.latinOnly);
        ASSERT_GT(lines.size(), c.lines);
        const QStringList unknown = Misspelt(lines, folder);
        EXPECT_TRUE(unknown.isEmpty()) << "misspelt or missing from lang/words.txt: "
                                       << unknown.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(Misspelt({TextWords(c.slip, c.latinOnly)}, folder), QStringList{c.word});
    }
}

TEST(Texts, TheCopyrightLineHasOneSign)
{
    const std::u16string line =
        hvkos::IniReadString(Picture(QStringLiteral("default")).toStdString(), u"main", u"copyright", u"");
    const QString text = QString::fromStdU16String(line);
    EXPECT_TRUE(text.contains(QLatin1String("%1"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("(C)"))) << text.toStdString();
}

// The darkest pixel of a widget's picture: the colour its text is drawn in.
QColor Darkest(QWidget* widget)
{
    const QImage image = hvktest::Grab(widget).convertToFormat(QImage::Format_ARGB32);
    QColor darkest(Qt::white);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.lightness() < darkest.lightness()) {
                darkest = pixel;
            }
        }
    }
    return darkest;
}

TEST(StyleSheet, ColouredLabelsKeepTheirColourAndFaintTextsAreLighter)
{
    const QPalette before = qApp->palette();
    ApplyStyleSheet(*qApp);
    // An error label coloured as the widget library colours it (through its palette).
    QLabel error(QStringLiteral("The password is not consistent"));
    QPalette red = error.palette();
    red.setColor(QPalette::WindowText, Qt::red);
    error.setPalette(red);
    error.show();
    hvktest::ProcessPosted();
    bool reddish = false;
    const QImage image = hvktest::Grab(&error).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height() && !reddish; ++y) {
        for (int x = 0; x < image.width() && !reddish; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            reddish = pixel.red() > 200 && pixel.green() < 80 && pixel.blue() < 80;
        }
    }
    EXPECT_TRUE(reddish) << "the label is drawn in red";

    QLineEdit entered(QStringLiteral("admin"));
    QLineEdit placeholder;
    placeholder.setPlaceholderText(QStringLiteral("admin"));
    QLineEdit disabled(QStringLiteral("admin"));
    disabled.setEnabled(false);
    for (QLineEdit* edit : {&entered, &placeholder, &disabled}) {
        edit->resize(200, 28);
        edit->show();
    }
    hvktest::ProcessPosted();
    const int text = Darkest(&entered).lightness();
    EXPECT_GT(Darkest(&placeholder).lightness(), text + 40) << "the placeholder is lighter than entered text";
    EXPECT_GT(Darkest(&disabled).lightness(), text + 40) << "a disabled field's text is lighter";
    qApp->setStyleSheet(QString());
    qApp->setPalette(before);
}

TEST(StyleSheet, DateFieldsDrawTheirArrowAsTheDropDownsDo)
{
    // The platform's arrow frame is a dark sunken corner inside the light border: a date
    // field with its calendar draws its arrow area as the drop-downs do, pixel for pixel.
    ApplyStyleSheet(*qApp);
    QComboBox box;
    box.addItem(QStringLiteral("2026/05/01"));
    QDateEdit date(QDate(2026, 5, 1));
    date.setCalendarPopup(true);
    date.setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    for (QWidget* field : {static_cast<QWidget*>(&box), static_cast<QWidget*>(&date)}) {
        field->resize(160, 28);
        field->show();
    }
    hvktest::ProcessPosted();
    const QImage boxImage = hvktest::Grab(&box).convertToFormat(QImage::Format_ARGB32);
    const QImage dateImage = hvktest::Grab(&date).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(boxImage.size(), dateImage.size());
    const QRect arrow(boxImage.width() - 24, 0, 24, boxImage.height());
    EXPECT_EQ(boxImage.copy(arrow), dateImage.copy(arrow));
    int dark = 0;
    for (int y = arrow.top(); y <= arrow.bottom(); ++y) {
        for (int x = arrow.left(); x <= arrow.right(); ++x) {
            dark += dateImage.pixelColor(x, y).lightness() < 110 ? 1 : 0;
        }
    }
    EXPECT_LT(dark, 12) << "dark pixels in the date field's arrow area (the arrow itself is small)";
    qApp->setStyleSheet(QString());
}

}  // namespace
