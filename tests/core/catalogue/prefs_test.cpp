// The preference store over "prefs.f".
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/catalogue/dbpreferences.h"
#include "support/fresh_catalogue.h"

namespace {

using testsupport::FreshCatalogue;

// Short names for the two sections these tests use.
constexpr Preference::Sections General = Preference::SectionGeneral;
constexpr Preference::Sections Dates = Preference::SectionDate;

class Preferences : public ::testing::Test {
protected:
    // Stores a raw value field as it may come from a file (81 bytes, NUL or not).
    static void StoreRaw(Preference::Sections section, unsigned variable, const void* value, std::size_t size) {
        Preference p{};
        p.Seccion = section;
        p.Variable = static_cast<std::uint8_t>(variable);
        std::memcpy(p.Valor, value, size);
        dbPreferences store;
        ASSERT_TRUE(store.DoPut(p));
    }
    static std::string StoredValue(Preference::Sections section, unsigned variable) {
        dbPreferences store;
        Preference p{};
        if (!store.Get(section, variable, p)) return "<absent>";
        // strnlen is bounded by the field width, so a value without a NUL is read without going
        // past the field.
        return std::string(p.Valor, strnlen(p.Valor, sizeof p.Valor));
    }

    FreshCatalogue catalogue;
};

TEST_F(Preferences, BooleansByFirstCharacter) {
    struct Case {
        const char* stored;
        bool expected;
    } cases[] = {
        {"No", false},   {"si", true},        {"S", true},     {"Yes", true}, {"true", true},
        {"1", true},     {"Verdadero", true}, {"0", false},    {"N", false},  {"", false},
        {"S\xA1", true}, {"false", false},    {" yes", false},
    };
    dbPreferences prefs;
    unsigned variable = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(prefs.PutString(General, variable, c.stored));
        // The default passed is the opposite of the expected answer, so a value that fell back to
        // the default would fail. Only the first character counts: "S\xA1" is true, while " yes"
        // starts with a space and is false.
        EXPECT_EQ(prefs.GetBoolean(General, variable, !c.expected), c.expected);
        ++variable;
    }
    // For an absent variable the given default comes back either way.
    EXPECT_TRUE(prefs.GetBoolean(General, 200, true));
    EXPECT_FALSE(prefs.GetBoolean(General, 200, false));
}

TEST_F(Preferences, BooleansAreStoredAsSiAndNo) {
    dbPreferences prefs;
    ASSERT_TRUE(prefs.PutBoolean(Dates, 1, true));
    ASSERT_TRUE(prefs.PutBoolean(Dates, 2, false));
    // A true value is stored as "S\xA1" and a false one as "No".
    EXPECT_EQ(StoredValue(Dates, 1), "S\xA1");
    EXPECT_EQ(StoredValue(Dates, 2), "No");
    EXPECT_TRUE(prefs.GetBoolean(Dates, 1, false));
    EXPECT_FALSE(prefs.GetBoolean(Dates, 2, true));
}

TEST_F(Preferences, IntegersReadTheLeadingNumber) {
    dbPreferences prefs;
    struct Case {
        const char* stored;
        int expected;
    } cases[] = {{"12abc", 12}, {"abc", 0}, {"  -7", -7}, {"+15", 15}, {"", 0}};
    unsigned variable = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(prefs.PutString(General, variable, c.stored));
        // A stored value that starts without a number gives 0, not the default 99. Leading spaces
        // and a sign are accepted, e.g. "  -7" gives -7.
        EXPECT_EQ(prefs.GetInt(General, variable, 99), c.expected);
        ++variable;
    }
    // The default is used only when the variable is absent.
    EXPECT_EQ(prefs.GetInt(General, 100, 99), 99);
    // INT_MIN is written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
    ASSERT_TRUE(prefs.PutInt(General, 100, -2147483647 - 1));
    EXPECT_EQ(StoredValue(General, 100), "-2147483648");
    EXPECT_EQ(prefs.GetInt(General, 100, 0), -2147483647 - 1);
}

TEST_F(Preferences, RealsWithoutPrecision) {
    dbPreferences prefs;
    const real def(9.25, false, 2);
    const real missing = prefs.GetReal(General, 1, def);
    EXPECT_DOUBLE_EQ(static_cast<double>(missing), 9.25);
    // A missing value returns the default as given, keeping its precision of 2.
    EXPECT_EQ(missing.get_precision(), 2u);

    ASSERT_TRUE(prefs.PutReal(General, 1, real(3.125, false, 3)));
    EXPECT_EQ(StoredValue(General, 1), "3.125");
    const real read = prefs.GetReal(General, 1, def);
    EXPECT_DOUBLE_EQ(static_cast<double>(read), 3.125);
    // A stored real comes back with no precision and no autorounding; nothing is taken from the
    // default's settings.
    EXPECT_EQ(read.get_precision(), real::NO_PRECISION);
    EXPECT_FALSE(read.get_autoround());
}

