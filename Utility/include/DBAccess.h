// Typed access to a database module: statements and queries through IHvkDB whose result
// rows arrive as typed rows (CDBItem_1 .. CDBItem_14) in owning result sets.
//
// Statements are constant texts: every value from a caller or a peer goes in the DbValues
// list, bound in order to the "?" marks.
#pragma once

#include <cstdint>
#include <list>
#include <new>
#include <string>
#include <vector>

#include "OVObject.h"
#include "interfaces/IHvkDB.h"

// Column converters from a UTF-8 column text (null for SQL NULL, which leaves the column
// unchanged). Numbers parse like _atoi64 (leading blanks, optional sign, digits up to the
// first other character; 0 when none); u32 keeps the low 32 bits, u64 the bit pattern.
void GetColumnValue(const char* text, uint32_t& value);
void GetColumnValue(const char* text, uint64_t& value);
void GetColumnValue(const char* text, std::u16string& value);
// Narrow strings are in the code page (UTF-8 here); bytes that do not convert become the
// replacement character.
void GetColumnValue(const char* text, std::string& value);
// The same conversions from a column of a row of a typed query (IHvkDB::QueryTyped), where
// NULL reads as 0 or an empty text. An integer as stored is taken as it is, every other
// value (a real, a number-like text, a blob) through the text SQLite gives for it, so each
// reads exactly as GetColumnValue reads that text. A text goes into value in place of what
// it held, reusing its room.
void ReadColumn(const IDbRow& row, int column, uint32_t& value);
void ReadColumn(const IDbRow& row, int column, uint64_t& value);
void ReadColumn(const IDbRow& row, int column, std::u16string& value);

// An owned buffer of count elements (not cleared).
template <class T>
class CArrayBuf {
public:
    explicit CArrayBuf(int32_t count = 0) { Resize(count); }
    virtual ~CArrayBuf() { delete[] m_buffer; }
    CArrayBuf(const CArrayBuf&) = delete;
    CArrayBuf& operator=(const CArrayBuf&) = delete;

    void Resize(int32_t count)
    {
        delete[] m_buffer;
        m_buffer = nullptr;
        m_count = 0;
        if (count > 0) {
            m_buffer = new T[static_cast<size_t>(count)];
            m_count = count;
        }
    }
    T* Buffer() const { return m_buffer; }
    int32_t Count() const { return m_count; }

private:
    T* m_buffer = nullptr;
    int32_t m_count = 0;
};

// Result sets own their rows.
template <class Row>
class CQueryVector : public std::vector<Row*> {
public:
    using RowType = Row;
    CQueryVector() = default;
    CQueryVector(const CQueryVector&) = delete;
    CQueryVector& operator=(const CQueryVector&) = delete;
    virtual ~CQueryVector()
    {
        for (Row* row : *this)
            delete row;
    }
    virtual void Add(Row* row) { this->push_back(row); }
};

template <class Row>
class CQueryList : public std::list<Row*> {
public:
    using RowType = Row;
    CQueryList() = default;
    CQueryList(const CQueryList&) = delete;
    CQueryList& operator=(const CQueryList&) = delete;
    virtual ~CQueryList()
    {
        for (Row* row : *this)
            delete row;
    }
    virtual void Add(Row* row) { this->push_back(row); }
};

// Rows of N typed columns (u32, u64, std::u16string or std::string); column k is m_vk.
// A new row has 0 in every number and empty texts. Columns beyond the count of the
// result row and NULL columns keep those values.
template <class T1>
class CDBItem_1 {
public:
    virtual ~CDBItem_1() = default;
    virtual void SetColumns(int count, char** texts)
    {
        if (count > 0 && texts)
            GetColumnValue(texts[0], m_v1);
    }
    T1 m_v1{};
};

#define HVK_DBITEM_LEVEL(N, PREV, PREV_ARGS, TYPENAMES)                       \
    template <TYPENAMES, class T##N>                                          \
    class CDBItem_##N : public CDBItem_##PREV<PREV_ARGS> {                    \
    public:                                                                   \
        void SetColumns(int count, char** texts) override                     \
        {                                                                     \
            CDBItem_##PREV<PREV_ARGS>::SetColumns(count, texts);              \
            if (count > (N) - 1 && texts)                                     \
                GetColumnValue(texts[(N) - 1], m_v##N);                       \
        }                                                                     \
        T##N m_v##N{};                                                        \
    };

#define HVK_A(...) __VA_ARGS__
HVK_DBITEM_LEVEL(2, 1, HVK_A(T1), HVK_A(class T1))
HVK_DBITEM_LEVEL(3, 2, HVK_A(T1, T2), HVK_A(class T1, class T2))
HVK_DBITEM_LEVEL(4, 3, HVK_A(T1, T2, T3), HVK_A(class T1, class T2, class T3))
HVK_DBITEM_LEVEL(5, 4, HVK_A(T1, T2, T3, T4), HVK_A(class T1, class T2, class T3, class T4))
HVK_DBITEM_LEVEL(6, 5, HVK_A(T1, T2, T3, T4, T5),
                 HVK_A(class T1, class T2, class T3, class T4, class T5))
