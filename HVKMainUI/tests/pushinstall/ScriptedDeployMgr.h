// A deployment manager whose answers the test scripts and whose calls it records; it
// stands in the console's shared object for the windows (SetPushInstallDeployMgrSource).
// Calls may come from the windows' workers, so everything is under one lock.
#pragma once

#include <QString>
#include <QStringList>
#include <mutex>
#include <vector>

#include "Json.h"
#include "interfaces/IUIDeployMgr.h"

struct DeployCall {
    QString machine;
    QString user;
    QString password;
    int32_t code = 0;
};

class ScriptedDeployMgr : public IUIDeployMgr {
public:
    ScriptedDeployMgr();
    // Puts this manager in the windows' place for its lifetime.
    void Bind();
    ~ScriptedDeployMgr() override;

    RESULT64 Init(IMsgCenterImp*) override { return 0; }
    RESULT64 UnInit() override { return 0; }
    RESULT64 GetSetupOption(IJson** reply) override;
    RESULT64 SetSetupOption(IJson* request) override;
    RESULT64 AddClient(const char16_t* clientIP, const char16_t* userName, const char16_t* password) override;
    RESULT64 GetClientInfos(IItems<GetClientInfoProgress>** items) override;
    RESULT64 GetClientInfo(const char16_t*, GetClientInfoProgress*) override { return MakeResult(1, KIND_FAILED); }
    RESULT64 RemoveClients(const char16_t* const*, uint32_t) override { return MakeResult(2, KIND_FAILED); }
    RESULT64 RemoveClient(const char16_t* clientIP) override;
    RESULT64 StartUpload(const char16_t* packagePath, int32_t editionCode, const char16_t* versionText) override;
    RESULT64 GetUploadedPackages(const char16_t* versionText, IJson** reply) override;
    RESULT64 GetUploadedPackage(int32_t, IJson**) override { return MakeResult(3, KIND_FAILED); }
    RESULT64 GetUploadList(IItems<UploadProgress>**) override { return MakeResult(4, KIND_FAILED); }
    RESULT64 GetUploadProgress(int32_t editionCode, UploadProgress* record) override;
    RESULT64 CancelUpload(int32_t editionCode) override;
    RESULT64 AddSetup(const char16_t* clientIP, const char16_t* userName, const char16_t* password,
                      int32_t editionCode) override;
    RESULT64 GetSetupList(IItems<SetupProgress>** items) override;
    // Found only for the computers named in listedAfterCancel.
    RESULT64 GetSetupProgress(const char16_t* clientIP, SetupProgress* record) override;
    RESULT64 CancelSetups(const char16_t* const* clientIPs, uint32_t count) override;
    RESULT64 CancelSetup(const char16_t*) override { return MakeResult(6, KIND_FAILED); }

    // Script (set under the lock through these helpers or Lock()).
    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(m_lock); }
    // Packages of these edition codes ({"Items": [{"KVVersion", "FileName", "Time"}]}).
    void SetPackages(const std::vector<int>& codes, const std::string& fileName = "hvk-agent-setup.exe",
                     const std::string& time = "2026/12/14 10:20:30");
    void SetClientInfo(const QString& machine, int32_t state, const QString& version = QString(), uint64_t err = 0);
    void ClearClientInfos();
    void SetTask(const QString& machine, int32_t state, int32_t step = 0, uint64_t err = 0,
                 const QString& version = QString());

    // When set, AddClient leaves a client record of this state for its computer, and
    // AddSetup a task of this state, as a service that answers at once.
    int32_t answerClients = 0;
    int32_t answerSetups = 0;
    JsonValue packagesReply;
    RESULT64 packagesResult = 0;
    JsonValue optionReply;
    RESULT64 optionResult = 0;
    RESULT64 setOptionResult = 0;
    JsonValue savedOption;
    std::vector<GetClientInfoProgress> clientInfos;
    std::vector<SetupProgress> tasks;
    RESULT64 cancelSetupsResult = 0;
    QStringList listedAfterCancel;  // what a cancel answered too late leaves listed
    RESULT64 startUploadResult = 0;
    RESULT64 cancelUploadResult = 0;
    UploadProgress upload{};

    std::vector<DeployCall> addedClients;
    QStringList removedClients;
    std::vector<QStringList> cancelledSetups;
    std::vector<DeployCall> addedSetups;
    std::vector<DeployCall> uploads;  // machine: the path, user: the version, code
    int cancelledUploads = 0;
    int packageQueries = 0;
    int setupListQueries = 0;

private:
    std::mutex m_lock;
};
