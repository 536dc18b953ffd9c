// The transfer tool's node list over arbitrary operands.
//
// Properties: no crash, overrun or undefined behaviour; an accepted list
// gives only nodes 1 to 32, at least one when it has an item, and its nodes
// written back as a list give the same set.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "fuzz_util.h"
#include "tools/net/net.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string operand(reinterpret_cast<const char*>(data), size);
    std::set<unsigned> nodes;
    const bool valid = Net::ParseNodeList(operand, nodes);
    for (unsigned node : nodes)
        if (node < 1 || node > 32) fuzz::Fail("a node outside 1 to 32 was accepted");
    if (!valid) return 0;

    std::string list;
    for (unsigned node : nodes) list += std::to_string(node) + ",";
    std::set<unsigned> again;
    if (!Net::ParseNodeList(list, again) || again != nodes) fuzz::Fail("the nodes written back read differently");
    if (operand.find_first_not_of(" \t,") != std::string::npos && nodes.empty())
        fuzz::Fail("a list with items gave no node");
    return 0;
}
