// The secrets of a task's backup options (the image password, the mail password and the
// offsite copy's combined account) as the options window writes them: the task service
// keeps them in the stored credential form, gives them back unchanged after a restart, and
// the database file never holds them in clear.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "FilterRecords.h"
#include "OptionDoc.h"
#include "TaskTestSupport.h"
#include "cmd/TaskDetailPack.h"

namespace {

struct Secrets {
    const char* image;
    const char* mail;
    const char* ftpUser;
    const char* ftpPassword;
};

// An option document as the options window saves it, with these secrets.
JsonValue OptionDocument(const Secrets& s)
{
    CJBuilder doc;
    JsonSetInt(doc[u"performance"][u"compression"], 1);
    WriteDefaultFileFilter(doc);
    WriteEncryption(doc, *s.image != '\0', QString::fromUtf8(s.image), QString::fromUtf8(s.image));
    MailOptions mail;
    mail.to = QStringLiteral("ops@example.org");
    mail.server = QStringLiteral("127.0.13.2");
    mail.user = QStringLiteral("notifier");
    mail.password = QString::fromUtf8(s.mail);
    WriteMail(doc, mail);
    OffsiteOptions offsite;
    offsite.address = QStringLiteral("127.0.13.3");
    offsite.user = QString::fromUtf8(s.ftpUser);
    offsite.password = QString::fromUtf8(s.ftpPassword);
    WriteOffsite(doc, true, offsite);
    return doc.Value();
}

std::string FileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string Utf16Bytes(const std::string& utf8)
{
    const std::u16string wide = Utf8ToUtf16(utf8);
    return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
}

class OptionSecrets : public TaskServiceTest {
protected:
    // The document as the database keeps it (unpacked, secrets as stored).
    std::u16string StoredDetail(const char16_t* taskId)
    {
        CQueryVector<CDBItem_3<std::u16string, uint32_t, uint64_t>> rows;
        service->Database()->Query(u"select detail, total_size, checksum from task where task_id = ?",
                                   &OnQueryRow<decltype(rows)>, &rows, {DbValue(std::u16string(taskId))});
        if (rows.size() != 1) {
            ADD_FAILURE() << "no row";
            return std::u16string();
        }
        std::vector<uint8_t> bytes(rows[0]->m_v2);
        uint32_t size = rows[0]->m_v2;
        if (!UnpackTaskDetail(rows[0]->m_v1, bytes.data(), &size, rows[0]->m_v3)) {
            ADD_FAILURE() << "no detail";
            return std::u16string();
        }
        std::u16string text(size / 2, u'\0');
        std::memcpy(&text[0], bytes.data(), text.size() * 2);
        return text;
    }
};

TEST_F(OptionSecrets, KeptEncodedAndGivenBackUnchangedAfterARestart)
{
    const Secrets filled{"Img-Pw-7d41 ä", "Mail-Pw-93ac \"q\"", "ftp-user-2f", "Ftp-Pw-5be0"};
    const Secrets empty{"", "", "", ""};
    JsonValue withSecrets = TaskJson("OPT-1", "With option secrets");
    withSecrets["option"] = OptionDocument(filled);
    JsonValue withoutSecrets = TaskJson("OPT-2", "With empty option secrets");
    withoutSecrets["option"] = OptionDocument(empty);
    ASSERT_EQ(withSecrets["option"]["offsitecopy"]["password"], "ftp-user-2f\nFtp-Pw-5be0");
    ASSERT_EQ(withoutSecrets["option"]["offsitecopy"]["password"], "\n");
    ASSERT_EQ(withoutSecrets["option"]["encryption"]["imagepassword"], "");

    ASSERT_EQ(Create(withSecrets.dump()), 0u);
    ASSERT_EQ(Create(withoutSecrets.dump()), 0u);
    // The operation-log records of the creations carry the options without their secrets.
    const std::vector<JsonValue> records = TakeRecords();
    ASSERT_EQ(records.size(), 2u);
    for (const JsonValue& record : records) {
        const std::string text = record.dump();
        for (const char* clear : {"Img-Pw-7d41", "Mail-Pw-93ac", "ftp-user-2f", "Ftp-Pw-5be0"}) {
            EXPECT_EQ(text.find(clear), std::string::npos) << clear;
        }
    }
    service = NewService();  // restart

    for (const JsonValue* doc : {&withSecrets, &withoutSecrets}) {
        const std::string id = (*doc)["id"].get<std::string>();
        SCOPED_TRACE(id);
        JsonValue back;
        ASSERT_TRUE(JsonParse(back, ReadDetail(Utf8ToUtf16(id))));
        EXPECT_EQ(back, *doc);
        EXPECT_EQ(back["option"]["encryption"]["imagepassword"], (*doc)["option"]["encryption"]["imagepassword"]);
        EXPECT_EQ(back["option"]["mail"]["password"], (*doc)["option"]["mail"]["password"]);
        EXPECT_EQ(back["option"]["offsitecopy"]["password"], (*doc)["option"]["offsitecopy"]["password"]);
    }

    // The stored documents hold the stored forms, not the texts.
    const std::u16string stored = StoredDetail(u"OPT-1");
    JsonValue storedDoc;
    ASSERT_TRUE(JsonParse(storedDoc, stored));
    for (const char* clear : {filled.image, filled.mail, filled.ftpUser, filled.ftpPassword}) {
        EXPECT_EQ(stored.find(Utf8ToUtf16(clear)), std::u16string::npos) << clear;
    }
    EXPECT_NE(storedDoc["option"]["mail"]["password"], "");
    EXPECT_NE(storedDoc["option"]["offsitecopy"]["password"], "");

    // Nor does the database file (or its journal) in either encoding.
    service->Database()->Flush(0);
    const std::string folder = std::string(std::getenv("HVK_COMMON_APPDATA")) + "/Orvane/HVK/";
    const std::string bytes = FileBytes(folder + "HVK.DB") + FileBytes(folder + "HVK.DB-wal") +
                              FileBytes(folder + "HVK.DB-journal");
    ASSERT_FALSE(bytes.empty());
    for (const char* clear : {"Img-Pw-7d41", "Mail-Pw-93ac", "ftp-user-2f", "Ftp-Pw-5be0"}) {
        EXPECT_EQ(bytes.find(clear), std::string::npos) << clear;
        EXPECT_EQ(bytes.find(Utf16Bytes(clear)), std::string::npos) << clear;
    }
}

}  // namespace
