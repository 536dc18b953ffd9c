#include "core/link/node_list.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/base/ssplit.h"
#include "core/base/text_numbers.h"
#include "core/link/node_mask.h"

namespace CommUtils {

namespace {

// What tells the two forms apart.
struct Grammar {
    const char* separators;  // between items
    const char* rangeMarks;  // between the ends of a range
    // Strict: every separator ends an item (an empty one is malformed), a
    // number is digits alone and a range may hold one node. Otherwise runs of
    // separators count as one, numbers are read as atoi reads them and a
    // range must rise.
    bool strict;
};

constexpr Grammar kNet{" \t,", "_", false};
constexpr Grammar kSimulator{",", "-_", true};

std::vector<std::string> Split(const std::string& text, const char* separators, bool strict) {
    return strict ? csplit(text, separators) : ssplit(text, separators);
}

// One end of an item; 0, which no node has, when it is not a number.
std::int64_t Number(const std::string& text, bool strict) {
    if (!strict) return TextNumbers::ReadWideInt(text);
    std::uint64_t value = 0;
    if (!TextNumbers::ReadDigits(text, value)) return 0;
    return static_cast<std::int64_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()));
}

}  // namespace

bool ParseNodeList(std::string_view text, NodeListForm form, std::set<unsigned>& nodes, std::string* badItem) {
    const Grammar& grammar = form == NodeListForm::Net ? kNet : kSimulator;
    for (const std::string& item : Split(std::string(text), grammar.separators, grammar.strict)) {
        std::int64_t first = 0;
        std::int64_t last = 0;
        bool rises = true;
        if (item.find_first_of(grammar.rangeMarks) == std::string::npos) {
            first = last = Number(item, grammar.strict);
        } else {
            const std::vector<std::string> ends = Split(item, grammar.rangeMarks, grammar.strict);
            if (ends.size() == 2) {
                first = Number(ends[0], grammar.strict);
                last = Number(ends[1], grammar.strict);
                rises = grammar.strict ? first <= last : first < last;
            }
        }
        if (!rises || first < 1 || last > Comm::MAX_NODES) {
            if (badItem != nullptr) *badItem = item;
            return false;
        }
        for (std::int64_t node = first; node <= last; ++node) nodes.insert(static_cast<unsigned>(node));
    }
    return true;
}

}  // namespace CommUtils
