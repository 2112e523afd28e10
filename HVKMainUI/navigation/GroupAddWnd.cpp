/*
 * Builds the form for a group, fills it from the stored record in edit mode, and keeps the OK
 * button in step with the name and the addresses. A press of OK reaches OnOk through the static
 * callback; it checks the name, packs the controls into a record and waits while SaveGroup runs on
 * the worker. SaveGroup leaves its findings in m_groupId and m_nameTaken, which are read once the
 * call has returned. The loaded record stays untouched as the base against which a change is
 * measured.
 */
#include "GroupAddWnd.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QSpacerItem>
#include <QStringListModel>
#include <QVBoxLayout>
#include <cstring>

#include "AsynExec.h"
#include "MsgBox.h"
#include "SuggestedText.h"
#include "TextBuffers.h"
#include "UIPublic.h"
#include "UsageTracker.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFSyncObj.h"
#include "facelib/QFWidgets.h"

namespace {

constexpr int kNameLength = 127;
constexpr int kDescriptionLength = 511;
// InitOsCombo adds types 1 to 18 behind "Other OS", so a combo index is the OS type itself, with 0
// for the first entry. LoadGroup and OnOk both rely on that and convert nothing.
constexpr int kOsTypes = 18;
constexpr int kUsageTextUnits = 2047;

// The two rule types are bits: both boxes ticked give both bits, one box gives its own, and no box
// gives a static group. LoadGroup tests the same bits to tick the boxes again.
uint32_t GroupTypeOf(bool byIp, bool byOs)
{
    if (byIp && byOs) {
        return GROUP_TYPE_RULE_OS | GROUP_TYPE_RULE_IP;
    }
    if (byIp) {
        return GROUP_TYPE_RULE_IP;
    }
    return byOs ? GROUP_TYPE_RULE_OS : GROUP_TYPE_STATIC;
}

// Complete: split at "." with empty parts kept, no part is empty.
bool IsComplete(const QString& address)
{
    for (const QString& part : address.split(QLatin1Char('.'), Qt::KeepEmptyParts)) {
        if (part.isEmpty()) {
            return false;
        }
    }
    return true;
}

}  // namespace

CGroupAddWnd::CGroupAddWnd(QWidget* parent) : CQFPopWnd(parent), m_editMode(false)
{
    // The record has no initialiser of its own. It is cleared before BuildWindow, because in edit
    // mode that call goes on to load the group into it.
    std::memset(&m_loaded, 0, sizeof m_loaded);
    BuildWindow();
}

CGroupAddWnd::CGroupAddWnd(unsigned groupId, QWidget* parent) : CQFPopWnd(parent), m_groupId(groupId), m_editMode(true)
{
    std::memset(&m_loaded, 0, sizeof m_loaded);
    BuildWindow();
}

// SaveGroup runs on this object and writes its members, so the worker must have ended before they
// are destroyed.
CGroupAddWnd::~CGroupAddWnd() { m_exeMgr.WaitThreadExist(); }

CQFPushBtn* CGroupAddWnd::OkButton() const { return GetBtn(BTN_OK); }

// The order matters: the content and the buttons have to exist before LoadGroup, whose changes to
// the fields run the slots that enable or disable OK. The edit captions then replace those set for
// a new group.
void CGroupAddWnd::BuildWindow()
{
    Init();
    AppendContent(BuildContent());
    SetWindowTitle(tr("Add group"));
    AppendBtn(BTN_OK);
    AppendBtn(BTN_CANCEL);
    ShowTitleBtn(TITLE_BTN_CLOSE, true);
    ResetBtnText(BTN_OK, tr("Create"));
    SetBtnClickCB(&CGroupAddWnd::OnButton, this);
    setFixedSize(652, 564);
    if (m_editMode) {
        SetWindowTitle(tr("Edit Group"));
        ResetBtnText(BTN_OK, tr("Edit"));
        LoadGroup();
    }
    // The suggested name, or the group's own: what is typed replaces it.
    SelectSuggestedText(m_name);
}

