// Every result code that the deployment service, its installer and the console-side manager
// raise has a text in every language of the console: a row's Details shows the code and its
// text, never "Unknown error." The codes are read from the headers that fix them, so a code
// added later is held to the same rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "UIPublic.h"
#include "hvkos/IniFile.h"
#include "ResultCode.h"
#include "interfaces/IUIDeployMgr.h"

namespace fs = std::filesystem;

namespace {

// name -> code of every fixed code ("constexpr RESULT64 NAME = 0x...;") in the headers below
// the folders.
std::map<std::string, uint64_t> FixedCodes(const std::vector<std::string>& folders)
{
    static const std::regex kCode(R"(constexpr\s+(?:RESULT64|uint64_t)\s+(\w+)\s*=\s*(0x[0-9a-fA-F]+)\s*;)");
    std::map<std::string, uint64_t> codes;
    for (const std::string& folder : folders) {
        for (const auto& entry : fs::recursive_directory_iterator(std::string(HVK_SOURCE_DIR) + "/" + folder)) {
            const std::string path = entry.path().string();
            if (entry.path().extension() != ".h" || path.find("/tests/") != std::string::npos) {
                continue;
            }
            std::ifstream in(path);
            std::stringstream text;
            text << in.rdbuf();
            const std::string body = text.str();
            for (std::sregex_iterator it(body.begin(), body.end(), kCode), end; it != end; ++it) {
                const uint64_t code = std::stoull((*it)[2].str(), nullptr, 16);
                if (code > 0xffff) {  // a place and a kind, not a bare number
                    codes[(*it)[1].str()] = code;
                }
            }
        }
    }
    return codes;
}

std::u16string KindKey(uint64_t code)
{
    std::ostringstream key;
    key << "OV_ERR_CODE(0x" << std::hex << (code & KIND_MASK) << ")";
    const std::string text = key.str();
    return std::u16string(text.begin(), text.end());
}

}  // namespace

TEST(DeployErrorTexts, EveryCodeOfTheDeploymentHasATextInEveryLanguage)
{
    const std::map<std::string, uint64_t> codes =
        FixedCodes({"DeployMgr", "Platform/PushInstall/src", "Utility/include/interfaces", "HVKMainUI/pushinstall"});
    ASSERT_GT(codes.size(), 100u);
    ASSERT_EQ(codes.count("SETUPSVR_E_EDITION_INSTALLED"), 1u);
    ASSERT_EQ(codes.count("DEPLOY_E_CANCEL_TOO_LATE"), 1u);
    for (const std::string language : {"en", "zh"}) {
        const std::string folder = std::string(HVK_SOURCE_DIR) + "/HVKMainUI/lang/" + language + "/";
        for (const auto& code : codes) {
            const std::u16string name =
                hvkos::IniReadString(folder + "errorindex.ini", u"code", KindKey(code.second).c_str(), u"");
            const std::u16string text =
                name.empty() ? std::u16string() : hvkos::IniReadString(folder + "errormsg.ini", u"error", name.c_str(), u"");
            EXPECT_FALSE(text.empty()) << language << ": " << code.first << " 0x" << std::hex << code.second;
        }
    }
    // As a row shows it.
    EXPECT_FALSE(FormatErrorText(codes.at("SETUPSVR_E_EDITION_INSTALLED")).contains(QStringLiteral("Unknown error")));
    EXPECT_FALSE(FormatErrorText(DEPLOY_E_CANCEL_TOO_LATE).contains(QStringLiteral("Unknown error")));
}
