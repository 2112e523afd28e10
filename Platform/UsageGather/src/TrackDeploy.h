// The usage interface of the console: one object per report. Events are written at once,
// values and texts collect until Send writes them as one line of
// "<data folder>/UsageGather/reports.log"; both only while the user takes part.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "interfaces/ITrackDeploy.h"

class CTrackDeploy : public ITrackDeploy {
public:
    CTrackDeploy() = default;
    ~CTrackDeploy() override;

    int32_t Init(IMsgCenterImp* centre) override;
    int32_t SendEvent(int32_t id) override;
    int32_t SetValue(int32_t id, uint32_t low, uint32_t high) override;
    int32_t SetText(int32_t id, const char16_t* text) override;
    int32_t SetServer(const char16_t* server) override;
    int32_t Send() override;

private:
    std::mutex m_lock;
    IMsgCenterImp* m_centre = nullptr;  // one reference while held
    std::map<int32_t, uint64_t> m_values;
    std::map<int32_t, std::u16string> m_texts;
    std::u16string m_server;
};
