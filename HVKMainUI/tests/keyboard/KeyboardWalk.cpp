#include "KeyboardWalk.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include "FoucsLabel.h"
#include "hvktest/GuiTest.h"

namespace keywalk {

namespace {

// Whether a key's release has come to this program since the watch began: the press before
// it has then been handled (the focus moved, the field typed, the button pressed).
class ReleaseWatch : public QObject {
public:
    explicit ReleaseWatch(Qt::Key key) : m_key(key) { qApp->installEventFilter(this); }
    ~ReleaseWatch() override { qApp->removeEventFilter(this); }
    bool Seen() const { return m_seen; }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(event);
            const int code = key->key() == Qt::Key_Backtab ? Qt::Key_Tab : key->key();
            if (code == m_key && !key->isAutoRepeat()) {
                m_seen = true;
            }
        }
        return QObject::eventFilter(object, event);
    }

private:
    const int m_key;
    bool m_seen = false;
};

// The Qt key of the last key of an xdotool sequence ("shift+Tab" ends in Tab).
Qt::Key LastKey(const QString& keys)
{
    const QStringList all = keys.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString last = all.isEmpty() ? QString() : all.last().section(QLatin1Char('+'), -1);
    if (last == QLatin1String("Tab")) {
        return Qt::Key_Tab;
    }
    if (last == QLatin1String("Return")) {
        return Qt::Key_Return;
    }
    if (last == QLatin1String("Escape")) {
        return Qt::Key_Escape;
    }
    if (last == QLatin1String("space")) {
        return Qt::Key_Space;
    }
    if (last == QLatin1String("F10")) {
        return Qt::Key_F10;
    }
    if (last == QLatin1String("Delete")) {
        return Qt::Key_Delete;
    }
    return Qt::Key_unknown;
}

QImage Picture(QWidget* window) { return window->grab().toImage(); }

// The part of the window's picture where the control lies, with a margin for a ring drawn
// round it.
QImage PartOf(const QImage& picture, QWidget* window, QWidget* control)
{
    const QRect place = QRect(control->mapTo(window, QPoint(0, 0)), control->size()).adjusted(-3, -3, 3, 3);
    return picture.copy(place.intersected(picture.rect()));
}

// Whether the two pictures of a control differ enough for an eye to see it: some pixel changes
// by at least a quarter of the scale in a colour. A ring in the pale colour of selected rows
// (some twenty steps from white) differs, but nobody sees where the keyboard is.
bool VisiblyDiffers(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) {
        return true;
    }
    constexpr int kVisibleStep = 64;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) {
            if (std::abs(qRed(p[column]) - qRed(q[column])) >= kVisibleStep ||
                std::abs(qGreen(p[column]) - qGreen(q[column])) >= kVisibleStep ||
                std::abs(qBlue(p[column]) - qBlue(q[column])) >= kVisibleStep) {
                return true;
            }
        }
    }
    return false;
}

void Save(const QImage& picture, const QString& name)
{
    if (!hvktest::ScreenshotRun()) {
        return;
    }
    QDir().mkpath(PictureFolder());
    picture.save(PictureFolder() + QLatin1Char('/') + name + QStringLiteral(".png"), "PNG");
}

// Of the buttons of an exclusive group (radio buttons), Tab stops at the checked one only;
// the arrow keys move between them.
bool LeftToArrowKeys(QWidget* widget)
{
    auto* button = qobject_cast<QAbstractButton*>(widget);
    if (!button || !button->isCheckable() || button->isChecked()) {
        return false;
    }
    QList<QAbstractButton*> members;
    if (QButtonGroup* group = button->group()) {
        members = group->exclusive() ? group->buttons() : members;
    } else if (button->autoExclusive() && button->parentWidget()) {
        members = button->parentWidget()->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    }
    for (QAbstractButton* other : members) {
        if (other != button && other->isChecked()) {
            return true;
        }
    }
    return false;
}

QString Names(const QList<QWidget*>& widgets)
{
    QStringList names;
    for (const QWidget* widget : widgets) {
        names << Describe(widget);
    }
    return names.join(QStringLiteral(" > "));
}

}  // namespace

QString PictureFolder() { return qEnvironmentVariable("HVK_SCREENSHOT_DIR") + QStringLiteral("/keyboard-walk"); }

QString Describe(const QWidget* widget)
{
    if (!widget) {
        return QStringLiteral("(nothing)");
    }
    QString text;
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        text = button->text();
    } else if (auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        text = edit->placeholderText();
    } else if (auto* label = qobject_cast<const QLabel*>(widget)) {
        text = label->text();
    } else if (auto* item = qobject_cast<const CFoucsLabel*>(widget)) {
        text = item->GetText();
    }
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty()) {
        name += QLatin1Char('#') + widget->objectName();
    }
    if (!text.isEmpty()) {
        name += QStringLiteral(" \"%1\"").arg(text.left(30));
    }
    return name;
}

QList<QWidget*> FocusableControls(QWidget* window)
{
    QList<QWidget*> controls;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->isWindow() || widget->window() != window || !widget->isVisibleTo(window) ||
            !widget->isEnabled() || widget->focusProxy() || !(widget->focusPolicy() & Qt::TabFocus) ||
            LeftToArrowKeys(widget)) {
            continue;
        }
        controls << widget;
    }
    return controls;
}

