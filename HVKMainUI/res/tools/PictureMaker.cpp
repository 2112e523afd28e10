// Draws the console's plain pictures at build time from their list (pictures.txt):
//   PictureMaker <list> <output folder>
// Each line names a path below the output folder, a size, a shape and a colour (and a
// frame count for animations); see the list's head. Exits with 1 on a line it cannot
// read or a picture it cannot write, naming the line.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <cmath>
#include <cstdio>

namespace {

struct Picture {
    QString path;
    int width = 0;
    int height = 0;
    QString shape;
    QColor colour;
    int frames = 0;  // 0: a single picture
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
    picture.shape = parts[3];
    picture.colour = QColor(parts[4]);
    picture.frames = parts.size() == 6 ? parts[5].toInt(&okFrames) : 0;
    return okWidth && okHeight && okFrames && picture.width > 0 && picture.height > 0 && picture.colour.isValid() &&
           picture.frames >= 0 && !picture.path.contains(QLatin1String(".."));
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

bool Draw(QPainter& p, const Picture& picture, int frame)
{
    const QRectF area(0.5, 0.5, picture.width - 1.0, picture.height - 1.0);
    const qreal side = std::min(picture.width, picture.height);
    const qreal pen = std::max<qreal>(1.0, side / 10.0);
    const QPointF centre = area.center();
    const qreal half = side * 0.35;
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(picture.colour, pen, Qt::SolidLine, Qt::RoundCap));
    const QString& shape = picture.shape;
    if (shape == QLatin1String("box")) {
        p.setPen(Qt::NoPen);
        p.setBrush(picture.colour);
        const qreal radius = std::min<qreal>(side / 8.0, 6.0);
        p.drawRoundedRect(area, radius, radius);
    } else if (shape == QLatin1String("frame")) {
        const qreal radius = std::min<qreal>(side / 8.0, 6.0);
        p.drawRoundedRect(area.adjusted(pen, pen, -pen, -pen), radius, radius);
    } else if (shape == QLatin1String("dot")) {
        p.setPen(Qt::NoPen);
        p.setBrush(picture.colour);
        p.drawEllipse(centre, half, half);
    } else if (shape == QLatin1String("cross")) {
        p.drawLine(centre + QPointF(-half, -half), centre + QPointF(half, half));
        p.drawLine(centre + QPointF(-half, half), centre + QPointF(half, -half));
    } else if (shape == QLatin1String("plus")) {
        p.drawLine(centre + QPointF(-half, 0), centre + QPointF(half, 0));
        p.drawLine(centre + QPointF(0, -half), centre + QPointF(0, half));
    } else if (shape == QLatin1String("check")) {
        QPainterPath path(centre + QPointF(-half, 0));
        path.lineTo(centre + QPointF(-half / 3.0, half * 0.7));
        path.lineTo(centre + QPointF(half, -half * 0.7));
        p.drawPath(path);
    } else if (shape == QLatin1String("line")) {
        p.drawLine(centre + QPointF(-half, 0), centre + QPointF(half, 0));
    } else if (shape == QLatin1String("arrow-up") || shape == QLatin1String("arrow-down")) {
        const qreal dir = shape == QLatin1String("arrow-up") ? -1.0 : 1.0;
        QPainterPath path(centre + QPointF(-half, -dir * half / 2.0));
        path.lineTo(centre + QPointF(0, dir * half / 2.0));
        path.lineTo(centre + QPointF(half, -dir * half / 2.0));
        p.drawPath(path);
    } else if (shape == QLatin1String("spinner")) {
        const int count = std::max(1, picture.frames);
        const int start = -frame * 360 * 16 / count;
        const QRectF ring(centre.x() - half, centre.y() - half, 2 * half, 2 * half);
        p.drawArc(ring, start, 270 * 16);
    } else {
        return false;
    }
    return true;
}

bool Write(const QString& folder, const Picture& picture, int frame, const QString& relative)
{
    QImage image(picture.width, picture.height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        if (!Draw(painter, picture, frame)) {
            return false;
        }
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
    // The application object makes the image-format plug-ins (the icon writer) findable.
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: PictureMaker <list> <output folder>\n");
        return 2;
    }
    QFile list(QString::fromLocal8Bit(argv[1]));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "PictureMaker: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString folder = QString::fromLocal8Bit(argv[2]);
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
            std::fprintf(stderr, "PictureMaker: %s line %d cannot be drawn: %s\n", argv[1], number,
                         line.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
