/*
 * Collects the values and texts of a usage record in two maps and delivers them on Commit(). The
 * constructor decides the route: with UsageGather bound, everything goes to its ITrackDeploy;
 * without it, Commit() falls back to uxmeter's reporter, which is looked up on first need. Calls
 * into uxmeter swallow exceptions. The named actions at the end use neither the tracker nor its
 * lock.
 */
#include "UsageTracker.h"

#include "IUxMeter.h"
#include "ModuleBinding.h"
#include "UIPublic.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"
#include "interfaces/IMsgCenter.h"
#include "interfaces/ITrackDeploy.h"

namespace {

const char kUsageGatherModule[] = "UsageGather.dll";
constexpr int32_t kServerTextId = 0xe00;
// The reporter of uxmeter takes only the ids above the counters' range.
constexpr int32_t kLastReservedId = 4095;
// In UTF-16 units; a longer server text is cut to this length.
constexpr size_t kServerTextUnits = 259;

// uxmeter's reporter: asked for once it is needed and kept for the life of the process
// (a null answer is asked for again next time; two threads may both ask, the last wins).
std::atomic<ISmartSpy*> g_smartSpy{nullptr};

ISmartSpy* SmartSpy()
{
    ISmartSpy* spy = g_smartSpy.load();
    if (spy == nullptr) {
        auto getSpy = reinterpret_cast<GetSmartSpyProc>(GetUsageProc("GetSmartSpy"));
        if (getSpy) {
            try {
                spy = getSpy();
            } catch (...) {
                spy = nullptr;
            }
            // A null answer is stored as well, which leaves the state as it was, so the next call
            // asks again.
            g_smartSpy.store(spy);
        }
    }
    return spy;
}

// Every call into the reporter is guarded: what happens inside stays inside.
template <class Call>
void GuardedSpyCall(Call call)
{
    ISmartSpy* spy = SmartSpy();
    if (spy == nullptr) {
        return;
    }
    try {
        call(spy);
    } catch (...) {
    }
}

}  // namespace

// Yields only 1 or 3; the "partly" value 2 cannot come from a result code.
uint64_t UsageOutcome(RESULT64 code) { return ResultKind(code) == 0 ? 1 : 3; }

uint64_t CUsageStopwatch::ElapsedMs() const
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count());
}

CUsageTracker::CUsageTracker()
{
    const std::string folder = hvkos::ProgramFolder();
    // Without a folder the server text stays empty and UsageGather is not bound, so Commit() takes
    // the uxmeter route.
    if (folder.empty()) {
        return;
    }
    m_server = hvkos::IniReadString(folder + "/uxmeter.ini", u"UserExperience", u"OPSERVER", u"")
                   .substr(0, kServerTextUnits);
    m_tracker.Attach(static_cast<ITrackDeploy*>(LoadImp(kUsageGatherModule, "GetUIImp")));
    if (m_tracker) {
        COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
        COvAutoPtr<IMsgCenterImp> centre(shared ? shared->GetMsgCenter() : nullptr);
        // Init() is called even when there is no message centre; it then gets null.
        m_tracker->Init(centre.Get());
    }
}

CUsageTracker::~CUsageTracker() = default;

int CUsageTracker::SetValue(int32_t id, uint64_t value)
{
    CAutoLock lock(&m_lock);
    m_values[id] = value;
    return 0;
}

int CUsageTracker::SetText(int32_t id, const QString& text)
{
    CAutoLock lock(&m_lock);
    // The map keeps its own UTF-16 copy, so the pointer handed over in Commit() stays valid during
    // the call.
    m_texts[id] = text.toStdU16String();
    return 0;
}

void CUsageTracker::SendEvent(int32_t id)
{
    // Needs no lock: m_tracker is set in the constructor only, and the maps are not touched.
    if (m_tracker) {
        m_tracker->SendEvent(id);
    }
}

int CUsageTracker::Commit()
{
    // Held until the maps are cleared, so a value set by another thread meanwhile waits and
    // belongs to the next record.
    CAutoLock lock(&m_lock);
    ITrackDeploy* tracker = m_tracker.Get();
    for (const auto& [id, value] : m_values) {
        // The receivers take two 32-bit halves: 0x100000005 goes out as low 5 and high 1.
        const uint32_t low = static_cast<uint32_t>(value);
        const uint32_t high = static_cast<uint32_t>(value >> 32);
        if (tracker) {
            tracker->SetValue(id, low, high);
        } else if (id > kLastReservedId) {
            GuardedSpyCall([&](ISmartSpy* spy) { spy->SetValue(id, low, high); });
        }
    }
    for (const auto& [id, text] : m_texts) {
        if (tracker) {
            tracker->SetText(id, text.c_str());
        } else if (id > kLastReservedId) {
            GuardedSpyCall([&](ISmartSpy* spy) { spy->SetText(id, text.c_str()); });
        }
    }
    if (tracker) {
        tracker->SetServer(m_server.c_str());
        tracker->Send();
    } else {
        GuardedSpyCall([&](ISmartSpy* spy) {
            // Sent directly, since 0xe00 (3584) lies within the range the loops above skip.
            spy->SetText(kServerTextId, m_server.c_str());
            spy->Send();
        });
    }
    // Cleared even when neither module was there, so an unsent record never mixes with the next
    // one.
    m_values.clear();
    m_texts.clear();
    return 0;
}

uint64_t UxBeginAction()
{
    auto begin = reinterpret_cast<BeginActionProc>(GetUsageProc("_BeginAction"));
    if (begin == nullptr) {
        return ~0ull;
    }
    try {
        return begin();
    } catch (...) {
        return ~0ull;
    }
}

int UxSetActionData(uint64_t action, const char16_t* name, uint32_t number, uint64_t value)
{
    auto setData = reinterpret_cast<SetActionDataProc>(GetUsageProc("_SetActionData"));
    if (setData == nullptr) {
        return 0;
    }
    try {
        return setData(action, name, number, value);
    } catch (...) {
        // An exception gives the same 0 as a missing export.
        return 0;
    }
}
