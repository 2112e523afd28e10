// The console's modal message box: an icon and caption by the kind of message, a coloured
// headline, the text (rich text: texts from outside must be HTML-escaped by the caller,
// QString::toHtmlEscaped), the caller's buttons and optionally a check box whose state is
// ORed into the result (0x200 ticked, 0x400 not).
//
// A link of the text is offered to the system only when it is an http, https or mailto
// link (the kinds the console writes itself); sigLinkClicked is emitted for every link.
#pragma once

#include <QString>

#include "facelib/QFPopWnd.h"

class QLabel;
class CQFLinkLabel;

class CMsgBox : public CQFPopWnd {
    Q_OBJECT
public:
    enum MsgBoxType { MSGBOX_MESSAGE = 0, MSGBOX_QUESTION = 1, MSGBOX_WARNING = 2, MSGBOX_ERROR = 3 };
    static constexpr int kChecked = 0x200;
    static constexpr int kUnchecked = 0x400;

    explicit CMsgBox(QWidget* parent = nullptr);
    ~CMsgBox() override;

    // Shows the box modally; returns the id of the pressed button (0x100 when closed).
    int Exec(int type, const QString& text, const QString& detail = QString(), int buttons = BTN_OK,
             const QString& caption = QString());
    int ExecWithCheck(int type, const QString& text, const QString& checkText, const QString& detail = QString(),
                      int buttons = BTN_OK, const QString& caption = QString());

    // The caption (translated) and the icon's full path of a kind.
    static QString CaptionOf(int type);
    static QString IconOf(int type);

    // Replaces the text of a box already shown (rich text, as Exec takes it).
    void SetText(const QString& text);

    QLabel* IconLabel() const { return m_icon; }
    QLabel* HeadlineLabel() const { return m_headline; }
    QLabel* TextLabel() const;
    QString IconPath() const { return m_iconPath; }

signals:
    void sigLinkClicked(const QString& link);

public slots:
    void onLinkActivated(const QString& link);

private:
    QLabel* m_icon = nullptr;
    QLabel* m_headline = nullptr;
    CQFLinkLabel* m_text = nullptr;
    QString m_iconPath;
};

// The product's name ("default" [main] "productName"); empty when missing.
QString ConsoleProductName();
