/*
 * Sends one package file through the deployment module and waits for the end by asking for its
 * progress. The arguments and the file are checked before the module is loaded, so the early
 * returns (2, or 3 when the module gives no object) have nothing to give back. From then on every
 * path runs down to UnInit and Release, with the result kept in code.
 */
#include "UploadCommand.h"

#include <chrono>
#include <filesystem>
#include <ostream>
#include <thread>

#include "ConsoleCommands.h"
#include "KstString.h"
#include "ModuleBinding.h"
#include "ProductVersion.h"
#include "interfaces/IUIDeployMgr.h"

namespace hvkcli {

namespace {

constexpr auto kPollPause = std::chrono::milliseconds(200);

// The editions by the names the console's remote installation shows for them.
const char* EditionName(int edition)
{
    // Edition 1 is names[0]. There is no range check here: UploadPackage has already limited the
    // edition to 1 to 3.
    static const char* const names[] = {"Workstation Edition", "Server Edition", "Advanced Server Edition"};
    return names[edition - 1];
}

}  // namespace

int UploadPackage(IMsgCenterImp* centre, const std::vector<std::string>& args, std::ostream& out,
                  std::ostream& err)
{
    int edition = 0;
    // Exactly one character is accepted, so "02" and "12" are refused, and '2' - '0' below gives
    // 2.
    if (args.size() != 2 || args[1].size() != 1 || args[1][0] < '1' || args[1][0] > '3') {
        err << "hvk-console-cli: upload FILE EDITION, the edition 1, 2 or 3\n";
        return 2;
    }
    edition = args[1][0] - '0';
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(args[0], ec);
    if (ec || !std::filesystem::is_regular_file(file, ec)) {
        err << "hvk-console-cli: " << args[0] << " is not a file\n";
        return 2;
    }
    auto* deploy = static_cast<IUIDeployMgr*>(LoadImpWithArg("DeployMgr.dll", centre, "GetSetupUIImp"));
    if (deploy == nullptr) {
        err << "hvk-console-cli: DeployMgr.so is missing or does not start\n";
        return 3;
    }
    const std::u16string path = Utf8ToUtf16(file.string());
    RESULT64 r = deploy->StartUpload(path.c_str(), edition, HVK_PRODUCT_VERSION_U16);
    UploadProgress record{};
    if (r == 0) {
        // The upload ends by itself: each of its requests has a time-out.
        while ((r = deploy->GetUploadProgress(edition, &record)) == 0 &&
               (record.State == SETUP_STATE_WAITING || record.State == SETUP_STATE_RUNNING)) {
            std::this_thread::sleep_for(kPollPause);
        }
    }
    int code = 0;
    // r is non-zero when either the start or a later progress query failed. Only when it is 0 does
    // record hold a final state, and then record.err explains a failure.
    if (r != 0) {
        err << "hvk-console-cli: the upload does not start, " << Hex(r) << "\n";
        code = 1;
    } else if (record.State != SETUP_STATE_SUCCEEDED) {
        err << "hvk-console-cli: the upload of " << file.filename().string() << " failed, " << Hex(record.err)
            << "\n";
        code = 1;
    } else {
        out << "Uploaded " << file.filename().string() << " as the package of the " << EditionName(edition)
            << " (edition " << edition << ", version " << HVK_PRODUCT_VERSION << "), stored "
            << Narrow(record.Time, 32) << "\n";
    }
    // UnInit needs the object, so it comes before the reference is given up.
    deploy->UnInit();
    static_cast<IOVObject*>(deploy)->Release();
    return code;
}

}  // namespace hvkcli
