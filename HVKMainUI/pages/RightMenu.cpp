/*
 * Turns an operation mask into menu entries and turns a chosen entry back into its operation.
 * Build gives each set bit to AddItem, which adds a plain entry carrying the bit or a sub-menu of
 * choices; ChoiceOf reads both forms of entry data.
 */
#include "RightMenu.h"

#include <QAction>
#include <QCoreApplication>
#include <QVariantMap>

#include "OpBtnId.h"
#include "PageServices.h"

CRightMenu::CRightMenu(int opMask, int pageKind, const QString& groupId, QWidget* parent)
    : CQFMenu(parent), m_groupId(groupId), m_pageKind(pageKind)
{
    Build(opMask);
}

CRightMenu::~CRightMenu() = default;

void CRightMenu::Build(int opMask)
{
    const OpBtnInfo* table = OpBtnTable();
    for (int i = 0; i < OpBtnCount(); ++i) {
        if (opMask & table[i].bit)
            AddItem(OpBtnText(table[i]), table[i].bit);
    }
}

void CRightMenu::Rebuild(int opMask)
{
    // Sub-menus made for the earlier entries are children of this menu; they go with it.
    for (QMenu* sub : findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        sub->deleteLater();
    // Removes the entries but not the sub-menu objects, which belong to this menu as children.
    clear();
    Build(opMask);
}

void CRightMenu::SetGroupId(const QString& groupId) { m_groupId = groupId; }

void CRightMenu::AddItem(const QString& text, int bit)
{
    QMenu* choice = nullptr;
    if (bit == OPBTN_DEPLOY_TASK && m_pageKind == PAGE_KIND_GROUPS)
        choice = GetPageServices().CreateTaskMenu(text);
    else if (bit == OPBTN_ADD_TO_GROUP && !m_groupId.isEmpty())
        choice = GetPageServices().CreateGroupMenu(m_groupId, QCoreApplication::translate("Pages", "Add to group"));
    // When no sub-menu was made, the operation still gets its plain entry.
    if (choice) {
        // Setting a parent without the flags would turn the popup into an embedded widget.
        choice->setParent(this, choice->windowFlags());
        AddMenu(choice);
        return;
    }
    AddAction(text, QVariant(bit));
}

// A map {"64": "x"} gives 64 and "x"; the plain number 64 gives 64 and an empty text.
void CRightMenu::ChoiceOf(const QAction* action, int* op, QString* text)
{
    const QVariant data = action->data();
    const QVariantMap entries = data.toMap();
    if (!entries.isEmpty()) {
        *op = entries.firstKey().toInt();
        *text = entries.first().toString();
    } else {
        *op = data.toInt();
        text->clear();
    }
}
