// The wizard's OK: the checks, the document, the task service, the last-used scheme on the
// console server and the usage record.
#include <QComboBox>
#include <vector>

#include "AddTaskWnd.h"
#include "PageServices.h"
#include "SchemeFile.h"
#include "UIPublic.h"
#include "UsageTracker.h"
#include "facelib/QFInputs.h"
#include "facelib/QFButtons.h"

namespace {

constexpr uint32_t kNameUnits = 520;
constexpr int kUsageTextUnits = 519;
// A last-used scheme file is two small documents; anything larger is not read.
constexpr int64_t kSchemeFileLimit = 4 * 1024 * 1024;

// Gives the task service a fixed buffer of 520 units that ends in zero: the text is cut to 519
// units, so the last unit stays zero. A text of 600 units keeps its first 519.
std::vector<char16_t> Zeroed(const QString& text)
{
    std::vector<char16_t> buffer(kNameUnits, 0);
    const std::u16string wide = text.left(kNameUnits - 1).toStdU16String();
    std::copy(wide.begin(), wide.end(), buffer.begin());
    return buffer;
}

}  // namespace

// Measures the path an increment image of this task would get. The server name and task name come
// twice, as folder and as file. With destination "D:\b", server "SRV" and name "Job", the part n
// is "SRV_Job" (7 units) and the path has 4 + 1 + 7 + 1 + 7 + 24 + 4 = 48 units. A path exactly as
// long as the limit is refused.
RESULT64 CAddTaskWnd::CheckImagePathLength()
{
    // proceedBtnClicked reads m_name after this check without testing it, so the test for a
    // missing name box has to stay here.
    if (!m_destinationBox || !m_name)
        return ADDTASK_E_PATH_TOO_LONG;
    char16_t server[128] = {};
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    shared->GetServerName(server);
    const QString n = FixedFieldText(server, 128) + QLatin1Char('_') + m_name->text();
    const QString path = m_destinationBox->currentText() + QLatin1Char('\\') + n + QLatin1Char('\\') + n +
                         QStringLiteral("_20170101_Increment_v000") + QStringLiteral(".kzb");
    return path.size() < kImagePathLimit ? 0 : ADDTASK_E_PATH_TOO_LONG;
}

// Returns true on Cancel or after a saved task, otherwise false. The checks run from the local
// ones to the one that asks the task service, and SaveTask runs only when all have passed.
bool CAddTaskWnd::proceedBtnClicked(int button)
{
    // Cancel closes whatever the window holds or misses.
    if (button == BTN_CANCEL)
        return true;
    if (!m_destinationBox || !m_task)
        return false;
    const RESULT64 pathCheck = CheckImagePathLength();
    if (ResultKind(pathCheck) != 0) {
        ShowError(pathCheck);
        return false;
    }
    const QString content = m_contentBox ? m_contentBox->currentText() : QString();
    const QString destination = m_destinationBox->currentText();
    const QString name = m_name->text().simplified();
    const QString description = m_description->toPlainText();
    // A source is required only when no host id is set. Text of blanks alone counts as empty,
    // since simplified() strips it; the destination itself is passed on as it was typed. This
    // refusal shows no message.
    if ((m_hostId.isEmpty() && content.simplified().isEmpty()) || destination.simplified().isEmpty() ||
        name.isEmpty())
        return false;

    const std::vector<char16_t> nameBuffer = Zeroed(name);
    const std::vector<char16_t> idBuffer = Zeroed(m_taskId);
    const std::vector<char16_t> hostBuffer = Zeroed(m_hostId);
    // Whatever nonzero code the service answers, the user sees the one fixed error for a refused
    // name.
    if (m_task->CheckTaskName(nameBuffer.data(), idBuffer.data(), hostBuffer.data()) != 0) {
        ShowError(ADDTASK_E_NAME_REFUSED);
        return false;
    }
    const RESULT64 result = SaveTask(content, destination, name, description);
    if (ResultKind(result) != 0) {
        ShowError(result);
        return false;
    }
    return true;
}

