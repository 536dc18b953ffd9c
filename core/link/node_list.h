// Node lists: the text in which a command line names a set of register nodes
// (1 to 32, Comm::MAX_NODES), such as "1,2,4" or "1_4". The transfer tool
// and the simulated registers read theirs with the one parser below, each in
// its own form:
//
//  - NodeListForm::Net, the transfer tool's. Items are separated by blanks,
//    tabs and commas, a run of them counting as one, so no empty item
//    arises. An item is a node number read as atoi reads it ("3x" is node 3,
//    and "1-3" is node 1, not a range), or a range "a_b" (a run of '_'
//    counting as one) that must rise: a < b.
//  - NodeListForm::Simulator, the simulated registers'. Items are separated
//    by single commas, so "1,,2" holds an empty item, which is malformed.
//    Every number is decimal digits alone; a range is "a-b" or "a_b" with
//    a <= b.
//
// In both forms an item naming a node outside 1 to 32 is malformed.
//
// Thread-safety: a pure function; no shared state.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace CommUtils {

enum class NodeListForm { Net, Simulator };

// Adds the nodes of `text` to `nodes`. False at the first malformed item,
// which is copied to `badItem` when one is given; `nodes` then holds some of
// the list and is not to be used. A text without items adds nothing and is
// not malformed: whether a list may be empty is the caller's rule.
bool ParseNodeList(std::string_view text, NodeListForm form, std::set<unsigned>& nodes, std::string* badItem = nullptr);

}  // namespace CommUtils
