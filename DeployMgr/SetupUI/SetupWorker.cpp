// The worker: every 50 ms it starts the queued queries and uploads, deletes what has ended
// and was removed, and sends the SETUP and CANCEL_SETUP batches.
#include <chrono>
#include <thread>
#include <vector>

#include "RecordText.h"
#include "SecretWipe.h"
#include "SetupEntries.h"
#include "SetupItems.h"
#include "SetupUI.h"

namespace {

// A pause between ticks and not a fixed rate: the time a tick takes, such as a slow request, comes
// on top.
constexpr auto kTickPause = std::chrono::milliseconds(50);

}  // namespace

uint32_t CSetupUI::Run()
{
    // The stop flag is read between ticks only, so Stop waits until the current tick, with any
    // request it is sending, is over.
    while (!StopRequested()) {
        Tick();
        std::this_thread::sleep_for(kTickPause);
    }
    return 0;
}

void CSetupUI::Tick()
{
    ScheduleClientInfos();
    ScheduleUploads();
    FlushSetupQueue();
}

// Works in two passes: the first counts the running threads and takes out cancelled entries, the
// second starts waiting ones in list order up to the limit. With a limit of 5 and 3 threads
// running, two more would start.
void CSetupUI::ScheduleClientInfos()
{
    // Entries deleted here have no thread any more; they are destroyed outside the lock.
    std::list<std::unique_ptr<ClientInfoEntry>> removed;
    // Declared after the list of removed entries: locals are destroyed in reverse order, so the
    // lock is released first.
    CAutoLock lock(&m_lock);
    int running = 0;
    for (auto it = m_clientInfos.begin(); it != m_clientInfos.end();) {
        ClientInfoEntry& entry = **it;
        if (entry.thread.IsRunning()) {
            ++running;
            ++it;
            continue;
        }
        // The thread has already recorded its end, so this waits at most for its last steps and
        // clears the handle.
        entry.thread.Join();
        if (entry.record.State == SETUP_STATE_CANCELLED) {
            // The successor must be fetched before the splice, which moves the node itself;
            // stepping on from it afterwards would walk the other list.
            auto next = std::next(it);
            removed.splice(removed.end(), m_clientInfos, it);
            it = next;
            continue;
        }
        ++it;
    }
    int started = 0;
    for (auto& slot : m_clientInfos) {
        if (started >= kMaxClientInfoQueries - running) {
            break;
        }
        ClientInfoEntry& entry = *slot;
        // A thread that is still ending after its last query starts at the next tick.
        if (entry.record.State != SETUP_STATE_WAITING || entry.thread.IsRunning()) {
            continue;
        }
        // Counted before the start is tried, so a failed start uses up a place in this tick too.
        ++started;
        entry.record.State = SETUP_STATE_RUNNING;
        if (entry.thread.Start() != 0) {
            entry.record.State = SETUP_STATE_FAILED;
            entry.record.err = SETUPUI_E_QUERY_THREAD;
        }
    }
}

// One pass is enough here, as uploads have no limit on how many run at once. An entry leaves the
// map only when it is cancelled and its thread has ended.
void CSetupUI::ScheduleUploads()
{
    std::list<std::unique_ptr<UploadEntry>> removed;
    CAutoLock lock(&m_lock);
    for (auto it = m_uploads.begin(); it != m_uploads.end();) {
        UploadEntry& entry = *it->second;
        if (entry.thread.IsRunning()) {
            ++it;
            continue;
        }
        entry.thread.Join();
        // Placeholders added by the list and progress calls are waiting too, but without the start
        // mark, so they stay untouched.
        if (entry.record.State == SETUP_STATE_WAITING && entry.start) {
            entry.start = false;
            entry.record.State = SETUP_STATE_RUNNING;
            if (entry.thread.Start() != 0) {
                entry.record.State = SETUP_STATE_FAILED;
                entry.record.err = SETUPUI_E_UPLOAD_THREAD;
            }
        } else if (entry.record.State == SETUP_STATE_CANCELLED) {
            // The entry is moved out before its map node goes, so that it lives on until the lock
            // is released.
            removed.push_back(std::move(it->second));
            it = m_uploads.erase(it);
            continue;
        }
        ++it;
    }
}

// Takes no lock itself, while FlushSetupQueue swaps the same batches under m_lock, so the caller
// has to hold it.
void CSetupUI::QueueSetupItem(uint32_t subCommand, const SetupEntry& entry)
{
    if (subCommand == SETUP) {
        m_setupBatch.push_back(SetupBatchItem(entry.record, true));
    } else if (subCommand == CANCEL_SETUP) {
        m_cancelBatch.push_back(SetupBatchItem(entry.record, false));
    }
}

// True means the server has not been sent this client's item and now will not be; false means no
// such item is queued, for instance because FlushSetupQueue already took the batch.
bool CSetupUI::TakeBackUnsentSetup(const std::u16string& clientIP)
{
    for (auto it = m_setupBatch.begin(); it != m_setupBatch.end(); ++it) {
        std::u16string ip;
        if (JsonMemberString(*it, u"ClientIP", ip) && ip == clientIP) {
            // Wiped before the erase, which frees the text without overwriting it.
            WipePasswords(*it);
            m_setupBatch.erase(it);
            return true;
        }
    }
    return false;
}

void CSetupUI::FlushSetupQueue()
{
    {
        CAutoLock lock(&m_lock);
        m_setups.remove_if([](const std::unique_ptr<SetupEntry>& entry) {
            return entry->record.State == SETUP_STATE_CANCELLED && entry->acknowledged;
        });
    }
    // SETUP goes first, so a client queued in both batches is set up before it is cancelled.
    for (uint32_t subCommand : {static_cast<uint32_t>(SETUP), static_cast<uint32_t>(CANCEL_SETUP)}) {
        JsonValue batch;
        std::vector<std::u16string> clients;
        {
            CAutoLock lock(&m_lock);
            JsonValue& queued = subCommand == SETUP ? m_setupBatch : m_cancelBatch;
            if (queued.empty()) {
                continue;
            }
            for (const JsonValue& item : queued) {
                std::u16string ip;
                JsonMemberString(item, u"ClientIP", ip);
                clients.push_back(ip);
            }
            // The swap empties the queue in one step, so items queued during the request go into
            // the next batch. It leaves a null value behind, hence the fresh array.
            batch.swap(queued);
            queued = JsonValue::array();
        }
        JsonValue reply;
        const RESULT64 r = SendRequest(subCommand, batch, reply, kSetupRequestTimeoutSeconds);
        // Done before the result is looked at, so that both outcomes are covered.
        WipePasswords(batch);
        if (ResultKind(r) == 0) {
            continue;
        }
        CAutoLock lock(&m_lock);
        for (const std::u16string& ip : clients) {
            SetupEntry* entry = FindSetup(ip);
            // The lock was free during the request, so the entry may have gone or been released
            // since.
            if (!entry || entry->released) {
                continue;
            }
            if (entry->record.State == SETUP_STATE_CANCELLED) {
                // Nobody will confirm this cancel: the entry goes at the next tick.
                entry->acknowledged = true;
                entry->record.err = SETUPUI_E_CANCEL_NOT_SENT;
            } else {
                entry->record.State = SETUP_STATE_FAILED;
                entry->record.err = r;
            }
        }
    }
}
