/*
 * Passes run and exit on to a CQFEvtLoop, and offers a widget that covers its parent with an
 * animated waiting text in between. The cover is shown and its timer started before the loop is
 * run; exit stops and hides it before the loop is told to end, so each run needs its exit.
 */
#include "facelib/QFSyncObj.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>

#include "facelib/QFEvtLoop.h"

CQFSyncObj::CQFSyncObj() = default;
CQFSyncObj::~CQFSyncObj() = default;

void CQFSyncObj::run(CQFEvtLoop* loop)
{
    if (loop) {
        loop->Run();
    }
}

void CQFSyncObj::exit(CQFEvtLoop* loop)
{
    if (loop) {
        loop->Exit();
    }
}

CQFUISyncWaiter::CQFUISyncWaiter(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
{
    setObjectName(QStringLiteral("QFUISyncWaiter"));
    // The cover takes mouse events itself, which keeps clicks from the widgets beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_timer = new QTimer(this);
    m_timer->setInterval(300);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 4;
        update();
    });
    if (parent) {
        // The filter lets the cover follow the parent's size while it is shown.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    hide();
}

CQFUISyncWaiter::~CQFUISyncWaiter() = default;

void CQFUISyncWaiter::run(CQFEvtLoop* loop)
{
    if (parentWidget()) {
        setGeometry(parentWidget()->rect());
    }
    m_step = 0;
    // Siblings created later would otherwise lie above the cover.
    raise();
    show();
    m_timer->start();
    CQFSyncObj::run(loop);
}

void CQFUISyncWaiter::exit(CQFEvtLoop* loop)
{
    m_timer->stop();
    hide();
    CQFSyncObj::exit(loop);
}

void CQFUISyncWaiter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(255, 255, 255, 200));
    QFont font = painter.font();
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(QColor(75, 174, 178));
    // Spaces pad the dots to three characters, which keeps the centred text from jumping much:
    // step 1 gives one dot and two spaces.
    const QString dots = QString(m_step, QLatin1Char('.')) + QString(3 - m_step, QLatin1Char(' '));
    painter.drawText(rect(), Qt::AlignCenter, m_text + dots);
}

bool CQFUISyncWaiter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}
