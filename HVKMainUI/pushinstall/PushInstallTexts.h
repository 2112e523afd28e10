// What the remote-installation windows compute without widgets: the waiting dots, the
// version of an installed client, the package texts of the settings window, the display
// names of the package editions and the machine-list file.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include "ResultCode.h"

// Result codes of the remote installation's windows (fixed values).
constexpr RESULT64 PUSHINSTALL_E_INSTALL_NO_MGR = 0x5870001;   // an install without a deployment manager
constexpr RESULT64 PUSHINSTALL_E_CANCEL_NO_MGR = 0x5a30001;    // a cancel without a deployment manager
constexpr RESULT64 PUSHINSTALL_E_CANCEL_NO_TABLE = 0x5b80001;  // a cancel without the table or its button
constexpr RESULT64 PUSHINSTALL_E_NO_ITEMS = 0x50a0002;         // a package list without "Items"
constexpr RESULT64 PUSHINSTALL_E_LIST_FILE = 0x5c00001;        // the machine list was not written

// The next frame of a waiting text: base followed by one, two or three full stops. An empty
// text, or one that is no frame of base, gives the first frame; the third gives the first.
QString NextDotsFrame(const QString& current, const QString& base);

// The version in an installed product text: what follows the client's name and one
// separator, only when the text begins with the name (case-sensitive) and is longer than
// name and separator; otherwise empty (also for an empty name).
QString ClientVersionText(const QString& text, const QString& clientName);
// The same with the client's name of "default" [main] "clientName".
QString ClientVersionText(const QString& text);

// The display name of a package edition code 1 to 3 (translated); empty for other codes.
QString EditionDisplayName(int code);
// The display names of the codes of a package list ({"Items": [{"KVVersion", ...}]}):
// codes 1 to 3 only.
QMap<int, QString> EditionNames(const QList<int>& codes);
// The product description of a computer the network browser found: the edition's display
// name, a blank and the version, when the edition is known and the version not empty.
QString ProductDescription(uint32_t edition, const QString& version);

// The settings window's package text: the date part of time (up to its last blank; the
// whole time without one), a blank and the file name.
QString PackageText(const QString& fileName, const QString& time);
// The file name of a package text: what follows its first blank (the whole text without one).
QString PackageFileName(const QString& packageText);
// The install-to hint of a path (rich text; the path is HTML-escaped).
QString InstallToText(const QString& path);
// Whether "default" [push_install] "install_packet" (a list) holds the name exactly.
bool IsKnownPackageName(const QString& fileName);

// The machine-list file: "Successful:" and the names when there are any, one empty line,
// "Failed:" and the names when there are any; every line ends with CR LF.
QByteArray MachineListBytes(const QStringList& succeeded, const QStringList& failed);
// Writes it (an existing file is replaced). 0, or PUSHINSTALL_E_LIST_FILE with the system's
// error in *lastError when the file cannot be opened or fully written.
RESULT64 WriteMachineListFile(const QString& path, const QStringList& succeeded, const QStringList& failed,
                              int* lastError);
