// The saved login accounts of "userconfig" [Login]: "Account" is a flat list of triples
// (server, user name, password in stored form), oldest first; "RememberPw" and "AutoLogin"
// are the login window's check boxes. Only stored forms of passwords pass through here.
#pragma once

#include <QString>
#include <QStringList>

// At most this many triples after a login.
constexpr int kMaxSavedAccounts = 5;

// The list after a login to server: the triple of the same server (exact match) moves to the
// end; with five or more triples before, the oldest remaining one goes as well. False, and
// the list unchanged, when its length is not a multiple of three (a damaged list is never
// rewritten).
bool MergeSavedAccount(QStringList& accounts, const QString& server, const QString& user,
                       const QString& storedPassword);

// The saved "Account" list (empty when missing); present tells whether the key exists.
QStringList ReadSavedAccounts(bool* present = nullptr);
void WriteSavedAccounts(const QStringList& accounts);
bool ReadLoginFlag(const QString& key);
void WriteLoginFlag(const QString& key, bool value);

// Once per user: an "Account" stored as a list of lists becomes one flat list; "IsFirst"
// (written false every time) marks that the conversion has been done.
void MigrateAccountList();

// After a password change: the last element (the stored password of the current login's
// triple) becomes storedPassword, when "Account" holds anything.
void ReplaceNewestPassword(const QString& storedPassword);
