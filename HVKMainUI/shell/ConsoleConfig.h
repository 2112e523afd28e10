// Where the console keeps its settings and texts: the registry values "Language" and "Oem"
// (key "SOFTWARE\orvane\hvk"; hvkos/Registry.h says where they live), the base folder above
// the program's folder, the language index "res/langind.ini", the language folder with
// "url.ini" and the error tables. The data files are Windows ini files (read with the
// project's ini reader, so values keep commas, quotes and backslashes; a "\" in a path they
// name reads as "/"). The readers keep no state and may run on any thread.
#pragma once

#include <QString>
#include <QVariant>
#include <cstdint>

#include "ResultCode.h"
#include "hvkos/Registry.h"

// "SOFTWARE\orvane\hvk" below root: the value's text into out when it is a text of at most
// 49 characters (the 100-byte buffer); otherwise out stays unchanged.
void ReadRegString(hvkos::RegistryRoot root, const QString& valueName, QString& out);
// The language code: the current user's, else the local machine's, else "en".
QString GetLanguageSetting();
// Stores the current user's language code (making the key when missing); the result is
// logged as "RegSetValueEx2 = 0x%x".
void SetLanguageSetting(const QString& code);
// The edition value of the current user; empty when missing.
QString GetOemSetting();

// The folder above the program's folder, with a trailing "/".
QString GetLangBaseFolder();
// The language folder of the current language: the base folder, the language's "string"
// value of "res/langind.ini" and a "/" (the base folder and "/" when the value is missing).
class CLangResPath {
public:
    CLangResPath();
    const QString& Path() const { return m_path; }

private:
    QString m_path;
};
// A key of "url.ini" [url] in the language folder; empty when missing.
QString GetUrlFromIni(const QString& key);

// "default" [main] key, from the user's copy or else the shipped file: the one reader of the
// console's shipped settings. An invalid value when missing; the text form empty then.
QVariant ReadMainValue(const QString& key);
QString ReadMainSetting(const QString& key);
// The base folder followed by the language's "ts" value of "res/langind.ini" (the base
// folder alone when missing, which no translator loads).
QString GetTranslationFile();

// One value of an ini file, at most 199 characters (the rest is cut); empty when missing.
QString ReadIniString(const QString& file, const QString& section, const QString& key);
// The message text of a result code from the language's error tables; empty when none.
QString LookupErrorText(RESULT64 code);
