// The file-type section of the page "File filter" (with the file-types flag only): the
// groups of "FileExtend_default.xml" (shipped beside the program) and "FileExtend.xml" (the
// user's), the groups the task chose ("KV_FILTER"), and the file rules handed to the task
// editor.
#include <QFile>
#include <QStringList>

#include "ConfirmNames.h"
#include "FilterAddWnd.h"
#include "FilterListView.h"
#include "FilterRecords.h"
#include "MsgBox.h"
#include "OptionWnd.h"
#include "facelib/QFInputs.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"
#include "hvkos/ModuleLoader.h"

#include <algorithm>
#include <cstring>

namespace {

const QString kUserGroupFile = QStringLiteral("FileExtend.xml");
const QString kShippedGroupFile = QStringLiteral("FileExtend_default.xml");

QString ShippedGroupPath()
{
    // fromStdString reads the folder as UTF-8.
    return QString::fromStdString(hvkos::ProgramFolder()) + QLatin1Char('/') + kShippedGroupFile;
}

QString UserGroupPath() { return Util::ConfigFileName(kUserGroupFile); }

// The non-empty parts of a stored extension list text (".doc;.txt;").
QStringList StoredExtensions(const std::u16string& text)
{
    // Without SkipEmptyParts the closing semicolon would add an empty third extension to the two
    // of the example.
    return QString::fromStdU16String(text).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// Builds one rule of the list that GetFileRuleList hands out: a file-type rule that covers
// subfolders, with the group's joined patterns as its filter.
FileTreeItem FileTypeRule(const std::u16string& patterns)
{
    FileTreeItem rule;
    std::memset(&rule, 0, sizeof rule);
    rule.flags = kFileTreeItemIncludeSubfolders | kFileTreeItemFileType;
    // At most one unit less than the array holds is copied, so the last unit keeps the zero of the
    // memset and the filter is always terminated.
    const size_t units = std::min(patterns.size(), kFileTreeItemFilterUnits - 1);
    std::copy_n(patterns.begin(), units, rule.filter);
    return rule;
}

}  // namespace

// The order matters: the shipped groups are read first because they stand in for a missing user
// file and serve onInItemReset later. The rows are built once the tables are complete, and the
// task's choice is applied last because it looks its groups up among those rows.
void COptionWnd::LoadFileTypeGroups()
{
    LoadFileExtend(ShippedGroupPath(), m_shippedGroups, m_customGroups);
    const QString user = UserGroupPath();
    if (LoadFileExtend(user, m_standardGroups, m_customGroups) == kFileExtendMissing) {
        // A copy of the shipped file, private to the user as the other settings are.
        if (QFile::copy(ShippedGroupPath(), user)) {
            QFile::setPermissions(user, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        // Done whether or not the copy succeeded, so a settings folder that cannot be written
        // still gives the window its standard groups.
        m_standardGroups = m_shippedGroups;
    }
    std::vector<CFilterListModel::Row> rows;
    // The flag of the row tells standard groups (true) from custom ones (false);
    // ApplyIncludeFilter reads it again to mark the extensions.
    for (const auto& group : m_standardGroups) {
        rows.push_back({group.first, true});
    }
    for (const auto& group : m_customGroups) {
        rows.push_back({group.first, false});
    }
    if (m_groupList) {
        m_groupList->Model()->Append(rows);
    }
    // In mode 0, a new task's first opening, no stored choice is applied.
    if (m_mode == 1 || m_mode == 2) {
        ApplyIncludeFilter();
    }
}

std::map<std::u16string, std::u16string> COptionWnd::LoadIncludeFilter()
{
    return m_document ? ReadIncludeFilter(*m_document) : std::map<std::u16string, std::u16string>();
}

// Merges the task's stored choice into the list. Say the task holds "Office" with ".doc;.txt;" and
// "Plans" with ".dwg;", and the list has only "Office": that row is checked and its extensions
// become the two stored ones, then "Plans" is left over and is added as a checked custom group.
void COptionWnd::ApplyIncludeFilter()
{
    std::map<std::u16string, std::u16string> stored = LoadIncludeFilter();
    if (stored.empty() || !m_filter.includeSwitch || !m_groupList) {
        return;
    }
    // If this changes the switch, its signal runs onFilterPageChecked, which enables the group
    // list and its ADD button.
    m_filter.includeSwitch->setChecked(true);
    CFilterListModel* groups = m_groupList->Model();
    for (int row = 0; row < groups->rowCount(); ++row) {
        const CFilterListModel::Row group = groups->At(row);
        const auto found = stored.find(group.text.toStdU16String());
        if (found == stored.end()) {
            continue;
        }
        groups->SetChecked(row, true);
        QList<FileTypeEntry> list;
        for (const QString& extension : StoredExtensions(found->second)) {
            list.append({group.isDefault ? QStringLiteral("Yes") : QStringLiteral("No"), extension, QString()});
        }
        // The task's extensions replace those read from the group files, but only in the tables in
        // memory. A save with the switch on writes these tables to the user's file.
        SetGroupExtensions(group.text, list);
        // What is still in the map after the loop are the groups without a row. The iterator is
        // invalid from here on, so this must stay the last use of it.
        stored.erase(found);
    }
    for (const auto& left : stored) {
        FileTypeGroup group;
        group.entry = {QStringLiteral("No"), QString::fromStdU16String(left.first), QString()};
        for (const QString& extension : StoredExtensions(left.second)) {
            group.extensions.append({QStringLiteral("no"), extension, QString()});
        }
        // The table entry goes in together with the row, because saving and editing find the
        // extensions by the row's name.
        InsertFileTypeGroup(m_customGroups, group);
        // AddFilterItem returns the index of the new row, which is then checked; the list is known
        // to exist here, so the index is not -1.
        groups->SetChecked(AddFilterItem(group.entry.name, false, false), true);
    }
}

// Each checked row yields two things in list order: a rule in m_fileRules for the caller and a
// group for the document. The extensions come from the tables, so edits and resets made in the
// window are included.
int COptionWnd::SaveIncludeFilter()
{
    if (!m_filter.includeSwitch || !m_document) {
        return 0;
    }
    if (!m_filter.includeSwitch->isChecked()) {
        WriteIncludeFilterOff(*m_document);
        return 0;
    }
    if (!m_groupList || m_groupList->Model()->rowCount() == 0) {
        return 0;
    }
    // The window can be saved more than once, as it stays open when a later page fails; without
    // this the rules of the earlier attempt would be doubled.
    m_fileRules.clear();
    std::vector<IncludeGroup> chosen;
    const CFilterListModel* groups = m_groupList->Model();
    for (int row = 0; row < groups->rowCount(); ++row) {
        if (!groups->At(row).checked) {
            continue;
        }
        const QString name = groups->At(row).text;
        IncludeGroup group;
        group.name = name.toStdU16String();
        for (const FileTypeEntry& extension : GetGroupExtensions(name)) {
            group.extensions.push_back(extension.name.toStdU16String());
        }
        // Must come before the push_back below, which moves the extensions out of the group.
        m_fileRules.push_back(FileTypeRule(JoinGroupPatterns(group.extensions)));
        chosen.push_back(std::move(group));
    }
    WriteIncludeFilter(*m_document, chosen);
    // A group file that cannot be written keeps the user's groups as they were.
    SaveFileExtend(UserGroupPath());
    return 0;
}

// The leading :: is needed: inside the class the plain name finds this one-argument member and
// hides the free function.
int COptionWnd::SaveFileExtend(const QString& path) { return ::SaveFileExtend(path, m_standardGroups, m_customGroups); }

QList<FileTypeEntry> COptionWnd::GetGroupExtensions(const QString& name) const
{
    // The first table that has the name wins. SetGroupExtensions searches in the same order, so a
    // name present in both is read and changed in the same place. An unknown name gives an empty
    // list.
    for (const FileTypeGroupTable* table : {&m_standardGroups, &m_customGroups}) {
        const auto found = table->find(name);
        if (found != table->end()) {
            return found->second.extensions;
        }
    }
    return {};
}

// Replaces the whole list of an existing group; an empty or unknown name changes nothing and
// creates no group.
void COptionWnd::SetGroupExtensions(const QString& name, const QList<FileTypeEntry>& list)
{
    if (name.isEmpty()) {
        return;
    }
    for (FileTypeGroupTable* table : {&m_standardGroups, &m_customGroups}) {
        const auto found = table->find(name);
        if (found != table->end()) {
            found->second.extensions = list;
            return;
        }
    }
}

// The comparison is case-sensitive: ".DOC" does not find ".doc". An entry with an empty name means
// not found, which is what onInItemEdit tests for.
FileTypeEntry COptionWnd::FindGroupExtension(const QString& group, const QString& extension) const
{
    for (const FileTypeEntry& entry : GetGroupExtensions(group)) {
        if (entry.name == extension) {
            return entry;
        }
    }
    return {};
}

void COptionWnd::onFileTypeAdd(bool)
{
    CFilterAddWnd dialog(this);
    dialog.BuildTypeForm(QString(), {}, false);
    if (dialog.Run() != BTN_OK) {
        return;
    }
    const QString name = dialog.GetTypeName();
    // Both tables are asked because the name is the key for every later lookup; a custom group
    // named like a standard one would be hidden behind it. On a clash nothing is added and the
    // form is not opened again.
    if (m_standardGroups.count(name) || m_customGroups.count(name)) {
        COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
        shared->ShowMsgBox(CMsgBox::MSGBOX_MESSAGE, tr("The group name exists."), this, QString(), BTN_OK, QString());
        return;
    }
    FileTypeGroup group;
    group.entry = {QStringLiteral("No"), name, QString()};
    for (const QString& extension : dialog.GetTypes()) {
        group.extensions.append({QStringLiteral("No"), extension, QString()});
    }
    InsertFileTypeGroup(m_customGroups, group);
    AddFilterItem(name, false, false);
}

// Takes the group's name from the row, then works by name alone. With ".doc" and ".txt" in the
// group and ".doc" and ".rtf" returned by the dialog, ".doc" keeps its entry, ".rtf" gets a new
// one marked "No" and ".txt" is dropped.
void COptionWnd::onInItemEdit(int row)
{
    if (!m_groupList || row < 0 || row >= m_groupList->Model()->rowCount()) {
        return;
    }
    const QString name = m_groupList->Model()->At(row).text;
    QStringList current;
    for (const FileTypeEntry& extension : GetGroupExtensions(name)) {
        current << extension.name;
    }
    CFilterAddWnd dialog(this);
    dialog.BuildTypeForm(name, current, true);
    if (dialog.Run() != BTN_OK) {
        return;
    }
    QList<FileTypeEntry> list;
    for (const QString& extension : dialog.GetTypes()) {
        // An extension the group had keeps its entry (its default mark and icon).
        FileTypeEntry entry = FindGroupExtension(name, extension);
        if (entry.name.isEmpty()) {
            entry = {QStringLiteral("No"), extension, QString()};
        }
        list.append(entry);
    }
    // Changes the table only; the group file is written by SaveIncludeFilter.
    SetGroupExtensions(name, list);
}

void COptionWnd::onInItemReset(int row)
{
    if (!m_groupList || row < 0 || row >= m_groupList->Model()->rowCount()) {
        return;
    }
    const QString name = m_groupList->Model()->At(row).text;
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    const int answer = shared->ShowMsgBox(
        CMsgBox::MSGBOX_MESSAGE,
        ConfirmNames::Question(tr("Are you sure to reset the filter item?"),
                               {ConfirmNames::Line(ConfirmNames::Kind::FilterItem, {name})}),
        this, QString(), BTN_YES | BTN_NO, QString());
    if (answer != BTN_YES) {
        return;
    }
    const auto standard = m_standardGroups.find(name);
    const auto shipped = m_shippedGroups.find(name);
    // Only a group found in both tables is reset, so a custom group stays as it is after a Yes.
    // Just the extensions are put back; the row and its check mark are not touched.
    if (standard != m_standardGroups.end() && shipped != m_shippedGroups.end()) {
        standard->second.extensions = shipped->second.extensions;
    }
}