QWidget* CGroupAddWnd::BuildContent()
{
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setSpacing(15);

    auto* nameRow = new QHBoxLayout();
    m_name = new CQFLineEdit(QString(), content);
    m_name->setObjectName(QStringLiteral("DefaultLineEdit"));
    m_name->setMaxLength(kNameLength);
    m_name->setFixedSize(350, 28);
    // Set before the signal is connected: on_GName_changed reads m_checkIp, which is not created
    // until further down.
    m_name->setText(tr("NewGroupName"));
    connect(m_name, &QLineEdit::textChanged, this, &CGroupAddWnd::on_GName_changed);
    nameRow->addWidget(m_name);
    nameRow->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Preferred));
    layout->addLayout(nameRow);

    m_description = new CQFTextEdit(content);
    m_description->setMaxLength(kDescriptionLength);
    m_description->setFixedSize(600, 150);
    m_description->setPlaceholderText(tr("Description"));
    layout->addWidget(m_description);

    auto* conditions = new CQFLabel(content);
    conditions->setText(tr("To automatically manage computers in the group, please specify the following conditions."));
    conditions->SetPixelSize(14);
    conditions->setWordWrap(true);
    layout->addWidget(conditions);

    auto* conditionRow = new QHBoxLayout();
    conditionRow->setSpacing(15);
    auto* checks = new QVBoxLayout();
    m_checkIp = new CQFCheckBox(tr("IP address"), content);
    connect(m_checkIp, &QCheckBox::stateChanged, this, &CGroupAddWnd::on_checkIp_clicked);
    m_checkOs = new CQFCheckBox(tr("OS"), content);
    connect(m_checkOs, &QCheckBox::stateChanged, this, &CGroupAddWnd::on_checkOs_clicked);
    checks->addWidget(m_checkIp, 0, Qt::AlignVCenter);
    checks->addWidget(m_checkOs, 0, Qt::AlignVCenter);
    conditionRow->addLayout(checks);

    auto* rules = new QVBoxLayout();
    rules->setContentsMargins(0, 2, 0, 0);
    rules->setSpacing(25);
    auto* addressRow = new QHBoxLayout();
    addressRow->setContentsMargins(0, 0, 0, 0);
    addressRow->setSpacing(3);
    m_startIp = new CQFIPInputWidget(content);
    auto* dash = new QLabel(QStringLiteral("-"), content);
    dash->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QPalette palette = dash->palette();
    palette.setColor(QPalette::WindowText, QColor(185, 194, 201, 255));
    dash->setPalette(palette);
    m_endIp = new CQFIPInputWidget(content);
    for (CQFIPInputWidget* address : {m_startIp, m_endIp}) {
        address->setFixedSize(160, 28);
        // Both addresses start disabled to match the unticked box; on_checkIp_clicked enables
        // them.
        address->setEnabled(false);
        connect(address, &CQFIPInputWidget::sigTextChanged, this, [this] { on_IPText_changed(QString()); });
    }
    addressRow->addWidget(m_startIp);
    addressRow->addWidget(dash);
    addressRow->addWidget(m_endIp);
    rules->addLayout(addressRow);

    auto* osRow = new QHBoxLayout();
    osRow->setContentsMargins(0, 0, 0, 0);
    m_osCombo = new QComboBox(content);
    auto* view = new QListView(m_osCombo);
    m_osCombo->setView(view);
    // The model goes in before InitOsCombo runs, since the entries are added to whichever model
    // the combo holds at that moment.
    m_osCombo->setModel(new QStringListModel(view));
    m_osCombo->setFixedSize(280, 28);
    m_osCombo->setEnabled(false);
    osRow->addWidget(m_osCombo, 0, Qt::AlignLeft);
    rules->addLayout(osRow);
    InitOsCombo();
    conditionRow->addLayout(rules);
    conditionRow->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Preferred));
    layout->addLayout(conditionRow);

    auto* note = new CQFLabel(content);
    note->setText(tr("Note: if you specify IP address and OS at the same time,\t\t\t\t\t\t\t\t\t\t\t \n"
                     "only the computer meeting the conditions will be added to the group."));
    note->SetPixelSize(14);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Preferred, QSizePolicy::Expanding));
    return content;
}

