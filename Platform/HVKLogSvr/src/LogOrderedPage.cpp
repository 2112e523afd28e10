#include "LogOrderedPage.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "KstString.h"
#include "LogPageRow.h"
#include "LogQuerySql.h"
#include "LogSearchPlan.h"
#include "interfaces/LogQuery.h"

namespace {

// The key of an entry in the order: a time, or a shown text (compared by UTF-16 units, as
// the console's list compares its cells).
struct OrderKey {
    bool number = false;
    int64_t value = 0;
    std::u16string text;
};

int CompareKeys(const OrderKey& a, const OrderKey& b)
{
    if (a.number) {
        return a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
    }
    const int c = a.text.compare(b.text);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// An entry that bounds the page.
struct OrderBound {
    bool given = false;
    uint64_t id = 0;
    OrderKey key;
};

// One stretch of the order: the entries of cond, whose key is either the same for all
// (constant) or the value of expr (with its values), read by the column's index in (key, id)
// order, or (scan) by a walk over the whole table whose matches are sorted.
struct OrderStream {
    std::u16string cond;
    DbValues condValues;
    bool constant = true;
    OrderKey key;
    std::u16string expr;
    DbValues exprValues;
    bool scan = false;
    bool byIds = false;  // cond selects ids: no index of the column helps
    // The index gives the stretch in its order as it goes (false: only by a sort of all of
    // it, for a range of codes or a code followed by the computer name in the index).
    bool inOrder = true;
    std::u16string with;  // the statement's beginning (the name walks of the search's candidates)
};

// Every index an order reads by. The expressions are the ones the statements below use.
const char16_t* const kIndexes[] = {
    u"create index if not exists log_by_operate on log(ifnull(operate, 0))",
    u"create index if not exists log_by_source on log(ifnull(operator, 0), ifnull(host_name, ''))",
    u"create index if not exists log_by_task on log(ifnull(task_name, ''))",
    u"create index if not exists log_by_mode on log(zaruvo_mode)",
    u"create index if not exists log_by_result on log(ifnull(err_type, 0))",
    u"create index if not exists log_by_start on log(ifnull(start_time, 0))",
    u"create index if not exists log_by_end on log(ifnull(end_time, 0))",
};

struct ColumnForm {
    const char16_t* name;
    const char16_t* codeExpr;  // the code whose text is the key; null for a text or time column
    const char16_t* expr;      // the key's own expression (source 1: the computer name)
    bool number;
    // Every stretch is read by this index: without statistics the planner would rather walk
    // the whole table in id order than sort, which costs a full scan for a code no entry has.
    const char16_t* index;
    // The names a search looks in that are the key (source 1: the computer names).
    LogSearchName names;
};

const ColumnForm kColumns[] = {
    {LOG_ORDER_NAME, u"ifnull(operate, 0)", nullptr, false, u"log_by_operate", LogSearchName::None},
    {LOG_ORDER_SOURCE, u"ifnull(operator, 0)", u"ifnull(host_name, '')", false, u"log_by_source",
     LogSearchName::Computer},
    {LOG_ORDER_TASK, nullptr, u"ifnull(task_name, '')", false, u"log_by_task", LogSearchName::Task},
    {LOG_ORDER_MODE, u"zaruvo_mode", nullptr, false, u"log_by_mode", LogSearchName::None},
    {LOG_ORDER_RESULT, u"ifnull(err_type, 0)", nullptr, false, u"log_by_result", LogSearchName::None},
    {LOG_ORDER_START, nullptr, u"ifnull(start_time, 0)", true, u"log_by_start", LogSearchName::None},
    {LOG_ORDER_END, nullptr, u"ifnull(end_time, 0)", true, u"log_by_end", LogSearchName::None},
};

constexpr size_t kMaxCodes = 32;

struct Order {
    const ColumnForm* column = nullptr;
    bool descending = false;
    std::vector<std::u16string> texts;
    std::u16string otherText;
    OrderBound after, before;
};

bool ReadBound(const JsonValue& order, const char16_t* member, bool number, OrderBound& bound)
{
    if (!order.contains(JsonKey(member))) {
        return true;
    }
    const JsonValue* object = nullptr;
    std::u16string key;
    if (!JsonMemberObject(order, member, object) || !JsonMemberUInt64(*object, LOG_QUERY_ORDER_ID, bound.id) ||
        !JsonMemberString(*object, LOG_QUERY_ORDER_KEY, key)) {
        return false;
    }
    bound.given = true;
    bound.key.number = number;
    if (number) {
        // A stored time in decimal (a JSON number would lose its last digits on the way).
        uint64_t value = 0;
        if (key.empty() || key.size() > 20) {
            return false;
        }
        for (char16_t c : key) {
            if (c < u'0' || c > u'9' || value > (std::numeric_limits<uint64_t>::max() - (c - u'0')) / 10) {
                return false;
            }
            value = value * 10 + (c - u'0');
        }
        bound.key.value = static_cast<int64_t>(value);  // stored with the same bit pattern
    } else {
        bound.key.text = key;
    }
    return true;
}

bool ReadOrder(const JsonValue& query, Order& order)
{
    const JsonValue* object = nullptr;
    std::u16string name;
    if (!JsonMemberObject(query, LOG_QUERY_ORDER, object) || !JsonMemberString(*object, LOG_QUERY_ORDER_COLUMN, name)) {
        return false;
    }
    for (const ColumnForm& column : kColumns) {
        if (name == column.name) {
            order.column = &column;
        }
    }
    if (!order.column) {
        return false;
    }
    if (object->contains(JsonKey(LOG_QUERY_ORDER_DESCENDING)) &&
        !JsonMemberBool(*object, LOG_QUERY_ORDER_DESCENDING, order.descending)) {
        return false;
    }
    const JsonValue* texts = nullptr;
    if (object->contains(JsonKey(LOG_QUERY_ORDER_TEXTS))) {
        if (!JsonMemberArray(*object, LOG_QUERY_ORDER_TEXTS, texts) || texts->size() > kMaxCodes) {
            return false;
        }
        for (const JsonValue& text : *texts) {
            if (!text.is_string()) {
                return false;
            }
            order.texts.push_back(Utf8ToUtf16(text.get<std::string>()));
        }
    }
    if (object->contains(JsonKey(LOG_QUERY_ORDER_OTHER_TEXT)) &&
        !JsonMemberString(*object, LOG_QUERY_ORDER_OTHER_TEXT, order.otherText)) {
        return false;
    }
    return ReadBound(*object, LOG_QUERY_ORDER_AFTER, order.column->number, order.after) &&
           ReadBound(*object, LOG_QUERY_ORDER_BEFORE, order.column->number, order.before);
}

OrderKey TextKey(const std::u16string& text)
{
    OrderKey key;
    key.text = text;
    return key;
}

// The stretches of the column's order.
std::vector<OrderStream> Streams(const Order& order)
{
    std::vector<OrderStream> streams;
    const ColumnForm& column = *order.column;
    auto add = [&](std::u16string cond, DbValues values, const OrderKey& key, bool inOrder = true) {
        OrderStream stream;
        stream.cond = std::move(cond);
        stream.condValues = std::move(values);
        stream.key = key;
        stream.inOrder = inOrder && !(column.codeExpr && column.expr);
        streams.push_back(std::move(stream));
    };
    if (!column.codeExpr) {
        OrderStream stream;
        stream.constant = false;
        stream.expr = column.expr;
        if (!column.number) {
            // A task without a name shows its own text: every other is above ''.
            stream.cond = std::u16string(column.expr) + u" > ''";
            add(std::u16string(column.expr) + u" = ''", {}, TextKey(order.otherText));
        }
        streams.push_back(std::move(stream));
        return streams;
    }
    const std::u16string code = column.codeExpr;
    for (size_t c = 0; c < order.texts.size(); ++c) {
        if (column.expr && c == 1) {
            // A computer's entry shows the computer's name.
            OrderStream stream;
            stream.constant = false;
            stream.expr = column.expr;
            stream.cond = code + u" = 1";
            streams.push_back(std::move(stream));
            continue;
        }
        add(code + u" = ?", {DbValue(static_cast<long long>(c))}, TextKey(order.texts[c]));
    }
    // Every other code (compared unsigned by the console, stored signed).
    add(code + u" < 0", {}, TextKey(order.otherText), false);
    add(code + u" >= ?", {DbValue(static_cast<long long>(order.texts.size()))}, TextKey(order.otherText), false);
    if (code == u"zaruvo_mode") {
        add(code + u" is null", {}, TextKey(order.otherText));
    }
    return streams;
}

// The stored key of an entry, for the column (false when the entry is gone).
bool StoredKey(IHvkDB* db, const Order& order, uint64_t id, OrderKey& key)
{
    struct Found {
        const Order* order;
        OrderKey* key;
        bool found;
    } found{&order, &key, false};
    const ColumnForm& column = *order.column;
    std::u16string sql = u"select ";
    sql += column.codeExpr ? column.codeExpr : u"0";
    sql += u", ";
    sql += column.expr ? column.expr : u"0";
    sql += u" from log where id = ?";
    const RESULT64 r = db->QueryTyped(
        sql.c_str(),
        [](void* context, const IDbRow& row) {
            auto* f = static_cast<Found*>(context);
            const ColumnForm& form = *f->order->column;
            f->found = true;
            f->key->number = form.number;
            const int64_t code = row.IsNull(0) ? -1 : row.Int64(0);  // a mode of none: the other text
            const bool byCode = form.codeExpr && !(form.expr && code == 1);
            if (form.number) {
                f->key->value = row.Int64(1);
            } else if (byCode) {
                f->key->text = code >= 0 && static_cast<size_t>(code) < f->order->texts.size()
                                   ? f->order->texts[static_cast<size_t>(code)]
                                   : f->order->otherText;
            } else {
                size_t units = 0;
                const char16_t* text = row.Text16(1, &units);
                f->key->text = text ? std::u16string(text, units) : std::u16string();
                if (!form.codeExpr && f->key->text.empty()) {
                    f->key->text = f->order->otherText;  // a task without a name
                }
            }
            return 0;
        },
        &found, DbValues{DbValue(static_cast<unsigned long long>(id))});
    return r == 0 && found.found;
}

// A searched page. A text that many entries hold shows a page early in the column's own
// stretches: each is looked at for at most its first kWindow entries, in steps that stop as
// soon as the page is full, each entry tested by the search once. Failing
// that (or at once, when the search's rarest part selects few entries), the whole order is
// one stretch whose key is the shown text (or the time) written out per entry: the entries
// the rarest part selects, read by the indexes, when they are not too many; otherwise one
// walk over the table, which costs at most what a search in the usual order costs. Either
// way the matches are sorted. Except in the order of the names the text is looked for in:
// there the entries of the names that hold it are in the order already (merged with the
// search's few other matches, sorted), so a page of them costs a page, wherever they lie.
constexpr uint32_t kMaxCandidates = 200000;
// Fewer matches than this are read from the indexes at once; more are first looked for among
// the first kWindow entries of each stretch of the column's order (a page of a frequent
// text lies there).
constexpr uint32_t kFewCandidates = 2000;
constexpr uint32_t kWindow = 20000;

OrderStream ScanStream(const Order& order)
{
    const ColumnForm& column = *order.column;
    OrderStream stream;
    stream.constant = false;
    stream.scan = true;
    if (!column.codeExpr) {
        stream.expr = column.number ? std::u16string(column.expr)
                                    : u"case when " + std::u16string(column.expr) + u" = '' then ? else " +
                                          column.expr + u" end";
        if (!column.number) {
            stream.exprValues.emplace_back(order.otherText);
        }
        return stream;
    }
    stream.expr = u"case " + std::u16string(column.codeExpr);
    for (size_t c = 0; c < order.texts.size(); ++c) {
        stream.expr += u" when ?";
        stream.exprValues.emplace_back(static_cast<long long>(c));
        if (column.expr && c == 1) {
            stream.expr += u" then " + std::u16string(column.expr);
        } else {
            stream.expr += u" then ?";
            stream.exprValues.emplace_back(order.texts[c]);
        }
    }
    stream.expr += u" else ? end";
    stream.exprValues.emplace_back(order.otherText);
    return stream;
}

struct StreamRow {
    _tagHVK_LOG_ITEM item;
    OrderKey key;
};

struct StreamRead {
    const OrderStream* stream;
    std::vector<StreamRow>* rows;
    uint32_t capacity;
};

// The key of a row of the stream (its column 13 when the stream's key is not constant).
OrderKey RowKey(const OrderStream& stream, const IDbRow& row)
{
    OrderKey key;
    if (stream.constant) {
        key = stream.key;
    } else if (stream.key.number) {
        key.number = true;
        key.value = row.Int64(13);
    } else {
        size_t units = 0;
        const char16_t* text = row.Text16(13, &units);
        key.text = text ? std::u16string(text, units) : std::u16string();
    }
    return key;
}

int OnStreamRow(void* context, const IDbRow& row)
{
    auto* read = static_cast<StreamRead*>(context);
    if (read->rows->size() == read->capacity) {
        return 0;
    }
    StreamRow entry;
    ReadLogPageRow(row, entry.item);
    entry.key = RowKey(*read->stream, row);
    read->rows->push_back(std::move(entry));
    return 0;
}

// A step of a windowed stretch: every entry it looks at, in the stretch's order, with whether
// the search holds it (the last column); the matches go to the page, the last entry is where
// the next step goes on from.
struct WindowStep {
    StreamRead read;
    uint32_t looked = 0;
    OrderBound last;
};

int OnWindowRow(void* context, const IDbRow& row)
{
    auto* step = static_cast<WindowStep*>(context);
    ++step->looked;
    step->last.given = true;
    step->last.id = static_cast<uint64_t>(row.Int64(0));
    step->last.key = RowKey(*step->read.stream, row);
    const int match = row.ColumnCount() - 1;
    if (!row.IsNull(match) && row.Int64(match) != 0) {
        OnStreamRow(&step->read, row);
    }
    return 0;
}

long long SignedId(uint64_t id)
{
    return static_cast<long long>(id > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                                      ? std::numeric_limits<int64_t>::max()
                                      : id);
}

DbValue KeyValue(const OrderKey& key)
{
    return key.number ? DbValue(static_cast<long long>(key.value)) : DbValue(key.text);
}

}  // namespace

bool LogQueryHasOrder(const JsonValue& query)
{
    return query.is_object() && query.contains(JsonKey(LOG_QUERY_ORDER));
}

RESULT64 ReadOrderedLogPage(IHvkDB* db, const JsonValue& query, _tagHVK_LOG_ITEM* items, uint32_t capacity,
                            uint32_t* read, LogPageCost* cost)
{
    *read = 0;
    Order order;
    bool fromEnd = false;
    std::u16string search;
    DbValues searchValues;
    if (!ReadOrder(query, order) ||
        (query.contains(JsonKey(LOG_QUERY_OLDEST_FIRST)) && !JsonMemberBool(query, LOG_QUERY_OLDEST_FIRST, fromEnd)) ||
        !BuildLogSearchTerms(query, search, searchValues)) {
        return LOG_ORDER_E_QUERY;
    }
    // The stored keys of the bounding entries count: the console knows only what it shows.
    for (OrderBound* bound : {&order.after, &order.before}) {
        if (bound->given) {
            StoredKey(db, order, bound->id, bound->key);
        }
    }
    // The direction the page is read in: the list's order, or backwards from its far end.
    const bool ascending = order.descending == fromEnd;
    const OrderBound& start = fromEnd ? order.before : order.after;
    const OrderBound& stop = fromEnd ? order.after : order.before;
    auto inReading = [ascending](int c) { return ascending ? c : -c; };
    const char16_t* past = ascending ? u" > ?" : u" < ?";
    const char16_t* short_ = ascending ? u" < ?" : u" > ?";

    std::vector<OrderStream> streams;
    std::vector<std::vector<StreamRow>> rows;
    // The statement of a stretch from the bound from (or the page's start) to the page's stop,
    // in the reading direction, for at most limit rows: with tested, every entry with whether
    // the search holds it as its last column; otherwise the search's matches only. false: the
    // stretch lies outside the bounds.
    auto statement = [&](const OrderStream& stream, const OrderBound& from, bool tested, uint32_t limit,
                         std::u16string& sql, DbValues& values) -> bool {
        sql = kLogPageColumns;
        values.clear();
        // The key's expression where it occurs, each time with its values.
        auto key = [&](std::u16string& text) {
            text += stream.expr;
            values.insert(values.end(), stream.exprValues.begin(), stream.exprValues.end());
        };
        if (!stream.constant) {
            std::u16string column = u", ";
            key(column);
            column += u" as order_key";
            sql.insert(sql.rfind(u" from log"), column);
        }
        // A stretch in its order as the index goes tests each row as it comes; one that a sort
        // puts in order is sorted first, and only its first limit rows are tested.
        const bool testedAsItComes = tested && stream.inOrder;
        if (testedAsItComes) {
            sql.insert(sql.rfind(u" from log"), u", (1" + search + u") as search_match");
            values.insert(values.end(), searchValues.begin(), searchValues.end());
        }
        if (stream.scan) {
            sql += u" not indexed";
        } else if (!stream.byIds) {
            sql += u" indexed by ";
            sql += order.column->index;
        }
        sql += u" where 1";
        if (!stream.cond.empty()) {
            sql += u" and " + stream.cond;
            values.insert(values.end(), stream.condValues.begin(), stream.condValues.end());
        }
        // Bounds: only what lies after from and before stop in the reading direction.
        for (int side = 0; side < 2; ++side) {
            const OrderBound& bound = side == 0 ? from : stop;
            if (!bound.given) {
                continue;
            }
            const char16_t* beyond = side == 0 ? past : short_;
            if (stream.constant) {
                const int c = inReading(CompareKeys(stream.key, bound.key));
                if (side == 0 ? c < 0 : c > 0) {
                    return false;
                }
                if (c == 0) {
                    sql += std::u16string(u" and id") + beyond;
                    values.emplace_back(SignedId(bound.id));
                }
                continue;
            }
            // The key's own range first, so that the index seeks to it.
            sql += u" and ";
            key(sql);
            sql += side == 0 ? (ascending ? u" >= ?" : u" <= ?") : (ascending ? u" <= ?" : u" >= ?");
            values.push_back(KeyValue(bound.key));
            sql += u" and (";
            key(sql);
            sql += std::u16string(beyond) + u" or id" + beyond + u")";
            values.push_back(KeyValue(bound.key));
            values.emplace_back(SignedId(bound.id));
        }
        if (!tested) {
            sql += search;
            values.insert(values.end(), searchValues.begin(), searchValues.end());
        }
        const std::u16string direction = ascending ? u"" : u" desc";
        sql += u" order by ";
        if (!stream.constant) {
            key(sql);
            sql += direction + u", ";
        }
        sql += u"id" + direction + u" limit ?";
        values.emplace_back(limit);
        if (tested && !testedAsItComes) {
            DbValues inner = std::move(values);
            values = searchValues;
            values.insert(values.end(), inner.begin(), inner.end());
            sql = u"select *, (1" + search + u") as search_match from (" + sql + u") order by " +
                  (stream.constant ? u"" : u"order_key" + direction + u", ") + u"id" + direction;
        }
        return true;
    };
    // Reads the stretches into rows; with a window, each stretch looks at no more than that
    // many entries of its order, and cut tells whether one stopped there short of a page.
    auto readStreams = [&](uint32_t window, bool& cut) -> RESULT64 {
        cut = false;
        rows.assign(streams.size(), {});
        // The stretches of one key each are read in the order of their keys, and no further once
        // a page's worth of rows lies before the next key: a page of a code column costs the
        // stretches it shows, not every code's.
        std::vector<size_t> byKey;
        for (size_t s = 0; s < streams.size(); ++s) {
            byKey.push_back(s);
        }
        std::stable_sort(byKey.begin(), byKey.end(), [&](size_t a, size_t b) {
            if (streams[a].constant != streams[b].constant) {
                return !streams[a].constant;  // a stretch of many keys is read first, always
            }
            return streams[a].constant && inReading(CompareKeys(streams[a].key, streams[b].key)) < 0;
        });
        std::vector<OrderKey> readKeys;  // the keys of the rows read so far
        for (size_t s : byKey) {
            const OrderStream& stream = streams[s];
            if (stream.constant && readKeys.size() >= capacity) {
                // The capacity-th key read so far, in the reading direction: a stretch whose key
                // lies beyond it cannot reach the page.
                std::vector<OrderKey> keys = readKeys;
                std::nth_element(keys.begin(), keys.begin() + (capacity - 1), keys.end(),
                                 [&](const OrderKey& a, const OrderKey& b) { return inReading(CompareKeys(a, b)) < 0; });
                if (inReading(CompareKeys(stream.key, keys[capacity - 1])) > 0) {
                    break;
                }
            }
            if (!stream.constant) {
                streams[s].key.number = order.column->number;
            }
            StreamRead reading{&stream, &rows[s], capacity};
            std::u16string sql;
            DbValues values;
            if (!window) {
                if (!statement(stream, start, false, capacity, sql, values)) {
                    continue;
                }
                const RESULT64 r = db->QueryTyped((stream.with + sql).c_str(), &OnStreamRow, &reading, values);
                if (r != 0) {
                    return r;
                }
            } else {
                // The stretch's entries in its order from the page's bound, each tested by the
                // search once, in steps that go on where the last one stopped and end with the
                // page, the stretch or the window. A stretch that only a sort puts in order is
                // sorted once: the whole window in one step.
                OrderBound from = start;
                uint32_t looked = 0, step = stream.inOrder ? std::min(window, capacity) : window;
                bool skipped = false;
                for (;;) {
                    if (!statement(stream, from, true, step, sql, values)) {
                        skipped = true;
                        break;
                    }
                    WindowStep read{reading, 0, {}};
                    const RESULT64 r = db->QueryTyped((stream.with + sql).c_str(), &OnWindowRow, &read, values);
                    if (r != 0) {
                        return r;
                    }
                    looked += read.looked;
                    if (cost) {
                        cost->looked += read.looked;
                    }
                    if (rows[s].size() == capacity || read.looked < step) {
                        break;  // the page is full, or the stretch ended inside the window
                    }
                    if (looked >= window) {
                        cut = true;  // short of a page where the window ends
                        return 0;
                    }
                    from = read.last;
                    step = LogWindowStep(looked, rows[s].size(), capacity, window);
                }
                if (skipped) {
                    continue;
                }
            }
            for (const StreamRow& row : rows[s]) {
                readKeys.push_back(row.key);
            }
        }
        return 0;
    };
    bool cut = false;
    RESULT64 r = 0;
    if (search.empty()) {
        streams = Streams(order);
        r = readStreams(0, cut);
    } else {
        OrderStream all = ScanStream(order);
        all.byIds = true;
        LogNameMatches names;
        // (The computer names are the key of source 1 only when the console names that code.)
        const bool keyedByNames =
            order.column->names != LogSearchName::None && (!order.column->codeExpr || order.texts.size() > 1);
        if (LogSearchCandidates(db, query, kFewCandidates, all.with, all.cond, all.condValues)) {
            all.scan = false;
            streams = {all};
            r = readStreams(0, cut);
        } else if (keyedByNames && LogSearchNameMatches(db, query, order.column->names, kFewCandidates, names)) {
            // The names that hold the text, between the page's bounds, in the page's order:
            // their entries are read by the column's index, a page's worth in all.
            OrderStream named;
            named.constant = false;
            named.expr = order.column->expr;
            named.with = names.with;
            if (order.column->codeExpr) {
                named.cond = std::u16string(order.column->codeExpr) + u" = 1 and ";
            }
            named.cond += named.expr + u" in (select n from (" + names.names + u") where 1";
            named.condValues = names.nameValues;
            for (int side = 0; side < 2; ++side) {
                const OrderBound& bound = side == 0 ? start : stop;
                if (bound.given) {
                    named.cond += (side == 0) == ascending ? u" and n >= ?" : u" and n <= ?";
                    named.condValues.push_back(KeyValue(bound.key));
                }
            }
            named.cond += u")";
            streams = {named};
            if (!names.others.empty()) {
                // The part's other entries, sorted.
                all.scan = false;
                all.with = names.with;
                all.cond = names.others;
                all.condValues = names.otherValues;
                streams.push_back(all);
            }
            r = readStreams(0, cut);
        } else {
            // Many matches: the column's own stretches may well show a page of them early.
            streams = Streams(order);
            r = readStreams(kWindow, cut);
            if (r == 0 && cut) {
                all.scan = !LogSearchCandidates(db, query, kMaxCandidates, all.with, all.cond, all.condValues);
                streams = {all};
                r = readStreams(0, cut);
            }
        }
    }
    if (r != 0) {
        return r;
    }
    // The stretches merged: the first in the reading direction each time.
    std::vector<size_t> at(streams.size(), 0);
    uint32_t count = 0;
    while (count < capacity) {
        int best = -1;
        for (size_t s = 0; s < streams.size(); ++s) {
            if (at[s] == rows[s].size()) {
                continue;
            }
            if (best < 0) {
                best = static_cast<int>(s);
                continue;
            }
            const StreamRow& a = rows[s][at[s]];
            const StreamRow& b = rows[best][at[best]];
            int c = CompareKeys(a.key, b.key);
            if (c == 0) {
                const uint64_t x = a.item.u64LogId, y = b.item.u64LogId;
                c = x < y ? -1 : (x > y ? 1 : 0);
            }
            if (inReading(c) < 0) {
                best = static_cast<int>(s);
            }
        }
        if (best < 0) {
            break;
        }
        std::memcpy(&items[count++], &rows[best][at[best]].item, sizeof(_tagHVK_LOG_ITEM));
        ++at[best];
    }
    *read = count;
    return 0;
}

RESULT64 MakeLogOrderIndexes(IHvkDB* db)
{
    for (const char16_t* sql : kIndexes) {
        const RESULT64 r = db->Exec(sql, false, DbValues());
        if (r != 0) {
            return r;
        }
    }
    return 0;
}
