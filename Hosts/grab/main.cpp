// hvk-grab: saves what an X display shows into a PNG file, its root window or one window of
// it (by the id that xdotool and xwininfo print). The demonstration script keeps with it a
// picture of the console it started under a display of its own, which no one looks at.
//
//   hvk-grab [--window ID] OUTPUT.png
//
// The display is $DISPLAY. Exits 0 once the file is written; otherwise 1 (2 for a wrong
// command line) with the reason on standard error. The file appears whole or not at all.
#include <QGuiApplication>
#include <QPixmap>
#include <QSaveFile>
#include <QScreen>
#include <QString>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kBadCommand = 2;

int Fail(const std::string& why)
{
    std::fprintf(stderr, "hvk-grab: %s\n", why.c_str());
    return 1;
}

int Usage()
{
    std::fprintf(stderr, "usage: hvk-grab [--window ID] OUTPUT.png\n");
    return kBadCommand;
}

}  // namespace

int main(int argc, char** argv)
{
    WId window = 0;
    QString output;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--window") == 0 && i + 1 < argc) {
            bool ok = false;
            // Decimal as xdotool prints it, or 0x... as xwininfo does.
            window = static_cast<WId>(QString::fromLocal8Bit(argv[++i]).toULongLong(&ok, 0));
            if (!ok || window == 0) {
                return Usage();
            }
        } else if (output.isEmpty() && argv[i][0] != '-') {
            output = QString::fromLocal8Bit(argv[i]);
        } else {
            return Usage();
        }
    }
    if (output.isEmpty()) {
        return Usage();
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        return Fail("DISPLAY is not set");
    }
    // The X display itself, pixel for pixel, whatever platform the environment asks for.
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "0");
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    QGuiApplication app(argc, argv);

    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return Fail("the display has no screen");
    }
    const QPixmap picture = screen->grabWindow(window);
    if (picture.isNull()) {
        return Fail(window ? "no window " + std::to_string(window) + " on the display" : "the screen cannot be read");
    }
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") || !file.commit()) {
        return Fail("cannot write " + output.toStdString() + ": " + file.errorString().toStdString());
    }
    return 0;
}
