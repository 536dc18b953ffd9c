// Helpers of the import tool's tests: a fresh temporary directory per test
// with a work directory in which the programs run (their captured output
// lands beside it, so it never shows among the files), whole-file reading and
// writing, data files made and read through field access, and runs of the
// built `import` and `export` programs.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "interchange/dfaccess.h"

namespace import_test {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "import-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        fs::create_directory(root_ / "w");
    }
    ~TempDir() {
        std::error_code ignored;
        fs::permissions(Work(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    fs::path Root() const { return root_; }
    fs::path Work() const { return root_ / "w"; }
    std::string Path(const std::string& name) const { return (Work() / name).string(); }

private:
    fs::path root_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string Fixture(const std::string& name) {
    return ReadFile(std::string(ZELBRIN_TEST_DATA) + "/import/" + name);
}

// Sorted names of the files in a directory.
inline std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct Result {
    int status;
    std::string err;
    std::string out;
};

// Runs a built program (`program` in ZELBRIN_BIN_DIR) in the work directory
// with `arguments` (a shell word list) and `prelude` (shell commands run
// before it in the same subshell, such as a ulimit or a cd).
inline Result RunProgram(const TempDir& dir, const std::string& program, const std::string& arguments,
                         const std::string& prelude = "") {
    const std::string err = (dir.Root() / "stderr").string();
    const std::string out = (dir.Root() / "stdout").string();
    // Messages are compared as the code page 850 bytes the tools write,
    // which the console turns into UTF-8 under a UTF-8 locale.
    const std::string command = "cd '" + dir.Work().string() + "' && (" + prelude +
                                " exec env -u LC_ALL -u LC_CTYPE LANG=C '" +
                                std::string(ZELBRIN_BIN_DIR) + "/" + program + "' " + arguments + ") >'" +
                                out + "' 2>'" + err + "'";
    const int raw = std::system(command.c_str());
    Result result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(err), ReadFile(out)};
    return result;
}

inline Result RunImport(const TempDir& dir, const std::string& arguments, const std::string& prelude = "") {
    return RunProgram(dir, "import", arguments, prelude);
}

struct FieldSpec {
    std::string name;
    dfAccess::FieldTypes type;
    unsigned size;
};

// Makes a data file through field access: the fields, then the rows, each
// row one text per field.
inline void MakeDataFile(const std::string& path, const std::vector<FieldSpec>& fields,
                         const std::vector<std::vector<std::string>>& rows) {
    dfAccess data;
    for (unsigned i = 0; i < fields.size(); ++i)
        data.SetFieldInfo(i, fields[i].name, fields[i].type, fields[i].size);
    ASSERT_TRUE(data.Create(path)) << data.GetLastError();
    for (const auto& row : rows) {
        ASSERT_TRUE(data.NewRow());
        for (unsigned i = 0; i < row.size(); ++i)
            ASSERT_TRUE(data.SetField(i, row[i])) << data.GetLastError() << " field " << i << ": " << row[i];
    }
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
        for (unsigned i = 0; i < row.size(); ++i)
            EXPECT_TRUE(data.GetField(i, row[i])) << data.GetLastError();
        rows.push_back(row);
    }
    return rows;
}

}  // namespace import_test
