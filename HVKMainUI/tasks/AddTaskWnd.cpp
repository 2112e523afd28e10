/*
 * Builds the wizard's window and keeps its fields in step while the user edits. The constructor
 * fetches the interfaces, reads the stored task when there is one, and only then lays the window
 * out, because a host id still set at that point selects the one-computer layout with a source
 * area and no content box. After that the signals drive everything: field changes run
 * CheckNextStatus, which decides whether OK is enabled, and each sub-window's result is taken over
 * only after it returns BTN_OK. The kind is shared state: Kind() prefers the source area and falls
 * back to m_kind, and names, schedules and options depend on it.
 */
#include "AddTaskWnd.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QRegExp>
#include <QRegExpValidator>
#include <QStringListModel>
#include <QVBoxLayout>
#include <vector>

#include "AddTaskDstWnd.h"
#include "AddTaskSrcWnd.h"
#include "ComboxItemMode.h"
#include "FilterRecords.h"
#include "ModuleBinding.h"
#include "NavigationHooks.h"
#include "OptionWnd.h"
#include "PageServices.h"
#include "ScheduleMgrWnd.h"
#include "SuggestedText.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"

namespace {

// The limit is in characters. QLineEdit applies it to names set by code as well as to typed ones.
constexpr int kNameMaxLength = 50;
constexpr int kDescriptionMaxLength = 1023;
constexpr int kDescriptionHeightOneComputer = 29;
constexpr QSize kDefaultSize(860, 600);

// A local static is built on first use, so the source can be set during start-up whatever the
// order in which other globals are built. It starts as an empty function, which BindInterfaces
// reads as "use DiskIO.dll".
CAddTaskWnd::FileOpSource& FileOps()
{
    static CAddTaskWnd::FileOpSource source;
    return source;
}

// The model stays the caller's to own, since setModel does not take ownership. The callers here
// give it a parent widget, which deletes it along with the window's content.
QComboBox* MakeListCombo(QWidget* parent, QAbstractItemModel* model)
{
    auto* box = new CQFComboBox(parent);
    box->setView(new QListView(box));
    box->setModel(model);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return box;
}

}  // namespace

// The source is shared by the whole process and is read in the constructor, so it affects windows
// made after this call and not one that is already open.
void CAddTaskWnd::SetFileOpSource(FileOpSource source) { FileOps() = std::move(source); }

// The order of the steps matters. BindInterfaces supplies the m_task that LoadTask calls, and
// LoadTask may replace m_kind and clear m_hostId, on which BuildWindow bases its layout.
// m_editMode is const and depends only on whether a task id was given.
CAddTaskWnd::CAddTaskWnd(const QString& taskId, QWidget* parent, const QString& hostId, const QString& hostName,
                         int kind)
    : CQFPopWnd(parent), m_taskId(taskId), m_hostId(hostId), m_hostName(hostName), m_kind(kind),
      m_editMode(!taskId.isEmpty())
{
    BindInterfaces();
    if (m_editMode)
        LoadTask();
    BuildWindow();
    if (m_sourceArea)
        m_sourceArea->ShowKind(m_kind);
    // A new one-computer task starts with that computer as its one target. Other new tasks start
    // with none and get theirs from onDeployClicked.
    if (!m_editMode && !m_hostId.isEmpty())
        m_chosenComputers = QStringList{m_hostId};
}

CAddTaskWnd::~CAddTaskWnd() = default;

// Both interfaces may end up null and the window still opens. Without the file interface
// m_schemePath stays empty; without the task interface LoadTask returns at once.
void CAddTaskWnd::BindInterfaces()
{
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    // The first pair of brackets fetches the stored function, the second calls it. Attach takes
    // over the one reference the source hands out.
    if (FileOps()) {
        m_files.Attach(FileOps()());
    } else {
        COvAutoPtr<IMsgCenterImp> centre(shared->GetMsgCenter());
        if (centre)
            m_files.Attach(static_cast<IFileOP*>(LoadImpWithArg("DiskIO.dll", centre.Get(), "GetRemoteFIOImp")));
    }
    if (m_files) {
        char16_t folder[FIO_MAX_PATH] = {};
        if (m_files->GetSpecialFolder(folder, FIO_FOLDER_COMMON_APPDATA, true) == 0) {
            QString path = QString::fromUtf16(folder);
            // The separator is added only where the folder lacks one: "C:\ProgramData" has 14
            // characters and becomes "C:\ProgramData/Orvane/HVK/lastusedscheme.scheme" with 14 + 1
            // + 32 = 47. An empty folder gets no slash and is rejected below, otherwise the path
            // would be a relative one.
            if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('\\')))
                path += QLatin1Char('/');
            path += QStringLiteral("Orvane/HVK/lastusedscheme.scheme");
            // A cut path would name another file: a path that does not fit is not used.
            if (!QString::fromUtf16(folder).isEmpty() && path.size() < static_cast<int>(FIO_MAX_PATH))
                m_schemePath = path;
        }
    }
    m_task.Attach(shared->GetTaskImp());
}

