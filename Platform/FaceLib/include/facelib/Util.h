// Configuration files, resource paths, checks and texts the windows share.
//
// The configuration files ("default", "uiconfig", "userconfig", …) live in the user's
// folder $XDG_CONFIG_HOME/Orvane/HVK (else ~/.config/Orvane/HVK), created 0700, files 0600.
// "default" and "uiconfig" are copies of shipped files (copyConfig); "userconfig" exists
// only there. Values are Windows ini values (sections and keys in any letter case). A size
// is stored as "@Size(W H)"; a list as "@List(a, b)" with an element quoted ("…", \" and
// \\ inside) when it is empty or holds a comma, a quote, a backslash, or blanks at its
// ends; a text that begins with "@" is stored with "@@". Everything else is its text.
#pragma once

#include <QColor>
#include <QString>
#include <QVariant>
#include <cstdint>

namespace Util {

// The user's configuration folder (made 0700 when missing).
QString ConfigFolder();
// The path of the user's copy of a configuration file.
QString ConfigFileName(const QString& name);
// Copies a shipped file into the configuration folder under its own name (replacing the
// copy there). False when the source cannot be read or the copy not written.
bool copyConfig(const QString& shippedFile);

// Reads group/key of the user's copy of file. With shippedFallback a key missing there is
// read from the shipped "../res/<file>". The value is a QSize, a QStringList or a QString
// as stored; untouched when the key is missing (false).
bool readIni(const QString& group, const QString& key, QVariant& value, const QString& file,
             bool shippedFallback = false);
// Writes a value (text, number, bool, size or list) into the user's copy; an invalid value
// removes the key.
bool writeIni(const QString& group, const QString& key, const QVariant& value, const QString& file);
// The same as readIni on a file given by its full path.
bool readIniEx(const QString& group, const QString& key, QVariant& value, const QString& fullPath);
// The stored form of a value and back (see above).
QString EncodeIniValue(const QVariant& value);
QVariant DecodeIniValue(const QString& text);

// A path relative to the program's folder ("../res/x.png") made absolute.
QString getResFullPath(const QString& relativePath);

// Four decimal numbers 0–255 joined by dots, nothing else.
bool IsIPAddress(const QString& text);
// One address: local part, "@", a domain of at least two labels.
bool IsMail(const QString& text);
// The FILETIME in local time through a pattern with %1 … %6 (year, month, day, hour,
// minute, second; all but the year two digits).
QString FormateTime(uint64_t fileTime, const QString& pattern);

// The title band's colour of the pop-ups.
QColor GetWindowTitleColor();

// Marks the program as exiting; long loops of the windows stop at their next step.
void ExitExe();
bool IsExitExe();
// For tests: clears the mark.
void ResetExitExe();

}  // namespace Util
