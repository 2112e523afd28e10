// Input widgets of the console's windows.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QTextEdit>
#include <QWidget>

// A line edit with an optional leading picture; tells when it loses the focus.
class CQFLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CQFLineEdit(const QString& iconPath = QString(), QWidget* parent = nullptr);
    void SetIcon(const QString& iconPath);
    QString IconPath() const { return m_iconPath; }

signals:
    void sigLoseFocus();
    void KeyReleased(QKeyEvent* event);

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QString m_iconPath;
    QAction* m_iconAction = nullptr;
};

// A plain-text edit that keeps at most a number of characters. Tab and Ctrl+Tab (with Shift,
// backwards) move the focus on, as in every other field of a window: a box that must hold tab
// characters says so with setTabChangesFocus(false).
class CQFTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit CQFTextEdit(QWidget* parent = nullptr);
    // Negative: no limit.
    void setMaxLength(int length);
    int maxLength() const { return m_maxLength; }
    QString text() const { return toPlainText(); }

private:
    void Clip();

    int m_maxLength = -1;
    bool m_clipping = false;
};

class CQFComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CQFComboBox(QWidget* parent = nullptr);
};

class CQFCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit CQFCheckBox(QWidget* parent = nullptr);
    explicit CQFCheckBox(const QString& text, QWidget* parent = nullptr);
};

// Four number fields of an IPv4 address.
class CQFIPInputWidget : public QWidget {
    Q_OBJECT
public:
    explicit CQFIPInputWidget(QWidget* parent = nullptr);
    // Fields from the address; a text that is no address clears them.
    void setIP(const QString& address);
    // "a.b.c.d" of the fields; an empty field gives an empty part ("127..0.1"), and a widget
    // with every field empty the empty text.
    QString IPAddrString() const;
    bool IsEmpty() const;
    void Clear();

signals:
    void sigTextChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_parts[4];
};

// A date and a time field of a window. Tab leaves the field for the next control, as in every
// other field (Qt's own field first steps through its parts: day, month, year); Left and Right
// move between the parts, Up and Down change the one the cursor is in.
class CQFDateEdit : public QDateEdit {
    Q_OBJECT
public:
    explicit CQFDateEdit(const QDate& date, QWidget* parent = nullptr) : QDateEdit(date, parent) {}

protected:
    bool focusNextPrevChild(bool next) override;
};

class CQFTimeEdit : public QTimeEdit {
    Q_OBJECT
public:
    explicit CQFTimeEdit(const QTime& time, QWidget* parent = nullptr) : QTimeEdit(time, parent) {}

protected:
    bool focusNextPrevChild(bool next) override;
};

// A date field with a calendar; tells when an edit is done.
class CQFDateSelector : public QWidget {
    Q_OBJECT
public:
    explicit CQFDateSelector(QWidget* parent = nullptr);
    void SetDate(const QDate& date);
    QDate GetDate() const;
    QDateEdit* Editor() const { return m_edit; }

signals:
    void sigDateEditFinish();

private:
    QDateEdit* m_edit;
};
