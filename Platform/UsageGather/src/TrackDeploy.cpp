/*
 * Collects numbers and texts by id until Send turns them into one JSON report, while SendEvent
 * appends its event directly and touches none of the collected state. The maps, the server name
 * and the centre pointer share one mutex; Send gives it up before writing. Each int32_t method
 * returns 0 for success and 1 for failure, and catches every exception so that none leaves the
 * interface.
 */
#include "TrackDeploy.h"

#include "KstString.h"
#include "UsageReports.h"
#include "interfaces/IMsgCenter.h"

namespace {

const char kFolder[] = "UsageGather";

}  // namespace

CTrackDeploy::~CTrackDeploy()
{
    if (m_centre) {
        m_centre->Release();
    }
}

int32_t CTrackDeploy::Init(IMsgCenterImp* centre)
{
    try {
        std::lock_guard<std::mutex> lock(m_lock);
        // The new reference is taken before the old one is given back, so passing the centre
        // already held cannot drop its count to zero in between.
        if (centre) {
            centre->AddRef();
        }
        if (m_centre) {
            m_centre->Release();
        }
        m_centre = centre;
        return 0;
    } catch (...) {
        return 1;
    }
}

int32_t CTrackDeploy::SendEvent(int32_t id)
{
    try {
        // A refusal returns 0 like a written event, so callers cannot tell them apart.
        if (!usagereports::UserTakesPart()) {
            return 0;
        }
        nlohmann::json event;
        event["kind"] = "event";
        event["id"] = id;
        return usagereports::AppendReport(kFolder, event) ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

int32_t CTrackDeploy::SetValue(int32_t id, uint32_t low, uint32_t high)
{
    try {
        std::lock_guard<std::mutex> lock(m_lock);
        // The cast comes before the shift, as a 32-bit value cannot be shifted by 32: high 1 and
        // low 6 give 0x100000006.
        m_values[id] = (static_cast<uint64_t>(high) << 32) | low;
        return 0;
    } catch (...) {
        return 1;
    }
}

int32_t CTrackDeploy::SetText(int32_t id, const char16_t* text)
{
    try {
        std::lock_guard<std::mutex> lock(m_lock);
        m_texts[id] = text ? std::u16string(text) : std::u16string();
        return 0;
    } catch (...) {
        return 1;
    }
}

int32_t CTrackDeploy::SetServer(const char16_t* server)
{
    try {
        std::lock_guard<std::mutex> lock(m_lock);
        m_server = server ? std::u16string(server) : std::u16string();
        return 0;
    } catch (...) {
        return 1;
    }
}

int32_t CTrackDeploy::Send()
{
    try {
        nlohmann::json report;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Without the user's consent what was collected is dropped, not kept for later.
            const bool takesPart = usagereports::UserTakesPart();
            if (takesPart) {
                report["kind"] = "report";
                report["values"] = nlohmann::json::object();
                report["texts"] = nlohmann::json::object();
                for (const auto& [id, value] : m_values) {
                    report["values"][std::to_string(id)] = value;
                }
                for (const auto& [id, text] : m_texts) {
                    report["texts"][std::to_string(id)] = Utf16ToUtf8(text);
                }
                report["server"] = Utf16ToUtf8(m_server);
            }
            // Only the maps are emptied; the server name stays for later reports.
            m_values.clear();
            m_texts.clear();
            if (!takesPart) {
                return 0;
            }
        }
        return usagereports::AppendReport(kFolder, report) ? 0 : 1;
    } catch (...) {
        return 1;
    }
}
