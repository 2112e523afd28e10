/*
 * Pulls the few fields the service needs out of a parsed task document, checking them one after
 * another and stopping at the first that fails, so fields of out read before the failure are
 * already filled.
 */
#include "TaskDocument.h"

#include "interfaces/IHVKTask.h"

namespace {

bool ReadText(const CJsonRef& ref, unsigned field, std::u16string& out)
{
    std::u16string text;
    // The + 1 leaves room for the terminator: with field 40 a text of 39 units passes and one of
    // 40 is refused. On failure out is not touched.
    if (!JsonGetString(ref, text) || text.size() + 1 > field || text.empty()) {
        return false;
    }
    // A text stops at its first zero unit, as the fields it is copied into do.
    if (text.find(u'\0') != std::u16string::npos) {
        return false;
    }
    out = text;
    return true;
}

}  // namespace

TaskDocField ReadTaskDocFields(CJBuilder& document, TaskDocFields& out)
{
    if (!document.Value().is_object()) {
        return TaskDocField::Id;
    }
    const JsonValue& root = document.Value();
    if (!root.contains("id") || !ReadText(document[u"id"], 40, out.id)) {
        return TaskDocField::Id;
    }
    const JsonValue* source = nullptr;
    if (!JsonMemberObject(root, u"source", source) || !JsonMemberUInt(*source, u"backuptype", out.type)) {
        return TaskDocField::BackupType;
    }
    if (!root.contains("name") || !ReadText(document[u"name"], 80, out.name)) {
        return TaskDocField::Name;
    }
    // Only the presence of either member counts, whatever its value.
    if (source->contains("fbfilter") || source->contains("volumes")) {
        out.type |= TASKTYPE_SINGLE_MACHINE;
    }
    out.backupmode = 0;
    const JsonValue* scheme = nullptr;
    // A document without a scheme is no error: the mode stays 0.
    if (JsonMemberObject(root, u"scheme", scheme)) {
        JsonMemberUInt(*scheme, u"backupmode", out.backupmode);
    }
    return TaskDocField::None;
}
