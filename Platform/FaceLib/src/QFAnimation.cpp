/*
 * Steps through picture frames on a timer, and turns desktop icons into PNG files that can be used
 * by path. The animation only keeps a frame number and announces each change; drawing is left to
 * whoever listens. The icon part picks an icon by place type or by file name, then writes it once
 * into a per-user cache folder, where later calls with the same key find it.
 */
#include "facelib/QFAnimation.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <sys/stat.h>

// ---- CQFAnimationObj ----

CQFAnimationObj::CQFAnimationObj(const QList<QPixmap>& frames, int intervalMs, QObject* parent)
    : QObject(parent), m_frames(frames), m_timer(new QTimer(this))
{
    m_timer->setInterval(intervalMs);
    connect(m_timer, &QTimer::timeout, this, [this] { OnTick(); });
}

// Delegates with an empty list so the timer is set up first. A picture that cannot be loaded still
// takes its place as a null pixmap, so frame numbers match positions in the list.
CQFAnimationObj::CQFAnimationObj(const QStringList& pictures, int intervalMs, QObject* parent)
    : CQFAnimationObj(QList<QPixmap>(), intervalMs, parent)
{
    for (const QString& path : pictures) {
        m_frames.append(QPixmap(path));
    }
}

CQFAnimationObj::~CQFAnimationObj() { m_timer->stop(); }

void CQFAnimationObj::start()
{
    // Rewinds without emitting: the first frameChanged comes one interval later, with 1 when there
    // are several frames.
    m_frame = 0;
    m_timer->start();
}

void CQFAnimationObj::stop() { m_timer->stop(); }

bool CQFAnimationObj::isRunning() const { return m_timer->isActive(); }

QPixmap CQFAnimationObj::currentPixmap() const
{
    return m_frames.isEmpty() ? QPixmap() : m_frames.value(m_frame % m_frames.size());
}

void CQFAnimationObj::SetFrames(const QList<QPixmap>& frames)
{
    m_frames = frames;
    m_frame = 0;
}

void CQFAnimationObj::OnTick()
{
    // With three frames the numbers run 0, 1, 2, 0. Without frames the count just rises, which
    // also avoids a modulo by zero.
    m_frame = m_frames.isEmpty() ? m_frame + 1 : (m_frame + 1) % m_frames.size();
    emit frameChanged(m_frame);
}

// ---- CQFBrowserIconProc ----

namespace {

QString IconFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty()) {
        base = QDir::homePath() + QStringLiteral("/.cache");
    }
    // mkdir makes one level at a time, so the base must exist before the loop adds its private
    // (0700) folders.
    QDir().mkpath(base);
    QString folder = base;
    for (const char* part : {"Orvane", "HVK", "icons"}) {
        folder += QLatin1Char('/') + QLatin1String(part);
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    }
    return folder;
}

}  // namespace

CQFBrowserIconProc::CQFBrowserIconProc() = default;
CQFBrowserIconProc::~CQFBrowserIconProc() = default;

CQFBrowserIconProc* CQFBrowserIconProc::CreateBrowseIconProc() { return new CQFBrowserIconProc(); }

QIcon CQFBrowserIconProc::GetSysIcon(int type) const
{
    // The icon theme's picture when the console has one (start-up names it), else the style's.
    struct Kind {
        const char* themeName;
        QStyle::StandardPixmap standard;
    };
    // Stays in force for ICON_FILE and any unknown type.
    Kind kind{"text-x-generic", QStyle::SP_FileIcon};
    switch (type) {
    case ICON_COMPUTER:
        kind = {"computer", QStyle::SP_ComputerIcon};
        break;
    case ICON_DRIVE:
        kind = {"drive-harddisk", QStyle::SP_DriveHDIcon};
        break;
    case ICON_NETWORK:
        kind = {"network-workgroup", QStyle::SP_DriveNetIcon};
        break;
    case ICON_DESKTOP:
        kind = {"user-desktop", QStyle::SP_DesktopIcon};
        break;
    case ICON_TRASH:
        kind = {"user-trash", QStyle::SP_TrashIcon};
        break;
    case ICON_FOLDER:
        kind = {"folder", QStyle::SP_DirIcon};
        break;
    default:
        break;
    }
    return QIcon::fromTheme(QLatin1String(kind.themeName), QApplication::style()->standardIcon(kind.standard));
}

QString CQFBrowserIconProc::GetSysPixBufFileName(int type)
{
    // The cached file is named for the theme too: a file from another theme is not this picture.
    return Store(QStringLiteral("sys-%1-%2").arg(type).arg(QIcon::themeName()), GetSysIcon(type));
}

QString CQFBrowserIconProc::GetFileFileName(const char* utf8Name)
{
    const QString name = QString::fromUtf8(utf8Name ? utf8Name : "");
    // Matches on the name alone, so the file need not exist. For "a.txt", text/plain becomes the
    // key "text-plain", as a slash would name a subfolder.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    QString key = mime.name();
    key.replace(QLatin1Char('/'), QLatin1Char('-'));
    QIcon icon = QIcon::fromTheme(mime.iconName());
    if (icon.isNull()) {
        icon = QIcon::fromTheme(mime.genericIconName(), GetSysIcon(ICON_FILE));
    }
    return Store(QStringLiteral("file-") + key, icon);
}

QString CQFBrowserIconProc::Store(const QString& name, const QIcon& icon)
{
    const QString path = IconFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    // An existing file wins and the icon passed in is ignored.
    if (QFileInfo::exists(path)) {
        return path;
    }
    QSaveFile file(path);
    // Until commit succeeds nothing appears under the final name, so a failed write leaves no
    // partial picture to be reused; the caller gets an empty path.
    if (!file.open(QIODevice::WriteOnly) || !icon.pixmap(16, 16).save(&file, "PNG") || !file.commit()) {
        return QString();
    }
    return path;
}