// Reads the stored document in two calls, one for its size and one for its bytes. Each early
// return leaves m_stored null and the constructor's kind and host as they were; LoadFromTask and
// StoredDocument both cope with a null m_stored.
void CAddTaskWnd::LoadTask()
{
    if (!m_task)
        return;
    NETHOSTID id;
    CopyToHostId(m_taskId, &id);
    uint32_t length = 0;
    RESULT64 code = m_task->GetTaskDetail(id, nullptr, &length);
    if (length == 0)
        return;
    // "Buffer too small" is the expected answer to a size query made with a null buffer, so it
    // does not count as an error here.
    if (ResultKind(code) != 0 && ResultKind(code) != KIND_BUFFER_TOO_SMALL) {
        ShowError(code);
        return;
    }
    std::vector<uint8_t> buffer(length + 2, 0);
    code = m_task->GetTaskDetail(id, buffer.data(), &length);
    if (ResultKind(code) != 0) {
        ShowError(code);
        return;
    }
    // The length is in bytes and the string in 16-bit units, hence the division by 2. The second
    // call may change length, so it is capped at the buffer: with 10 bytes announced the buffer
    // has 12, and a later length of 20 still reads only 6 units.
    m_storedText.assign(reinterpret_cast<const char16_t*>(buffer.data()), std::min<size_t>(length, buffer.size()) / 2);
    // Terminators counted in the length, and the zero bytes the buffer was padded with, must not
    // reach the parser as part of the text.
    while (!m_storedText.empty() && m_storedText.back() == u'\0')
        m_storedText.pop_back();
    m_stored = std::make_unique<CJBuilder>(m_storedText.c_str(), static_cast<unsigned>(m_storedText.size() * 2));
    const StoredTaskView view = ReadStoredTask(*m_stored);
    m_kind = view.kind;
    // A task that is not bound to a single machine is edited in the general layout, even when the
    // wizard was opened with a computer's id.
    if (!view.singleMachine)
        m_hostId.clear();
}

// Tries the load again if the one in the constructor gave no document, and otherwise falls back to
// an empty one, so callers always get a valid reference. Once the empty document is in place,
// later calls return it without asking the service again.
CJBuilder& CAddTaskWnd::StoredDocument()
{
    if (!m_stored && m_editMode)
        LoadTask();
    if (!m_stored)
        m_stored = std::make_unique<CJBuilder>();
    return *m_stored;
}

