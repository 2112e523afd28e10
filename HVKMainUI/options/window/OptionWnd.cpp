// The frame of the options window: the headers and pages, the buttons, the save sequence
// and the binding of the mail module.
#include "OptionWnd.h"

#include <QSpacerItem>
#include <QSplitter>
#include <QSplitterHandle>

#include "FoucsLabel.h"
#include "ModuleBinding.h"
#include "OptionWndShared.h"
#include "TabPageItem.h"
#include "facelib/QFButtons.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"

namespace {

// Both the mail and the FTP interface come from this one module, each through its own exported
// function.
constexpr char kMailModule[] = "HVKEmail.dll";

// A static inside the function is built on first use, so it does not depend on the order in which
// globals are initialised.
COptionWnd::MailModuleSource& Source()
{
    static COptionWnd::MailModuleSource source;
    return source;
}

// The page titles in header order. Every title is offered to AddPage; one without a
// builder of its own adds no page.
const char* const kPageTitles[] = {
    QT_TRANSLATE_NOOP("COptionWnd", "Performance"),
    QT_TRANSLATE_NOOP("COptionWnd", "Encryption"),
    QT_TRANSLATE_NOOP("COptionWnd", "E-Mail Notification"),
    QT_TRANSLATE_NOOP("COptionWnd", "Custom Commands"),
    QT_TRANSLATE_NOOP("COptionWnd", "Offsite Copy"),
    QT_TRANSLATE_NOOP("COptionWnd", "Zaruvo mode"),
    QT_TRANSLATE_NOOP("COptionWnd", "File filter"),
    QT_TRANSLATE_NOOP("COptionWnd", "Image Check"),
};

}  // namespace

// Takes effect for windows constructed afterwards: the source is read only in the constructor, and
// an open window keeps the interfaces it has.
void COptionWnd::SetMailModuleSource(MailModuleSource source) { Source() = std::move(source); }

// The document is kept by pointer; the savers write into it, so it must outlive the window. The
// flags and interfaces are in place before InitWindow, which builds the pages: MakeFilterPage, for
// one, reads m_fileTypes.
COptionWnd::COptionWnd(CJBuilder* document, int32_t mode, bool fileTypes, bool systemBackup, QWidget* parent)
    : CQFPopWnd(parent), m_document(document), m_mode(mode), m_fileTypes(fileTypes), m_systemBackup(systemBackup)
{
    setObjectName(QStringLiteral("id_optionwnd"));
    m_shared.Attach(CUIPublic::GetInstance());
    const MailModuleSource& source = Source();
    // A function set through SetMailModuleSource comes before the module. Mail and FTP are decided
    // separately, so one may be replaced while the other is still loaded from the module.
    m_email.Attach(source.email ? source.email() : static_cast<IHVKEmailImp*>(LoadImp(kMailModule, "GetImp")));
    m_ftp.Attach(source.ftp ? source.ftp() : static_cast<IHVKFtp*>(LoadImp(kMailModule, "GetFtpImp")));
    InitWindow();
}

// The order matters: first the workers end, then the interfaces they use are released, then the
// tab items go. A release ahead of the wait could leave a worker calling into a released
// interface.
COptionWnd::~COptionWnd()
{
    // The workers use the window's interfaces and widgets' copies until they end.
    m_executors.WaitThreadExist();
    m_email.Release();
    m_ftp.Release();
    m_shared.Release();
    // The items are made in CreateTabItem without a parent, so the window deletes them itself.
    qDeleteAll(m_tabItems);
}

