// What a shared library exports, read from its dynamic symbol table with nm,
// for the tests that check the export list of each library.
#pragma once

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// The defined functions (kind "T") into `functions`, every other defined
// symbol's nm line into `others`; false when nm could not be run or failed.
inline bool ReadDynamicExports(const std::string& library, std::set<std::string>& functions,
                               std::vector<std::string>& others) {
    FILE* pipe = popen(("nm -D --defined-only '" + library + "'").c_str(), "r");
    if (pipe == nullptr) return false;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, kind, name;
        fields >> address >> kind >> name;
        if (kind == "T")
            functions.insert(name);
        else
            others.push_back(line);
    }
    return pclose(pipe) == 0;
}

}  // namespace testsupport
