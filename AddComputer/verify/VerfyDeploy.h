// The share-account check, module 10: the console asks its server (export
// "VerfyShareAccount") whether a backup destination opens with an account; the server's
// handler (export "GetDeployImp") opens it through the account module and answers.
#pragma once

#include <cstdint>

#include "OVObject.h"

class CVerfyDeploy : public IFuncLocalImp {
public:
    CVerfyDeploy();
    // Type 1 of module 10, on a connection that holds a console login; always 0.
    RESULT64 OnCall(uint64_t connection, uint32_t module, uint32_t type, const char16_t* json,
                    uint32_t jsonBytes, char16_t* reply, uint32_t* replyBytes) override;

private:
    ~CVerfyDeploy() override = default;
    RESULT64 Check(const char16_t* json, uint32_t jsonBytes);
};

constexpr uint32_t VERIFY_MSG_SHARE = 1;
