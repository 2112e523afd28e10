// The vocabulary of the right-hand pages: the page kinds and the operation bits that name
// every operation a page offers (title-bar button id, context-menu entry data and the code
// the page base dispatches), with each bit's texts and pictures.
#pragma once

#include <QString>
#include <QStringList>

// The kind of a right-hand page; also its tab index in the page container and the number in
// the "page%1" group under which a list keeps its column widths.
enum PageKind : int {
    PAGE_KIND_GROUPS = 0,
    PAGE_KIND_TASKS = 1,
    PAGE_KIND_LOGS = 2,
};
constexpr int PAGE_KIND_COUNT = 3;

// The item id that means "no item": a page then shows its empty page.
extern const char* const NULL_ITEM_ID;   // "_NULL_ID_"

// One bit per operation.
constexpr int OPBTN_EDIT_GROUP = 0x2;
constexpr int OPBTN_DEPLOY_TASK = 0x4;
constexpr int OPBTN_ADD_COMPUTER = 0x8;
constexpr int OPBTN_ADD_MULTI_COMPUTER = 0x10;
constexpr int OPBTN_DELETE_TASK = 0x20;
constexpr int OPBTN_NEW_GROUP = 0x40;
constexpr int OPBTN_COMPUTER_INFO = 0x80;
constexpr int OPBTN_VIEW_LOGS = 0x100;
constexpr int OPBTN_ADD_TO_GROUP = 0x200;
constexpr int OPBTN_DELETE_GROUP = 0x400;
constexpr int OPBTN_EXECUTE_NOW = 0x800;
constexpr int OPBTN_EDIT_TASK = 0x1000;
constexpr int OPBTN_DISABLE = 0x2000;
constexpr int OPBTN_ENABLE = 0x4000;
constexpr int OPBTN_UNDEPLOY_TASK = 0x8000;
constexpr int OPBTN_DELETE_COMPUTER = 0x10000;
constexpr int OPBTN_REMOVE_COMPUTER = 0x20000;
constexpr int OPBTN_LOG_DETAIL = 0x80000;
constexpr int OPBTN_EXPORT_LOGS = 0x100000;
constexpr int OPBTN_DELETE_LOGS = 0x200000;
constexpr int OPBTN_NEW_SINGLE_TASK = 0x4000000;

// Operation codes that are no bit: the last entries of the group and task choices.
constexpr int MENUID_NEW_GROUP = 0x10000001;
constexpr int MENUID_NEW_TASK = 0x10000002;

// One operation as buttons and menus show it. Texts are untranslated keys.
struct OpBtnInfo {
    int bit;
    const char* text;
    const char* toolTip;
    const char* pictures[4];   // relative to the program folder; unused slots null
};

// The operations in the fixed order in which menus and title bars lay them out (not the
// order of the bits).
const OpBtnInfo* OpBtnTable();
int OpBtnCount();

// The entry of one bit, or null for a bit outside the table.
const OpBtnInfo* FindOpBtn(int bit);

// The bit's pictures as full paths (one, or four for New Single Task), its translated
// text and tool tip.
QStringList OpBtnPictures(const OpBtnInfo& info);
QString OpBtnText(const OpBtnInfo& info);
QString OpBtnToolTip(const OpBtnInfo& info);
