// The document builder: member and index access, null removal, the compact text and its
// byte size, readers and setters through references.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "JBuilder.h"

namespace {

// A document without text gives an empty string here, so a test that must tell null from empty
// asks GetText itself.
std::u16string Text(const CJBuilder& doc)
{
    return doc.GetText() ? std::u16string(doc.GetText()) : std::u16string();
}

// The byte size expected for a text: two bytes for each UTF-16 unit and two for the terminator, so
// "{}" gives 6.
int32_t Bytes(const std::u16string& text)
{
    return static_cast<int32_t>(2 * text.size() + 2);
}

TEST(CJBuilder, NewDocumentSerialisesToNothing)
{
    CJBuilder doc;
    doc.Serialize();
    EXPECT_EQ(doc.GetText(), nullptr);
    EXPECT_EQ(doc.GetByteSize(), 0);
    EXPECT_TRUE(JsonIsNull(doc.Root()));
}

TEST(CJBuilder, CompactTextWithNullsRemovedAtEveryDepth)
{
    CJBuilder doc;
    JsonSetString(doc[u"name"], u"t\u00e9st \"q\"");
    JsonSetInt(doc[u"list"][0][u"keep"], 1);
    JsonSetNull(doc[u"list"][0][u"gone"]);
    // The array holds one element, so index 2 adds nulls at 1 and 2; the next line adds index 3.
    // Of these four elements only the first and last reach the text.
    doc[u"list"][2];                          // grows the array with two nulls
    JsonSetInt(doc[u"list"][3], -4);
    doc[u"empty"][u"inner"];                  // an object whose one member stays null
    JsonSetNull(doc[u"nothing"]);
    JsonSetBool(doc[u"flag"], false);
    JsonSetUInt(doc[u"u"], 0xffffffffu);      // zero-extended
    JsonSetInt(doc[u"i"], -1);                // sign-extended
    JsonSetInt64(doc[u"big"], INT64_MIN);

    doc.Serialize();
    // Members come out in key order, not in the order they were set. "empty" stays as {} because
    // null removal drops its member but not the object that held it.
    const std::u16string expected =
        u"{\"big\":-9223372036854775808,\"empty\":{},\"flag\":false,\"i\":-1,"
        u"\"list\":[{\"keep\":1},-4],\"name\":\"t\u00e9st \\\"q\\\"\",\"u\":4294967295}";
    EXPECT_EQ(Text(doc), expected);
    EXPECT_EQ(doc.GetByteSize(), Bytes(expected));
}

TEST(CJBuilder, EdgeShapes)
{
    // Writing only index 3 of an empty array leaves that one element.
    CJBuilder array;
    JsonSetString(array.Root()[3], u"x");
    // The null fillers at 0 to 2 still count here; they are left out when the text is written.
    EXPECT_EQ(JsonSize(array.Root()), 4u);
    array.Serialize();
    EXPECT_EQ(Text(array), u"[\"x\"]");

    // A root object of null members only: "{}", 6 bytes.
    CJBuilder nulls;
    // Merely naming a member creates it as null, so it vanishes from the text just like "b", which
    // is set to null explicitly.
    nulls[u"a"];
    JsonSetNull(nulls[u"b"]);
    nulls.Serialize();
    EXPECT_EQ(Text(nulls), u"{}");
    EXPECT_EQ(nulls.GetByteSize(), 6);

    // A scalar root.
    CJBuilder scalar;
    JsonSetInt(scalar.Root(), 5);
    scalar.Serialize();
    EXPECT_EQ(Text(scalar), u"5");
    EXPECT_EQ(scalar.GetByteSize(), 4);
}

TEST(CJBuilder, TextReflectsTheLastSerialize)
{
    CJBuilder doc;
    JsonSetInt(doc[u"a"], 1);
    doc.Serialize();
    JsonSetInt(doc[u"b"], 2);
    // The member "b" is already in the document, but the text stays that of the earlier Serialize
    // until the next one.
    EXPECT_EQ(Text(doc), u"{\"a\":1}");
    doc.Serialize();
    EXPECT_EQ(Text(doc), u"{\"a\":1,\"b\":2}");
    JsonSetNull(doc.Root());
    doc.Serialize();
    // Serialising a null root also withdraws the earlier text, so a caller cannot pick up a stale
    // one.
    EXPECT_EQ(doc.GetText(), nullptr);
    EXPECT_EQ(doc.GetByteSize(), 0);
}

TEST(CJsonRef, AccessOnTheWrongKindIsAbsentAndChangesNothing)
{
    CJBuilder doc;
    JsonSetString(doc[u"s"], u"text");
    JsonSetInt(doc[u"arr"][0], 1);

    // A string has no members, so the access yields an absent reference instead of turning the
    // string into an object. Setters report this by returning false.
    CJsonRef onString = doc[u"s"][u"x"];
    EXPECT_TRUE(onString.IsAbsent());
    EXPECT_FALSE(JsonSetInt(onString, 1));
    EXPECT_FALSE(JsonSetString(doc[u"s"][0], u"y"));
    EXPECT_FALSE(JsonSetInt(doc[u"arr"][u"k"], 1));   // member access on an array
    // A negative index is refused; it does not count back from the end.
    EXPECT_FALSE(JsonSetInt(doc[u"arr"][-1], 1));
    EXPECT_FALSE(JsonSetInt(doc[u"arr"][0][0], 1));   // index on a number

    // An empty or null key gives an absent reference and creates nothing.
    EXPECT_TRUE(doc[u""].IsAbsent());
    EXPECT_TRUE(doc[static_cast<const char16_t*>(nullptr)].IsAbsent());
    // Access on an absent reference is absent again, so a chain of keys and indexes needs no check
    // at each link.
    EXPECT_TRUE(CJsonRef()[u"a"][1].IsAbsent());

    // Readers and setters on an absent reference.
    CJsonRef absent;
    int32_t i = 9;
    std::u16string s = u"keep";
    bool b = true;
    EXPECT_TRUE(JsonIsNull(absent));
    EXPECT_EQ(JsonSize(absent), 0u);
    EXPECT_FALSE(JsonHasMember(absent, u"a"));
    EXPECT_FALSE(JsonGetInt(absent, i));
    EXPECT_FALSE(JsonGetString(absent, s));
    EXPECT_FALSE(JsonGetBool(absent, b));
    EXPECT_FALSE(JsonSetNull(absent));
    EXPECT_FALSE(JsonAppendString(absent, u"x"));
    // Assigning needs both sides present: first the target is absent, then the source, and "s"
    // must keep its value in both cases.
    EXPECT_FALSE(JsonAssign(absent, doc[u"s"]));
    EXPECT_FALSE(JsonAssign(doc[u"s"], absent));
    EXPECT_EQ(i, 9);
    EXPECT_EQ(s, u"keep");

    doc.Serialize();
    // The unchanged text proves that none of the refused accesses above left a member or element
    // behind.
    EXPECT_EQ(Text(doc), u"{\"arr\":[1],\"s\":\"text\"}");
}

TEST(CJsonRef, ReadersByKind)
{
    const std::u16string text =
        u"{\"n\":4294967303,\"neg\":-2,\"f\":2.75,\"s\":\"abc\",\"b\":true,"
        u"\"o\":{\"x\":1,\"y\":2},\"a\":[1,2,3],\"z\":null}";
    // The byte count includes the terminator: parsing stops there.
    CJBuilder doc(text.c_str(), static_cast<unsigned>(2 * text.size() + 2));
    ASSERT_FALSE(JsonIsNull(doc.Root()));

    EXPECT_EQ(JsonSize(doc[u"o"]), 2u);
    EXPECT_EQ(JsonSize(doc[u"a"]), 3u);
    // A scalar counts as one element, whatever the length of the string, and null as none.
    EXPECT_EQ(JsonSize(doc[u"s"]), 1u);
    EXPECT_EQ(JsonSize(doc[u"z"]), 0u);
    EXPECT_TRUE(JsonHasMember(doc.Root(), u"o"));
    EXPECT_FALSE(JsonHasMember(doc.Root(), u"missing"));
    EXPECT_FALSE(JsonHasMember(doc[u"a"], u"o"));

    int32_t i = 0;
    uint32_t u = 0;
    int64_t i64 = 0;
    uint64_t u64 = 0;
    EXPECT_TRUE(JsonGetInt(doc[u"n"], i));
    // 4294967303 is 2^32 + 7, and the reader keeps the low 32 bits. JsonMemberInt in Json.cpp is
    // stricter and refuses the same number.
    EXPECT_EQ(i, 7);
    EXPECT_TRUE(JsonGetUInt(doc[u"neg"], u));
    // The bit pattern of -2 is kept in 32 bits, and below in 64 bits, where the sign extends
    // through the upper half.
    EXPECT_EQ(u, 0xfffffffeu);
    EXPECT_TRUE(JsonGetInt64(doc[u"n"], i64));
    EXPECT_EQ(i64, 4294967303LL);
    EXPECT_TRUE(JsonGetInt64(doc[u"neg"], u64));
    EXPECT_EQ(u64, 0xfffffffffffffffeULL);
    EXPECT_TRUE(JsonGetInt(doc[u"f"], i));
    // The fraction is cut off towards zero, where the JsonMember accessors would refuse 2.75.
    EXPECT_EQ(i, 2);
    EXPECT_FALSE(JsonGetInt(doc[u"s"], i));
    EXPECT_FALSE(JsonGetInt(doc[u"b"], i));

    bool b = false;
    EXPECT_TRUE(JsonGetBool(doc[u"b"], b));
    EXPECT_TRUE(b);
    EXPECT_FALSE(JsonGetBool(doc[u"n"], b));

    std::u16string s;
    EXPECT_FALSE(JsonGetString(doc[u"n"], s));
    EXPECT_TRUE(JsonGetString(doc[u"s"], s));
    EXPECT_EQ(s, u"abc");

    // A buffer of n units takes a string of fewer than n characters.
    char16_t buffer[4] = {u'q', u'q', u'q', u'q'};
    // "abc" needs four units with its terminator. Given three, the call fails as a whole and
    // writes no shortened string, which the untouched first unit shows.
    EXPECT_FALSE(JsonGetText(doc[u"s"], buffer, 3));
    EXPECT_EQ(buffer[0], u'q');
    EXPECT_TRUE(JsonGetText(doc[u"s"], buffer, 4));
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_FALSE(JsonGetText(doc[u"n"], buffer, 4));
    EXPECT_FALSE(JsonGetText(doc[u"s"], nullptr, 4));
}

TEST(CJBuilder, TextThatDoesNotParseGivesANullRoot)
{
    const std::u16string bad = u"{\"a\":";
    // This size covers the characters alone, without a terminator, so the text simply ends after
    // the colon, where a value is due.
    CJBuilder doc(bad.data(), static_cast<unsigned>(bad.size() * 2));
    EXPECT_TRUE(JsonIsNull(doc.Root()));
    doc.Serialize();
    EXPECT_EQ(doc.GetByteSize(), 0);

    // Load replaces the root; a failed Load leaves null behind.
    const std::u16string good = u"[1]";
    EXPECT_TRUE(doc.Load(good.data(), static_cast<unsigned>(good.size() * 2)));
    EXPECT_EQ(JsonSize(doc.Root()), 1u);
    // The array from the successful Load must not survive the failed one.
    EXPECT_FALSE(doc.Load(bad.data(), static_cast<unsigned>(bad.size() * 2)));
    EXPECT_TRUE(JsonIsNull(doc.Root()));
    // A null pointer gives a null root even when the count claims ten bytes.
    CJBuilder none(nullptr, 10);
    EXPECT_TRUE(JsonIsNull(none.Root()));
}

TEST(CJBuilder, SerialisedTextReadsBackWithItsByteSize)
{
    CJBuilder doc;
    JsonSetString(doc[u"who"], u"\U0001F600\u4e2d");
    // The first append finds a null member and makes it an array; the second extends that array.
    JsonAppendString(doc[u"list"], u"a");
    JsonAppendString(doc[u"list"], u"b");
    EXPECT_FALSE(JsonAppendString(doc[u"who"], u"c"));   // not an array
    doc.Serialize();

    // The byte size counts the terminator, and reading it back with that size works.
    CJBuilder back(doc.GetText(), static_cast<unsigned>(doc.GetByteSize()));
    std::u16string who;
    ASSERT_TRUE(JsonGetString(back[u"who"], who));
    EXPECT_EQ(who, u"\U0001F600\u4e2d");
    EXPECT_EQ(JsonSize(back[u"list"]), 2u);
    back.Serialize();
    // Equal texts show that nothing was lost on the way, including the surrogate pair in "who".
    EXPECT_EQ(Text(back), Text(doc));
}

TEST(CJBuilder, CopiesAreIndependent)
{
    CJBuilder doc;
    JsonSetInt(doc[u"task"][u"id"], 1);
    doc.Serialize();

    CJBuilder copy(doc);
    EXPECT_EQ(copy.GetText(), nullptr);  // a copy starts without text
    JsonSetInt(copy[u"task"][u"id"], 2);

    // The new document's root is a copy of the "task" object itself, so "id" lies directly under
    // it.
    CJBuilder part(doc[u"task"]);
    JsonSetInt(part[u"id"], 3);

    // The braces matter: with round brackets this line would declare a function instead of a
    // builder.
    CJBuilder absent{CJsonRef()};
    EXPECT_TRUE(JsonIsNull(absent.Root()));

    CJBuilder assigned;
    assigned = copy;
    JsonSetInt(assigned[u"task"][u"id"], 4);

    // Each document was given its own id, 1 to 4, so storage shared between any two would show up
    // as a wrong number below.
    int32_t id = 0;
    EXPECT_TRUE(JsonGetInt(doc[u"task"][u"id"], id));
    EXPECT_EQ(id, 1);
    EXPECT_TRUE(JsonGetInt(copy[u"task"][u"id"], id));
    EXPECT_EQ(id, 2);
    EXPECT_TRUE(JsonGetInt(part[u"id"], id));
    EXPECT_EQ(id, 3);
    EXPECT_TRUE(JsonGetInt(assigned[u"task"][u"id"], id));
    EXPECT_EQ(id, 4);
}

TEST(CJsonRef, AssignCopiesEvenFromBelowTheTarget)
{
    CJBuilder doc;
    JsonSetString(doc[u"a"][u"b"][u"c"], u"deep");
    // The source lives inside the value it replaces.
    ASSERT_TRUE(JsonAssign(doc[u"a"], doc[u"a"][u"b"]));
    ASSERT_TRUE(JsonAssign(doc[u"copy"], doc[u"a"]));
    ASSERT_TRUE(JsonAssign(doc[u"plain"], JsonValue::array({1, 2})));
    doc.Serialize();
    EXPECT_EQ(Text(doc), u"{\"a\":{\"c\":\"deep\"},\"copy\":{\"c\":\"deep\"},\"plain\":[1,2]}");
}

}  // namespace