void CAddTaskWnd::BuildWindow()
{
    Init();
    SetWindowTitle(m_editMode ? tr("Edit Zaruvo Task") : tr("Create Zaruvo Task"));
    SetTitleBg(Util::GetWindowTitleColor());
    ShowTitleBtn(TITLE_BTN_MIN | TITLE_BTN_CLOSE, true);
    AppendBtn(BTN_OK | BTN_CANCEL);
    const bool oneComputer = !m_hostId.isEmpty();
    ResetBtnText(BTN_OK, oneComputer && !m_editMode ? tr("Deploy") : tr("Save"));
    if (oneComputer) {
        SetWndFixedSize(QStringLiteral("add-task-window"), kDefaultSize);
    } else {
        setFixedSize(kDefaultSize);
    }

    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setSpacing(8);

    // The source area is created before the destination, name and description fields. If it calls
    // back into its host at this stage those pointers are still null, which is why NameText,
    // SetNameText, DescriptionText, SetDescriptionText and CheckNextStatus test them. With no
    // factory m_sourceArea stays null, and CheckNextStatus then keeps OK disabled.
    if (oneComputer) {
        if (const TaskSourceAreaFactory& factory = GetTaskSourceAreaFactory())
            m_sourceArea = factory(*this, m_hostId, m_hostName, m_kind);
        if (m_sourceArea)
            layout->addWidget(m_sourceArea->Widget(), 1);
    } else {
        layout->addWidget(new QLabel(tr("Zaruvo Content:"), content));
        auto* row = new QHBoxLayout();
        // m_contentBox and m_contentEdit exist only in this layout and stay null for a
        // one-computer task, so code that serves both layouts must test them first.
        m_contentBox = MakeListCombo(content, new QStringListModel(content));
        m_contentEdit = new CQFPushBtn(tr("Edit"), content);
        m_contentEdit->setObjectName(QStringLiteral("FixedHeightButton"));
        row->addWidget(m_contentBox);
        row->addWidget(m_contentEdit);
        layout->addLayout(row);
    }

    layout->addWidget(new QLabel(tr("Storage path:"), content));
    auto* destinationRow = new QHBoxLayout();
    m_destinationBox = MakeListCombo(content, new QStringListModel(content));
    m_destinationEdit = new CQFPushBtn(tr("Edit"), content);
    m_destinationEdit->setObjectName(QStringLiteral("FixedHeightButton"));
    destinationRow->addWidget(m_destinationBox);
    destinationRow->addWidget(m_destinationEdit);
    layout->addLayout(destinationRow);

    layout->addWidget(new QLabel(tr("Plan name & Description"), content));
    m_name = new CQFLineEdit(QString(), content);
    m_name->setObjectName(QStringLiteral("DefaultLineEdit"));
    m_name->setMaxLength(kNameMaxLength);
    m_name->setPlaceholderText(tr("Please enter plan name"));
    // Only text that the user types or pastes is checked; names the window sets are not.
    const QString forbidden = QStringLiteral("\\\\/:*?\"<>|\r\n");
    // QLineEdit blocks an edit only when the validator calls the result invalid. Typing a colon is
    // therefore refused, while text that could still grow into a match is allowed to stand.
    m_name->setValidator(new QRegExpValidator(
        QRegExp(QStringLiteral("(?:[^") + forbidden + QStringLiteral("]+\\])*"), Qt::CaseSensitive), m_name));
    layout->addWidget(m_name);
    m_description = new CQFTextEdit(content);
    m_description->setObjectName(QStringLiteral("AddTaskWndDescriptorTextEdit"));
    m_description->setPlaceholderText(tr("Add description"));
    m_description->setMaxLength(kDescriptionMaxLength);
    if (oneComputer)
        m_description->setFixedHeight(kDescriptionHeightOneComputer);
    layout->addWidget(m_description);

    BuildSchemeArea(layout);

    // The deploy link is made only for new tasks outside the one-computer layout. In the other
    // cases m_deployLink stays null and is not connected below.
    if (!oneComputer && !m_editMode) {
        layout->addWidget(new QLabel(tr("Deploy to Clients"), content));
        auto* deployRow = new QHBoxLayout();
        deployRow->addWidget(new CQFImage(Util::getResFullPath(QStringLiteral("../res/icon_deploy.png")), content));
        m_deployLink = new CQFLinkerButton(tr("Don't deploy now"), CQFLinkerButton::LINK_UNDERLINED, 255, content);
        deployRow->addWidget(m_deployLink);
        deployRow->addStretch(1);
        layout->addLayout(deployRow);
    }
    // A one-computer task's source area takes the room that is left; other tasks keep their
    // rows at the top.
    if (!m_sourceArea)
        layout->addStretch(1);
    AppendContent(content);

    m_optionsButton = new CQFPushBtn(tr("Zaruvo options"), this);
    m_optionsButton->setObjectName(QStringLiteral("LongButton"));
    m_optionsButton->setMinimumWidth(m_optionsButton->fontMetrics().horizontalAdvance(m_optionsButton->text()) + 32);
    PrependWidget(m_optionsButton);

    // textActivated fires for the user's own pick, currentTextChanged for changes made by code
    // too. PutOnTop thus updates the OK button without making onSrcComboxActived replace the name.
    // QOverload is needed because CheckNextStatus has two forms.
    if (m_contentBox) {
        connect(m_contentBox, &QComboBox::textActivated, this,
                &CAddTaskWnd::onSrcComboxActived);
        connect(m_contentBox, &QComboBox::currentTextChanged, this,
                QOverload<const QString&>::of(&CAddTaskWnd::CheckNextStatus));
        connect(m_contentEdit, &QPushButton::clicked, this, &CAddTaskWnd::onSelectSrc);
    }
    connect(m_destinationBox, &QComboBox::currentTextChanged, this,
            QOverload<const QString&>::of(&CAddTaskWnd::CheckNextStatus));
    connect(m_destinationEdit, &QPushButton::clicked, this, &CAddTaskWnd::onSelectDst);
    connect(m_name, &QLineEdit::textChanged, this, QOverload<const QString&>::of(&CAddTaskWnd::CheckNextStatus));
    connect(m_name, &CQFLineEdit::KeyReleased, this, &CAddTaskWnd::OnTaskNameKeyReleased);
    connect(m_schemeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CAddTaskWnd::onComboxIndexChanged);
    connect(m_scheduleLink, QOverload<int>::of(&CQFLinkerButton::sigLinkerClick), this, &CAddTaskWnd::slotDoScheme);
    connect(m_cleanupLink, QOverload<int>::of(&CQFLinkerButton::sigLinkerClick), this, &CAddTaskWnd::slotDoScheme);
    if (m_deployLink)
        connect(m_deployLink, QOverload<>::of(&CQFLinkerButton::sigLinkerClick), this, &CAddTaskWnd::onDeployClicked);
    connect(m_optionsButton, &QPushButton::clicked, this, &CAddTaskWnd::onZaruvoOption);

    // The fields are filled after the connections are made, so the changes already pass through
    // CheckNextStatus.
    if (m_editMode) {
        LoadFromTask();
    } else {
        if (m_contentBox)
            PutOnTop(m_contentBox, MakeContentText({QStringLiteral("System"), QStringLiteral("Boot")}));
        m_name->setText(DefaultTaskName(QString()));
        PutOnTop(m_destinationBox, QStringLiteral("C:\\"));
    }
    // The suggested name, or the task's own: what is typed replaces it.
    SelectSuggestedText(m_name);
    // This must follow the filling of name and content: it stores the pair, so that returning to
    // the first content later brings its name back.
    RecordContentHistory();
    LoadLastUsedScheme();
    // A last explicit check settles the OK button even if none of the steps above sent a change
    // signal.
    CheckNextStatus();
}

