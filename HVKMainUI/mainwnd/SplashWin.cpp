/*
 * Shows the start picture and animates it with a timer. Each tick squeezes the content panel a
 * little more, and when the slide is over the timer stops and the loading animation appears. Ticks
 * and the animation need a running event loop.
 */
#include "SplashWin.h"

#include <QIcon>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "facelib/Util.h"

namespace {

constexpr int kSlideIntervalMs = 40;
constexpr int kSlideStep = 10;
// The last offset that still gets a step: 60 goes on to 70, and 70 ends the slide. That makes
// seven steps, with the eighth tick showing the animation after about 320 ms.
constexpr int kSlideLast = 65;
constexpr int kPictureBound = 65535;

}  // namespace

CSplashWin::CSplashWin(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    setWindowIcon(QIcon(Util::getResFullPath(QStringLiteral("../res/icon.ico"))));
    hide();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_background = new QPixmap(Util::getResFullPath(QStringLiteral("../res/start-bg.png")));
    setFixedSize(m_background->size().boundedTo(QSize(kPictureBound, kPictureBound)));
    setWindowFlags(Qt::SplashScreen);

    m_content = new QWidget();
    auto* inner = new QVBoxLayout(m_content);
    auto* logo = new QLabel();
    logo->setPixmap(QPixmap(Util::getResFullPath(QStringLiteral("../res/start-logo.png"))));
    inner->addWidget(logo, 0, Qt::AlignHCenter | Qt::AlignTop);
    auto* lettering = new QLabel();
    lettering->setPixmap(QPixmap(Util::getResFullPath(QStringLiteral("../res/text_hvk.png"))));
    inner->addWidget(lettering, 0, Qt::AlignHCenter | Qt::AlignBottom);
    outer->addWidget(m_content, 1);

    m_loading = new QLabel();
    m_movie = new QMovie(Util::getResFullPath(QStringLiteral("../res/loading.gif")), QByteArray(), this);
    m_loading->setMovie(m_movie);
    m_movie->start();
    outer->addWidget(m_loading, 0, Qt::AlignHCenter | Qt::AlignBottom);
    m_loading->hide();

    m_timer.setInterval(kSlideIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &CSplashWin::onTimeout);
    m_timer.start();
}

// The pixmap is no QObject and has no parent to delete it, unlike the widgets and the movie.
CSplashWin::~CSplashWin() { delete m_background; }

void CSplashWin::onTimeout()
{
    if (m_offset <= kSlideLast) {
        m_offset += kSlideStep;
        // Equal margins above and below shrink the panel from both ends, moving the logo down and
        // the lettering up.
        m_content->setContentsMargins(0, m_offset, 0, m_offset);
        return;
    }
    m_timer.stop();
    m_loading->show();
}

void CSplashWin::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, *m_background);
}
