#include "MouseEffects.h"

#include <QtCore/private/qmetaobject_p.h>
#include <QtCore/private/qobject_p.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QMetaMethod>
#include <QPointer>
#include <QSet>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <vector>

#include "KeyboardWalk.h"
#include "OwnCode.h"
#include "facelib/QFPopWnd.h"
#include "hvktest/GuiTest.h"

namespace keywalk {

namespace {

enum class Gesture { Press, DoubleClick, Hover, Click };

struct MouseSignal {
    const char* name;
    Gesture gesture;
};

// The mouse signals of Qt's item views and item widgets, by the gesture that emits them (an
// activation is a double click in the console's style).
const MouseSignal kMouseSignals[] = {
    {"pressed", Gesture::Press},
    {"clicked", Gesture::Press},
    {"itemPressed", Gesture::Press},
    {"itemClicked", Gesture::Press},
    {"cellPressed", Gesture::Press},
    {"cellClicked", Gesture::Press},
    {"doubleClicked", Gesture::DoubleClick},
    {"itemDoubleClicked", Gesture::DoubleClick},
    {"cellDoubleClicked", Gesture::DoubleClick},
    {"activated", Gesture::DoubleClick},
    {"itemActivated", Gesture::DoubleClick},
    {"cellActivated", Gesture::DoubleClick},
    {"entered", Gesture::Hover},
    {"itemEntered", Gesture::Hover},
    {"cellEntered", Gesture::Hover},
};

const char* GestureName(Gesture gesture)
{
    switch (gesture) {
    case Gesture::Press:
        return "a press";
    case Gesture::DoubleClick:
        return "a double click";
    case Gesture::Hover:
        return "the pointer";
    case Gesture::Click:
        return "a click";
    }
    return "";
}

bool IsMouseSignal(const QByteArray& name, Gesture gesture)
{
    for (const MouseSignal& known : kMouseSignals) {
        if (known.gesture == gesture && name == known.name) {
            return true;
        }
    }
    return false;
}

struct Access : QObject {
    using QObject::isSignalConnected;
    using QObject::receivers;
};
struct ViewAccess : QAbstractItemView {
    using QAbstractItemView::state;
    static constexpr State kEditing = EditingState;
};

// Whether an editor is open on a row of the view.
bool Editing(const QAbstractItemView* view)
{
    const auto state = &ViewAccess::state;
    return (view->*state)() == ViewAccess::kEditing;
}

// The view's mouse signals of the gesture that something listens to, beyond the connection
// an item widget makes itself from each view signal to its item signal.
QStringList ListenedSignals(QAbstractItemView* view, Gesture gesture)
{
    bool (QObject::*connected)(const QMetaMethod&) const = &Access::isSignalConnected;
    int (QObject::*receivers)(const char*) const = &Access::receivers;
    const bool itemWidget = qobject_cast<QTreeWidget*>(view) || qobject_cast<QTableWidget*>(view) ||
                            qobject_cast<QListWidget*>(view);
    QStringList names;
    const QMetaObject* meta = view->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal || !IsMouseSignal(method.name(), gesture) ||
            !(view->*connected)(method)) {
            continue;
        }
        const bool viewSignal = method.enclosingMetaObject() == &QAbstractItemView::staticMetaObject;
        if (itemWidget && viewSignal &&
            (view->*receivers)(QByteArray("2" + method.methodSignature()).constData()) <= 1) {
            continue;
        }
        if (!names.contains(QString::fromLatin1(method.name()))) {
            names << QString::fromLatin1(method.name());
        }
    }
    return names;
}

// ---- What a gesture or a key sets off ----

class EffectSpy;
EffectSpy* g_spy = nullptr;

void OnSignalBegin(QObject* sender, int index, void**);
void OnSignalEnd(QObject*, int);

