// What a computer's stored columns read as, whatever an older service, another tool or a
// damaged file left in them: NULLs, empty texts, texts that are not numbers or not UTF-8,
// numbers stored as texts, reals and blobs. The packed list, the JSON list and a single
// host's object read each value the same way, and every way pinned here is what consoles
// have always been shown.
#include "ServerFixture.h"

#include <sqlite3.h>

#include <iterator>
#include <string>

#include "KstString.h"
#include "common/HostListPack.h"

namespace {

class StoredValuesTest : public ServerTest {
protected:
    // Sets a column of a stored computer to the value of an SQL expression.
    void WriteValue(const std::u16string& hostId, const char* column, const char* expression)
    {
        sqlite3* db = OpenStoreFile();
        ASSERT_NE(db, nullptr);
        const std::string sql = std::string("update Station set ") + column + " = " + expression + " where HOSTID = ?";
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
        const std::string id = Utf16ToUtf8(hostId);
        sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sql;
        EXPECT_EQ(sqlite3_changes(db), 1) << sql;
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
};

std::u16string FieldOf(const char16_t* field, size_t width)
{
    size_t n = 0;
    while (n < width && field[n] != 0)
        ++n;
    return std::u16string(field, n);
}

// A field of the packed record, as text (numbers in decimal).
std::u16string PackedField(const _HOST_INFO_DATA& r, const std::string& key)
{
    auto number = [](uint32_t v) { return Utf8ToUtf16(std::to_string(v)); };
    if (key == "OSVersion")
        return number(r.OSVersion);
    if (key == "netstate")
        return number(r.netstate);
    if (key == "UserType")
        return number(r.UserType);
    if (key == "KVReleaseVersion")
        return number(r.KVReleaseVersion);
    if (key == "inputport")
        return number(r.inputport);
    if (key == "IP")
        return FieldOf(r.IP, 18);
    if (key == "ComputerName")
        return FieldOf(r.ComputerName, 127);
    if (key == "UserName")
        return FieldOf(r.UserName, 128);
    if (key == "UserKey")
        return FieldOf(r.UserKey, 128);
    if (key == "NetMac")
        return FieldOf(r.NetMac, 18);
    if (key == "KVVersion")
        return FieldOf(r.KVVersion, 18);
    ADD_FAILURE() << "no packed field " << key;
    return u"";
}

// A member of a JSON host object, as text (numbers in decimal).
std::u16string JsonField(const JsonValue& object, const std::string& key)
{
    if (!object.contains(key)) {
        ADD_FAILURE() << "no member " << key << " in " << object.dump();
        return u"";
    }
    const JsonValue& v = object[key];
    if (v.is_string())
        return Utf8ToUtf16(v.get<std::string>());
    return Utf8ToUtf16(std::to_string(v.get<uint32_t>()));
}

}  // namespace

// One computer per stored value, all in the default group: each case's column reads as its
// expected text in the packed list, the JSON list and the host's own object (the hardware id
// is in the host's object alone).
TEST_F(StoredValuesTest, EveryStoredValueReadsAsConsolesHaveAlwaysBeenShownIt)
{
    const std::string longName = std::string(125, 'x');
    const std::string cutPair = "'" + longName + "' || char(128512)";  // a pair across the field's end
    struct Case {
        const char* column;
        std::string expression;
        std::u16string expected;
        // What the console's reader of the packed list makes of it, where that differs.
        const char16_t* packedReads = nullptr;
    };
    const Case cases[] = {
        // Numbers: a number-like text reads up to its first other character, a real as the
        // text SQLite writes for it (so a real just below an integer reads as that integer,
        // and a large one as its exponent form's leading digit), a value beyond 32 bits as
        // its low 32 bits.
        {"OSVersion", "NULL", u"0"},
        {"OSVersion", "''", u"0"},
        {"OSVersion", "'abc'", u"0"},
        {"OSVersion", "'12abc'", u"12"},
        {"OSVersion", "' 42 '", u"42"},
        {"OSVersion", "-1", u"4294967295"},
        {"OSVersion", "4294967298", u"2"},
        {"OSVersion", "2.5", u"2"},
        {"OSVersion", "2.9999999999999996", u"3"},
        {"OSVersion", "1e20", u"1"},
        {"OSVersion", "-2.5", u"4294967294"},
        {"OSVersion", "x'3132'", u"12"},
        {"OSVersion", "cast('9' as blob)", u"9"},
        {"OSVersion", "x''", u"0"},
        {"netstate", "NULL", u"0"},
        {"netstate", "'5x'", u"5"},
        {"UserType", "'3.75'", u"3"},
        {"UserType", "NULL", u"0"},
        {"KVReleaseVersion", "'+8'", u"8"},
        {"KVReleaseVersion", "'99999999999999999999x'", u"4294967295"},
        {"inputport", "NULL", u"0", u"4698"},  // the reader's default port for none
        {"inputport", "'4698.9'", u"4698"},
        // The address is stored as its number.
        {"IP", "NULL", u"0.0.0.0"},
        {"IP", "'10x'", u"0.0.0.10"},
        {"IP", "167772161.75", u"10.0.0.1"},
        {"IP", "-1", u"255.255.255.255"},
        {"IP", "4294967297", u"0.0.0.1"},
        // Texts: NULL and empty alike, a text up to its first zero, bytes that are not UTF-8
        // replaced, and a text cut to its field (a character pair cut in two shows as one
        // replacement character).
        {"ComputerName", "NULL", u""},
        {"ComputerName", "''", u""},
        {"ComputerName", "'Zoë-Ω-中-\xF0\x9F\x98\x80'", u"Zoë-Ω-中-\U0001F600"},
        {"ComputerName", "cast(x'6162006364' as text)", u"ab"},
        {"ComputerName", "cast(x'41ff42c3' as text)", u"A\xfffd" u"B\xfffd"},
        {"ComputerName", "cast(x'e4b8ade4b8' as text)", u"中\xfffd"},
        {"ComputerName", cutPair, Utf8ToUtf16(longName) + u"\xfffd"},
        {"ComputerName", "12345", u"12345"},
        {"ComputerName", "2.5", u"2.5"},
        {"NetMac", "NULL", u""},
        {"NetMac", "'00-11-22-33-44-55-66-77'", u"00-11-22-33-44-55"},
        {"NetMac", "x'4142'", u"AB"},
        {"KVVersion", "NULL", u""},
        {"KVVersion", "'13.0.1.2.3.4.5.6.7.8.9'", u"13.0.1.2.3.4.5.6."},
        {"KVVersion", "'13.0é'", u"13.0é"},
        {"UserName", "NULL", u""},
        {"UserName", "''", u""},
        {"UserKey", "NULL", u""},
        {"KVHDID", "NULL", u""},
        {"KVHDID", "'" + std::string(50, 'h') + "'", std::u16string(39, u'h')},
        {"KVHDID", "'HD-ü'", u"HD-ü"},
    };
    auto idOf = [](size_t i) { return u"ODD" + Utf8ToUtf16(std::to_string(i)); };
    for (size_t i = 0; i < std::size(cases); ++i) {
        StoreHost(idOf(i), u"10.6.0.1", 11);
        WriteValue(idOf(i), cases[i].column, cases[i].expression.c_str());
    }

    CHostListPacker packer;
    ASSERT_EQ(m_db->PackGroupHosts(0, nullptr, packer), 0u);
    const std::string& bytes = packer.Finish();
    PackedHostList packed;
    ASSERT_EQ(ReadPackedHostList(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), packed), 0u);
    JsonValue json;
    ASSERT_EQ(m_db->ListGroupHosts(0, json), 0u);
    ASSERT_EQ(packed.members.size(), std::size(cases));
    ASSERT_EQ(json.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.column) + " = " + c.expression);
        const std::string key = c.column;
        JsonValue host;
        ASSERT_EQ(m_db->GetHostInfo(idOf(i).c_str(), host), 0u);
        EXPECT_EQ(JsonField(host, key), c.expected) << "host object";
        if (key == "KVHDID")
            continue;
        ASSERT_EQ(packed.members[i].id, idOf(i)) << "the members' order";
        EXPECT_EQ(PackedField(packed.members[i].record, key), c.packedReads ? c.packedReads : c.expected)
            << "packed list";
        EXPECT_EQ(JsonField(json[i], key), c.expected) << "JSON list";
    }
}
