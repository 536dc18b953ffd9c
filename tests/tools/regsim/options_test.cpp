/*
 * Tests for regsim's command-line parsing. ParseNodeList turns a node list into a sorted set of
 * node numbers, and ParseOptions fills Options from an argv built by Parse. Every refusal must
 * return false and leave a non-empty error.
 */
#include "tools/regsim/options.h"

#include <gtest/gtest.h>

#include "support/arguments.h"

namespace {

// Ranges take '-' or '_', duplicates fold and the result is sorted ("32,1,1" gives 1, 32). Nodes
// run from 1 to 32; reversed ranges, empty items and dangling dashes are refused.
TEST(RegsimOptions, NodeLists) {
    struct Case {
        const char* text;
        std::vector<unsigned> nodes;  // empty: refused
    } cases[] = {
        {"1", {1}},
        {"1,3,5-8", {1, 3, 5, 6, 7, 8}},
        {"1_4", {1, 2, 3, 4}},
        {"32,1,1", {1, 32}},
        {"0", {}},
        {"33", {}},
        {"4-2", {}},
        {"", {}},
        {"1,,2", {}},
        {"a", {}},
        {"1-", {}},
        {"-3", {}},
    };
    for (const Case& c : cases) {
        std::vector<unsigned> nodes;
        std::string error;
        const bool ok = regsim::ParseNodeList(c.text, nodes, error);
        EXPECT_EQ(ok, !c.nodes.empty()) << c.text;
        if (ok) {
            EXPECT_EQ(nodes, c.nodes) << c.text;
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

// Puts the program name in front of the words and passes the result as argc and argv.
bool Parse(std::vector<std::string> words, regsim::Options& options, std::string& error) {
    testsupport::Arguments arguments("regsim", std::move(words));
    return regsim::ParseOptions(arguments.argc(), arguments.argv(), options, error);
}

TEST(RegsimOptions, ShortAndLongForms) {
    regsim::Options o;
    std::string error;
    // Mixes short and long forms with separate and attached values (--log=, -i1:). Loads are kept
    // in order, each a node list paired with a path.
    ASSERT_TRUE(
        Parse({"-i", "2-3:plu.f", "--nodes", "1-4", "--log=frames.log", "--dump-dir", "out", "-i1:dtos.f"}, o, error))
        << error;
    EXPECT_EQ(o.nodes, (std::vector<unsigned>{1, 2, 3, 4}));
    EXPECT_EQ(o.logPath, "frames.log");
    EXPECT_EQ(o.dumpDir, "out");
    ASSERT_EQ(o.loads.size(), 2u);
    EXPECT_EQ(o.loads[0].first, (std::vector<unsigned>{2, 3}));
    EXPECT_EQ(o.loads[0].second, "plu.f");
    EXPECT_EQ(o.loads[1].second, "dtos.f");

    // With no options, only node 1 is served.
    regsim::Options defaults;
    ASSERT_TRUE(Parse({}, defaults, error));
    EXPECT_EQ(defaults.nodes, std::vector<unsigned>{1});
}

TEST(RegsimOptions, Refusals) {
    // In order: an unknown option, a missing value, node 40, a load without nodes, a load for node
    // 2 when only node 1 is served, a stray word, and a long option without its value.
    const std::vector<std::vector<std::string>> bad = {
        {"-x"}, {"-n"}, {"-n", "40"}, {"-i", "plu.f"}, {"-n", "1", "-i", "2:plu.f"}, {"extra"}, {"--nodes"},
    };
    for (const auto& words : bad) {
        regsim::Options o;
        std::string error;
        EXPECT_FALSE(Parse(words, o, error)) << words[0];
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
