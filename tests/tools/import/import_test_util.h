// Helpers of the import tool's tests: a fresh work directory per test in
// which the programs run (their captured output lands beside it, so it never
// shows among the files), fixtures, data files read through field access, and
// runs of the built `import` and `export` programs (the common pieces are in
// tests/support).
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "interchange/dfaccess.h"
#include "support/data_files.h"
#include "support/files.h"
#include "support/program.h"

namespace import_test {

namespace fs = std::filesystem;

using testsupport::FieldDef;
using testsupport::Listing;
using testsupport::MakeDataFile;
using testsupport::ReadFile;
using testsupport::Result;
// `Work()` is where the programs run; captured output lands beside it.
using testsupport::WorkDir;
using testsupport::WriteFile;

inline std::string Fixture(const std::string& name) {
    return ReadFile(std::string(ZELBRIN_TEST_DATA) + "/import/" + name);
}

// Runs a built program in the work directory (or in `subdir` of it) with
// `arguments`, a list of words separated by blanks, and its writes limited
// to `fileSizeLimit` bytes unless that is -1.
inline Result RunProgram(const WorkDir& dir, const std::string& program, const std::string& arguments,
                         const std::string& subdir = "", long fileSizeLimit = -1) {
    std::vector<std::string> words;
    std::istringstream in(arguments);
    for (std::string word; in >> word;) words.push_back(word);
    return dir.RunProgram(program, words, "C", subdir, fileSizeLimit);
}

inline Result RunImport(const WorkDir& dir, const std::string& arguments, long fileSizeLimit = -1) {
    return RunProgram(dir, "import", arguments, "", fileSizeLimit);
}

// Every row of a data file as field access reads it.
inline std::vector<std::vector<std::string>> ReadRows(const std::string& path) {
    dfAccess data;
    std::vector<std::vector<std::string>> rows;
    if (!data.Open(path)) {
        ADD_FAILURE() << data.GetLastError();
        return rows;
    }
    for (unsigned r = 0; r < data.GetRows(); ++r) {
        EXPECT_TRUE(data.GoTo(r));
        std::vector<std::string> row(data.GetFields());
        for (unsigned i = 0; i < row.size(); ++i) EXPECT_TRUE(data.GetField(i, row[i])) << data.GetLastError();
        rows.push_back(row);
    }
    return rows;
}

}  // namespace import_test
