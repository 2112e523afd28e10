// The deployment's two tables of "HVK.DB": the install options (SetupKVOption, row 1) and
// the stored packages (UploadProgress, one row per edition code). Every value is bound;
// statements are constant texts.
#pragma once

#include <cstdint>
#include <string>

#include "DBAccess.h"
#include "Json.h"
#include "OVObject.h"
#include "interfaces/IUIDeployMgr.h"

constexpr RESULT64 SETUPDB_E_INSTALL_PATH = 0xc0002;       // SetOption: "InstallPath" missing, mistyped, holding '"' or a ".." step
constexpr RESULT64 SETUPDB_E_JOIN_UE = 0xd0002;            // SetOption: "JoinUE" missing or mistyped
constexpr RESULT64 SETUPDB_E_REINSTALL = 0xe0002;          // SetOption: "Reinstall" missing or mistyped
constexpr RESULT64 SETUPDB_E_NO_OPTION = 0x220075;         // GetOption: no row
constexpr RESULT64 SETUPDB_E_NO_UPLOADS = 0x450075;        // ListUploads: no row
constexpr RESULT64 SETUPDB_E_NO_UPLOADS_OF = 0x620075;     // ListUploadsOfVersion: no row
constexpr RESULT64 SETUPDB_E_NO_UPLOADS_NOT_OF = 0x7e0075; // ListUploadsNotOfVersion: no row
constexpr RESULT64 SETUPDB_E_NO_UPLOAD = 0x9a0075;         // GetUpload: no row

class CSetupDatabase : public virtual IOVObject {
public:
    // Binds "GetImp" of "HVKDB.dll"; without it every statement fails with a kind-6 code.
    CSetupDatabase();
    // Adopts the reference given (may be null).
    explicit CSetupDatabase(IHvkDB* db);

    RESULT64 SetOption(const JsonValue& document);
    // document becomes {"InstallPath", "JoinUE", "Reinstall"}.
    RESULT64 GetOption(JsonValue& document);
    // Replaces the row of record.KVVersion by its Version, FileName and Time (AddData).
    RESULT64 SaveUpload(const UploadProgress& record);
    // Each fills items with upload items {"KVVersion", "Version", "FileName", "Time"}.
    RESULT64 ListUploads(JsonValue& items);
    RESULT64 ListUploadsOfVersion(const std::u16string& version, JsonValue& items);
    // Rows whose Version differs from version or is null.
    RESULT64 ListUploadsNotOfVersion(const std::u16string& version, JsonValue& items);
    // Fills KVVersion, FileName and Time of record (a text too long for its field is cut).
    RESULT64 GetUpload(int32_t kvVersion, UploadProgress& record);
    RESULT64 DeleteUploadsNotOfVersion(const std::u16string& version);

private:
    RESULT64 SelectUploads(const char16_t* sql, const DbValues& values, RESULT64 noRow, JsonValue& items);

    CDBAccess m_db;
};
