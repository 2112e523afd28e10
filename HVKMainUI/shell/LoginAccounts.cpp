/*
 * Reads, merges and rewrites the saved accounts and login flags through Util's ini calls.
 * MergeSavedAccount works on a list in memory only, so its caller reads the list before and writes
 * it after. The order it leaves matters: ReplaceNewestPassword finds the current login's password
 * purely by its place at the end.
 */
#include "LoginAccounts.h"

#include <QVariant>

#include "facelib/Util.h"

namespace {
const QString kFile = QStringLiteral("userconfig");
const QString kGroup = QStringLiteral("Login");
const QString kAccount = QStringLiteral("Account");
}  // namespace

bool MergeSavedAccount(QStringList& accounts, const QString& server, const QString& user,
                       const QString& storedPassword)
{
    if (accounts.size() % 3 != 0) {
        return false;
    }
    const int count = accounts.size() / 3;
    for (int i = 0; i < count; ++i) {
        // The user name is not compared, so a login to the same server as another user replaces
        // the earlier user's triple.
        if (accounts.at(i * 3) == server) {
            accounts.erase(accounts.begin() + i * 3, accounts.begin() + i * 3 + 3);
            // The loop has to end here: count still holds the old size, and going on could read
            // past the shortened list.
            break;
        }
    }
    // count dates from before the erase. With servers A B C D E and a login to B, first B goes and
    // then A, which leaves C D E B.
    if (count >= kMaxSavedAccounts && accounts.size() >= 3) {
        accounts.erase(accounts.begin(), accounts.begin() + 3);
    }
    accounts << server << user << storedPassword;
    return true;
}

QStringList ReadSavedAccounts(bool* present)
{
    QVariant value;
    const bool found = Util::readIni(kGroup, kAccount, value, kFile);
    if (present) {
        *present = found;
    }
    if (!found) {
        return {};
    }
    if (value.type() == QVariant::StringList) {
        return value.toStringList();
    }
    // One element is stored as plain text.
    return QStringList{value.toString()};
}

void WriteSavedAccounts(const QStringList& accounts) { Util::writeIni(kGroup, kAccount, accounts, kFile); }

bool ReadLoginFlag(const QString& key)
{
    QVariant value;
    if (!Util::readIni(kGroup, key, value, kFile)) {
        return false;
    }
    return value.toString().compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0 || value.toString() == "1";
}

void WriteLoginFlag(const QString& key, bool value) { Util::writeIni(kGroup, key, value, kFile); }

void MigrateAccountList()
{
    QVariant isFirst;
    // Only the presence of the key counts, not its value.
    if (!Util::readIni(kGroup, QStringLiteral("IsFirst"), isFirst, kFile)) {
        bool present = false;
        const QStringList outer = ReadSavedAccounts(&present);
        QStringList flat;
        for (const QString& element : outer) {
            // An inner list was kept as the stored text of a list.
            const QVariant inner = Util::DecodeIniValue(element);
            if (inner.type() == QVariant::StringList) {
                flat << inner.toStringList();
            } else {
                flat << element;
            }
        }
        if (present && !flat.isEmpty()) {
            WriteSavedAccounts(flat);
        }
    }
    // Written after the list, so a run cut short before this point converts again next time;
    // elements that do not decode to a list are then kept as they are.
    Util::writeIni(kGroup, QStringLiteral("IsFirst"), false, kFile);
}

void ReplaceNewestPassword(const QString& storedPassword)
{
    QStringList accounts = ReadSavedAccounts();
    if (accounts.isEmpty()) {
        return;
    }
    accounts.last() = storedPassword;
    WriteSavedAccounts(accounts);
}
