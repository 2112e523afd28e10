// Statement builders for the task tables. Every value is written as an SQL literal by the
// builders themselves: texts and bytes quoted with every quote doubled, numbers formatted.
// Table names, column names, operators and the raw values (another column, a constant)
// are CSqlConst, which only a string literal can make (u"task_id"_sql), so no text from
// outside can reach a statement except through the escaping forms. Statements have no
// length limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CSqlConst {
public:
    const char16_t* c_str() const { return m_text; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

private:
    constexpr CSqlConst(const char16_t* text, size_t size) : m_text(text), m_size(size) {}
    friend constexpr CSqlConst operator""_sql(const char16_t* text, size_t size);

    const char16_t* m_text;
    size_t m_size;
};

constexpr CSqlConst operator""_sql(const char16_t* text, size_t size) { return CSqlConst(text, size); }

// The literal forms, also for callers that build a value list of their own.
std::u16string SqlDoubleLiteral(double value);   // "%lf"; a value that is not finite is null
std::u16string SqlU32Literal(uint32_t value);    // "%ld": as a signed 32-bit number
std::u16string SqlI64Literal(int64_t value);     // "%I64d"
std::u16string SqlHexLiteral(const uint8_t* bytes, size_t count);  // "%02x" per byte, unquoted
std::u16string SqlEscapeText(const char16_t* text);                // quotes doubled, unquoted

class CSqlInsert {
public:
    explicit CSqlInsert(CSqlConst table);
    virtual ~CSqlInsert() = default;

    virtual void Add(CSqlConst column, double value);
    virtual void Add(CSqlConst column, uint16_t value);
    virtual void Add(CSqlConst column, uint32_t value);
    virtual void Add(CSqlConst column, const uint8_t* bytes, uint32_t count);
    virtual void Add(CSqlConst column, int64_t value);
    virtual void Add(CSqlConst column, const char16_t* text);  // null or empty: nothing
    virtual void AddNull(CSqlConst column);
    virtual void AddRaw(CSqlConst column, CSqlConst value, bool quote);
    virtual void GetSql(std::u16string& out) const;

protected:
    // The one place a value text joins the statement; value is already a literal.
    virtual void AddValue(CSqlConst column, const std::u16string& value, bool quote);

    std::u16string m_table;
    std::u16string m_columns;
    std::u16string m_values;
};

class CSqlUpdate : public CSqlInsert {
public:
    explicit CSqlUpdate(CSqlConst table) : CSqlInsert(table) {}

    using CSqlInsert::Add;
    void AddRaw(CSqlConst column, CSqlConst value, bool quote) override;
    void GetSql(std::u16string& out) const override;

    virtual void And(CSqlConst column, double value, CSqlConst op);
    virtual void And(CSqlConst column, int64_t value, CSqlConst op);
    virtual void And(CSqlConst column, const char16_t* text, CSqlConst op);  // missing: is null
    virtual void AndLike(CSqlConst column, const char16_t* text);            // missing: nothing
    virtual void And(CSqlConst column, CSqlConst value, CSqlConst op, bool quote);
    virtual void AndIsNull(CSqlConst column);
    virtual void AndLike(CSqlConst column, CSqlConst value, bool quote);
    virtual void Or(CSqlConst column, double value, CSqlConst op);
    virtual void Or(CSqlConst column, int64_t value, CSqlConst op);
    virtual void Or(CSqlConst column, const char16_t* text, CSqlConst op);
    virtual void OrLike(CSqlConst column, const char16_t* text);
    virtual void Or(CSqlConst column, CSqlConst value, CSqlConst op, bool quote);
    virtual void OrIsNull(CSqlConst column);
    virtual void OrLike(CSqlConst column, CSqlConst value, bool quote);

protected:
    void AddValue(CSqlConst column, const std::u16string& value, bool quote) override;
    void Condition(std::u16string& list, const char16_t* joiner, CSqlConst column, const char16_t* op,
                   const std::u16string& value, bool quote);
    void WhereTo(std::u16string& out) const;

    std::u16string m_and;
    std::u16string m_or;
};

class CSqlDelete : public CSqlUpdate {
public:
    explicit CSqlDelete(CSqlConst table) : CSqlUpdate(table) {}
    void GetSql(std::u16string& out) const override;
};

class CSqlQuery : public CSqlUpdate {
public:
    explicit CSqlQuery(CSqlConst table) : CSqlUpdate(table) {}
    void GetSql(std::u16string& out) const override;

    void AddColumn(CSqlConst column);
    // Up to 20 columns, in order, stopping at the first empty one.
    template <class... Columns>
    void AddColumns(Columns... columns)
    {
        static_assert(sizeof...(Columns) <= 20, "at most 20 columns");
        bool go = true;
        ((go = go && !columns.empty(), go ? AddColumn(columns) : void()), ...);
    }
    void OrderBy(CSqlConst column, bool ascending);
    void SetLimit(int32_t count);

private:
    std::u16string m_select;
    std::u16string m_order;
    std::u16string m_limit;
};
