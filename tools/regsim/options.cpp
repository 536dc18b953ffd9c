/*
 * Turns the regsim command line into an Options value in three stages. Long option names are first
 * rewritten to their letters. A short-option parser then fills the fields, with node lists going
 * through the shared node-list parser. Finally each -i load is checked against the final node
 * list. Any failure returns false with a message in `error` and may leave `options` partly filled.
 */
#include "tools/regsim/options.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "core/link/node_list.h"
#include "platform/getopt.h"

namespace regsim {

const char* const USAGE =
    "usage: regsim [-n LIST] [-l LOGFILE] [-i LIST:DATAFILE]... [-d DUMPDIR]\n"
    "  -n, --nodes LIST      nodes to simulate (default 1), e.g. 1,3,5-8\n"
    "  -l, --log FILE        write every frame seen and sent to FILE\n"
    "  -i, --load LIST:FILE  give the nodes of LIST the records of data file FILE\n"
    "  -d, --dump-dir DIR    on stopping, write each node's files to DIR/<node>/\n"
    "Prints the device path of the simulated line on the first line of its\n"
    "output, then serves until SIGTERM or SIGINT, or until its standard input\n"
    "(a pipe or a terminal) is closed.\n";

bool ParseNodeList(const std::string& text, std::vector<unsigned>& nodes, std::string& error) {
    // Cleared first, so a failed parse leaves `nodes` empty; the std::set gives the ascending,
    // repeat-free order that callers rely on.
    nodes.clear();
    std::set<unsigned> parsed;
    std::string item;  // stays empty for an empty list
    if (!CommUtils::ParseNodeList(text, CommUtils::NodeListForm::Simulator, parsed, &item) || parsed.empty()) {
        // For a list that parses to no nodes, `item` is still empty and the message quotes ''.
        error = "invalid node list item '" + item + "' (nodes are 1 to 32)";
        return false;
    }
    nodes.assign(parsed.begin(), parsed.end());
    return true;
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    // Long names become their letters before the short-option parser runs.
    static const std::pair<const char*, const char*> longNames[] = {
        {"--nodes", "-n"}, {"--log", "-l"}, {"--load", "-i"}, {"--dump-dir", "-d"}, {"--help", "-h"}};
    // The words are copied so the rewriting leaves argv untouched; `args` points into `words`,
    // which must outlive `opt`.
    std::vector<std::string> words(argv, argv + argc);
    for (std::size_t i = 1; i < words.size(); ++i) {
        // Words after "--" are operands and keep their text.
        if (words[i] == "--") break;
        for (auto [name, letter] : longNames) {
            const std::size_t n = std::strlen(name);
            if (words[i] == name) {
                words[i] = letter;
            } else if (words[i].compare(0, n + 1, std::string(name) + "=") == 0) {
                // "--log=run.txt" becomes "-lrun.txt", a letter with its value attached, which the
                // short-option parser takes as the value.
                words[i] = letter + words[i].substr(n + 1);
            }
        }
    }
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);

    // The leading ':' makes a missing value come back as ':' (handled below) rather than as an
    // unknown option, and opterr off keeps the parser from printing.
    platform::GetOpt opt(argc, args.data(), ":n:l:i:d:h");
    opt.opterr = false;
    std::vector<std::pair<std::string, std::string>> loads;  // list text, file
    for (int c; (c = opt.next()) != -1;) {
        switch (c) {
            case 'n':
                // A repeated -n replaces the earlier list, since ParseNodeList clears its output.
                if (!ParseNodeList(opt.optarg, options.nodes, error)) return false;
                break;
            case 'l': options.logPath = opt.optarg; break;
            case 'i': {
                const std::string value = opt.optarg;
                const std::size_t colon = value.find(':');
                // The first colon splits, so a file name may itself hold colons; an empty file is
                // refused here, an empty list later by ParseNodeList.
                if (colon == std::string::npos || colon + 1 == value.size()) {
                    error = "-i takes LIST:DATAFILE, not '" + value + "'";
                    return false;
                }
                loads.emplace_back(value.substr(0, colon), value.substr(colon + 1));
                break;
            }
            case 'd': options.dumpDir = opt.optarg; break;
            case 'h': options.help = true; break;
            case ':': error = std::string("option -") + static_cast<char>(opt.optopt) + " needs a value"; return false;
            default: error = std::string("unknown option -") + static_cast<char>(opt.optopt); return false;
        }
    }
    // Any word left after the options is an operand, which regsim does not take.
    if (opt.optind < argc) {
        error = std::string("unexpected argument '") + args[opt.optind] + "'";
        return false;
    }
    // Loads are checked once the node list is known, whatever the order.
    for (const auto& [list, file] : loads) {
        std::vector<unsigned> nodes;
        if (!ParseNodeList(list, nodes, error)) return false;
        for (unsigned n : nodes)
            if (!std::binary_search(options.nodes.begin(), options.nodes.end(), n)) {
                error = "-i names node " + std::to_string(n) + ", which is not simulated";
                return false;
            }
        options.loads.emplace_back(std::move(nodes), file);
    }
    return true;
}

}  // namespace regsim
