// Conversions of the stored credential form as a host list of 10,000 computers makes them
// (each through the size query and the conversion, as every caller does): the classic RC4
// form under a set key against the sealed AES-256-GCM form under an installation's own key.
// Prints microseconds per conversion and the ratio. Run from build/bin.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "StoredCredential.h"
#include "hvkos/ModuleLoader.h"

namespace fs = std::filesystem;

namespace {

struct Exports {
    PFN_ConvertToPsw to = nullptr;
    PFN_ConvertFromPsw from = nullptr;
};

// A copy of NodeMgr.so in a folder of its own (its own key state), with settings beside it.
Exports Copy(const fs::path& folder, const char* settings)
{
    fs::create_directories(folder);
    const fs::path modules = hvkos::ModuleFolder();
    fs::copy_file(modules / "NodeMgr.so", folder / "NodeMgr.so", fs::copy_options::overwrite_existing);
    // The module finds the process library beside itself.
    std::error_code ignored;
    fs::create_symlink(modules / "libhvk_process.so", folder / "libhvk_process.so", ignored);
    if (settings)
        std::ofstream(folder / "NodeMgr.ini") << settings;
    unsigned error = 0;
    void* module = hvkos::LoadModuleFrom(folder.string(), HVK_NODEMGR_MODULE, &error);
    Exports e;
    if (module) {
        e.to = reinterpret_cast<PFN_ConvertToPsw>(hvkos::FindExport(module, "ConvertToPsw"));
        e.from = reinterpret_cast<PFN_ConvertFromPsw>(hvkos::FindExport(module, "ConvertFromPsw"));
    }
    return e;
}

bool Convert(PFN_ConvertToPsw fn, const std::u16string& in, std::u16string& out)
{
    uint32_t size = 0;
    if (ResultKind(fn(in.data(), static_cast<uint32_t>(in.size()), nullptr, &size)) != KIND_BUFFER_TOO_SMALL)
        return false;
    std::vector<char16_t> buffer(size);
    if (fn(in.data(), static_cast<uint32_t>(in.size()), buffer.data(), &size) != 0)
        return false;
    out.assign(buffer.data());
    return true;
}

// Microseconds per conversion of n texts, encoding then decoding each.
bool Measure(const Exports& e, int n, double& encodeUs, double& decodeUs)
{
    std::vector<std::u16string> forms(n);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        if (!Convert(e.to, u"account-" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u"-pw", forms[i]))
            return false;
    auto mid = std::chrono::steady_clock::now();
    std::u16string back;
    for (int i = 0; i < n; ++i)
        if (!Convert(e.from, forms[i], back))
            return false;
    auto end = std::chrono::steady_clock::now();
    encodeUs = std::chrono::duration<double, std::micro>(mid - start).count() / n;
    decodeUs = std::chrono::duration<double, std::micro>(end - mid).count() / n;
    return true;
}

}  // namespace

int main()
{
    const fs::path root = fs::temp_directory_path() / ("hvk-bench-credentials-" + std::to_string(getpid()));
    fs::create_directories(root);
    setenv("HVK_COMMON_APPDATA", root.c_str(), 1);
    const Exports classic =
        Copy(root / "classic", "[Credentials]\nStoreKey=00112233445566778899AABBCCDDEEFF\n");
    const Exports sealed = Copy(root / "sealed", nullptr);
    if (!classic.to || !sealed.to) {
        std::fprintf(stderr, "NodeMgr.so could not be loaded\n");
        return 1;
    }
    constexpr int kComputers = 10000;
    double classicEncode = 0, classicDecode = 0, sealedEncode = 0, sealedDecode = 0;
    if (!Measure(classic, kComputers, classicEncode, classicDecode) ||
        !Measure(sealed, kComputers, sealedEncode, sealedDecode)) {
        std::fprintf(stderr, "a conversion failed\n");
        return 1;
    }
    std::printf("stored credential form, %d texts, microseconds per conversion (size query + conversion)\n",
                kComputers);
    std::printf("  classic RC4 (set key):        encode %8.2f  decode %8.2f\n", classicEncode, classicDecode);
    std::printf("  sealed AES-256-GCM (own key): encode %8.2f  decode %8.2f\n", sealedEncode, sealedDecode);
    std::printf("  ratio sealed / classic:       encode %8.2f  decode %8.2f\n", sealedEncode / classicEncode,
                sealedDecode / classicDecode);
    std::printf("  a list of %d computers decodes its account names in %.1f ms (sealed)\n", kComputers,
                sealedDecode * kComputers / 1000.0);
    fs::remove_all(root);
    return 0;
}