// Builds one document from the fields and the source selection, then lets the edit or the create
// step complete it and sends it. The service's result is what the caller gets.
RESULT64 CAddTaskWnd::SaveTask(const QString& contentText, const QString& destination, const QString& name,
                               const QString& description)
{
    CJBuilder doc;
    TaskFields fields;
    fields.name = name;
    fields.description = description;
    fields.contentText = contentText;
    fields.destination = destination;
    fields.account = FindDestination(destination);
    fields.kind = Kind();
    fields.singleMachine = !m_hostId.isEmpty();
    WriteTaskFields(doc, fields);
    if (m_sourceArea)
        m_sourceArea->SaveSourceSelection(fields.kind, doc);

    // Created after the fields are written and read after SaveLastUsedScheme, so the reported
    // duration covers the step, the service call and the writing of the scheme file.
    const CUsageStopwatch stopwatch;
    RESULT64 result = 0;
    if (m_editMode) {
        UpdateChoices choices;
        choices.lastUsedSelected = IsLastUsedSchemeSelected();
        choices.schemeEditedHere = m_schemeEditedHere;
        choices.optionsOpenedHere = m_optionsOpenedHere;
        ApplyUpdateStep(doc, StoredDocument(), m_option, m_schemes, choices, fields.kind);
        // Serialize comes after the last change to the document and before its text and byte size
        // are taken for the service.
        doc.Serialize();
        result = m_task->UpdateTask(reinterpret_cast<const uint8_t*>(doc.GetText()),
                                    static_cast<uint32_t>(doc.GetByteSize()), ~0ull);
    } else {
        CreateChoices choices;
        choices.lastUsedSelected = IsLastUsedSchemeSelected();
        choices.systemBackup = m_sourceArea && m_sourceArea->IsSystemBackup();
        ApplyCreateStep(doc, m_option, m_schemes, choices, fields.kind);
        doc.Serialize();
        // The id is taken from the document before the service is asked, so m_newTaskId changes
        // even when the creation then fails.
        std::u16string id;
        JsonGetString(doc[u"id"], id);
        m_newTaskId = QString::fromStdU16String(id);
        result = SendCreateTask(doc);
    }
    // Both calls run whether or not the task was saved, and neither can change the result that is
    // returned.
    SaveLastUsedScheme();
    ReportUsage(result, contentText, destination, stopwatch.ElapsedMs());
    return result;
}

// Sends the document with the computers that are ready. If A, B and A were chosen and only B is
// ready, the duplicate goes first and the service gets one host, B.
RESULT64 CAddTaskWnd::SendCreateTask(CJBuilder& doc)
{
    if (!m_task)
        return ADDTASK_E_NO_TASK_IMP;
    // A copy, so that removing duplicates leaves the window's own choice as it is.
    QStringList chosen = m_chosenComputers;
    chosen.removeDuplicates();
    QStringList ready;
    QStringList notReady;
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    shared->SplitHostsByReady(chosen, ready, notReady);
    std::vector<NETHOSTID> hosts(static_cast<size_t>(ready.size()));
    for (int i = 0; i < ready.size(); ++i)
        CopyToHostId(ready[i], &hosts[static_cast<size_t>(i)]);
    // With no ready computer the service gets a null list and a count of 0, not the data pointer
    // of an empty vector.
    return m_task->CreateTask(reinterpret_cast<const uint8_t*>(doc.GetText()), static_cast<uint32_t>(doc.GetByteSize()),
                              hosts.empty() ? nullptr : hosts.data(), static_cast<uint32_t>(hosts.size()));
}

// Tells only whether the file can be opened for reading. Its content is not looked at, so an empty
// or damaged file also gives true.
bool CAddTaskWnd::HasLastUsedScheme()
{
    if (!m_files || m_schemePath.isEmpty())
        return false;
    const int64_t handle =
        m_files->Open(m_schemePath.toStdU16String().c_str(), FIO_GENERIC_READ, FIO_SHARE_READ, FIO_OPEN_EXISTING);
    if (handle == FIO_INVALID_HANDLE)
        return false;
    m_files->Close(handle);
    return true;
}

