// The message and error boxes of the pages (GUI thread).
#include "MsgBox.h"
#include "UIPublic.h"

int CUIPublic::ShowMsgBox(int type, const QString& text, QWidget* parent, const QString& detail, int buttons,
                          const QString& caption)
{
    CMsgBox box(parent);
    return box.Exec(type, text, detail, buttons, caption);
}

void CUIPublic::ShowError(RESULT64 code, QWidget* parent)
{
    ShowMsgBox(CMsgBox::MSGBOX_ERROR, FormatErrorText(code), parent, QString(), CMsgBox::BTN_OK, QString());
}
