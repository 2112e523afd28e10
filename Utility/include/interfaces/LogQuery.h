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
//     "time"          true when the text can be part of a written time;
//     "timeranges"    with "time": the times whose written form holds the text, as the reader
//                     writes times in its own zone: an array of [from, to) pairs of Unix
//                     seconds (none: no time holds it). Without it, a text that begins a
//                     written time is served as that span at "utcoffset", any other is
//                     matched against the written time.
//   "order"      object: the page in the order of one column of the reader's list instead of
//                by id ("below" and "above" are then not looked at; a reader sends "below"
//                1 beside it, so that a service which does not know the order answers no
//                entry). Entries are ordered by the column's key, equal keys by id, both in
//                the same direction; "oldestfirst" true reads the order from its far end,
//                backwards.
//     "column"        "name", "source", "task", "mode", "result" (the code's shown text, the
//                     computer name for source 1, the task name), "start", "end" (the time);
//     "descending"    true for the order from the highest key down;
//     "texts"         the shown text of each code from 0 on; "othertext" the text of every
//                     other code (of a backup mode: also of none; of a task: of no name);
//     "after", "before"   objects {"id": the entry, "key": its key as text (a time: its
//                     stored value in decimal)}: the page holds only entries after the one and
//                     before the other in the order. The stored key of the entry counts; the
//                     given one only when the entry is gone.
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
constexpr char16_t LOG_QUERY_TIME_RANGES[] = u"timeranges";
constexpr char16_t LOG_QUERY_ORDER[] = u"order";
constexpr char16_t LOG_QUERY_ORDER_COLUMN[] = u"column";
constexpr char16_t LOG_QUERY_ORDER_DESCENDING[] = u"descending";
constexpr char16_t LOG_QUERY_ORDER_TEXTS[] = u"texts";
constexpr char16_t LOG_QUERY_ORDER_OTHER_TEXT[] = u"othertext";
constexpr char16_t LOG_QUERY_ORDER_AFTER[] = u"after";
constexpr char16_t LOG_QUERY_ORDER_BEFORE[] = u"before";
constexpr char16_t LOG_QUERY_ORDER_ID[] = u"id";
constexpr char16_t LOG_QUERY_ORDER_KEY[] = u"key";
constexpr char16_t LOG_ORDER_NAME[] = u"name";
constexpr char16_t LOG_ORDER_SOURCE[] = u"source";
constexpr char16_t LOG_ORDER_TASK[] = u"task";
constexpr char16_t LOG_ORDER_MODE[] = u"mode";
constexpr char16_t LOG_ORDER_RESULT[] = u"result";
constexpr char16_t LOG_ORDER_START[] = u"start";
constexpr char16_t LOG_ORDER_END[] = u"end";

// Codes the query names at most, per list and in all.
constexpr uint32_t LOG_QUERY_MAX_PARTS = 16;
constexpr uint32_t LOG_QUERY_MAX_CODES = 32;
// Time ranges a part names at most.
constexpr uint32_t LOG_QUERY_MAX_RANGES = 16;
