/*
 * Checks the split helpers. split cuts a writable buffer in place by the separator set held in the
 * global curfs, which setfs and setfs_default change. isfs and trim are checked too, along with
 * ssplit, csplit and qsplit, which return fields as strings. Because curfs is shared, each test
 * that changes it puts it back.
 */
#include "core/base/ssplit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Fields = std::vector<std::string>;

// Runs split() on a copy of `text` and returns every slot as a string, plus
// the count it returned.
struct SplitResult {
    int count;
    Fields slots;
};

// The buffer copy gets a terminator for split to cut at. The slot vector always has an entry, so
// data() is a valid pointer, and every slot, unused ones included, is read back.
SplitResult RunSplit(const std::string& text, int max) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    std::vector<char*> fields(max > 0 ? max : 1, nullptr);
    SplitResult r;
    r.count = split(buffer.data(), fields.data(), max);
    for (int i = 0; i < max; ++i) r.slots.emplace_back(fields[i]);
    return r;
}

struct SplitCase {
    const char* text;
    int max;
    int count;
    Fields slots;
};

TEST(Split, CutsInPlaceAtTheCurrentSetAndFillsUnusedSlotsWithEmptyTexts) {
    // The last slot takes the rest of the line, keeping inner blanks and dropping trailing
    // separators. When the fields run out first, the count is lower and the remaining slots get
    // empty texts.
    const SplitCase cases[] = {
        {"  a  b c  ", 2, 2, {"a", "b c"}},
        {"  a  b c  ", 3, 3, {"a", "b", "c"}},
        {"  a  b c  ", 4, 3, {"a", "b", "c", ""}},
        {"a", 3, 1, {"a", "", ""}},
        {"", 2, 0, {"", ""}},
        {" \t\r\n\f\x1a", 2, 0, {"", ""}},
        {"key = value with blanks \r\n", 2, 2, {"key", "= value with blanks"}},
        {"x\x1ay", 2, 2, {"x", "y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const SplitResult r = RunSplit(c.text, c.max);
        EXPECT_EQ(r.count, c.count);
        EXPECT_EQ(r.slots, c.slots);
    }
}

TEST(Split, WithZeroSlotsTouchesNoSlot) {
    char text[] = "a b";
    char* slot = nullptr;
    // With max 0 the count is 0 and nothing is written, even though the text holds fields.
    EXPECT_EQ(split(text, &slot, 0), 0);
    EXPECT_EQ(slot, nullptr);
}

// setfs returns the set it replaces, so a test can put it back. With "=" as the set, blanks belong
// to the fields, so the rest keeps its leading blank.
TEST(Split, UsesTheSetGivenBySetfsUntilItIsRestored) {
    static const char equals[] = "=";
    const char* previous = setfs(equals);
    EXPECT_EQ(previous, fsdefault);
    EXPECT_EQ(curfs, equals);

    const SplitResult r = RunSplit("name= a b =c", 2);
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(r.slots, (Fields{"name", " a b =c"}));
    EXPECT_TRUE(isfs('='));
    EXPECT_FALSE(isfs(' '));

    EXPECT_EQ(setfs(previous), equals);
    EXPECT_EQ(curfs, fsdefault);
    EXPECT_EQ(setfs(nullptr), fsdefault);
    EXPECT_EQ(curfs, fsdefault);
}

TEST(Split, SetfsDefaultRestoresTheDefaultSet) {
    static const char comma[] = ",";
    setfs(comma);
    EXPECT_EQ(setfs_default(), comma);
    EXPECT_EQ(curfs, fsdefault);
    EXPECT_EQ(std::string(fsdefault), std::string(" \t\r\n\f\x1a"));
}

TEST(Isfs, RecognisesMembersAndNeverNul) {
    for (char c : std::string(" \t\r\n\f\x1a")) EXPECT_TRUE(isfs(c)) << int(c);
    EXPECT_FALSE(isfs('a'));
    // NUL is never a member, although every set ends in one.
    EXPECT_FALSE(isfs(0));

    static const char high[] = "\xFF";
    const char* previous = setfs(high);
    EXPECT_FALSE(isfs(0));
    EXPECT_TRUE(isfs(static_cast<char>(0xFF)));  // compared as signed char
    // The int 0xFF matches too, so the argument is taken as char before comparing.
    EXPECT_TRUE(isfs(0xFF));
    setfs(previous);
}

TEST(Trim, StripsBothEndsOnly) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"  a b  ", "a b"}, {"   ", ""}, {"", ""}, {"ab", "ab"}, {"\r\n x\ty \f", "x\ty"},
    };
    // Only the leading and trailing members of the set go; inner ones, such as the tab in "x\ty",
    // stay.
    for (const auto& c : cases) EXPECT_EQ(trim(c.text, split_space), c.expected) << c.text;
    EXPECT_EQ(trim("--a-b--", "-"), "a-b");
}