// "Custom" must remain the first entry, because slotDoScheme returns to it by index 0. The second
// entry is added only when there is a last used scheme.
void CAddTaskWnd::BuildSchemeArea(QVBoxLayout* layout)
{
    QWidget* parent = layout->parentWidget();
    auto* label = new QLabel(tr("Zaruvo Scheme:"), parent);
    label->setFixedHeight(28);
    layout->addWidget(label);
    auto* model = new CComboxItemMode();
    model->setParent(parent);
    QStringList entries{tr("Custom")};
    if (HasLastUsedScheme())
        entries << tr("Last used scheme");
    model->setStringList(entries);
    m_schemeBox = MakeListCombo(parent, model);
    m_schemeBox->setObjectName(QStringLiteral("id_CBoxFileBkType"));
    layout->addWidget(m_schemeBox);

    // The id given to each link comes back as the linkId of slotDoScheme, where 1 opens the
    // cleanup tab and any other value the schedule tab. The "Off" set here is a starting text that
    // the summary methods replace.
    auto addLinkRow = [&](const QString& picture, const QString& text, int id) {
        auto* row = new QHBoxLayout();
        row->addWidget(new CQFImage(Util::getResFullPath(picture), parent));
        auto* link = new CQFLinkerButton(text + QLatin1Char(' ') + tr("Off"), CQFLinkerButton::LINK_UNDERLINED, id,
                                         parent);
        row->addWidget(link);
        row->addStretch(1);
        layout->addLayout(row);
        return link;
    };
    m_scheduleLink = addLinkRow(QStringLiteral("../res/icon_shcedule_zaruvo.png"), tr("Schedule:"), 0);
    m_cleanupLink = addLinkRow(QStringLiteral("../res/icon_zaruvo_clean.png"), tr("Zaruvo Cleanup:"), 1);
}

