/*
 * Opens the window's menu from the keyboard. The constructor installs the widget as a filter on
 * the whole application, so eventFilter sees F10 and Alt wherever the focus is, while
 * keyPressEvent handles keys sent to the stop itself. Both paths end in OpenLater, which runs the
 * stored callback.
 */
#include "TitleMenuKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include "facelib/QFButtons.h"

CTitleMenuStop::CTitleMenuStop(QWidget* window, std::function<void()> open) : QWidget(window), m_open(std::move(open))
{
    setObjectName(QStringLiteral("TitleMenuButton"));
    setAccessibleName(tr("Menu"));
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    qApp->installEventFilter(this);
}

bool CTitleMenuStop::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->isAutoRepeat()) {
            break;
        }
        // Pressing another key clears the mark, so in Alt+F4 the later release of Alt opens
        // nothing. Auto-repeats leave above, so a held Alt keeps it.
        m_altAlone = key->key() == Qt::Key_Alt && (key->modifiers() & ~Qt::AltModifier) == Qt::NoModifier;
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::NoModifier &&
            QApplication::activeWindow() == window() && !QApplication::activePopupWidget()) {
            OpenLater();
            return true;
        }
        break;
    }
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Qt shows an application filter the same release at the native window object first; only
        // the widget's delivery counts.
        if (key->isAutoRepeat() || !watched->isWidgetType()) {
            break;
        }
        if (key->key() == Qt::Key_Alt && m_altAlone && QApplication::activeWindow() == window() &&
            !QApplication::activePopupWidget()) {
            m_altAlone = false;
            OpenLater();
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::FocusOut:
        m_altAlone = false;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void CTitleMenuStop::OpenLater()
{
    window()->setAttribute(Qt::WA_KeyboardFocusChange);
    // The zero timer lets the key event finish first; with this as context, the call is dropped if
    // the stop is destroyed meanwhile.
    QTimer::singleShot(0, this, [this] { m_open(); });
}

void CTitleMenuStop::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Enter on the numeric keypad carries KeypadModifier, so that flag is masked out.
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        OpenLater();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CTitleMenuStop::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintFocusRing(this, painter);
}
