/*
 * Extends Qt's input fields with extra signals, a length limit and changed Tab handling, and
 * builds two composite fields, for an IPv4 address and for a date. The address field keeps four
 * line edits in m_parts; typing, the period key and setIP all work on these, and the address is
 * put together from them on request. Changes are reported by signals, some of which also fire when
 * a value is set from code.
 */
#include "facelib/QFInputs.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QTextCursor>

#include "facelib/Util.h"

// ---- CQFLineEdit ----

CQFLineEdit::CQFLineEdit(const QString& iconPath, QWidget* parent) : QLineEdit(parent) { SetIcon(iconPath); }

// The old action is removed and deleted before a new one is added, so icons do not pile up at the
// left edge. An empty path leaves the field without an icon.
void CQFLineEdit::SetIcon(const QString& iconPath)
{
    m_iconPath = iconPath;
    if (m_iconAction) {
        removeAction(m_iconAction);
        delete m_iconAction;
        m_iconAction = nullptr;
    }
    if (!iconPath.isEmpty()) {
        m_iconAction = addAction(QIcon(iconPath), QLineEdit::LeadingPosition);
    }
}

void CQFLineEdit::focusOutEvent(QFocusEvent* event)
{
    // The base class goes first, so editingFinished, which it may emit, reaches its receivers
    // before sigLoseFocus.
    QLineEdit::focusOutEvent(event);
    emit sigLoseFocus();
}

void CQFLineEdit::keyReleaseEvent(QKeyEvent* event)
{
    QLineEdit::keyReleaseEvent(event);
    // The event lives only until this handler returns, so receivers must use it directly and not
    // through a queued connection.
    emit KeyReleased(event);
}

// ---- CQFTextEdit ----

namespace {

// In a text edit whose Tab moves the focus, Ctrl+Tab (and Ctrl+Shift+Tab) moves it too, as
// on the rest of the desktop, and never types a tab: it goes on as Tab (Shift+Tab).
class CtrlTabMovesFocus : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The cast relies on this filter being installed on text edits only, as CQFTextEdit does
        // for itself.
        auto* edit = static_cast<QTextEdit*>(watched);
        if (event->type() != QEvent::KeyPress || !edit->tabChangesFocus()) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) ||
            !(key->modifiers() & Qt::ControlModifier)) {
            return false;
        }
        // Shift+Tab may arrive as Key_Backtab or as Key_Tab with Shift, so both count as
        // backwards.
        const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
        QKeyEvent tab(QEvent::KeyPress, back ? Qt::Key_Backtab : Qt::Key_Tab,
                      back ? Qt::ShiftModifier : Qt::NoModifier);
        // The new event carries no Ctrl, so it passes this filter on its way to the edit and
        // cannot loop. Returning true then stops the original key from typing a tab.
        QCoreApplication::sendEvent(edit, &tab);
        return true;
    }
};

}  // namespace

CQFTextEdit::CQFTextEdit(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    setTabChangesFocus(true);
    installEventFilter(new CtrlTabMovesFocus(this));
    connect(this, &QTextEdit::textChanged, this, [this] { Clip(); });
}

// A negative length means no limit. Text already present is cut at once.
void CQFTextEdit::setMaxLength(int length)
{
    m_maxLength = length;
    Clip();
}

// Cuts from the end of the text, wherever the typing took place: with a limit of 5, typing X into
// "abcde" after "ab" gives "abXcd" with the cursor still behind the X.
void CQFTextEdit::Clip()
{
    if (m_clipping || m_maxLength < 0) {
        return;
    }
    const QString text = toPlainText();
    if (text.size() <= m_maxLength) {
        return;
    }
    // setPlainText emits textChanged, which calls Clip again; the flag makes that inner call
    // return.
    m_clipping = true;
    QTextCursor cursor = textCursor();
    // Remembered before the text is replaced, because setPlainText puts the cursor back at the
    // start. It is limited to the new end, as a position beyond it would not exist.
    const int position = qMin(cursor.position(), m_maxLength);
    setPlainText(text.left(m_maxLength));
    cursor = textCursor();
    cursor.setPosition(position);
    setTextCursor(cursor);
    m_clipping = false;
}

// ---- CQFComboBox, CQFCheckBox ----

CQFComboBox::CQFComboBox(QWidget* parent) : QComboBox(parent) {}