void CAddTaskWnd::LoadLastUsedScheme()
{
    if (!m_files || m_schemePath.isEmpty())
        return;
    const int64_t handle =
        m_files->Open(m_schemePath.toStdU16String().c_str(), FIO_GENERIC_READ, FIO_SHARE_READ, FIO_OPEN_EXISTING);
    if (handle == FIO_INVALID_HANDLE)
        return;
    int64_t size = 0;
    std::vector<uint8_t> data;
    // The seek to the end yields the size, and the second seek is needed to read from the start
    // again. An empty file, or one over 4194304 bytes, leaves data empty.
    if (m_files->Seek(handle, 0, &size, FIO_SEEK_END) == 0 && size > 0 && size <= kSchemeFileLimit &&
        m_files->Seek(handle, 0, nullptr, FIO_SEEK_BEGIN) == 0) {
        data.assign(static_cast<size_t>(size), 0);
        size_t total = 0;
        // A read may return fewer bytes than asked, so the loop goes on from total. A read of 0
        // bytes ends it, as it would otherwise never finish.
        while (total < data.size()) {
            uint32_t read = 0;
            if (m_files->Read(handle, data.data() + total, static_cast<uint32_t>(data.size() - total), &read) != 0 ||
                read == 0)
                break;
            total += read;
        }
        // Drops the zeros behind the last byte read: if 600 of 1000 bytes arrived, the parser sees
        // 600.
        data.resize(total);
    }
    m_files->Close(handle);
    // A short or damaged file leaves both documents as they were.
    ReadSchemeFile(data.data(), data.size(), m_schemes.lastSchedule, m_schemes.lastCleanup);
}

void CAddTaskWnd::SaveLastUsedScheme()
{
    if (!m_files || m_schemePath.isEmpty())
        return;
    // With neither a schedule nor a cleanup there is nothing to remember, and the file of an
    // earlier task stays.
    if (!HasSchedule(m_schemes.schedule) && !HasCleanup(m_schemes.cleanup))
        return;
    CJBuilder schedule(m_schemes.schedule);
    CJBuilder cleanup(m_schemes.cleanup);
    const std::vector<uint8_t> bytes = BuildSchemeFile(schedule, cleanup);
    const int64_t handle =
        m_files->Open(m_schemePath.toStdU16String().c_str(), FIO_GENERIC_WRITE, FIO_SHARE_READ, FIO_CREATE_ALWAYS);
    if (handle == FIO_INVALID_HANDLE)
        return;
    size_t total = 0;
    // Partial writes are continued from total; an error or a write of 0 bytes ends the loop and
    // leaves the file short.
    while (total < bytes.size()) {
        uint32_t written = 0;
        if (m_files->Write(handle, bytes.data() + total, static_cast<uint32_t>(bytes.size() - total), &written) != 0 ||
            written == 0)
            break;
        total += written;
    }
    m_files->Close(handle);
}

void CAddTaskWnd::ReportUsage(RESULT64 result, const QString& contentText, const QString& destination,
                              uint64_t elapsedMs)
{
    CUsageTracker usage;
    usage.SetValue(USAGE_KEY_OPERATION, m_editMode ? USAGE_OP_EDIT_TASK : USAGE_OP_CREATE_TASK);
    usage.SetValue(USAGE_KEY_OUTCOME, UsageOutcome(result));
    // Any kind other than disk is reported as "File". A host id puts an S in front, which gives
    // "SDisk" or "SFile".
    const bool disk = Kind() == kTaskKindDisk;
    QString mode = disk ? QStringLiteral("Disk") : QStringLiteral("File");
    if (!m_hostId.isEmpty())
        mode.prepend(QLatin1Char('S'));
    usage.SetText(USAGE_KEY_MODE, mode);
    usage.SetText(USAGE_KEY_DETAIL, contentText.left(kUsageTextUnits));
    usage.SetValue(USAGE_KEY_DURATION, elapsedMs);
    usage.SetValue(USAGE_KEY_RESULT, result);
    usage.SetText(USAGE_KEY_TASK_TEXT, destination.left(kUsageTextUnits));
    int64_t type = 0;
    const JsonValue& schedule = m_schemes.schedule.Value();
    // The tests run before the value is fetched, so a schedule that is no object, lacks the key or
    // holds something other than an integer is reported as type 0.
    if (schedule.is_object() && schedule.contains("scheduletype") && schedule["scheduletype"].is_number_integer())
        type = schedule["scheduletype"].get<int64_t>();
    usage.SetValue(USAGE_KEY_SCHEDULE_TYPE, static_cast<uint64_t>(type));
    if (m_cleanupLink)
        usage.SetText(USAGE_KEY_SCHEDULE_TEXT, m_cleanupLink->text().left(kUsageTextUnits));
    usage.Commit();
}
