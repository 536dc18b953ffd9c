// Node numbers and node masks of the register link.
//
// The registers are "nodes" 1 to 32; a set of them is a 32-bit mask with bit
// n-1 for node n. A frame's destination is such a mask, a client talks to
// one, and the programs that build masks (the transfer tool, the comm
// library) use these functions too, through communications.h.
//
// Thread-safety: pure functions; no shared state.
#pragma once

namespace Comm {

inline constexpr unsigned MAX_NODES = 32;

}  // namespace Comm

namespace CommUtils {

// 1 shifted left by (node - 1) mod 32: node 0 gives the bit of node 32.
inline unsigned GetNodeBit(unsigned node) { return 1u << ((node - 1) % 32); }

// The node 1 to 32 whose bit is `bit`; 0 when `bit` has no or several bits.
inline unsigned GetNodeFromBit(unsigned bit) {
    for (unsigned node = 1; node <= Comm::MAX_NODES; ++node) {
        if (GetNodeBit(node) == bit) return node;
    }
    return 0;
}

// Calls visit(node) for every node 1 to 32 whose bit is in `mask`, in
// ascending order: the order in which the link polls a mask.
template <typename Visit>
void ForEachNode(unsigned mask, Visit visit) {
    for (unsigned node = 1; node <= Comm::MAX_NODES; ++node) {
        if ((mask & GetNodeBit(node)) != 0) visit(node);
    }
}

}  // namespace CommUtils