// Without a stored document an empty one is read in its place, so the fields are filled from
// whatever ReadStoredTask gives for that. BuildSchemeArea must have run before, since
// ShowSummaries writes to both links.
void CAddTaskWnd::LoadFromTask()
{
    CJBuilder empty;
    CJBuilder& stored = m_stored ? *m_stored : empty;
    const StoredTaskView view = ReadStoredTask(stored);
    if (m_contentBox && !view.contentText.isEmpty())
        PutOnTop(m_contentBox, view.contentText);
    PutOnTop(m_destinationBox, view.destination);
    // Keeping the account under its path lets onSelectDst open the destination window with the
    // stored user and password already in place.
    m_destinations.insert(view.destination, view.account);
    m_name->setText(view.name);
    m_description->setPlainText(view.description);
    const JsonValue& value = stored.Value();
    // A schedule that is already there is not overwritten. The stored "scheme" member becomes the
    // root of the schedule document, and ShowScheduleSummary then looks for a "scheme" array
    // inside that root.
    if (m_schemes.schedule.Value().is_null() && value.is_object() && value.contains("scheme"))
        m_schemes.schedule.Value() = value["scheme"];
    if (m_schemes.cleanup.Value().is_null() && value.is_object() && value.contains("preserve"))
        m_schemes.cleanup.Value() = value["preserve"];
    ShowSummaries();
}

// Moves or adds a text to the first place without duplicates: putting C on top of A, B, C gives C,
// A, B. The comparison is case-sensitive, so "c:\" and "C:\" are separate entries.
void CAddTaskWnd::PutOnTop(QComboBox* box, const QString& text)
{
    const int existing = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (existing >= 0)
        box->removeItem(existing);
    box->insertItem(0, text);
    // Inserting above the current item leaves the selection on the old item, so the new one has to
    // be selected explicitly.
    box->setCurrentIndex(0);
}

// The content text is the key, so recording the same content again replaces its earlier name and
// kind. Call it once the content, name and kind all belong together.
void CAddTaskWnd::RecordContentHistory()
{
    if (!m_contentBox)
        return;
    m_contentHistory.insert(m_contentBox->currentText(), ContentHistoryEntry{m_name->text(), Kind() == kTaskKindDisk});
}

// The area's own kind comes first because m_kind is only what the area was started with and is not
// updated here when the area changes.
int CAddTaskWnd::Kind() const { return m_sourceArea ? m_sourceArea->CurrentKind() : m_kind; }

QString CAddTaskWnd::NameText() const { return m_name ? m_name->text() : QString(); }

void CAddTaskWnd::SetNameText(const QString& text)
{
    if (m_name)
        m_name->setText(text);
}

QString CAddTaskWnd::DescriptionText() const { return m_description ? m_description->toPlainText() : QString(); }

void CAddTaskWnd::SetDescriptionText(const QString& text)
{
    if (m_description)
        m_description->setPlainText(text);
}

// Finds a free name for the given base, or for a default that follows the current kind. Anyone
// changing the kind must therefore do so before calling this, as onSelectSrc does.
QString CAddTaskWnd::DefaultTaskName(const QString& base)
{
    QString stem = base;
    if (stem.isEmpty())
        stem = Kind() == kTaskKindDisk ? tr("Disk Zaruvo") : tr("Files backup");
    QStringList names;
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    for (const _tagHVK_TASK_BASE& task : shared->GetAllTasks())
        names << FixedFieldText(task.szTaskName, sizeof task.szTaskName / sizeof(char16_t));
    // The computer's own one-computer tasks are not among them, and the service refuses a
    // second one of the same name there.
    if (!m_hostId.isEmpty())
        names << shared->GetTaskNamesOnPc(m_hostId);
    // The counter always grows, so the candidates differ even when the stem itself ends in
    // a number in brackets.
    QString candidate = stem;
    // If "Disk Zaruvo" is taken, the loop tries "Disk Zaruvo(0)", then "Disk Zaruvo(1)", and stops
    // at the first name not in the list. arg() is applied to the bracket part alone, so a percent
    // sign in the stem is left untouched.
    for (int counter = 0; names.contains(candidate, Qt::CaseSensitive); ++counter)
        candidate = stem + QStringLiteral("(%1)").arg(counter);
    return candidate;
}

void CAddTaskWnd::EnableProceed(bool enable) { EnableButton(BTN_OK, enable); }

void CAddTaskWnd::FocusProceed()
{
    if (CQFWaitBtn* button = GetBtn(BTN_OK))
        button->setFocus();
}

void CAddTaskWnd::ShowError(RESULT64 code)
{
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    shared->ShowError(code, this);
}

