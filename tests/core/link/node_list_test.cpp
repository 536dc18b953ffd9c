// The node lists of the transfer tool and of the simulated registers: one
// parser, two forms.
#include "core/link/node_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace {

using CommUtils::NodeListForm;
using Nodes = std::optional<std::set<unsigned>>;  // nothing: malformed

std::set<unsigned> Range(unsigned first, unsigned last) {
    std::set<unsigned> nodes;
    for (unsigned n = first; n <= last; ++n) nodes.insert(n);
    return nodes;
}

Nodes Parse(const std::string& text, NodeListForm form) {
    std::set<unsigned> nodes;
    if (!CommUtils::ParseNodeList(text, form, nodes)) return std::nullopt;
    return nodes;
}

struct NodeListCase {
    std::string text;
    Nodes net;
    Nodes simulator;
};

TEST(NodeList, ItemsRangesAndMalformedItemsInBothForms) {
    const std::nullopt_t malformed = std::nullopt;
    const NodeListCase cases[] = {
        {"1", {{1}}, {{1}}},
        {"1,2,4", {{1, 2, 4}}, {{1, 2, 4}}},
        {"32,1,1", {{1, 32}}, {{1, 32}}},
        {"32", {{32}}, {{32}}},
        {"1_4", Range(1, 4), Range(1, 4)},
        {"1_32", Range(1, 32), Range(1, 32)},
        // Blanks and tabs separate net's items; the simulator's numbers are
        // digits alone, and every comma ends an item there.
        {"4 1_3,2", Range(1, 4), malformed},
        {"1,,2", {{1, 2}}, malformed},
        {"1, 2", {{1, 2}}, malformed},
        {"1\t2", {{1, 2}}, malformed},
        {"", {{}}, {{}}},
        {" , ", {{}}, malformed},
        {"1,", {{1}}, malformed},
        // Net reads each number as atoi does: "1-3" is node 1, not a range.
        {"3x", {{3}}, malformed},
        {"+5", {{5}}, malformed},
        {"1-3", {{1}}, Range(1, 3)},
        {"1,3,5-8", {{1, 3, 5}}, {{1, 3, 5, 6, 7, 8}}},
        {"4-2", {{4}}, malformed},
        {"1-", {{1}}, malformed},
        {"1__4", Range(1, 4), malformed},
        // A net range must rise; a simulator range may hold one node.
        {"3_3", malformed, {{3}}},
        {"1_1", malformed, {{1}}},
        {"4_1", malformed, malformed},
        {"_4", malformed, malformed},
        {"1_2_3", malformed, malformed},
        {"1-2-3", {{1}}, malformed},
        {"0", malformed, malformed},
        {"x", malformed, malformed},
        {"a", malformed, malformed},
        {"0_4", malformed, malformed},
        // Nodes without a bit in the mask, and ranges leaving 1 to 32.
        {"33", malformed, malformed},
        {"2,40", malformed, malformed},
        {"-3", malformed, malformed},
        {"1,-3", malformed, malformed},
        {"-1_4", malformed, malformed},
        {"1_33", malformed, malformed},
        {"30_4000000000", malformed, malformed},
        {"99999999999999999999999", malformed, malformed},
    };
    for (const NodeListCase& c : cases) {
        EXPECT_EQ(Parse(c.text, NodeListForm::Net), c.net) << "net '" << c.text << "'";
        EXPECT_EQ(Parse(c.text, NodeListForm::Simulator), c.simulator) << "simulator '" << c.text << "'";
    }
}

TEST(NodeList, NamesTheFirstMalformedItem) {
    struct Case {
        std::string text;
        NodeListForm form;
        std::string item;
    };
    const Case cases[] = {
        {"1,33,0", NodeListForm::Net, "33"},         {"2 4_1 x", NodeListForm::Net, "4_1"},
        {"2,x-3,0", NodeListForm::Simulator, "x-3"}, {"4 1_3,2", NodeListForm::Simulator, "4 1_3"},
        {"1,,2", NodeListForm::Simulator, ""},
    };
    for (const Case& c : cases) {
        std::set<unsigned> nodes;
        std::string item = "unset";
        EXPECT_FALSE(CommUtils::ParseNodeList(c.text, c.form, nodes, &item)) << c.text;
        EXPECT_EQ(item, c.item) << c.text;
    }
}

}  // namespace