void CGroupAddWnd::InitOsCombo()
{
    m_osCombo->addItem(tr("Other OS"));
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    for (int type = 1; type <= kOsTypes; ++type) {
        m_osCombo->addItem(shared->GetOsName(type));
    }
}

// Shows the stored group in the controls. The conditions are filled only for the rule bits the
// group has, so a static group leaves both boxes unticked and their fields disabled.
void CGroupAddWnd::LoadGroup()
{
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    if (shared->GetGroupInfo(m_groupId, &m_loaded) != 0) {
        // Nothing read: the fields keep their defaults, and a save compares them with an
        // empty record.
        std::memset(&m_loaded, 0, sizeof m_loaded);
        return;
    }
    m_name->setText(FieldText(m_loaded.Name));
    m_description->setPlainText(FieldText(m_loaded.Describe));
    if (m_loaded.type & GROUP_TYPE_RULE_IP) {
        // Ticking the box runs on_checkIp_clicked, so the address fields are already enabled when
        // the range is put in.
        m_checkIp->setChecked(true);
        m_startIp->setIP(FieldText(m_loaded.StartIP));
        m_endIp->setIP(FieldText(m_loaded.EndIP));
    }
    if (m_loaded.type & GROUP_TYPE_RULE_OS) {
        m_checkOs->setChecked(true);
        m_osCombo->setCurrentIndex(static_cast<int>(m_loaded.OSType));
    }
}

// ---- Enabling ----

bool CGroupAddWnd::AddressesComplete() const
{
    return IsComplete(m_startIp->IPAddrString()) && IsComplete(m_endIp->IPAddrString());
}

void CGroupAddWnd::EnableOk(bool enable) { EnableButton(BTN_OK, enable); }

// Ticking the box makes two complete addresses a condition for OK; unticking it drops that
// condition again. With "10.0.0." as the start address OK is off while the box is ticked, and
// comes back on unticking as long as there is a name.
void CGroupAddWnd::on_checkIp_clicked(int state)
{
    const bool checked = state == Qt::Checked;
    m_startIp->setEnabled(checked);
    m_endIp->setEnabled(checked);
    const bool named = !m_name->text().isEmpty();
    EnableOk(checked ? AddressesComplete() && named : named);
}

// OK is left alone here, because an OS condition has no half-typed state to wait for.
void CGroupAddWnd::on_checkOs_clicked(int state) { m_osCombo->setEnabled(state == Qt::Checked); }

// Tests the text as typed, so a name of blanks alone still enables OK; OnOk trims it and turns it
// down there.
void CGroupAddWnd::on_GName_changed(const QString& text)
{
    if (text.isEmpty()) {
        EnableOk(false);
        return;
    }
    EnableOk(!m_checkIp->isChecked() || AddressesComplete());
}

// Does not ask for the IP box, since the fields accept typing only while it is ticked.
void CGroupAddWnd::on_IPText_changed(const QString&) { EnableOk(AddressesComplete() && !m_name->text().isEmpty()); }

// ---- Saving ----

int CGroupAddWnd::OnButton(int button, void* context)
{
    // The context is the window given to SetBtnClickCB; without one the answer is -1, which keeps
    // the pop-up open.
    auto* window = static_cast<CGroupAddWnd*>(context);
    return window ? window->OnOk(button) : -1;
}