// Adapter for signals that carry the new text. The text is ignored because the check reads all the
// fields afresh.
void CAddTaskWnd::CheckNextStatus(const QString&) { CheckNextStatus(); }

// OK needs a destination and a name, plus either a content text or, for one computer, a selection
// in the source area. simplified() strips surrounding blanks, so a field holding only spaces
// counts as empty.
void CAddTaskWnd::CheckNextStatus()
{
    if (!m_destinationBox || !m_name)
        return;
    const QString content = m_contentBox ? m_contentBox->currentText().simplified() : QString();
    const QString destination = m_destinationBox->currentText().simplified();
    const QString name = m_name->text().simplified();
    bool enable = !destination.isEmpty() && !name.isEmpty();
    if (m_hostId.isEmpty()) {
        enable = enable && !content.isEmpty();
    } else {
        enable = enable && m_sourceArea && m_sourceArea->IsSelected();
    }
    EnableButton(BTN_OK, enable);
    // This runs on every check, so also on each change of the name or destination. SavePageState
    // has to tolerate being called that often.
    if (m_sourceArea)
        m_sourceArea->SavePageState(false, false);
}

// Listens to keys rather than to textChanged, because the window sets names itself and those must
// not count as typed. Once set, the flag stops onSelectSrc from suggesting a new name.
void CAddTaskWnd::OnTaskNameKeyReleased(QKeyEvent*) { m_nameTyped = true; }

void CAddTaskWnd::onSelectSrc()
{
    CAddTaskSrcWnd window(m_contentBox ? m_contentBox->currentText() : QString(), m_editMode,
                          Kind() == kTaskKindDisk, this);
    if (window.Run() != BTN_OK)
        return;
    bool disk = true;
    const QStringList items = window.GetContent(&disk);
    // The kind is set before the name is suggested, since DefaultTaskName picks "Disk Zaruvo" or
    // "Files backup" by it.
    m_kind = disk ? kTaskKindDisk : kTaskKindFile;
    if (!items.isEmpty() && m_contentBox)
        PutOnTop(m_contentBox, MakeContentText(items));
    if (!m_editMode && !m_nameTyped)
        m_name->setText(DefaultTaskName(QString()));
    // Recorded last, so that the history pairs the new content with the new name and kind rather
    // than with the previous ones.
    RecordContentHistory();
}

// Picking an earlier content brings back the name and kind recorded with it. A text without a
// record changes nothing.
void CAddTaskWnd::onSrcComboxActived(const QString& text)
{
    if (m_nameTyped || m_contentHistory.isEmpty())
        return;
    auto it = m_contentHistory.constFind(text);
    if (it == m_contentHistory.constEnd())
        return;
    m_name->setText(it->name);
    m_kind = it->isDisk ? kTaskKindDisk : kTaskKindFile;
}

// An unknown path gives a default-built entry and adds nothing to the map.
DestinationEntry CAddTaskWnd::FindDestination(const QString& path) const { return m_destinations.value(path); }

void CAddTaskWnd::onSelectDst()
{
    const QString current = m_destinationBox->currentText();
    const DestinationEntry entry = FindDestination(current);
    const uchar central = entry.central ? 1 : 0;
    CAddTaskDstWnd window(current, entry.user, entry.password, central, this);
    if (window.Run() != BTN_OK)
        return;
    QString path, user, password;
    uchar kind = 0;
    window.GetResult(path, user, password, kind);
    // The path is the key, so confirming the same path again replaces its user, password and
    // central flag.
    m_destinations.insert(path, DestinationEntry{user, password, kind != 0});
    PutOnTop(m_destinationBox, path);
}

// Compares the text rather than an index, because the entry is not always in the list. Both places
// must use the same translated string.
bool CAddTaskWnd::IsLastUsedSchemeSelected() const
{
    return m_schemeBox && m_schemeBox->currentText() == tr("Last used scheme");
}

