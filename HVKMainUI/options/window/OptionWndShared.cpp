/*
 * Builds the widgets the option pages have in common and passes messages and error codes on to the
 * shared UI object. The functions keep no state of their own. Labels, fields, combos and buttons
 * come back without a parent, so the caller has to place them in a layout or own them otherwise. A
 * page box is different: its layout puts it inside page, and it is page that the caller has to
 * own.
 */
#include "OptionWndShared.h"

#include <QListView>
#include <QPixmap>
#include <QVBoxLayout>

#include "ComboxItemMode.h"
#include "MsgBox.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"

namespace optionwnd {

CQFBox* NewPageBox(QWidget*& page)
{
    page = new QWidget();
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new CQFBox(true);
    box->SetBorderWidth(0);
    box->SetSpacing(10);
    layout->addWidget(box);
    return box;
}

CQFLabel* NewCaption(const QString& text) { return new CQFLabel(text, QColor(51, 51, 51)); }

CQFLineEdit* NewLineEdit(const QString& placeholder, const QString& icon)
{
    auto* edit = new CQFLineEdit(icon.isEmpty() ? QString() : Util::getResFullPath(icon));
    edit->setObjectName(QStringLiteral("DefaultLineEdit"));
    edit->setPlaceholderText(placeholder);
    return edit;
}

void ShowStoredText(CQFLineEdit* edit, const QString& text)
{
    // The limit goes up before the text is set, as QLineEdit cuts a text to its current limit: 14
    // characters in a field limited to 10 would lose 4. A shorter text leaves the limit as it is.
    if (text.size() > edit->maxLength()) {
        edit->setMaxLength(text.size());
    }
    edit->setText(text);
}

CQFComboBox* NewListCombo(const QStringList& items)
{
    auto* box = new CQFComboBox();
    auto* model = new CComboxItemMode();
    // A view does not own its model, so the combo is made the parent and the model goes when the
    // combo does.
    model->setParent(box);
    auto* view = new QListView();
    view->setModel(model);
    box->setModel(view->model());
    box->setView(view);
    box->addItems(items);
    box->setCurrentIndex(0);
    return box;
}

bool SelectText(QComboBox* box, const QString& text)
{
    // Upper and lower case count. On a miss the current item stays, so a caller that ignores false
    // keeps the earlier choice.
    const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        return false;
    }
    box->setCurrentIndex(index);
    return true;
}

CQFWaitBtn* NewWaitButton(const QString& text, const QString& waitText)
{
    QList<QPixmap> frames;
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    for (const QString& path : shared->GetLoadingFrames()) {
        const QPixmap frame(path);
        // A picture that cannot be loaded gives a null pixmap, which would be a blank frame in the
        // animation.
        if (!frame.isNull()) {
            frames << frame;
        }
    }
    return new CQFWaitBtn(frames, text, waitText);
}

void ShowInformation(QWidget* parent, const QString& text)
{
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    shared->ShowMsgBox(CMsgBox::MSGBOX_MESSAGE, text, parent, QString(), CMsgBox::BTN_OK, QString());
}

void ShowFailure(QWidget* parent, RESULT64 code)
{
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    shared->ShowError(code, parent);
}

}  // namespace optionwnd
