// The transfer tool's node list over arbitrary operands. An operand is a
// command-line argument, so it ends at the first NUL byte of the input.
//
// Properties: no crash, overrun, hang or undefined behaviour (no unbounded
// range is built); an accepted list gives only nodes 1 to 32, at least one
// when it has an item, and its nodes written back as a list give the same
// set. What a refused list left in the set is never used and not looked at.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "core/link/node_list.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const std::string operand(text, strnlen(text, size));
    std::set<unsigned> nodes;
    if (!CommUtils::ParseNodeList(operand, CommUtils::NodeListForm::Net, nodes)) return 0;
    for (unsigned node : nodes)
        if (node < 1 || node > 32) fuzz::Fail("a node outside 1 to 32 was accepted");

    std::string list;
    for (unsigned node : nodes) list += std::to_string(node) + ",";
    std::set<unsigned> again;
    if (!CommUtils::ParseNodeList(list, CommUtils::NodeListForm::Net, again) || again != nodes)
        fuzz::Fail("the nodes written back read differently");
    if (operand.find_first_not_of(" \t,") != std::string::npos && nodes.empty())
        fuzz::Fail("a list with items gave no node");
    return 0;
}
