// The query of IHVKLog::QueryLogs: a UTF-16 JSON object.
//
//   "below"      unsigned 64-bit: the page holds entries whose id is below it; 0 starts
//                at the newest entry.
//   "above"      unsigned 64-bit: the page holds entries whose id is above it; 0 (or
//                absent) bounds nothing.
//   "oldestfirst" true: the page is taken from the oldest end of the selection, its entries
//                oldest first; otherwise from the newest end, newest first. A reader that
//                jumps to the far end of the log asks for that end's page directly.
//   "utcoffset"  signed seconds: the reader's offset from UTC, in which the start and end
//                times are written when a part looks for a time.
//   "parts"      array: an entry is selected when it matches every part. A part matches
//                when any of its members does:
//     "text"          the text, looked for (ASCII letters without regard to case) in the
//                     task name, in the computer name of an entry a computer reported, and,
//                     with "time" true, in the start and end time written "YYYY-MM-DD hh:mm:ss";
//                     an empty text matches every entry;
//     "operate", "source", "mode", "result"   arrays of codes whose shown texts hold the text;
//     "operateother", "sourceother", "modeother"   true when the text of an unknown code
//                     (of a backup mode: of an entry without one) holds it;
//     "emptytask"     true when the text shown for an entry without a task holds it;
//     "time"          true when the text can be part of a written time.
// The codes are the reader's to choose, because the shown texts are the reader's.
#pragma once

#include <cstdint>

constexpr char16_t LOG_QUERY_BELOW[] = u"below";
constexpr char16_t LOG_QUERY_ABOVE[] = u"above";
constexpr char16_t LOG_QUERY_OLDEST_FIRST[] = u"oldestfirst";
constexpr char16_t LOG_QUERY_UTC_OFFSET[] = u"utcoffset";
constexpr char16_t LOG_QUERY_PARTS[] = u"parts";
constexpr char16_t LOG_QUERY_TEXT[] = u"text";
constexpr char16_t LOG_QUERY_OPERATE[] = u"operate";
constexpr char16_t LOG_QUERY_OPERATE_OTHER[] = u"operateother";
constexpr char16_t LOG_QUERY_SOURCE[] = u"source";
constexpr char16_t LOG_QUERY_SOURCE_OTHER[] = u"sourceother";
constexpr char16_t LOG_QUERY_MODE[] = u"mode";
constexpr char16_t LOG_QUERY_MODE_OTHER[] = u"modeother";
constexpr char16_t LOG_QUERY_RESULT[] = u"result";
constexpr char16_t LOG_QUERY_EMPTY_TASK[] = u"emptytask";
constexpr char16_t LOG_QUERY_TIME[] = u"time";

// Codes the query names at most, per list and in all.
constexpr uint32_t LOG_QUERY_MAX_PARTS = 16;
constexpr uint32_t LOG_QUERY_MAX_CODES = 32;
