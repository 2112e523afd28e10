/*
 * Fills in the base page's hooks with a title and no lists, so that Initialize and ShowItem work
 * on an empty stack.
 */
#include "PlaceholderPage.h"

#include <QCoreApplication>
#include <QStackedWidget>

#include "OpBtnId.h"
#include "RightTitle.h"

namespace {

QString PageName(int pageKind)
{
    switch (pageKind) {
    case PAGE_KIND_GROUPS:
        return QCoreApplication::translate("Pages", "Groups");
    case PAGE_KIND_TASKS:
        return QCoreApplication::translate("Pages", "Tasks");
    default:
        return QCoreApplication::translate("Pages", "Logs");
    }
}

}  // namespace

CPlaceholderPage::CPlaceholderPage(int pageKind, CQFSyncObj* syncObj) : CRightBase(pageKind, syncObj) {}

CRightTitle* CPlaceholderPage::MakeTitle()
{
    auto* title = new CRightTitle();
    title->Init(0);
    // Set here because the base takes its captions from the current list, and this page has none.
    title->SetCaption(PageName(GetPageKind()), QString());
    return title;
}

QList<CPageList*> CPlaceholderPage::MakeTabs() { return {}; }

QWidget* CPlaceholderPage::MakeEmptyPage() { return new QWidget(); }

void CPlaceholderPage::ShowList(bool show)
{
    GetListStack()->setVisible(show);
    // The base calls ShowList(false) before it makes the container, so the first time there is
    // none to show.
    if (QWidget* empty = GetEmptyPageContainer())
        empty->setVisible(!show);
}