// Opens the scheme window on the scheme now selected. Whichever one it started from, the confirmed
// result becomes the custom scheme; lastSchedule and lastCleanup receive no result.
void CAddTaskWnd::slotDoScheme(int linkId)
{
    const QString storage = m_destinationBox ? m_destinationBox->currentText() : QString();
    const int backupType = BackupTypeOfKind(Kind());
    // Both schedules get the backup type of the current kind, which may have changed since they
    // were filled. This happens before the window runs and so remains even after a cancel.
    JsonSetInt(m_schemes.schedule[u"backuptype"], backupType);
    JsonSetInt(m_schemes.lastSchedule[u"backuptype"], backupType);
    const bool last = IsLastUsedSchemeSelected();
    // The window works on these local objects. They are assigned back only after OK, so cancelling
    // drops the edits.
    CJBuilder schedule(last ? m_schemes.lastSchedule : m_schemes.schedule);
    CJBuilder cleanup(last ? m_schemes.lastCleanup : m_schemes.cleanup);
    CScheduleMgrWnd window(schedule, cleanup, storage, linkId == 1 ? CScheduleMgrWnd::TAB_CLEANUP
                                                                   : CScheduleMgrWnd::TAB_SCHEDULE,
                           this);
    window.SetTitleText(tr("Zaruvo scheme - %1").arg(last ? tr("Custom(Last used scheme)") : tr("Custom")));
    if (window.Run() != BTN_OK)
        return;
    m_schemeEditedHere = true;
    m_schemes.schedule = schedule;
    m_schemes.cleanup = cleanup;
    const JsonValue& value = m_schemes.schedule.Value();
    // A confirmed schedule without a "scheme" member gets one entry of type none, so the document
    // has a "scheme" list in either case.
    if (!value.is_object() || !value.contains("scheme") || value["scheme"].is_null())
        JsonSetInt(m_schemes.schedule[u"scheme"][0][u"scheduletype"], kScheduleTypeNone);
    // The summaries are written directly because setCurrentIndex(0) sends no signal when "Custom"
    // is already selected.
    ShowScheduleSummary(m_schemes.schedule);
    ShowCleanupSummary(m_schemes.cleanup);
    m_schemeBox->setCurrentIndex(0);
}

void CAddTaskWnd::onComboxIndexChanged(int)
{
    if (!m_scheduleLink)
        return;
    if (IsLastUsedSchemeSelected()) {
        ShowScheduleSummary(m_schemes.lastSchedule);
        ShowCleanupSummary(m_schemes.lastCleanup);
    } else {
        ShowSummaries();
    }
}

void CAddTaskWnd::ShowSummaries()
{
    ShowScheduleSummary(m_schemes.schedule);
    ShowCleanupSummary(m_schemes.cleanup);
}

// Two or more entries give "Multi-trigger", a single one the name of its type, and anything
// missing or malformed "Off". The type is read only if it is an integer, as get on another JSON
// type could throw or convert.
void CAddTaskWnd::ShowScheduleSummary(CJBuilder& schedule)
{
    const JsonValue& value = schedule.Value();
    QString part = tr("Off");
    if (value.is_object() && value.contains("scheme") && value["scheme"].is_array()) {
        const JsonValue& list = value["scheme"];
        if (list.size() >= 2) {
            part = tr("Multi-trigger");
        } else if (list.size() == 1) {
            const JsonValue& entry = list[0];
            int64_t type = 0;
            if (entry.is_object() && entry.contains("scheduletype") && entry["scheduletype"].is_number_integer())
                type = entry["scheduletype"].get<int64_t>();
            // The position in this list is the stored type number, so the order must not change: 2
            // gives "Daily", 5 "Upon Event", and 6 or -1 falls back to "Off".
            const QStringList names{tr("Off"), tr("One-time"), tr("Daily"), tr("Weekly"), tr("Monthly"),
                                    tr("Upon Event")};
            part = type >= 0 && type < names.size() ? names[static_cast<int>(type)] : tr("Off");
        }
    }
    m_scheduleLink->setText(tr("Schedule:") + QLatin1Char(' ') + part);
}

void CAddTaskWnd::ShowCleanupSummary(CJBuilder& cleanup)
{
    const JsonValue& value = cleanup.Value();
    int64_t unit = 0;
    if (value.is_object() && value.contains("preserveunittype") && value["preserveunittype"].is_number_integer())
        unit = value["preserveunittype"].get<int64_t>();
    // Unit 2 reads "Number", any other positive unit such as 1 or 3 "Time", and zero, a negative
    // or a missing unit "None".
    const QString part = unit == 2 ? tr("Number") : unit > 0 ? tr("Time") : tr("None");
    m_cleanupLink->setText(tr("Zaruvo Cleanup:") + QLatin1Char(' ') + part);
}