// Watches, while it lives, the signals emitted on the window's thread (through Qt's signal
// spy hooks, which see every emission), the windows that show and the modal runs; records the
// effects of the input beyond the controls in hand.
class EffectSpy : public QObject {
public:
    // bracket: the view whose mouse signals of the gesture alone count (what they set off),
    // or null for all that the input sets off.
    EffectSpy(QList<QWidget*> inHand, QAbstractItemView* bracket, Gesture gesture)
        : m_inHand(std::move(inHand)), m_bracket(bracket), m_gesture(gesture)
    {
        m_active = QApplication::activeWindow();
        m_urls = hvktest::OpenedUrls().size();
        m_dialogs = hvktest::FileDialogCaptions().size();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible()) {
                m_shownBefore.insert(top);
            }
        }
        qApp->installEventFilter(this);
        hvktest::CatchUnscriptedModals([this](CQFPopWnd* window) { Opened(window); });
        g_spy = this;
        qt_register_signal_spy_callbacks(&m_hooks);
    }
    ~EffectSpy() override
    {
        qt_register_signal_spy_callbacks(nullptr);
        g_spy = nullptr;
        hvktest::CatchUnscriptedModals(nullptr);
        qApp->removeEventFilter(this);
    }

    // Once the input has been handled: the links and dialogs asked for, an editor left open;
    // then what opened is ended.
    QSet<QString> Finish(QAbstractItemView* view)
    {
        hvktest::ProcessPosted();
        if (hvktest::OpenedUrls().size() > m_urls) {
            m_effects.insert(QStringLiteral("a link opened"));
        }
        if (hvktest::FileDialogCaptions().size() > m_dialogs) {
            m_effects.insert(QStringLiteral("a file dialog"));
        }
        if (view && Editing(view)) {
            m_effects.insert(QStringLiteral("an editor on a row"));
            hvktest::UserKey(view, Qt::Key_Escape);
        }
        bool closed = false;
        for (const QPointer<QWidget>& window : m_opened) {
            if (window && window->isVisible()) {
                window->close();
                closed = true;
            }
        }
        hvktest::ProcessPosted();
        if (closed && m_active && !m_active->isActiveWindow()) {
            // The keyboard back to the window the input went to, as before the window opened.
            m_active->activateWindow();
            hvktest::ProcessUntil([this] { return !m_active || m_active->isActiveWindow(); }, hvktest::kAnswerMs);
        }
        return m_effects;
    }
    bool MouseSignalSeen() const { return m_mouseSignalSeen; }

    void Begin(QObject* sender, int index)
    {
        const QMetaMethod method = QMetaObjectPrivate::signal(sender->metaObject(), index);
        Frame frame;
        frame.inHand = InHand(sender);
        frame.mouse = frame.inHand && sender == m_bracket && IsMouseSignal(method.name(), m_gesture);
        m_mouseSignalSeen = m_mouseSignalSeen || frame.mouse;
        const bool own = method.isValid() && OwnAddress(method.enclosingMetaObject());
        const bool page = method.name() == "currentChanged" &&
                          (qobject_cast<QStackedWidget*>(sender) || qobject_cast<QTabWidget*>(sender));
        frame.counts = !frame.inHand && (own || page);
        if (frame.counts && FirstOfChain() && InBracket()) {
            m_effects.insert(page ? QStringLiteral("a page of %1 shown").arg(Name(sender))
                                  : QStringLiteral("%1::%2").arg(Name(sender), QString::fromLatin1(method.name())));
        }
        m_frames.push_back(frame);
    }
    void End()
    {
        // Signals begun before the watch end after it, never among its own.
        if (!m_frames.empty()) {
            m_frames.pop_back();
        }
    }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show && object->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(object);
            if (widget->isWindow() && !m_shownBefore.contains(widget) && InBracket()) {
                const Qt::WindowType type = widget->windowType();
                if (qobject_cast<QMenu*>(widget)) {
                    m_effects.insert(QStringLiteral("a menu opened"));
                    // A menu runs its own loop inside the input: it is closed from there.
                    QTimer::singleShot(0, widget, [widget] { widget->close(); });
                } else if (type == Qt::Popup) {
                    m_effects.insert(QStringLiteral("pop-up %1 opened").arg(Name(widget)));
                    m_opened << widget;
                } else if (type != Qt::ToolTip) {
                    Opened(widget);  // a window, dialog or tool window (a drop-down of its own)
                }
            }
        }
        return QObject::eventFilter(object, event);
    }

    static QString Name(const QObject* object)
    {
        QString name = QString::fromLatin1(object->metaObject()->className());
        if (!object->objectName().isEmpty() && !object->objectName().startsWith(QLatin1String("qt_"))) {
            name += QLatin1Char('#') + object->objectName();
        }
        return name;
    }

    QThread* const thread = QThread::currentThread();

