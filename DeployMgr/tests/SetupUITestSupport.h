// What the console role's tests share: the console's message centre (the real HVKInit.so of
// the process, as the console binds it) connected on loopback to a scripted service — a
// server-role centre inside the test whose module-102 handler answers as each test scripts
// and whose module-104 handler takes the upload's remote writes — and a console object
// whose worker a test may tick by hand.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Json.h"
#include "SetupUI.h"
#include "interfaces/IMsgCenter.h"

namespace deployuitest {

// This binary's loopback block: the scripted service and the console's source address.
constexpr const char* kServiceAddress = "127.0.11.1";
constexpr const char* kConsoleSource = "127.0.11.2";
constexpr uint16_t kServicePort = 53110;

// One request that reached the scripted service.
struct Request {
    uint32_t type;
    JsonValue body;
};

// The answer of the scripted service to a module-102 request: the reply's members besides
// "ErrorCode", and the code.
using Script = std::function<RESULT64(const Request& request, JsonValue& reply)>;
// A remote write: the handle and the bytes; *written the bytes it reports written.
using WriteScript = std::function<RESULT64(int64_t handle, const std::string& bytes, uint32_t* written)>;

// What the scripted service answers unless a test scripts otherwise, as the real service
// would with no installation and no package: GET_SETUP_LIST and GET_UPLOAD_LIST an empty
// "Items", CANCEL_SETUP a push of State 16 for each computer, anything else 0.
RESULT64 DefaultAnswer(const Request& request, JsonValue& reply);

class ScriptedService {
public:
    // Answers every request with DefaultAnswer, every write in full.
    void Reset();
    void SetScript(Script script);
    void SetWriteScript(WriteScript script);
    std::vector<Request> Received();
    std::vector<Request> ReceivedOf(uint32_t type);
    // True once count requests of the type have arrived, within ms.
    bool WaitFor(uint32_t type, size_t count, int ms = 20000);
    // The bytes written through the remote file service, in order.
    std::string Written();
    // Pushes SETUP_PROGRESS to the console; the console's result, its reply in *reply.
    RESULT64 Push(const JsonValue& items, JsonValue* reply = nullptr);
    // Sends the console's centre a request of module 102 with another sub-command.
    RESULT64 SendToConsole(uint32_t type, const JsonValue& body, JsonValue* reply = nullptr);

    // Called by the centre's handlers.
    RESULT64 OnRequest(uint32_t type, const char16_t* json, uint32_t bytes, char16_t* reply, uint32_t* replyBytes);
    RESULT64 OnFileRequest(uint32_t type, const void* data, uint32_t bytes, void* reply, uint32_t* replyBytes);
    void SetConsoleConnection(uint64_t connection);
    IMsgCenterImp* centre = nullptr;

private:
    std::mutex m_lock;
    std::vector<Request> m_received;
    std::string m_written;
    Script m_script;
    WriteScript m_writeScript;
    uint64_t m_console = 0;
};

// The process's scripted service and the console's centre (set up once per binary).
ScriptedService& Service();
IMsgCenterImp* ConsoleCentre();
// <data root>/modules: links to every module of the build.
const std::string& ModuleFolder();
// A module folder like ModuleFolder() without the modules named.
std::string ModuleFolderWithout(const std::string& name, const std::vector<std::string>& removed);
const std::string& DataRoot();
// True when a log file of this process holds the text.
bool LogHolds(const std::string& text);

// A console object whose worker runs on its own, or (manual) only when the test ticks it.
class TestSetupUI : public CSetupUI {
public:
    explicit TestSetupUI(bool manual) : m_manual(manual) {}
    ~TestSetupUI() override;

    bool failWorkerStart = false;

    void TickNow() { Tick(); }
    void ScheduleQueriesNow() { ScheduleClientInfos(); }
    void ScheduleUploadsNow() { ScheduleUploads(); }
    void FlushNow() { FlushSetupQueue(); }
    // The worker runs on its own from now on.
    void RunWorker();
    // Puts a record into a state as the worker or a thread would.
    void SetClientState(const std::u16string& clientIP, int32_t state);
    void SetUploadState(int32_t editionCode, int32_t state);
    bool SetupAcknowledged(const std::u16string& clientIP);
    // True once the entry's query / upload thread has ended.
    bool QueryEnded(const std::u16string& clientIP);
    bool UploadEnded(int32_t editionCode);

protected:
    int StartWorker() override;

private:
    bool m_manual;
};

// A gate that handlers wait at until the test opens it; counts who waits.
class Gate {
public:
    void Wait();
    void Open();
    int Waiting();

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_open = false;
    int m_waiting = 0;
};

// A whole progress item as the service pushes it.
JsonValue ProgressItem(const std::string& clientIP, int32_t process, int32_t state, uint64_t err = 0);
std::u16string U16(const std::string& text);
std::string U8(const std::u16string& text);

}  // namespace deployuitest
