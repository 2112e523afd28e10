// Every text the log list, the detail and the export ask the translator for is one the
// catalogue tool (lupdate) finds in the module's sources: a text it cannot see never reaches
// a language's catalogue and shows in English whatever the language.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>

#include "LogCells.h"
#include "LogDetailText.h"
#include "LogExport.h"
#include "ScriptedLog.h"
#include "hvktest/CatalogueTexts.h"

namespace {

// Formats the detail of one entry from a JSON record. The three services return fixed literals
// that do not go through the translator, so they add nothing to the texts being collected.
QString Detail(uint32_t operate, const char16_t* json, uint32_t result = 0)
{
    CJBuilder record;
    // The length is given in bytes and leaves out the terminating zero: u"{}" has two units, so 4
    // is passed.
    record.Load(json, static_cast<unsigned>(std::u16string(json).size() * 2));
    LogTextServices services;
    services.formatTime = [](uint64_t) { return QStringLiteral("T"); };
    services.formatError = [](uint64_t) { return QStringLiteral("E"); };
    services.osName = [](int32_t) { return QStringLiteral("OS"); };
    return FormatLogDetail(MakeEntry(1, operate, LOG_SOURCE_CONSOLE, result, u"T1"), record, services);
}

}  // namespace

TEST(LogTexts, EveryTextAskedForIsOneTheCatalogueToolFinds)
{
    // QCoreApplication keeps references to argc and argv, so both must outlive it; declaring them
    // first in the same scope ensures that.
    int argc = 1;
    char name[] = "hvk_logs_ui_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // Has to exist before the first text is asked for. Many calls below drop their result, since
    // they are made only so that their texts are recorded here.
    hvktest::AskedTexts asked;

    // The list: its headers and every cell kind.
    LogHeaderLabels();
    // Goes past the last operation code, 12, so that the fallback texts for unknown values are
    // asked for too.
    for (uint32_t value = 0; value <= 14; ++value) {
        LogOperateText(value);
        LogZaruvoModeText(value);
        LogResultText(value);
    }
    // The value 99 is no known source and brings out the fallback text.
    for (uint32_t source : {LOG_SOURCE_CONSOLE, LOG_SOURCE_COMPUTER, LOG_SOURCE_SERVER, 99u}) {
        LogSourceText(MakeEntry(1, LOG_OP_ADD_COMPUTER, source));
    }
    // The detail of every operation, with every line its record can give.
    const std::pair<uint32_t, const char16_t*> records[] = {
        {LOG_OP_CREATE_TASK,
         uR"({"taskdetail":{"name":"T1","source":{"backupmode":1,"backupcontent":["C:"]},
              "storaage":{"path":"p","name":"u"},"preserve":{"preservelast":true}},
              "deploypclist":[{"pcname":"PC1"}]})"},
        {LOG_OP_UPDATE_TASK, uR"({"taskdetail":{"source":{"backupmode":2},"preserve":{"preserveunittype":2}}})"},
        {LOG_OP_DEPLOY_TASK, uR"({"deploypclist":[{"pcname":"PC1","result":0},{"pcname":"PC2","result":31}]})"},
        {LOG_OP_UNDEPLOY_TASK, uR"({"undeploypclist":[{"pcname":"PC9","result":0}]})"},
        {LOG_OP_BACKUP_TASK,
         uR"({"host_name":"PC1","host_ip":"h","image_location":"l","course":[{"mode":0,"time":5,"result":0},
              {"mode":1,"result":3,"errorcode":31,"message":"m"},{"mode":2,"result":1}]})"},
        {LOG_OP_ADD_COMPUTER, uR"({"mgr_computer_name":"PC1","mgr_computer_ip":"i","result":3,"error":31})"},
        {LOG_OP_DELETE_COMPUTER, uR"({"result":0})"},
        {LOG_OP_ADD_GROUP, uR"({"group_name":"G1"})"},
        {LOG_OP_MODIFY_GROUP,
         uR"({"group_name":"G","group_modify_old_name":"a","group_modify_new_name":"b",
              "group_modify_old_ip_start":"1","group_modify_old_ip_end":"2","group_modify_new_ip_start":"3",
              "group_modify_new_ip_end":"4","group_modify_old_os_type":1,"group_modify_new_os_type":2})"},
        {LOG_OP_DELETE_GROUP, uR"({"group_name":"G1"})"},
        {LOG_OP_DELETE_TASK, u"{}"},
    };
    // Only texts that these records actually bring out get checked. A new line in the detail needs
    // a record here that contains its fields.
    for (const auto& [operate, record] : records) {
        EXPECT_FALSE(Detail(operate, record).isEmpty()) << operate;
    }
    for (int schedule = 1; schedule <= 5; ++schedule) {
        // The type is written as a single digit, so 3 gives "scheduletype":3. This way of building
        // the record holds only up to 9.
        const std::u16string record = u"{\"taskdetail\":{\"name\":\"T1\",\"scheme\":{\"scheduletype\":" +
                                      std::u16string(1, static_cast<char16_t>(u'0' + schedule)) + u"}}}";
        EXPECT_FALSE(Detail(LOG_OP_CREATE_TASK, record.c_str()).isEmpty()) << schedule;
    }
    LogExportFilters();

    std::string why;
    // Reads the module's source files below HVK_SOURCE_DIR, so the test needs the source tree at
    // that path when it runs.
    const std::set<hvktest::CatalogueText> scanned =
        hvktest::ScannedTexts(QStringLiteral(HVK_SOURCE_DIR "/HVKMainUI/logs"), why);
    // Stops here if the scan found nothing, since otherwise every text asked for would be reported
    // as missing and hide the real cause given in why.
    ASSERT_FALSE(scanned.empty()) << why;
    // The list, the detail and the export each asked.
    for (const char* context : {"CLogDetail", "CLogs"}) {
        const std::set<QString> texts = asked.Asked(QLatin1String(context));
        // Without this check a context that recorded no text would pass, as the loop below would
        // have nothing to compare.
        EXPECT_FALSE(texts.empty()) << context;
        for (const QString& text : texts) {
            // Context and text are looked up as a pair, so the same words found under another
            // context do not count. The check runs one way: a scanned text that was never asked
            // for is not reported.
            EXPECT_TRUE(scanned.count({QLatin1String(context), text})) << context << " / " << text.toStdString();
        }
    }
}
