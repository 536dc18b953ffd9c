/*
 * Tests for a getopt-style parser run over argument tables. Parse builds argv from strings, calls
 * next until -1 and records each returned letter, any optopt after '?' or ':', and any value. It
 * also records the operands left from optind on and what was written to stderr. The cases cover
 * values, "--", the lone "-", optional values and operands moved to the end. They also cover the
 * diagnostics in getopt's wording, and how opterr and a leading ':' silence them.
 */
#include "platform/getopt.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/arguments.h"
#include "support/env.h"

namespace {

struct Parsed {
    std::string options;                // letters returned, with '=value' after value options
    std::vector<std::string> operands;  // argv[optind..argc) after the end
    std::string diagnostics;            // what was written to stderr
};

// Stderr is captured around the whole loop, so diagnostics from every call land in one string.
Parsed Parse(std::vector<std::string> args, const char* optstring, bool opterr = true) {
    testsupport::Arguments arguments(std::move(args));
    platform::GetOpt g(arguments.argc(), arguments.argv(), optstring);
    g.opterr = opterr;
    Parsed p;
    testing::internal::CaptureStderr();
    for (int c; (c = g.next()) != -1;) {
        p.options += static_cast<char>(c);
        // For "-z" with optstring "q", next returns '?' and optopt is 'z', so "?z" is recorded.
        if (c == '?' || c == ':') p.options += static_cast<char>(g.optopt);
        // Expectations such as "v=1;v" need next to leave optarg null for a letter that took no
        // value.
        if (g.optarg) p.options += std::string("=") + g.optarg + ";";
    }
    p.diagnostics = testing::internal::GetCapturedStderr();
    // Operands are read from optind on, which is correct only because next has moved every operand
    // after the options.
    for (int i = g.optind; i < arguments.argc(); ++i) p.operands.push_back(arguments.argv()[i]);
    return p;
}

using Ops = std::vector<std::string>;

}  // namespace

// Each case lists the letters and values expected, then the operands in their original order, with
// no diagnostics.
TEST(GetOpt, ParsesOptionsAndPermutesOperandsToTheEnd) {
    struct Case {
        std::vector<std::string> args;
        const char* optstring;
        std::string options;
        Ops operands;
    };
    const Case cases[] = {
        {{"p"}, "ab", "", {}},
        {{"p", "-a", "-b"}, "ab", "ab", {}},
        {{"p", "-ab", "x"}, "ab", "ab", {"x"}},
        {{"p", "x", "-a", "y", "-b", "z"}, "ab", "ab", {"x", "y", "z"}},
        {{"p", "-ofile", "x"}, "o:", "o=file;", {"x"}},
        {{"p", "-o", "file", "x"}, "o:", "o=file;", {"x"}},
        {{"p", "x", "-o", "file", "y"}, "o:", "o=file;", {"x", "y"}},
        {{"p", "-ao", "v", "x"}, "ao:", "ao=v;", {"x"}},
        {{"p", "-o", "-a"}, "ao:", "o=-a;", {}},  // the next word is the value
        {{"p", "-a", "--", "-b", "x"}, "ab", "a", {"-b", "x"}},
        {{"p", "x", "--", "-b"}, "ab", "", {"x", "-b"}},
        {{"p", "-", "-a"}, "a", "a", {"-"}},
        {{"p", "-v1", "-v"}, "v::", "v=1;v", {}},
        {{"p", "-t", "-p", "1", "1_4", "plu.f", "-v"}, "tp:v", "tp=1;v", {"1_4", "plu.f"}},
    };
    for (const Case& c : cases) {
        Parsed p = Parse(c.args, c.optstring);
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(p.options, c.options) << line;
        EXPECT_EQ(p.operands, c.operands) << line;
        EXPECT_EQ(p.diagnostics, "") << line;
    }
}

// POSIXLY_CORRECT makes GNU getopt stop at the first operand, but this parser still finds "-a"
// after "x".
TEST(GetOpt, PermutesEvenWhenPosixlyCorrectIsSet) {
    testsupport::SetEnv("POSIXLY_CORRECT", "1");
    Parsed p = Parse({"p", "x", "-a"}, "a");
    testsupport::SetEnv("POSIXLY_CORRECT", nullptr);
    EXPECT_EQ(p.options, "a");
    EXPECT_EQ(p.operands, Ops{"x"});
}

// The diagnostic is prefixed with argv[0] exactly as given, and the rest of the cluster, 'q', is
// still parsed after the unknown 'z'.
TEST(GetOpt, UnknownLetterIsReportedInGetoptsWords) {
    Parsed p = Parse({"./export", "-zq", "x"}, "q");
    EXPECT_EQ(p.options, "?zq");
    EXPECT_EQ(p.operands, Ops{"x"});
    EXPECT_EQ(p.diagnostics, "./export: invalid option -- 'z'\n");
}

// Without a leading ':' in the optstring, a missing value is reported as '?' with optopt 'p'.
TEST(GetOpt, MissingValueIsReportedInGetoptsWords) {
    Parsed p = Parse({"net", "x", "-p"}, "p:");
    EXPECT_EQ(p.options, "?p");
    EXPECT_EQ(p.operands, Ops{"x"});
    EXPECT_EQ(p.diagnostics, "net: option requires an argument -- 'p'\n");
}

// Clearing opterr only silences diagnostics. A leading ':' also silences them and returns ':' for
// the missing value.
TEST(GetOpt, DiagnosticsCanBeSilenced) {
    Parsed quiet = Parse({"p", "-z", "-p"}, "p:", false);
    EXPECT_EQ(quiet.options, "?z?p");
    EXPECT_EQ(quiet.diagnostics, "");

    Parsed colon = Parse({"p", "-z", "-p"}, ":p:");
    EXPECT_EQ(colon.options, "?z:p");
    EXPECT_EQ(colon.diagnostics, "");
}

// ':' marks values in the optstring, so "-:" is an unknown letter.
TEST(GetOpt, ColonIsNeverAnOptionLetter) {
    Parsed p = Parse({"p", "-:"}, "a:");
    EXPECT_EQ(p.options, "?:");
    EXPECT_EQ(p.diagnostics, "p: invalid option -- ':'\n");
}

// Calling next again after it has returned -1 keeps returning -1, and optind stays on the operand.
TEST(GetOpt, KeepsReturningEndAfterTheEnd) {
    std::string a0 = "p", a1 = "x";
    char* argv[] = {a0.data(), a1.data(), nullptr};
    platform::GetOpt g(2, argv, "a");
    EXPECT_EQ(g.next(), -1);
    EXPECT_EQ(g.next(), -1);
    EXPECT_EQ(g.optind, 1);
}