// Builds the frame from the outside in: a splitter with the column of headers on the left, and on
// the right the pages above the button bar. The pages are added only when both columns stand, and
// the first one is selected at the end.
void COptionWnd::InitWindow()
{
    Init();
    SetWindowTitle(tr("Zaruvo options"));
    SetTitleBg(Util::GetWindowTitleColor());
    ShowTitleBtn(TITLE_BTN_CLOSE, true);
    // Save and Cancel are part of the content, in the bar from MakeButtonBar, so the bottom strip
    // gets no height.
    SetBottomHeight(0);
    SetWndFixedSize(QStringLiteral("option-window"), QSize(860, 600));
    SetMainBoxBorder(0, 16, 12, 0);

    auto* content = new CQFBox(false);
    content->SetBorderWidth(0);
    AppendContent(content);
    auto* splitter = new QSplitter(Qt::Horizontal);
    content->PackStart(splitter, true, true);

    // m_tabColumn and m_pageColumn must both exist before the first AddPage, as CreateTabItem
    // packs into each of them.
    m_tabColumn = new CQFBox(true);
    m_tabColumn->SetBorderWidth(0, 0, 20, 0);
    m_tabColumn->SetSpacing(0);
    auto* right = new CQFBox(true);
    right->SetBorderWidth(20, 0, 0, 12);
    m_pageColumn = new CQFBox(true);
    m_pageColumn->SetBorderWidth(0);
    right->PackStart(m_pageColumn, true, true);
    right->Layout()->addSpacing(25);
    right->PackStart(MakeButtonBar(), false, true);

    splitter->addWidget(m_tabColumn);
    splitter->addWidget(right);
    splitter->setChildrenCollapsible(false);
    // Extra width goes to the page side; the header column keeps its own.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setHandleWidth(1);
    // Handle 1 lies between the two widgets (Qt keeps handle 0 hidden). Disabled, it is a plain
    // dividing line that cannot be dragged.
    splitter->handle(1)->setEnabled(false);

    // The array holds the English titles; tr() turns them into the current language here, and
    // AddPage compares in that language.
    for (const char* title : kPageTitles) {
        AddPage(tr(title), m_tabItems);
    }
    // Added after the pages, these spacers take up the height left over and keep headers and pages
    // at the top of their columns.
    m_tabColumn->AddSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_pageColumn->AddSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));

    if (!m_tabItems.isEmpty()) {
        // A second pass, because each item needs the finished list of its group; within AddPage
        // the later items would be missing. Select follows once the whole group is known.
        for (CTabPageItem* item : m_tabItems) {
            item->SetGroup(m_tabItems);
        }
        m_tabItems.first()->Select();
    }
}

QWidget* COptionWnd::MakeButtonBar()
{
    auto* bar = new CQFBox(false);
    bar->SetBorderWidth(0);
    bar->AddSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    m_save = optionwnd::NewWaitButton(tr("Save"), tr("Save"));
    m_save->setObjectName(QStringLiteral("id_optionwndsave"));
    const QColor accent = Util::GetWindowTitleColor();
    m_save->setBgColor({accent, accent.lighter(115), accent.darker(110), QColor(164, 214, 216)});
    m_save->setFrmColor({accent, accent.lighter(115), accent.darker(110), QColor(164, 214, 216)});
    m_save->setTextColor({Qt::white});
    // Enter in a field saves, as the confirm button of a pop-up does.
    m_save->setDefault(true);
    m_cancel = new CQFPushBtn(tr("Cancel"));
    m_cancel->setObjectName(QStringLiteral("id_optionwndcancel"));
    m_cancel->setBgColor({Qt::white, QColor(237, 247, 248), QColor(226, 242, 243), QColor(245, 245, 245)});
    m_cancel->setFrmColor({QColor(200, 200, 200), accent});
    m_cancel->setTextColor({QColor(51, 51, 51), accent});
    // The cast gives both entries of the list one type, which the braces need to form a list.
    for (CQFPushBtn* button : {static_cast<CQFPushBtn*>(m_save), m_cancel}) {
        button->setRadius({3, 3});
        button->setFixedSize(100, 28);
    }
    bar->Layout()->addSpacing(6);
    bar->PackStart(m_save);
    bar->Layout()->addSpacing(34);
    bar->PackStart(m_cancel);
    connect(m_save, &QPushButton::released, this, &COptionWnd::OnSave);
    connect(m_cancel, &QPushButton::released, this, &COptionWnd::OnCancel);
    return bar;
}

