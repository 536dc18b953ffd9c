// Helpers of the export tool's tests: a fresh temporary directory per test,
// whole-file reading, data files made through field access and runs of the
// built `export` program with its standard output and error captured.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interchange/dfaccess.h"
#include "support/temp_dir.h"

namespace export_test {

namespace fs = std::filesystem;

// A fresh temporary directory of the test's own. `Work()` is where the
// program runs; captured output lands beside it, so it never shows among the
// files the program made.
class TempDir {
public:
    TempDir() { fs::create_directory(Work()); }

    fs::path Root() const { return root_.path(); }
    fs::path Work() const { return root_.path() / "w"; }
    std::string Path(const std::string& name) const { return (Work() / name).string(); }

private:
    testsupport::TempDir root_;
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
    return ReadFile(std::string(ZELBRIN_TEST_DATA) + "/export/" + name);
}

// Sorted names of the files in a directory.
inline std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct FieldDef {
    std::string name;
    dfAccess::FieldTypes type;
    unsigned size;
};

// Creates a data file through field access; every row gives every field's text.
inline void MakeDataFile(const std::string& path, const std::vector<FieldDef>& fields,
                         const std::vector<std::vector<std::string>>& rows) {
    dfAccess access;
    for (unsigned i = 0; i < fields.size(); ++i) access.SetFieldInfo(i, fields[i].name, fields[i].type, fields[i].size);
    ASSERT_TRUE(access.Create(path)) << access.GetLastError();
    for (const auto& row : rows) {
        ASSERT_TRUE(access.NewRow()) << access.GetLastError();
        for (unsigned i = 0; i < row.size(); ++i) ASSERT_TRUE(access.SetField(i, row[i])) << access.GetLastError();
    }
}

// Overwrites `bytes.size()` bytes of a file at `offset` (to forge headers).
inline void Patch(const std::string& path, long offset, const std::string& bytes) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(offset);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ShellQuote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program of the build in the work directory, in a locale whose
// console is not UTF-8 (so messages come out as the tool's code page 850
// bytes) unless `locale` names another one.
inline Result RunProgram(const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                         const std::string& locale = "C") {
    std::string command = "cd " + ShellQuote(dir.Work().string()) + " && env -u LC_ALL -u LC_CTYPE LANG=" +
                          ShellQuote(locale) + " " + ShellQuote(std::string(ZELBRIN_BIN_DIR) + "/" + program);
    for (const auto& arg : args) command.append(" ").append(ShellQuote(arg));
    const std::string outPath = (dir.Root() / "stdout").string();
    const std::string errPath = (dir.Root() / "stderr").string();
    command += " >" + ShellQuote(outPath) + " 2>" + ShellQuote(errPath);
    Result result;
    const int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

inline Result RunExport(const TempDir& dir, const std::vector<std::string>& args, const std::string& locale = "C") {
    return RunProgram(dir, "export", args, locale);
}

// The usage text as the tool prints it for program name `program`, code page 850.
inline std::string UsageText(const std::string& program) {
    return "Uso: " + program +
           " [-t] [-a] -[x | c] [-h:archivo_campos] archivo.f archivo_exportado\n"
           "\t-a: exporta CSV en ANSI\n"
           "\t-x: exporta a XML\n"
           "\t-c: exporta a CSV\n"
           "\t-t: exporta t\xA1" "tulos de campos (s\xA2" "lo CSV)\n"
           "\t-h: exporta estructura de campos a archivo_campos\n";
}

inline std::string ExportPath() { return std::string(ZELBRIN_BIN_DIR) + "/export"; }

}  // namespace export_test
