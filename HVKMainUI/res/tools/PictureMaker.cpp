// Makes the console's pictures at build time from their table (pictures.txt) out of an icon
// theme installed on the build machine:
//   PictureMaker <table> <icon theme folder> <theme name> <output folder>
// Each line names a path below the output folder, a size, an icon of the theme and a tint
// ("-" keeps the icon's own colours), and for an animation its frame count; see the table's
// head. Exits with 1 on a line it cannot read, an icon the theme lacks or a picture it cannot
// write, naming the line, so that no picture is ever silently missing or blank.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTextStream>
#include <cstdio>

namespace {

struct Picture {
    QString path;
    int width = 0;
    int height = 0;
    // a theme icon name, "fill" for a plain area or "dot" for a round spot of the tint, or
    // "window-pair" for two of the theme's "window" icon one behind the other
    QString icon;
    QColor tint;     // invalid: the icon's own colours
    int frames = 0;  // 0: a single picture; else the icon turns once round over the frames
};

bool ParseLine(const QString& line, Picture& picture)
{
    const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 5 && parts.size() != 6) {
        return false;
    }
    bool okWidth = false, okHeight = false, okFrames = true;
    picture.path = parts[0];
    picture.width = parts[1].toInt(&okWidth);
    picture.height = parts[2].toInt(&okHeight);
    picture.icon = parts[3];
    if (parts[4] != QLatin1String("-")) {
        picture.tint = QColor(parts[4]);
        if (!picture.tint.isValid()) {
            return false;
        }
    }
    picture.frames = parts.size() == 6 ? parts[5].toInt(&okFrames) : 0;
    const bool fill = picture.icon == QLatin1String("fill") || picture.icon == QLatin1String("dot");
    return okWidth && okHeight && okFrames && picture.width > 0 && picture.height > 0 && picture.frames >= 0 &&
           (!fill || picture.tint.isValid()) && !picture.path.contains(QLatin1String(".."));
}

// "name%2.png", frame 7 -> "name07.png".
QString FramePath(const QString& pattern, int frame)
{
    const int mark = pattern.indexOf(QLatin1Char('%'));
    if (mark < 0 || mark + 1 >= pattern.size()) {
        return pattern;
    }
    const int digits = pattern.at(mark + 1).digitValue();
    return pattern.left(mark) + QStringLiteral("%1").arg(frame, digits, 10, QLatin1Char('0')) + pattern.mid(mark + 2);
}

// The icon at the picture's size (square, centred), turned for an animation's frame, in its
// own colours or in the tint (the tint keeps the icon's shape and its transparency).
bool Render(const Picture& picture, int frame, QImage& image)
{
    image = QImage(picture.width, picture.height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    if (picture.icon == QLatin1String("fill")) {
        p.fillRect(image.rect(), picture.tint);
        return true;
    }
    if (picture.icon == QLatin1String("dot")) {
        // A status dot: a round spot of the tint, centred, a pixel inside the picture's edge.
        const qreal diameter = std::min(picture.width, picture.height) - 2.0;
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(picture.tint);
        p.drawEllipse(QRectF((picture.width - diameter) / 2.0, (picture.height - diameter) / 2.0, diameter, diameter));
        return true;
    }
    if (picture.icon == QLatin1String("window-pair")) {
        // Two of the theme's "window" icon, one behind the other (restore a window): the back
        // one at the top right, the front one at the bottom left over a cleared area.
        if (!QIcon::hasThemeIcon(QStringLiteral("window"))) {
            return false;
        }
        const int side = std::min(picture.width, picture.height) * 3 / 4;
        const QPixmap window = QIcon::fromTheme(QStringLiteral("window")).pixmap(QSize(side, side));
        const int right = picture.width - side;
        const int bottom = picture.height - side;
        p.drawPixmap(QRect(right, 0, side, side), window);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillRect(QRect(0, bottom, side, side), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawPixmap(QRect(0, bottom, side, side), window);
        if (picture.tint.isValid()) {
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(image.rect(), picture.tint);
        }
        return true;
    }
    if (!QIcon::hasThemeIcon(picture.icon)) {
        return false;
    }
    const int side = std::min(picture.width, picture.height);
    const QPixmap pixmap = QIcon::fromTheme(picture.icon).pixmap(QSize(side, side));
    if (pixmap.isNull()) {
        return false;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(picture.width / 2.0, picture.height / 2.0);
    if (picture.frames > 0) {
        p.rotate(360.0 * frame / picture.frames);
    }
    const QSize drawn = pixmap.size().scaled(side, side, Qt::KeepAspectRatio);
    p.drawPixmap(QRectF(-drawn.width() / 2.0, -drawn.height() / 2.0, drawn.width(), drawn.height()), pixmap,
                 QRectF(pixmap.rect()));
    p.resetTransform();
    if (picture.tint.isValid()) {
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), picture.tint);
    }
    return true;
}

bool Write(const QString& folder, const Picture& picture, int frame, const QString& relative)
{
    QImage image;
    if (!Render(picture, frame, image)) {
        return false;
    }
    const QString path = folder + QLatin1Char('/') + relative;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    QImageWriter writer(path, QFileInfo(path).suffix().toLatin1());
    return writer.write(image);
}

}  // namespace

int main(int argc, char** argv)
{
    // The application object loads the plug-ins: the SVG icon engine and the icon writer.
    QGuiApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: PictureMaker <table> <icon theme folder> <theme name> <output folder>\n");
        return 2;
    }
    const QString themes = QString::fromLocal8Bit(argv[2]);
    const QString theme = QString::fromLocal8Bit(argv[3]);
    if (!QFileInfo(themes + QLatin1Char('/') + theme + QStringLiteral("/index.theme")).isFile()) {
        std::fprintf(stderr, "PictureMaker: the icon theme %s is not in %s\n", argv[3], argv[2]);
        return 1;
    }
    // Only the named theme (and the themes it inherits from that folder) may answer.
    QIcon::setThemeSearchPaths({themes});
    QIcon::setThemeName(theme);
    QFile list(QString::fromLocal8Bit(argv[1]));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "PictureMaker: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString folder = QString::fromLocal8Bit(argv[4]);
    QTextStream in(&list);
    int number = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        ++number;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        Picture picture;
        bool ok = ParseLine(line, picture);
        const int frames = std::max(1, picture.frames);
        for (int frame = 0; ok && frame < frames; ++frame) {
            const QString relative = picture.frames > 0 ? FramePath(picture.path, frame) : picture.path;
            ok = Write(folder, picture, frame, relative);
        }
        if (!ok) {
            std::fprintf(stderr, "PictureMaker: %s line %d cannot be made (unreadable, or no such icon): %s\n",
                         argv[1], number, line.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