// Finds the builder by comparing translated titles, so it works in any language as long as no two
// titles have the same translation: the first match wins. A title that matches no builder adds
// nothing.
void COptionWnd::AddPage(const QString& title, QList<CTabPageItem*>& items)
{
    if (title.isEmpty()) {
        return;
    }
    struct Builder {
        const char* title;
        QWidget* (COptionWnd::*make)();
    };
    // The titles must be spelled exactly as in kPageTitles, since both go through tr() before they
    // are compared.
    static const Builder builders[] = {
        {"Performance", &COptionWnd::MakePerformancePage},
        {"Encryption", &COptionWnd::MakeEncryptionPage},
        {"E-Mail Notification", &COptionWnd::MakeMailPage},
        {"Custom Commands", &COptionWnd::MakeCommandsPage},
        {"Offsite Copy", &COptionWnd::MakeOffsitePage},
        {"Zaruvo mode", &COptionWnd::MakeZaruvoModePage},
        {"File filter", &COptionWnd::MakeFilterPage},
        {"Image Check", &COptionWnd::MakeImageCheckPage},
    };
    for (const Builder& builder : builders) {
        if (title != tr(builder.title)) {
            continue;
        }
        // Each builder ends by loading its values from the document.
        QWidget* page = (this->*builder.make)();
        // A builder may return null; the page then gets no header either, and the remaining titles
        // are still offered.
        if (page) {
            CreateTabItem(title, page, items);
        }
        return;
    }
}

// The page is built in any case, but its file-type groups are loaded only for a window opened with
// fileTypes.
QWidget* COptionWnd::MakeFilterPage()
{
    QWidget* page = CreateFilterPage();
    if (page && m_fileTypes) {
        LoadFileTypeGroups();
    }
    return page;
}

// Puts the header into the left column and the page into the right one, and notes the item in the
// list that later becomes the group. Headers and pages thus stand in the order of the calls.
void COptionWnd::CreateTabItem(const QString& title, QWidget* page, QList<CTabPageItem*>& items)
{
    auto* item = new CTabPageItem(44);
    item->Init(title, page);
    m_tabColumn->PackStart(item->GetLabel(), false, false, 0);
    // A page that asks for the height (the scrolled filter page) gets the column's; the
    // others keep their own at its top.
    const bool grow = page->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag;
    // ExpandFlag is one bit of the policy, set in Expanding and MinimumExpanding but not in
    // Preferred or Fixed, so only pages with one of the first two are stretched.
    m_pageColumn->PackStart(page, grow, grow, 0);
    items << item;
}

// A saver returns 0 on success. If SaveMail fails, for example, the performance and encryption
// members are already written, the six savers after it do not run, and the window stays open for a
// correction.
void COptionWnd::OnSave()
{
    // In the document's order; each writes its member into the caller's document, and the
    // first that fails ends the save with the earlier members written.
    using Saver = int (COptionWnd::*)();
    static const Saver savers[] = {
        &COptionWnd::SavePerformance,   &COptionWnd::SaveEncryption,    &COptionWnd::SaveMail,
        &COptionWnd::SaveCommands,      &COptionWnd::SaveOffsiteCopy,   &COptionWnd::SaveZaruvoMode,
        &COptionWnd::SaveExcludeFilter, &COptionWnd::SaveIncludeFilter, &COptionWnd::SaveImageCheck,
    };
    for (Saver saver : savers) {
        if ((this->*saver)() != 0) {
            return;
        }
    }
    // The result is set first, so that it is in place when UnRun ends the window's run.
    SetResult(BTN_OK);
    UnRun();
}

// Runs no saver, so the edits on the pages are dropped; members that an earlier failed save had
// already written stay in the document.
void COptionWnd::OnCancel()
{
    SetResult(BTN_CANCEL);
    UnRun();
}

// BTN_OK stands for Save here; any other id means the Cancel button.
void COptionWnd::SetButtonEnabled(int id, bool enabled)
{
    QPushButton* button = id == BTN_OK ? static_cast<QPushButton*>(m_save) : m_cancel;
    if (button) {
        button->setEnabled(enabled);
    }
}

// Hands out a copy that replaces whatever the caller's list held; later changes to it do not reach
// the window.
void COptionWnd::GetFileRuleList(std::vector<FileTreeItem>& list) const { list = m_fileRules; }