HVK_DBITEM_LEVEL(7, 6, HVK_A(T1, T2, T3, T4, T5, T6),
                 HVK_A(class T1, class T2, class T3, class T4, class T5, class T6))
HVK_DBITEM_LEVEL(8, 7, HVK_A(T1, T2, T3, T4, T5, T6, T7),
                 HVK_A(class T1, class T2, class T3, class T4, class T5, class T6, class T7))
HVK_DBITEM_LEVEL(9, 8, HVK_A(T1, T2, T3, T4, T5, T6, T7, T8),
                 HVK_A(class T1, class T2, class T3, class T4, class T5, class T6, class T7,
                       class T8))
HVK_DBITEM_LEVEL(10, 9, HVK_A(T1, T2, T3, T4, T5, T6, T7, T8, T9),
                 HVK_A(class T1, class T2, class T3, class T4, class T5, class T6, class T7,
                       class T8, class T9))
HVK_DBITEM_LEVEL(11, 10, HVK_A(T1, T2, T3, T4, T5, T6, T7, T8, T9, T10),
                 HVK_A(class T1, class T2, class T3, class T4, class T5, class T6, class T7,
                       class T8, class T9, class T10))
HVK_DBITEM_LEVEL(12, 11, HVK_A(T1, T2, T3, T4, T5, T6, T7, T8, T9, T10, T11),
                 HVK_A(class T1, class T2, class T3, class T4, class T5, class T6, class T7,
                       class T8, class T9, class T10, class T11))
HVK_DBITEM_LEVEL(13, 12, HVK_A(T1, T2, T3, T4, T5, T6, T7, T8, T9, T10, T11, T12),
                 HVK_A(class T1, class T2, class T3, class T4, class T5, class T6, class T7,
                       class T8, class T9, class T10, class T11, class T12))
HVK_DBITEM_LEVEL(14, 13, HVK_A(T1, T2, T3, T4, T5, T6, T7, T8, T9, T10, T11, T12, T13),
                 HVK_A(class T1, class T2, class T3, class T4, class T5, class T6, class T7,
                       class T8, class T9, class T10, class T11, class T12, class T13))
#undef HVK_A
#undef HVK_DBITEM_LEVEL

// The row call-back of the typed queries: context is the result set (CQueryVector or
// CQueryList). A row that cannot be allocated stops the query (it then fails).
template <class ResultSet>
int OnQueryRow(void* context, int count, char** texts, char** /*names*/)
{
    if (!context)
        return 0;
    try {
        auto* row = new typename ResultSet::RowType();
        try {
            row->SetColumns(count, texts);
            static_cast<ResultSet*>(context)->Add(row);
        } catch (...) {
            delete row;
            throw;
        }
    } catch (...) {
        return 1;
    }
    return 0;
}

constexpr RESULT64 DBACCESS_E_EXEC_NO_DB = 0x800006;
constexpr RESULT64 DBACCESS_E_QUERY_NO_DB = 0x8d0006;
constexpr RESULT64 DBACCESS_E_BATCH_NO_DB = 0x8e0006;
constexpr RESULT64 DBACCESS_E_GROUPED_NO_DB = 0x8f0006;

// Holder of one database interface. Built from a module name ("HVKDB.dll") it binds that
// module's "GetImp"; it is empty when the module cannot be bound.
class CDBAccess {
public:
    explicit CDBAccess(const char* databaseModule = "HVKDB.dll");
    // Adopts the reference given (may be null).
    explicit CDBAccess(IHvkDB* db);
    CDBAccess(const CDBAccess&) = delete;
    CDBAccess& operator=(const CDBAccess&) = delete;

    RESULT64 Exec(const char16_t* sql, bool inTransaction, const DbValues& values = DbValues());
    // The statements in one transaction (IHvkDB::ExecBatch).
    RESULT64 ExecBatch(const DbStatements& statements);
    // The statements committed together with other writers' (IHvkDB::ExecGrouped).
    RESULT64 ExecGrouped(const DbStatements& statements);
    // Several parts sharing one commit, each all or none (IHvkDB::ExecGroupedParts).
    RESULT64 ExecGroupedParts(const std::vector<DbStatements>& parts, std::vector<RESULT64>& results);

    template <class ResultSet>
    RESULT64 Query(const char16_t* sql, ResultSet* result, const DbValues& values = DbValues())
    {
        if (!m_db)
            return NoDatabase(DBACCESS_E_QUERY_NO_DB);
        return m_db->Query(sql, &OnQueryRow<ResultSet>, result, values);
    }

    // Each result row handed to callBack(context, row) typed (IHvkDB::QueryTyped).
    RESULT64 QueryTyped(const char16_t* sql, DbTypedRowCallback callBack, void* context,
                        const DbValues& values = DbValues());

    IHvkDB* Get() const { return m_db.Get(); }
    explicit operator bool() const { return static_cast<bool>(m_db); }

private:
    static RESULT64 NoDatabase(RESULT64 code);

    COvAutoPtr<IHvkDB> m_db;
};