TEST(SplitSpace, IsTheFiveBlankCharacters) { EXPECT_EQ(split_space, std::string(" \t\f\r\n")); }

struct SsplitCase {
    const char* text;
    unsigned n;
    const char* seps;
    Fields expected;
};

TEST(Ssplit, CutsAtRunsOfSeparatorsWithAnOptionalLimit) {
    // A run of separators counts as one, and no empty field is made at either end. n of 0 means no
    // limit; with n fields the last one takes the rest, keeping inner separators and dropping
    // outer ones, so ",,a,,b,c,," with n 2 gives "b,c". Both argument orders must agree.
    const SsplitCase cases[] = {
        {"  12 0A  FF ", 0, " \t\f\r\n", {"12", "0A", "FF"}},
        {"  12 0A  FF ", 2, " \t\f\r\n", {"12", "0A  FF"}},
        {"  12 0A  FF ", 1, " \t\f\r\n", {"12 0A  FF"}},
        {"  12 0A  FF ", 3, " \t\f\r\n", {"12", "0A", "FF"}},
        {"  12 0A  FF ", 9, " \t\f\r\n", {"12", "0A", "FF"}},
        {"", 0, " ", {}},
        {" \t\r\n", 0, " \t\f\r\n", {}},
        {" \t\r\n", 2, " \t\f\r\n", {}},
        {"abc", 0, " ", {"abc"}},
        {"abc", 0, "", {"abc"}},
        {"1_4,7", 0, "_,", {"1", "4", "7"}},
        {",,a,,b,,", 2, ",", {"a", "b"}},
        {",,a,,b,c,,", 2, ",", {"a", "b,c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "' n=" + std::to_string(c.n));
        EXPECT_EQ(ssplit(c.text, c.n, c.seps), c.expected);
        EXPECT_EQ(ssplit(c.text, c.seps, c.n), c.expected);
    }
    EXPECT_EQ(ssplit("a b", split_space), (Fields{"a", "b"}));
}

struct CsplitCase {
    const char* text;
    const char* seps;
    bool trimFields;
    Fields expected;
};

TEST(Csplit, EndsAFieldAtEverySeparator) {
    // Every separator ends a field, so empty fields appear and a trailing separator adds a final
    // empty one; only empty text gives none. trimFields strips blanks from each field.
    const CsplitCase cases[] = {
        {"a,b,,c", ",", false, {"a", "b", "", "c"}},
        {"a,b,", ",", false, {"a", "b", ""}},
        {",", ",", false, {"", ""}},
        {"", ",", false, {}},
        {"abc", ",", false, {"abc"}},
        {" a , b ", ",", false, {" a ", " b "}},
        {" a , b ", ",", true, {"a", "b"}},
        {"a;b,c", ",;", false, {"a", "b", "c"}},
        {" , ", ",", true, {"", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(csplit(c.text, c.seps, c.trimFields), c.expected);
    }
}

TEST(Qsplit, HonoursQuotesBlanksAndEscapedQuotes) {
    const struct {
        const char* text;
        Fields expected;
    } cases[] = {
        {"a,b", {"a", "b"}},
        {"a b,c", {"a", "b", "c"}},
        {"\"a, b\",c", {"a, b", "c"}},
        {",a", {"", "a"}},
        {"a,", {"a"}},
        {"a,,b", {"a", "", "b"}},
        {"\"\"", {""}},
        {"x\"y\"", {"x", "y"}},
        {"a\\\"b", {"a\"b"}},
        {"   ", {}},
        {"", {}},
        {"a\\b", {"a\\b"}},
        {"a\\", {"a\\"}},
        {"\"a\"b", {"a", "b"}},
        {"\"a\" , b", {"a", "b"}},
        {"\"open", {"open"}},
        {"\"x\\\"y\"", {"x\"y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(qsplit(c.text, ","), c.expected);
    }
}

// A blank or quote in the set changes nothing: blank runs still count once and quotes still group.
TEST(Qsplit, NeverTreatsBlanksOrQuotesAsSeparators) {
    EXPECT_EQ(qsplit("a b", " "), (Fields{"a", "b"}));
    EXPECT_EQ(qsplit("a  b", " "), (Fields{"a", "b"}));
    EXPECT_EQ(qsplit("\"a\"\"b\"", "\""), (Fields{"a", "b"}));
}

}  // namespace