private:
    struct Frame {
        bool inHand = false;
        bool counts = false;
        bool mouse = false;
    };

    void Opened(QWidget* window)
    {
        if (InBracket()) {
            m_effects.insert(QStringLiteral("window %1 opened").arg(Name(window)));
        }
        m_opened << window;
    }
    bool InHand(const QObject* object) const
    {
        for (const QObject* at = object; at; at = at->parent()) {
            for (QWidget* widget : m_inHand) {
                if (at == widget) {
                    return true;
                }
            }
        }
        return false;
    }
    bool FirstOfChain() const
    {
        for (const Frame& frame : m_frames) {
            if (frame.counts) {
                return false;
            }
        }
        return true;
    }
    bool InBracket() const
    {
        if (!m_bracket) {
            return true;
        }
        for (const Frame& frame : m_frames) {
            if (frame.mouse) {
                return true;
            }
        }
        return false;
    }

    QSignalSpyCallbackSet m_hooks{&OnSignalBegin, nullptr, &OnSignalEnd, nullptr};
    const QList<QWidget*> m_inHand;
    QAbstractItemView* const m_bracket;
    const Gesture m_gesture;
    std::vector<Frame> m_frames;
    QSet<QString> m_effects;
    QSet<QWidget*> m_shownBefore;
    QList<QPointer<QWidget>> m_opened;
    QPointer<QWidget> m_active;
    int m_urls = 0;
    int m_dialogs = 0;
    bool m_mouseSignalSeen = false;
};

void OnSignalBegin(QObject* sender, int index, void**)
{
    if (g_spy && QThread::currentThread() == g_spy->thread) {
        g_spy->Begin(sender, index);
    }
}

void OnSignalEnd(QObject*, int)
{
    if (g_spy && QThread::currentThread() == g_spy->thread) {
        g_spy->End();
    }
}

QString Listed(const QSet<QString>& effects)
{
    QStringList sorted = effects.values();
    sorted.sort();
    return sorted.join(QStringLiteral(", "));
}

// ---- The cases ----

// A top-level row of the view to act on, other than avoid, shown in the view.
QModelIndex RowBesides(QAbstractItemView* view, const QModelIndex& avoid)
{
    QAbstractItemModel* model = view->model();
    const int rows = model ? model->rowCount(view->rootIndex()) : 0;
    const int at = avoid.isValid() ? avoid.row() : -1;
    for (const int row : {at + 1, at - 1, 0}) {
        if (row < 0 || row >= rows || row == at) {
            continue;
        }
        for (int column = 0; column < model->columnCount(view->rootIndex()); ++column) {
            const QModelIndex index = model->index(row, column, view->rootIndex());
            view->scrollTo(index);
            const QRect place = view->visualRect(index);
            if (!place.isEmpty() && view->viewport()->rect().contains(place.center())) {
                return index;
            }
        }
    }
    return {};
}

struct Tried {
    QString key;
    QSet<QString> effects;
};