// The mode passed on is 1 when editing, 0 when a new task's options are opened for the first time
// and 2 when they are opened again. m_option being null marks the first opening; filling it here
// ends that state, even if the window is then cancelled.
void CAddTaskWnd::onZaruvoOption()
{
    int mode = 2;
    bool justMade = false;
    if (m_option.Value().is_null()) {
        mode = 0;
        JsonSetInt(m_option[u"performance"][u"compression"], 1);
        if (m_editMode) {
            const JsonValue& stored = StoredDocument().Value();
            // A stored "option" object replaces the whole value, including the compression set
            // above. Without one, that single setting is what the window starts from.
            if (stored.is_object() && stored.contains("option") && stored["option"].is_object())
                m_option.Value() = stored["option"];
        } else {
            MakeDefaultOptions(m_option);
            justMade = true;
        }
    }
    if (m_editMode)
        mode = 1;
    const bool systemBackup = Kind() == kTaskKindDisk && m_sourceArea && m_sourceArea->IsSystemBackup();
    if (systemBackup && !justMade)
        WriteDefaultFileFilter(m_option);
    m_optionsOpenedHere = true;
    // The window gets the address of m_option itself, unlike the local objects used in
    // slotDoScheme. The third argument is true only for a file task of one computer.
    COptionWnd window(&m_option, mode, !m_hostId.isEmpty() && Kind() == kTaskKindFile, systemBackup, this);
    if (window.Run() != BTN_OK)
        return;
    std::vector<FileTreeItem> items;
    window.GetFileRuleList(items);
    // The file rules go to the source area, so in the general layout, which has none, the list is
    // dropped here.
    if (m_sourceArea)
        m_sourceArea->SetIncludeTypeItems(items);
}

void CAddTaskWnd::onDeployClicked()
{
    TaskPickerRequest request;
    request.parent = this;
    request.title = tr("[Title]Deploy Task");
    // The selection is kept by group as well as in the flat list, so the picker reopens with the
    // same boxes checked.
    request.preset = m_deploySelection;
    HostsByGroup checked;
    if (RunTaskComputerPicker(request, &checked) != BTN_OK)
        return;
    m_deploySelection = checked;
    // A computer checked under two groups is deployed to once.
    m_chosenComputers = JoinCheckedHosts(checked);
    // Duplicates go before the count is shown: one computer checked under two groups plus another
    // one makes three checks but "Deployed 2 machine(s)". An empty choice restores the first text.
    m_chosenComputers.removeDuplicates();
    m_deployLink->setText(m_chosenComputers.isEmpty() ? tr("Don't deploy now")
                                                      : tr("Deployed %1 machine(s)").arg(m_chosenComputers.size()));
}

// The area is detached first, while the window it uses as its host is still running, and only then
// does the base class end the run.
void CAddTaskWnd::UnRun()
{
    if (m_sourceArea)
        m_sourceArea->Detach();
    CQFPopWnd::UnRun();
}

// ---- Running the wizard -------------------------------------------------------------------

int RunTaskWizard(const QString& taskId, QWidget* parent, const QString& hostId, const QString& hostName, int kind,
                  QString* newTaskId)
{
    CAddTaskWnd window(taskId, parent, hostId, hostName, kind);
    const int result = window.Run();
    // The id has to be read before the local window is destroyed. The caller's string is
    // overwritten whatever the result, so it should be judged together with the returned code.
    if (newTaskId)
        *newTaskId = window.GetNewTaskId();
    return result;
}

// Fills two hooks: the page services' one passes its arguments on and drops the result, while the
// navigation's one always starts a new task in the general layout and returns both result and id.
// Editing is not held back by the factory test, which applies only to an empty task id.
void InstallTaskWizard()
{
    GetPageServices().runTaskWizard = [](const QString& taskId, QWidget* parent, const QString& hostId,
                                         const QString& hostName, int kind) {
        // A new task of one computer is chosen on that computer's source area: until the
        // area's owner sets its factory, "New Single Task" opens nothing.
        if (taskId.isEmpty() && !hostId.isEmpty() && !GetTaskSourceAreaFactory())
            return;
        RunTaskWizard(taskId, parent, hostId, hostName, kind);
    };
    GetNavigationHooks().runNewTaskWizard = [](QWidget* parent, QString* taskId) {
        return RunTaskWizard(QString(), parent, QString(), QString(), 0, taskId);
    };
}
