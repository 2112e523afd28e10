// What the console's start-up does before its first window: the working folder, the
// translations, the language's window configuration and the style sheet, and the binding of
// the plug-ins on a worker while a wait indicator keeps the events going.
#pragma once

#include <QString>

#include "ResultCode.h"

class CAsyncExeMgr;
class CQFSyncObj;
class CUIPublic;
class QApplication;
class QTranslator;

// The program's folder becomes the current folder and a Qt library path.
void SetWorkingDirToExe();
// Puts the file-category names into the program's catalogue (their texts are not used here).
void TranslateCategoryNames();

// The language translator of a pass: the one installed before (current) is removed and
// deleted; the language's catalogue, when one is named and loads, is installed and becomes
// current (else current is null).
void InstallLanguageTranslator(QApplication& app, QTranslator*& current);
// Qt's own texts: the Chinese catalogue for "zh", none otherwise; installed every pass.
void InstallQtTranslator(QApplication& app, QTranslator& qtTranslator);

// The first line of the style sheet: "*{font-size:<size>;font-family:"<name>";}" and a
// carriage return and line feed.
QString StyleSheetPrefix(const QString& fontSize, const QString& fontName);
// That line for "default" [main] "font_size" and "font_name", followed by
// "../res/StyleSheet.css" when it can be read, becomes the application's style sheet; the
// palette gets the console's text colours (lighter for placeholders and disabled controls),
// and file lists draw from the breeze icon theme.
void ApplyStyleSheet(QApplication& app);
// The text colours alone.
void ApplyTextColours(QApplication& app);
// Copies the language's "uiconfig" and the shipped "default" into the user's folder, then
// applies the style sheet.
void CopyLanguageConfig(QApplication& app);

// CUIPublic::Initialize on a worker of manager while sync waits; its result, or 1 when the
// executor cannot be made.
RESULT64 RunUIPublicInit(CQFSyncObj* sync, const QString& name, CAsyncExeMgr* manager, CUIPublic* shared,
                         RESULT64 (CUIPublic::*member)());