// The keys a view's row is worked by, each from the row the last left current, each effect
// watched alone.
QList<Tried> ViewKeys(QAbstractItemView* view, const QSet<QString>& wanted)
{
    QList<Tried> tried;
    view->setFocus(Qt::TabFocusReason);
    const QModelIndex from = view->currentIndex();
    const QModelIndex other = RowBesides(view, from);
    const bool down = !from.isValid() || (other.isValid() && other.row() > from.row());
    const struct {
        const char* name;
        Qt::Key key;
    } keys[] = {{down ? "Down" : "Up", down ? Qt::Key_Down : Qt::Key_Up},
                {"Enter", Qt::Key_Return},
                {"Space", Qt::Key_Space},
                {"F2", Qt::Key_F2}};
    for (const auto& key : keys) {
        if (!view->isVisible()) {
            break;
        }
        view->setFocus(Qt::TabFocusReason);
        EffectSpy spy({view}, nullptr, Gesture::Press);
        hvktest::UserKey(view, key.key);
        tried << Tried{QString::fromLatin1(key.name), spy.Finish(view)};
        if (tried.last().effects.contains(wanted)) {
            break;
        }
    }
    return tried;
}

// The keys of another control, on the stop that stands for it.
QList<Tried> ControlKeys(QWidget* stop, QWidget* control, const QSet<QString>& wanted)
{
    QList<Tried> tried;
    const struct {
        const char* name;
        Qt::Key key;
    } keys[] = {{"Space", Qt::Key_Space}, {"Down", Qt::Key_Down}, {"Up", Qt::Key_Up}, {"Enter", Qt::Key_Return}};
    for (const auto& key : keys) {
        if (!stop->isVisible()) {
            break;
        }
        stop->setFocus(Qt::TabFocusReason);
        EffectSpy spy({control, stop}, nullptr, Gesture::Click);
        hvktest::UserKey(stop, key.key);
        tried << Tried{QString::fromLatin1(key.name), spy.Finish(nullptr)};
        if (tried.last().effects.contains(wanted)) {
            break;
        }
    }
    return tried;
}

QString Fault(const QString& what, const QSet<QString>& wanted, const QList<Tried>& tried)
{
    QStringList keys;
    for (const Tried& key : tried) {
        keys << QStringLiteral("%1 (%2)").arg(key.key, key.effects.isEmpty() ? QStringLiteral("nothing")
                                                                              : Listed(key.effects));
    }
    return QStringLiteral("%1 sets off %2; no key does: %3").arg(what, Listed(wanted), keys.join(QStringLiteral(", ")));
}

// A view's gesture: made on another row than the current one, its effect watched, then the keys.
QString CheckView(QAbstractItemView* view, Gesture gesture, const QStringList& signalNames)
{
    const QString what = QStringLiteral("%1 on a row of %2 (%3)")
                             .arg(QLatin1String(GestureName(gesture)), Describe(view),
                                  signalNames.join(QStringLiteral(", ")));
    const QModelIndex row = RowBesides(view, view->currentIndex());
    if (!row.isValid()) {
        return {};  // a single row or none: nothing to go to
    }
    const QPoint at = view->visualRect(row).center();
    QSet<QString> wanted;
    {
        if (gesture == Gesture::Hover) {
            hvktest::UserMove(view->window(), QPoint(1, 1));
        }
        EffectSpy spy({view}, view, gesture);
        if (gesture == Gesture::Press) {
            hvktest::UserClick(view->viewport(), at);
        } else if (gesture == Gesture::DoubleClick) {
            hvktest::UserDoubleClick(view->viewport(), at);
        } else {
            hvktest::UserMove(view->viewport(), at);
        }
        const bool seen = spy.MouseSignalSeen();
        wanted = spy.Finish(view);
        if (gesture == Gesture::Hover) {
            hvktest::UserMove(view->window(), QPoint(1, 1));
        }
        if (!seen) {
            return what + QStringLiteral(": the walk's gesture emitted none of them");
        }
    }
    if (wanted.isEmpty()) {
        return {};
    }
    const QList<Tried> tried = ViewKeys(view, wanted);
    if (!tried.isEmpty() && tried.last().effects.contains(wanted)) {
        return {};
    }
    return Fault(what, wanted, tried);
}

