/*
 * Plays a stored computer from both sides: SQL goes straight to the service's SQLite file, and a
 * check-in goes to its message centre as a framed UTF-16 JSON request. StoreComputer has to come
 * before PinByCheckIn for the same name, since the check-in reports the id that the row holds. No
 * state is kept between calls, and each database call opens and closes a connection of its own.
 */
#include "PinnedComputer.h"

#include <sqlite3.h>

#include "FrameFormat.h"
#include "Json.h"
#include "KstString.h"
#include "NodeMsg.h"
#include "StrangerClients.h"

namespace res_e2e {

bool ExecInDatabase(const std::string& folder, const std::string& sql, std::string& why)
{
    sqlite3* db = nullptr;
    if (sqlite3_open((folder + "/Orvane/HVK/HVK.DB").c_str(), &db) != SQLITE_OK) {
        // The message belongs to the handle, so it is copied before the close; SQLite wants the
        // handle closed even when the open failed.
        why = sqlite3_errmsg(db);
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 10000);
    char* error = nullptr;
    const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
    if (!ok) {
        why = error ? error : "the statement failed";
    }
    sqlite3_free(error);
    sqlite3_close(db);
    return ok;
}

std::string ValueInDatabase(const std::string& folder, const std::string& query)
{
    std::string value;
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open((folder + "/Orvane/HVK/HVK.DB").c_str(), &db) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            // A NULL column gives a null pointer and so "", just as no row does. The text is
            // copied before finalize frees it.
            if (const unsigned char* text = sqlite3_column_text(statement, 0)) {
                value = reinterpret_cast<const char*>(text);
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

bool StoreComputer(const std::string& folder, const std::string& name, std::string& why)
{
    return ExecInDatabase(
        folder,
        "insert into Station(HOSTID, OSVersion, IP, ComputerName, netstate, UserType, UserName, UserKey, NetMac, "
        "KVReleaseVersion, KVVersion, KVHDID, inputport) values('" +
            name + "', 10, 2130706433, '" + name + "', 0, 0, '', '', '', 7, '13.0', 'HD', 4698)",
        why);
}

std::string ReportOfSize(const std::string& name, size_t bytes)
{
    std::string text = R"({"hostId":")" + name + R"(","KVRv":7,"KVVersion":"13.0","KVHDID":"HD","netstate":0,"Pad":[0)";
    const size_t units = bytes / 2;
    // Each pass adds two characters and the closing "]}" two more: 2048 bytes are 1024 units, so
    // an ASCII name ends at 1024 or 1025.
    while (text.size() + 2 < units) {
        text += ",0";
    }
    text += "]}";
    const std::u16string wide = Utf8ToUtf16(text.c_str());
    return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
}

bool PinByCheckIn(hvkmc_test::TlsTestClient& client, const std::string& name, uint64_t sequence)
{
    if (!client.Send(hvkmc_test::FrameBytes(hvkmc::FRAME_REQUEST, 0, NODE_MODULE_ID, NODEMSG_CHECK_AUTH, 4096,
                                            ReportOfSize(name, 2048), sequence))) {
        return false;
    }
    hvkmc::FrameHeader h;
    std::string answer;
    JsonValue doc;
    // Starts non-zero so that a reply without ErrorCode cannot pass for success.
    uint64_t code = ~0ull;
    return ReadAnswer(client, h, answer, 120) && h.kind == hvkmc::FRAME_REPLY &&
           JsonParseBytes(doc, answer.data(), static_cast<uint32_t>(answer.size())) &&
           JsonMemberUInt64(doc, u"ErrorCode", code) && code == 0;
}

}  // namespace res_e2e