// Runs in the window's thread from the press to the answer. The usage event is committed after the
// save and before any error box, so it covers success and failure alike; presses stopped by the
// checks before the save leave no event.
int CGroupAddWnd::OnOk(int button)
{
    if (!m_name || !m_description || !m_checkIp || !m_checkOs || !m_startIp || !m_endIp || !m_osCombo ||
        !OkButton()) {
        return -1;
    }
    // Cancel is answered before the name is looked at, so a form with an empty name can still be
    // closed.
    if (button == BTN_CANCEL) {
        return 0;
    }
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        m_name->setFocus();
        return -1;
    }
    // A new group always counts as renamed. When editing, an unchanged name skips the check
    // against the default group's names.
    const bool renamed = !m_editMode || name != FieldText(m_loaded.Name);
    // Group 0 is the default group, which may take its own names when it is edited. The test of
    // m_editMode is needed because m_groupId is also 0 while a new group is being created; without
    // it no new name would be checked.
    if (renamed && !(m_editMode && m_groupId == 0) && NamesTheDefaultGroup(name)) {
        COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
        // The name is escaped so that markup typed into it enters the message as plain characters.
        shared->ShowMsgBox(CMsgBox::MSGBOX_ERROR,
                           tr("A group named \"%1\" already exists. Please choose another name.")
                               .arg(name.left(kNameLength).toHtmlEscaped()),
                           this, QString(), BTN_OK, QString());
        return -1;
    }
    const QString description = m_description->toPlainText();
    const QString startIp = m_startIp->IPAddrString();
    const QString endIp = m_endIp->IPAddrString();
    const int osType = m_osCombo->currentIndex();
    const uint32_t type = GroupTypeOf(m_checkIp->isChecked(), m_checkOs->isChecked());

    _Group_Data record;
    // Clears the members not set below as well, among them the id, which SaveGroup sets for an
    // edit and CreateGroup supplies for a new group.
    std::memset(&record, 0, sizeof record);
    record.type = type;
    CopyToField(record.Name, name.left(kNameLength));
    CopyToField(record.Describe, description.left(kDescriptionLength));
    // The combo's index is -1 when nothing is chosen; it is stored as 0, the index of "Other OS".
    record.OSType = static_cast<uint32_t>(osType < 0 ? 0 : osType);
    // The addresses and the OS type are stored even when their box is unticked; the type field
    // records which conditions were ticked.
    CopyToField(record.StartIP, startIp);
    CopyToField(record.EndIP, endIp);

    CQFUISyncWaiter waiter(m_editMode ? tr("Editing group...") : tr("Creating group..."), this);
    // Worked out before the save against the record as loaded. A new group has nothing to compare
    // with, and SaveGroup does not use the mask for it.
    const unsigned mask = m_editMode ? ComputeModifyMask(m_loaded, record) : 0;
    const RESULT64 result =
        RunAsynExec(static_cast<CQFSyncObj*>(&waiter), QString(), &m_exeMgr, this, &CGroupAddWnd::SaveGroup, record, mask);

    const QString kind = type == GROUP_TYPE_STATIC ? QStringLiteral("Static") : QStringLiteral("Dynamic");
    CUsageTracker usage;
    usage.SetValue(USAGE_KEY_OPERATION, m_editMode ? USAGE_OP_EDIT_GROUP : USAGE_OP_CREATE_GROUP);
    usage.SetValue(USAGE_KEY_OUTCOME, UsageOutcome(result));
    usage.SetText(USAGE_KEY_MODE, kind);
    const QString detail = QStringLiteral("Type: %1 OSType: %2").arg(kind, m_osCombo->itemText(osType)) +
                           QStringLiteral("\n") + startIp + QStringLiteral(" ") + endIp + QStringLiteral("\n") + name +
                           QStringLiteral("\n") + description;
    // The description comes last, so a text that is too long loses the end of the description
    // first.
    usage.SetText(USAGE_KEY_DETAIL, detail.left(kUsageTextUnits));
    usage.SetValue(USAGE_KEY_RESULT, result);
    usage.Commit();

    if (ResultKind(result) != 0) {
        COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
        if (m_nameTaken) {
            // Chosen when the worker found the name on another group: the user is told about the
            // name instead of being shown the bare result. The name is taken from the record, as
            // it was sent.
            shared->ShowMsgBox(CMsgBox::MSGBOX_ERROR,
                               tr("A group named \"%1\" already exists. Please choose another name.")
                                   .arg(FieldText(record.Name).toHtmlEscaped()),
                               this, QString(), BTN_OK, QString());
        } else {
            shared->ShowError(result, this);
        }
        return -1;
    }
    return 0;
}

