// ILsAuthentication: local logon check (PAM or the account file, as configured) and the
// description of this computer.
#pragma once

#include <mutex>
#include <vector>

#include "IPushInstall.h"
#include "NetConfig.h"

namespace hvkauth {

class CLsAuthentication : public ILsAuthentication {
public:
    RESULT64 Init(int32_t* handle) override;
    RESULT64 Close(int32_t handle, int32_t reserved) override;
    RESULT64 CheckLogon(const char16_t* domain, const char16_t* user, const char16_t* password,
                        int32_t handle) override;
    RESULT64 GetCpuList(const LS_CPU_INFO** cpus, uint32_t* count) override;
    RESULT64 GetLocalInfo(LS_LOCAL_INFO* info) override;
    RESULT64 GetOSInfo(LS_OS_INFO* info) override;

private:
    bool Config(hvknet::NetConfig& out);

    std::mutex m_mutex;
    bool m_initialised = false;
    hvknet::NetConfig m_config;
    std::vector<LS_CPU_INFO> m_cpus;
};

}  // namespace hvkauth