CQFCheckBox::CQFCheckBox(QWidget* parent) : QCheckBox(parent) {}

CQFCheckBox::CQFCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

// ---- CQFIPInputWidget ----

CQFIPInputWidget::CQFIPInputWidget(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (int i = 0; i < 4; ++i) {
        auto* part = new QLineEdit(this);
        part->setObjectName(QStringLiteral("ipPart%1").arg(i));
        // QIntValidator would let "999" stand as intermediate input.
        part->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9]")), part));
        part->setMaxLength(3);
        part->setAlignment(Qt::AlignCenter);
        part->installEventFilter(this);
        // textEdited fires for the user's input only, not for setText or clear, so setIP and Clear
        // emit sigTextChanged themselves, once for the whole address. A third digit moves on to
        // the next part and selects it, so that typing replaces what is there.
        connect(part, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            if (text.size() == 3 && i < 3) {
                m_parts[i + 1]->setFocus();
                m_parts[i + 1]->selectAll();
            }
            emit sigTextChanged();
        });
        m_parts[i] = part;
        layout->addWidget(part, 1);
        if (i < 3) {
            layout->addWidget(new QLabel(QStringLiteral("."), this));
        }
    }
}

// An address that IsIPAddress refuses empties the field instead of leaving the old one. The loop
// relies on an accepted address having four parts. Going through toInt drops leading zeros.
void CQFIPInputWidget::setIP(const QString& address)
{
    if (!Util::IsIPAddress(address)) {
        Clear();
        return;
    }
    const QStringList parts = address.split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i) {
        m_parts[i]->setText(QString::number(parts[i].toInt()));
    }
    emit sigTextChanged();
}

// Only four empty parts give an empty string. With "10", "", "0" and "5" the result is "10..0.5".
QString CQFIPInputWidget::IPAddrString() const
{
    if (IsEmpty()) {
        return QString();
    }
    // A field left empty stays empty, so an address typed only in part never reads as a
    // whole one.
    QStringList parts;
    for (QLineEdit* part : m_parts) {
        parts << (part->text().isEmpty() ? QString() : QString::number(part->text().toInt()));
    }
    return parts.join(QLatin1Char('.'));
}

bool CQFIPInputWidget::IsEmpty() const
{
    for (QLineEdit* part : m_parts) {
        if (!part->text().isEmpty()) {
            return false;
        }
    }
    return true;
}

void CQFIPInputWidget::Clear()
{
    for (QLineEdit* part : m_parts) {
        part->clear();
    }
    emit sigTextChanged();
}

// Lets a period end a part, as when an address is typed in one go: "10." moves on to the second
// part. The loop stops before the last part, which has none after it.
bool CQFIPInputWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        for (int i = 0; i < 3; ++i) {
            if (watched == m_parts[i] && key->key() == Qt::Key_Period) {
                // A period in an empty part is the one typed after three digits, which
                // moved on by themselves: it ends no further part.
                if (m_parts[i]->text().isEmpty()) {
                    return true;
                }
                m_parts[i + 1]->setFocus();
                m_parts[i + 1]->selectAll();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- CQFDateEdit, CQFTimeEdit ----

bool CQFDateEdit::focusNextPrevChild(bool next) { return QAbstractSpinBox::focusNextPrevChild(next); }

// QDateTimeEdit's own version steps through the sections, such as hours and then minutes, before
// it leaves. Calling the spin box's version makes a single Tab leave the field, here and in the
// date edit.
bool CQFTimeEdit::focusNextPrevChild(bool next) { return QAbstractSpinBox::focusNextPrevChild(next); }

// ---- CQFDateSelector ----

CQFDateSelector::CQFDateSelector(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_edit = new CQFDateEdit(QDate::currentDate(), this);
    m_edit->setCalendarPopup(true);
    m_edit->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    layout->addWidget(m_edit);
    connect(m_edit, &QDateEdit::editingFinished, this, &CQFDateSelector::sigDateEditFinish);
    // Both signals lead to sigDateEditFinish, so picking a day in the calendar reports without
    // leaving the field, and SetDate reports when it changes the date. One edit can therefore
    // report more than once.
    connect(m_edit, &QDateEdit::dateChanged, this, &CQFDateSelector::sigDateEditFinish);
}

void CQFDateSelector::SetDate(const QDate& date) { m_edit->setDate(date); }

QDate CQFDateSelector::GetDate() const { return m_edit->date(); }