// Runs on the worker while OnOk waits. GROUPWND_E_NO_NODEMGR stays the result when there is no
// host manager; otherwise the result is that of the one call made.
RESULT64 CGroupAddWnd::SaveGroup(_Group_Data record, unsigned mask)
{
    RESULT64 result = GROUPWND_E_NO_NODEMGR;
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    COvAutoPtr<IUINodeMgr> nodeMgr(shared->GetNodeMgr());
    if (!nodeMgr) {
        return result;
    }
    m_nameTaken = false;
    if (m_editMode) {
        record.id = m_groupId;
        result = nodeMgr->ModifyGroup(&record, mask);
        // Group names are unique in the service's store, which refuses a clash only as a
        // failed statement: a refused rename to a name another group carries is that clash.
        if (ResultKind(result) != 0 && (mask & GROUP_MODIFY_NAME)) {
            // Asked only after a refusal and only when the name was to change, so a successful
            // save costs no walk through the groups.
            m_nameTaken = OtherGroupIsNamed(nodeMgr.Get(), FieldText(record.Name));
        }
    } else {
        result = nodeMgr->CreateGroup(&record);
        if (ResultKind(result) == 0) {
            // CreateGroup has put the new id into the record. Keeping it lets the navigation ask
            // GetGroupId for the row to add; after a failure the member stays as it was.
            m_groupId = record.id;
        }
    }
    return result;
}

bool CGroupAddWnd::NamesTheDefaultGroup(const QString& name) const
{
    // The default group carries two names: the one stored by the service and the one the
    // navigation shows for it. Either on another group would look like a second default group.
    if (name == QCoreApplication::translate("CLeftContent", "DefaultGroupName")) {
        return true;
    }
    // The stored name is that of group 0. When it cannot be read, only the shown name is held
    // back.
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    _Group_Data group{};
    return shared->GetGroupInfo(0, &group) == 0 && name == FieldText(group.Name);
}

// Walks the groups from handle 0 until a match turns up or NextGroupId reports no further group.
// The edited group is passed over, since its own name is no clash, and so is a group whose record
// cannot be read. The handle is closed on both ways out of the loop.
bool CGroupAddWnd::OtherGroupIsNamed(IUINodeMgr* nodeMgr, const QString& name) const
{
    bool found = false;
    uint32_t handle = 0;
    uint32_t id = static_cast<uint32_t>(-1);
    while (!found && ResultKind(nodeMgr->NextGroupId(&handle, &id)) == 0) {
        _Group_Data group{};
        found = id != m_groupId && nodeMgr->GetGroupInfo(id, &group) == 0 && FieldText(group.Name) == name;
    }
    nodeMgr->FindClose(handle);
    return found;
}

unsigned CGroupAddWnd::ComputeModifyMask(const _Group_Data& before, const _Group_Data& after)
{
    unsigned mask = 0;
    if (FieldText(before.Name) != FieldText(after.Name)) {
        mask |= GROUP_MODIFY_NAME;
    }
    if (FieldText(before.Describe) != FieldText(after.Describe)) {
        mask |= GROUP_MODIFY_DESCRIBE;
    }
    if (before.type != after.type) {
        mask |= GROUP_MODIFY_TYPE;
    }
    // One bit stands for the whole range, so a change at either end sets it.
    if (FieldText(before.StartIP) != FieldText(after.StartIP) || FieldText(before.EndIP) != FieldText(after.EndIP)) {
        mask |= GROUP_MODIFY_IP_RANGE;
    }
    if (before.OSType != after.OSType) {
        mask |= GROUP_MODIFY_OS_TYPE;
    }
    return mask;
}