// A place of the control where none of its children lies (the click is then its own).
QPoint OwnPlace(QWidget* control)
{
    const QRect area = control->rect();
    for (int y = 1; y <= 3; ++y) {
        for (int x = 1; x <= 7; ++x) {
            const QPoint at(area.width() * x / 8, area.height() * y / 4);
            if (!control->childAt(at)) {
                return at;
            }
        }
    }
    return {};
}

// The stop that stands for the control: itself, one holding it or held by it, or one of a row
// of alike controls beside it (whose arrows move along them).
QWidget* StopFor(QWidget* control, const QList<QWidget*>& stops)
{
    for (QWidget* stop : stops) {
        if (stop == control || stop->isAncestorOf(control) || control->isAncestorOf(stop)) {
            return stop;
        }
    }
    for (QWidget* stop : stops) {
        if (stop->parentWidget() == control->parentWidget() && stop->metaObject() == control->metaObject()) {
            return stop;
        }
    }
    return nullptr;
}

QString CheckControl(QWidget* control, QWidget* stop)
{
    const QPoint at = OwnPlace(control);
    if (at.isNull()) {
        return {};
    }
    QSet<QString> wanted;
    {
        EffectSpy spy({control}, nullptr, Gesture::Click);
        hvktest::UserClick(control, at);
        wanted = spy.Finish(nullptr);
    }
    if (wanted.isEmpty() || !stop) {
        return {};  // a control no key reaches is named by the round's own check
    }
    const QList<Tried> tried = ControlKeys(stop, control, wanted);
    if (!tried.isEmpty() && tried.last().effects.contains(wanted)) {
        return {};
    }
    return Fault(QStringLiteral("a click on %1").arg(Describe(control)), wanted, tried);
}

bool Shown(QWidget* widget, QWidget* window)
{
    return widget->window() == window && !widget->isWindow() && widget->isVisibleTo(window) && widget->isEnabled();
}

}  // namespace

QStringList KeysWithoutMouseEffects(QWidget* window, const QList<QWidget*>& stops)
{
    QStringList faults;
    QList<QAbstractItemView*> views;
    QList<QWidget*> controls;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!Shown(widget, window)) {
            continue;
        }
        auto* view = qobject_cast<QAbstractItemView*>(widget);
        if (view && !qobject_cast<QHeaderView*>(view) && view->model() && stops.contains(view)) {
            views << view;
        } else if (!view && !qobject_cast<QAbstractButton*>(widget) && HandlesClicks(widget)) {
            // Of a row of alike controls (a list of headers), one: other than its stop if it can.
            auto alike = std::find_if(controls.begin(), controls.end(), [&](QWidget* other) {
                return other->parentWidget() == widget->parentWidget() && other->metaObject() == widget->metaObject();
            });
            if (alike == controls.end()) {
                controls << widget;
            } else if (stops.contains(*alike) && !stops.contains(widget)) {
                *alike = widget;
            }
        }
    }
    for (QAbstractItemView* view : views) {
        for (const Gesture gesture : {Gesture::Hover, Gesture::Press, Gesture::DoubleClick}) {
            const QStringList names = ListenedSignals(view, gesture);
            if (names.isEmpty() || !view->isVisible()) {
                continue;
            }
            const QString fault = CheckView(view, gesture, names);
            if (!fault.isEmpty()) {
                faults << fault;
            }
        }
    }
    for (const QPointer<QWidget>& control : QList<QPointer<QWidget>>(controls.begin(), controls.end())) {
        if (control && control->isVisible() && window->isVisible()) {
            const QString fault = CheckControl(control, StopFor(control, stops));
            if (!fault.isEmpty()) {
                faults << fault;
            }
        }
    }
    return faults;
}

}  // namespace keywalk
