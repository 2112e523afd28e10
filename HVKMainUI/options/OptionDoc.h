// The backup options of one task (the member "option" of the task document), as the
// options window shows and writes them: performance, encryption, e-mail notification,
// offsite copy, backup mode and image check. The task service stores the document
// unchanged and the managed computers read it, so its keys and forms are fixed here once.
//
// Readers never add a member to the document (a window that is cancelled leaves it as it
// was); a missing member, or one of another JSON type, reads as its default. Texts pass
// through buffers of 520 UTF-16 units: at most 519 are written, and a stored text of 520
// or more reads as empty.
#pragma once

#include <QString>
#include <cstdint>

#include "JBuilder.h"

constexpr unsigned kOptionTextUnits = 520;
// The offsite copy's combined account ("user", line feed, password).
constexpr unsigned kOffsiteAccountUnits = 260;
constexpr int32_t kMinimumSplitSize = 50;
constexpr int32_t kMaximumShownSpeed = 1000;
constexpr int32_t kMaximumFtpTries = 10;

// An existing member, or an absent reference.
CJsonRef OptionMember(const CJsonRef& parent, const char16_t* key);
// The text of a string member shorter than units; empty otherwise.
QString ReadOptionText(const CJsonRef& parent, const char16_t* key, unsigned units = kOptionTextUnits);
// The member's boolean; false when it is missing or no boolean.
bool ReadOptionBool(const CJsonRef& parent, const char16_t* key);
// The low 32 bits of a number member; out unchanged and false otherwise.
bool ReadOptionInt(const CJsonRef& parent, const char16_t* key, int32_t& out);
// The text cut to units - 1 (never inside a surrogate pair).
bool WriteOptionText(const CJsonRef& ref, const QString& text, unsigned units = kOptionTextUnits);

// ---- "performance" -----------------------------------------------------------------------
struct PerformanceOptions {
    int32_t compression = 1;  // 0 none, 1 normal, 2 medium, 3 high
    int32_t priority = 0;     // -1 low, 0 normal, 1 high
    bool autoSplit = true;
    int32_t splitSize = 0;    // MB, when autoSplit is false
    int32_t speed = 0;        // MB/s as shown, 0 to 1000
};
// A "compression" outside 0-3 keeps every value at its initial one; a "priority" outside
// -1-2 (2 reads as low) keeps the split and the speed at theirs.
PerformanceOptions ReadPerformance(CJBuilder& doc);
// "autosplit" true leaves "manualsplit" as it was; otherwise "autosplit" false and the size,
// at least 50.
void WritePerformance(CJBuilder& doc, const PerformanceOptions& options);
// The stored "writespeed" as shown (x 8 / 1024, toward zero, within 0-1000) and back.
int32_t ShownSpeed(int32_t writespeed);
int32_t StoredSpeed(int32_t shown);
int32_t SavedSplitSize(int32_t size);

// ---- "encryption" ------------------------------------------------------------------------
struct EncryptionOptions {
    bool on = false;
    QString password;  // read only while on
};
EncryptionOptions ReadEncryption(CJBuilder& doc);
// On: "haspassword" true, then -1 without the password when the two texts differ (letter
// case counts); else "imagepassword" the password. Off: false and the empty text. 0 after
// writing everything.
int WriteEncryption(CJBuilder& doc, bool on, const QString& password, const QString& confirmation);

// ---- "backupmode", "checkimage" ----------------------------------------------------------
bool ReadSectorBySector(CJBuilder& doc);
void WriteSectorBySector(CJBuilder& doc, bool on);
bool ReadAutoCheckImage(CJBuilder& doc);
void WriteAutoCheckImage(CJBuilder& doc, bool on);

// ---- "mail" ------------------------------------------------------------------------------
struct MailOptions {
    QString to;  // entries separated by ","
    QString server;
    QString port = QStringLiteral("25");  // a text, as typed
    QString user;
    QString displayName;
    QString password;
    bool ssl = false;
    bool notifySuccess = false;
    bool notifyFail = false;
};
// A stored port that is no nonzero decimal number reads as "25".
MailOptions ReadMail(CJBuilder& doc);
// All nine keys; "to" simplified, the other texts as they stand.
void WriteMail(CJBuilder& doc, const MailOptions& options);
// A decimal port text as a number; 0 when it is none.
uint32_t PortNumber(const QString& text);

// ---- "offsitecopy" -----------------------------------------------------------------------
struct OffsiteOptions {
    QString address;  // not empty: the copy is on
    QString user;
    QString password;
    int32_t port = 21;
    int32_t tries = 0;
    bool anonymous = false;
    bool passive = false;
};
// The account from "user" and "password" in either form (see CombineOffsiteAccount).
OffsiteOptions ReadOffsite(CJBuilder& doc);
// On: the address, "user" a line feed and "password" the combined account, the numbers and
// flags. Off: the seven off values whatever options hold.
void WriteOffsite(CJBuilder& doc, bool on, const OffsiteOptions& options);
// "user name", line feed, "password", cut to 259 units.
QString CombineOffsiteAccount(const QString& user, const QString& password);
// A "user" that begins with a line feed takes both from "password" (up to its first line
// feed and the rest; without one the user name is empty); any other "user" is the name.
void SplitOffsiteAccount(const QString& storedUser, const QString& storedPassword, QString& user,
                         QString& password);