bool PressKeys(const QString& keys)
{
    const Qt::Key last = LastKey(keys);
    if (last == Qt::Key_unknown) {
        ADD_FAILURE() << "no key to wait for in \"" << keys.toStdString() << "\"";
        return false;
    }
    ReleaseWatch watch(last);
    QPointer<QWidget> target(QApplication::focusWidget() ? QApplication::focusWidget()->window()
                                                         : QApplication::activeWindow());
    if (!hvktest::DesktopKeys(keys)) {
        return false;
    }
    return hvktest::ProcessUntil([&] { return watch.Seen() || !target || !target->isVisible(); }, hvktest::kAnswerMs);
}

Round GoRound(QWidget* window, bool backwards, int bound, const QString& name)
{
    Round round;
    QWidget* start = QApplication::focusWidget();
    const QString way = backwards ? QStringLiteral("backtab") : QStringLiteral("tab");
    QImage before = Picture(window);
    if (!backwards) {
        Save(before, QStringLiteral("%1-%2-00").arg(name, way));
    }
    for (int i = 1; i <= bound; ++i) {
        QWidget* from = QApplication::focusWidget();
        // Handed to the window as the window system hands it keys (a window blocked by a
        // modal one gets nothing), and handled before UserKey returns.
        hvktest::UserKey(window, backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                         backwards ? Qt::ShiftModifier : Qt::NoModifier);
        QWidget* now = QApplication::focusWidget();
        if (now == from && now == start && i == 1 && FocusableControls(window).size() == 1) {
            // The window's only control: Tab has nowhere else to go.
            round.stops << now;
            return round;
        }
        if (now == from) {
            round.fault = QStringLiteral("the key stays in %1 (stop %2)").arg(Describe(from)).arg(i);
            Save(Picture(window), QStringLiteral("%1-%2-trapped").arg(name, way));
            return round;
        }
        if (!now || now->window() != window) {
            round.fault = QStringLiteral("the focus left the window for %1").arg(Describe(now));
            return round;
        }
        const QImage picture = Picture(window);
        if (!backwards) {
            Save(picture, QStringLiteral("%1-%2-%3").arg(name, way).arg(i, 2, 10, QLatin1Char('0')));
        }
        if (!VisiblyDiffers(PartOf(picture, window, now), PartOf(before, window, now))) {
            round.unseen << Describe(now);
        }
        before = picture;
        round.stops << now;
        if (now == start) {
            return round;
        }
    }
    round.fault = QStringLiteral("not back at %1 after %2 keys").arg(Describe(start)).arg(bound);
    return round;
}

void WalkRound(QWidget* window, const QString& name, const QList<QList<QWidget*>>& mustReach, Walk walk)
{
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return window->isActiveWindow(); }, hvktest::kAnswerMs))
        << name.toStdString() << ": the window never took the keyboard";
    const QList<QWidget*> controls = FocusableControls(window);
    if (controls.isEmpty()) {
        // A window with nothing to press (a picture and its texts): Escape alone ends it.
        return;
    }
    auto inside = [&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == window; };
    if (!inside()) {
        // Nothing has the focus yet: the first Tab gives it to the first control.
        hvktest::UserKey(window, Qt::Key_Tab);
    }
    ASSERT_TRUE(inside()) << name.toStdString() << ": Tab gives the focus to nothing in the window";
    QWidget* start = QApplication::focusWidget();
    const int bound = controls.size() + 2;

    const Round forth = GoRound(window, false, bound, name);
    EXPECT_TRUE(forth.fault.isEmpty()) << name.toStdString() << ": Tab from " << Describe(start).toStdString() << ": "
                                       << forth.fault.toStdString() << "\n  stops: " << Names(forth.stops).toStdString();
    QList<QWidget*> missing;
    for (QWidget* control : controls) {
        if (!forth.stops.contains(control)) {
            missing << control;
        }
    }
    for (const QList<QWidget*>& group : mustReach) {
        bool reached = false;
        for (QWidget* control : group) {
            for (QWidget* stop : forth.stops) {
                reached = reached || stop == control || control->isAncestorOf(stop) || stop == control->parentWidget();
            }
        }
        if (!reached) {
            missing << group;
        }
    }
    const bool whole = walk == Walk::Whole;
    if (forth.fault.isEmpty() && whole) {
        EXPECT_TRUE(missing.isEmpty()) << name.toStdString() << ": Tab never reaches " << Names(missing).toStdString()
                                       << "\n  stops: " << Names(forth.stops).toStdString();
    }
    EXPECT_TRUE(forth.unseen.isEmpty() || !whole) << name.toStdString() << ": no sign of the focus on "
                                        << forth.unseen.join(QStringLiteral(", ")).toStdString();

    if (QApplication::focusWidget() != start) {
        // Only after a failed round: the other way is walked from the same control.
        start->setFocus(Qt::TabFocusReason);
    }
    const Round back = GoRound(window, true, bound, name);
    EXPECT_TRUE(back.fault.isEmpty()) << name.toStdString() << ": Shift+Tab from " << Describe(start).toStdString()
                                      << ": " << back.fault.toStdString()
                                      << "\n  stops: " << Names(back.stops).toStdString();
    if (forth.fault.isEmpty() && back.fault.isEmpty() && whole) {
        QList<QWidget*> reversed;
        for (int i = forth.stops.size() - 2; i >= 0; --i) {
            reversed << forth.stops[i];
        }
        reversed << start;
        EXPECT_EQ(Names(back.stops).toStdString(), Names(reversed).toStdString())
            << name.toStdString() << ": Shift+Tab goes back the way Tab came";
    }
    EXPECT_TRUE(back.unseen.isEmpty() || !whole) << name.toStdString() << ": no sign of the focus on "
                                       << back.unseen.join(QStringLiteral(", ")).toStdString();
    if (QApplication::focusWidget() != start) {
        start->setFocus(Qt::TabFocusReason);
    }
}

}  // namespace keywalk
