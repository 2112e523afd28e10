// The task document (TaskDoc) as the task wizard writes it and reads it back: what a
// backup task backs up, where the images go, its scheme, clean-up and options. The task
// service stores it as it stands and the managed computers run the task from it, so every
// key is spelled here once ("storaage" and "isfiletyp" included).
//
// Nothing here has widgets: the wizard hands in what its fields hold and gets the document.
#pragma once

#include <QString>
#include <QStringList>

#include "JBuilder.h"

// Buffers (UTF-16 units with the terminator) through which stored texts are read back; a
// text that does not fit reads as empty.
constexpr unsigned kTaskTextUnits = 520;
constexpr unsigned kTaskDescriptionUnits = 2048;

// The backup kinds of the wizard and their "backuptype" numbers.
constexpr int kTaskKindDisk = 0;
constexpr int kTaskKindFile = 1;
constexpr int kBackupTypeDisk = 1;
constexpr int kBackupTypeFile = 2;

// The "scheduletype" of a scheme without schedule.
constexpr int kScheduleTypeNone = 6;

// How a destination path is reached: the account of a central share, or a separate path.
struct DestinationEntry {
    QString user;
    QString password;
    bool central = false;
};

// What the wizard's fields hold when the document is built.
struct TaskFields {
    QString name;          // as typed; simplified into "name"
    QString description;   // plain text, as typed
    QString contentText;   // "[item] " per item; empty for a task of one computer
    QString destination;
    DestinationEntry account;  // the remembered record of the destination
    int kind = kTaskKindDisk;
    bool singleMachine = false;
};

// A new task id: 36 upper-case hexadecimal digits in groups 8-4-4-4-12, no braces.
QString NewTaskId();
// Outer white space removed, inner runs made one blank.
QString SimplifyTaskName(const QString& name);
// The items of a content text. A text in the form MakeContentText writes ("[" first) is cut
// at each "] [" between its first "[" and its last "]", so items keep their own brackets;
// any other text is cut at every "[", empty pieces dropped, each piece up to its first "]"
// (the whole piece without one).
QStringList SplitContentText(const QString& text);
// "[" item "] " per item.
QString MakeContentText(const QStringList& items);
int BackupTypeOfKind(int kind);

// Steps shared by a new and an edited task: "name", "storaage", "description",
// "source" "backupcontent", "backuptype" and "backupsinglemachine". A one-computer task's
// selection ("volumes", "fbfilter") is written by its source area, not here.
void WriteTaskFields(CJBuilder& doc, const TaskFields& fields);

// The options of a new task whose options window was never opened: "performance"
// "compression" 1 and the default exclusion list.
void MakeDefaultOptions(CJBuilder& option);

// The scheme documents the wizard holds while it runs.
struct SchemeDocs {
    CJBuilder schedule;         // SchemeDoc; null until set
    CJBuilder cleanup;          // PreserveDoc; null until set
    CJBuilder lastSchedule;     // read from the server's last-used scheme file
    CJBuilder lastCleanup;
};

struct CreateChoices {
    bool lastUsedSelected = false;   // the scheme box shows "Last used scheme"
    bool systemBackup = false;       // a disk selection that holds the system
};

// The create step: a new "id", "option" (the window's document, made with the defaults
// when it does not exist yet), "scheme" and "preserve" (the last-used ones where chosen),
// "scheme" "backuptype". option (null until the options window was opened) and schemes are
// the window's and may be changed.
void ApplyCreateStep(CJBuilder& doc, CJBuilder& option, SchemeDocs& schemes, const CreateChoices& choices,
                     int kind);

struct UpdateChoices {
    bool lastUsedSelected = false;
    bool schemeEditedHere = false;
    bool optionsOpenedHere = false;
};

// The update step: "id" of the stored document, "option" of the window when it was opened
// here (else the stored one), "scheme" and "preserve" of the window (else the stored ones),
// "scheme" "backuptype". Nothing else of the stored document is kept.
void ApplyUpdateStep(CJBuilder& doc, CJBuilder& stored, CJBuilder& option, SchemeDocs& schemes,
                     const UpdateChoices& choices, int kind);

// What an edited task shows, read from its stored document (an unparsable text reads as
// an empty document: every field empty or at its default).
struct StoredTaskView {
    int kind = kTaskKindDisk;
    bool singleMachine = false;
    QString contentText;  // empty when "backupcontent" has no element
    QString destination;
    DestinationEntry account;
    QString name;
    QString description;
};
StoredTaskView ReadStoredTask(CJBuilder& stored);

// True unless "scheme" holds exactly one element of "scheduletype" 6.
bool HasSchedule(CJBuilder& schedule);
// "preserveunittype" above 0.
bool HasCleanup(CJBuilder& cleanup);