TEST_F(Preferences, StringsAreCutToTheBuffer) {
    dbPreferences prefs;
    ASSERT_TRUE(prefs.PutString(General, 8, "ABCDEFGHIJKLMNOPQRST"));
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    // A size of 10 copies 9 characters plus the NUL and returns 9. buffer[10] keeps its '#', so
    // nothing is written past the given size.
    EXPECT_EQ(prefs.GetString(General, 8, "default", buffer, 10), 9);
    EXPECT_STREQ(buffer, "ABCDEFGHI");
    EXPECT_EQ(buffer[10], '#');

    // The default is cut the same way: size 8 turns "default text" into "default", 7 characters.
    EXPECT_EQ(prefs.GetString(General, 9, "default text", buffer, 8), 7);
    EXPECT_STREQ(buffer, "default");
    EXPECT_EQ(prefs.GetString(General, 9, "abc", buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "abc");
}

TEST_F(Preferences, StringOfLengthZeroWritesNothing) {
    dbPreferences prefs;
    ASSERT_TRUE(prefs.PutString(General, 8, "value"));
    char buffer[4] = {'#', '#', '#', '#'};
    // A size of zero writes nothing, not even a NUL, and returns 0 both for a stored value and for
    // the default.
    EXPECT_EQ(prefs.GetString(General, 8, "default", buffer, 0), 0);
    EXPECT_EQ(prefs.GetString(General, 9, "default", buffer, 0), 0);
    EXPECT_EQ(std::string(buffer, 4), "####");
}

TEST_F(Preferences, PutStringKeepsEightyCharacters) {
    dbPreferences prefs;
    const std::string hundred(100, 'x');
    ASSERT_TRUE(prefs.PutString(General, 3, hundred.c_str()));
    // Only 80 characters are kept, so the 81-byte field still has room for its NUL.
    EXPECT_EQ(StoredValue(General, 3), std::string(80, 'x'));
    char buffer[128];
    EXPECT_EQ(prefs.GetString(General, 3, "", buffer, sizeof buffer), 80);
}

TEST_F(Preferences, ValueWithoutItsNulIsReadUpToTheFieldWidth) {
    char full[81];
    std::memset(full, '7', sizeof full);
    StoreRaw(General, 5, full, sizeof full);
    dbPreferences prefs;
    char buffer[200];
    // All 81 bytes are copied and counted, because the field holds no NUL.
    EXPECT_EQ(prefs.GetString(General, 5, "", buffer, sizeof buffer), 81);
    EXPECT_EQ(std::string(buffer), std::string(81, '7'));
    EXPECT_EQ(prefs.GetInt(General, 5, 0), 2147483647);  // atoi of 81 digits saturates
    // '7' is not a true first character, so the answer is false even though the default is true.
    EXPECT_FALSE(prefs.GetBoolean(General, 5, true));
}

TEST_F(Preferences, PutReplacesTheRecordOfTheSameKey) {
    dbPreferences prefs;
    ASSERT_TRUE(prefs.PutInt(General, 2, 1));
    ASSERT_TRUE(prefs.PutInt(General, 2, 2));
    // The second PutInt replaces the record with the same key, so one record remains.
    EXPECT_EQ(prefs.Count(), 1u);
    EXPECT_EQ(prefs.GetInt(General, 2, 0), 2);
}

TEST_F(Preferences, KeysOrderBySectionThenVariable) {
    dbPreferences prefs;
    ASSERT_TRUE(prefs.PutString(Dates, 0, "date"));
    ASSERT_TRUE(prefs.PutString(General, 14, "last general"));
    ASSERT_TRUE(prefs.PutString(General, 1, "first general"));
    Preference p{};
    // Iteration goes by section first, then by variable, whatever order the puts came in.
    ASSERT_TRUE(prefs.GetFirst(p));
    EXPECT_STREQ(p.Valor, "first general");
    ASSERT_TRUE(prefs.GetNext(p));
    EXPECT_STREQ(p.Valor, "last general");
    ASSERT_TRUE(prefs.GetNext(p));
    EXPECT_STREQ(p.Valor, "date");
}

TEST_F(Preferences, VariableUsesItsLowEightBitsOnly) {
    dbPreferences prefs;
    ASSERT_TRUE(prefs.PutString(General, 0, "zero"));
    Preference p{};
    // Variable 256 keeps only its low eight bits, which is 0, so it finds the record stored under
    // 0. 257 writes to variable 1 the same way.
    ASSERT_TRUE(prefs.Get(General, 256, p));
    EXPECT_EQ(p.Variable, 0u);
    EXPECT_STREQ(p.Valor, "zero");
    ASSERT_TRUE(prefs.PutString(General, 257, "one"));
    EXPECT_EQ(StoredValue(General, 1), "one");
}

TEST_F(Preferences, KeyEqualityIgnoresTheValue) {
    Preference a{}, b{};
    a.Seccion = b.Seccion = 1;
    a.Variable = b.Variable = 3;
    std::strcpy(a.Valor, "x");
    std::strcpy(b.Valor, "y");
    // == and != compare only the section and variable, so different values still count as equal.
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    b.Variable = 4;
    EXPECT_TRUE(a != b);
    EXPECT_FALSE(a == b);
}

TEST_F(Preferences, CursorStopsAtBothEnds) {
    dbPreferences prefs;
    Preference p{};
    // On an empty store every cursor call answers false.
    EXPECT_FALSE(prefs.GetFirst(p));
    EXPECT_FALSE(prefs.GetLast(p));
    EXPECT_FALSE(prefs.GetNext(p));
    EXPECT_FALSE(prefs.GetCur(p));

    for (unsigned v = 0; v < 3; ++v) ASSERT_TRUE(prefs.PutInt(General, v, static_cast<int>(v) * 10));
    ASSERT_TRUE(prefs.GetFirst(p));
    EXPECT_EQ(p.Variable, 0u);
    // Stepping back from the first row answers false.
    EXPECT_FALSE(prefs.GetPrev(p));
    ASSERT_TRUE(prefs.GetLast(p));
    EXPECT_EQ(p.Variable, 2u);
    // Stepping past the last row answers false and leaves the cursor where it was.
    EXPECT_FALSE(prefs.GetNext(p));
    ASSERT_TRUE(prefs.GetCur(p));  // still on the last row
    EXPECT_EQ(p.Variable, 2u);
    ASSERT_TRUE(prefs.GetPrev(p));
    EXPECT_EQ(p.Variable, 1u);
}

TEST_F(Preferences, EachAccessorHasItsOwnCursorOverTheSharedStore) {
    dbPreferences writer;
    for (unsigned v = 0; v < 3; ++v) ASSERT_TRUE(writer.PutInt(General, v, static_cast<int>(v)));
    // Both accessors see the records written through writer, but each moves its own cursor.
    dbPreferences a, b;
    Preference pa{}, pb{};
    ASSERT_TRUE(a.GetLast(pa));
    ASSERT_TRUE(b.GetFirst(pb));
    // Moving b did not move a, which is still on the last row.
    ASSERT_TRUE(a.GetCur(pa));
    EXPECT_EQ(pa.Variable, 2u);
    ASSERT_TRUE(b.GetNext(pb));
    EXPECT_EQ(pb.Variable, 1u);
}

TEST_F(Preferences, ValuesSurviveANewProcess) {
    {
        dbPreferences prefs;
        ASSERT_TRUE(prefs.PutString(Dates, 7, "kept"));
    }
    // The accessor has gone out of scope, and the reset means the next read starts from what is in
    // the file.
    dbUtil::ResetForTesting();
    dbPreferences prefs;
    char buffer[16];
    EXPECT_EQ(prefs.GetString(Dates, 7, "", buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "kept");
}

TEST_F(Preferences, StoreIsFullAtOneHundredRecords) {
    dbPreferences prefs;
    // v / 50 gives sections 0 and 1 and v % 50 gives variables 0 to 49, which makes 100 distinct
    // keys.
    for (unsigned v = 0; v < 100; ++v) ASSERT_TRUE(prefs.PutInt(static_cast<Preference::Sections>(v / 50), v % 50, 1));
    // A 101st new key is refused and the count stays at 100.
    EXPECT_FALSE(prefs.PutInt(Preference::Sections(3), 0, 1));
    EXPECT_EQ(prefs.Count(), 100u);
    // Replacing an existing key is still allowed once the store is full.
    EXPECT_TRUE(prefs.PutInt(General, 0, 2));  // replacing still works
}

}  // namespace
