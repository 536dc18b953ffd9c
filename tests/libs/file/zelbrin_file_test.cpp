// The field-access library seen from a host: every session runs in a fresh
// process of the C host program, which loads the built library with dlopen and
// plays a script of calls (see zelbrin_file_host.c for the script language).
// Reference files are made and inspected with dfAccess directly.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "interchange/dfaccess.h"
#ifndef _WIN32
#include "support/exports.h"
#endif
#include "support/files.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ReadFile;

#ifdef _WIN32
const std::string kLibrary = ZELBRIN_BIN_DIR "/zelbrin_file.dll";
#else
const std::string kLibrary = ZELBRIN_BIN_DIR "/libzelbrin_file.so";
const std::string kHost = ZELBRIN_BIN_DIR "/zelbrin_file_host";
#endif

// One call of a session and the answer the host prints for it.
struct Step {
    std::string call;
    std::string answer;
};

struct FieldDef {
    std::string name;
    dfAccess::FieldTypes type;
    unsigned size;
};

// An article-like layout touching every field type; 41-byte records, so 12 per
// block and the 14 sample rows cross into a second block.
const std::vector<FieldDef> kFields = {
    {"PLU", dfAccess::Binary, 5},           {"Descripcion", dfAccess::String, 20}, {"Precio", dfAccess::Double, 8},
    {"Departamento", dfAccess::Integer, 2}, {"Activo", dfAccess::Bool, 1},         {"Stock", dfAccess::Integer, 4},
    {"Tipo", dfAccess::Integer, 1},
};

// Row r of the sample data, each value in the text form dfAccess gives back.
std::vector<std::string> SampleRow(int r) {
    char plu[32];
    std::snprintf(plu, sizeof plu, "00 00 %02X %02X 0%d", r * 7, 255 - r, r % 10);
    char price[32];
    std::snprintf(price, sizeof price, "%d.250000", 10 + r);
    return {plu,
            "Articulo " + std::to_string(r),
            price,
            std::to_string(r - 5),
            r % 3 == 0 ? "No" : "Yes",
            std::to_string(r * 100000 - 3),
            std::to_string(-r)};
}

constexpr int kSampleRows = 14;

// Writes the sample file with dfAccess directly.
void MakeSampleFile(const std::string& path, int rows = kSampleRows) {
    dfAccess file;
    for (unsigned i = 0; i < kFields.size(); ++i) {
        file.SetFieldInfo(i, kFields[i].name, kFields[i].type, kFields[i].size);
    }
    ASSERT_TRUE(file.Create(path)) << file.GetLastError();
    for (int r = 0; r < rows; ++r) {
        ASSERT_TRUE(file.NewRow());
        const auto values = SampleRow(r);
        for (unsigned i = 0; i < values.size(); ++i) {
            ASSERT_TRUE(file.SetField(i, values[i])) << file.GetLastError();
        }
    }
}

// The calls that make the sample file through the library, in the creating
// order, with handle h.
std::vector<Step> CreateSampleSteps(int h, const std::string& path) {
    const std::string hs = std::to_string(h);
    std::vector<Step> steps;
    for (unsigned i = 0; i < kFields.size(); ++i) {
        steps.push_back({"EscribirInfoCampo|" + hs + "|" + std::to_string(i) + "|" + kFields[i].name + "|" +
                             std::to_string(kFields[i].type) + "|" + std::to_string(kFields[i].size),
                         "-"});
    }
    steps.push_back({"Crear|" + hs + "|" + path, "1"});
    for (int r = 0; r < kSampleRows; ++r) {
        steps.push_back({"NuevaFila|" + hs, std::to_string(r)});
        const auto values = SampleRow(r);
        for (unsigned i = 0; i < values.size(); ++i) {
            steps.push_back({"EscribirCampo|" + hs + "|" + std::to_string(i) + "|" + values[i], "-"});
        }
    }
    return steps;
}

class ZelbrinFileHost : public ::testing::Test {
protected:
    // Runs the calls in one fresh host process inside the temporary directory
    // and gives the host's answer lines. extraShell runs in the same shell
    // first (limits for the host).
    std::vector<std::string> Play(const std::vector<std::string>& calls, const std::string& extraShell = "") {
        std::ofstream script(dir.file("script.txt"), std::ios::binary);
        for (const auto& call : calls) script << call << '\n';
        script.close();
#ifdef _WIN32
        // No shell: the host starts directly, as a Windows program starts another.
        EXPECT_EQ(extraShell, "") << "shell limits are POSIX only";
        testsupport::Launch launch;
        launch.program = "zelbrin_file_host";
        launch.args = {kLibrary};
        launch.dir = dir.path();
        launch.in = dir.file("script.txt");
        launch.out = dir.file("answers.txt");
        launch.err = dir.file("errors.txt");
        const int status = testsupport::Wait(testsupport::Start(launch));
        EXPECT_EQ(status, 0) << "host failed (status " << status << "): " << ReadFile(dir.file("errors.txt"));
#else
        const std::string command = "cd '" + dir.path().string() + "' && " + extraShell + "'" + kHost + "' '" +
                                    kLibrary + "' < script.txt > answers.txt 2> errors.txt";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "host failed (status " << status << "): " << ReadFile(dir.file("errors.txt"));
#endif
        std::vector<std::string> answers;
        std::istringstream in(ReadFile(dir.file("answers.txt")));
        for (std::string line; std::getline(in, line);) answers.push_back(line);
        return answers;
    }

    // Plays the steps and checks every answer.
    void Expect(const std::vector<Step>& steps, const std::string& extraShell = "") {
        std::vector<std::string> calls;
        for (const auto& step : steps) calls.push_back(step.call);
        const auto answers = Play(calls, extraShell);
        ASSERT_EQ(answers.size(), steps.size());
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(answers[i], steps[i].answer) << "step " << i << ": " << steps[i].call;
        }
    }

    testsupport::TempDir dir;
};

// The dynamic symbol table through nm; the Windows export table is checked
// by scripts/check-exports.
#ifndef _WIN32
TEST(ZelbrinFileExports, ExactlyTheFifteenFunctionsAreExported) {
    std::set<std::string> functions;
    std::vector<std::string> others;
    ASSERT_TRUE(testsupport::ReadDynamicExports(kLibrary, functions, others));
    const std::set<std::string> expected = {
        "ZelbrinFile_Abrir",
        "ZelbrinFile_Campos",
        "ZelbrinFile_Crear",
        "ZelbrinFile_EscribirCampo",
        "ZelbrinFile_EscribirInfoCampo",
        "ZelbrinFile_FilaActual",
        "ZelbrinFile_Filas",
        "ZelbrinFile_LeerCampo",
        "ZelbrinFile_LeerInfoCampo",
        "ZelbrinFile_NuevaFila",
        "ZelbrinFile_Nuevo",
        "ZelbrinFile_Posicionar",
        "ZelbrinFile_UltimoError",
        "ZelbrinFile_UsarANSI",
        "ZelbrinFile_ValoresBooleanos",
    };
    EXPECT_EQ(functions, expected);
    EXPECT_TRUE(others.empty()) << "also exported: " << others.front();
}
#endif

TEST_F(ZelbrinFileHost, CreatingOrderMakesTheSameBytesAsDfAccess) {
    MakeSampleFile(dir.file("reference.f"));
    std::vector<Step> steps = {{"Nuevo", "0"}};
    const auto create = CreateSampleSteps(0, "library.f");
    steps.insert(steps.end(), create.begin(), create.end());
    steps.push_back({"Filas|0", std::to_string(kSampleRows)});
    steps.push_back({"FilaActual|0", std::to_string(kSampleRows - 1)});
    Expect(steps);

    const std::string reference = ReadFile(dir.file("reference.f"));
    ASSERT_EQ(reference.size(), 512u + 512u + 2u * 41u);  // one full block and two rows
    EXPECT_EQ(ReadFile(dir.file("library.f")), reference);
}

TEST_F(ZelbrinFileHost, ReadingOrderGivesTheDescriptorsAndEveryValue) {
    MakeSampleFile(dir.file("plu.f"));
    std::vector<Step> steps = {
        {"Abrir|plu.f", "0"},
        {"FilaActual|0", "-1"},
        {"Campos|0", std::to_string(kFields.size())},
    };
    for (unsigned i = 0; i < kFields.size(); ++i) {
        steps.push_back(
            {"LeerInfoCampo|0|" + std::to_string(i),
             std::to_string(kFields[i].size) + " [" + kFields[i].name + "] " + std::to_string(kFields[i].type)});
    }
    steps.push_back({"Filas|0", std::to_string(kSampleRows)});
    // Rows in reverse, so every row is read from the file again.
    for (int r = kSampleRows - 1; r >= 0; --r) {
        steps.push_back({"Posicionar|0|" + std::to_string(r), std::to_string(r)});
        steps.push_back({"FilaActual|0", std::to_string(r)});
        const auto values = SampleRow(r);
        for (unsigned i = 0; i < values.size(); ++i) {
            steps.push_back({"LeerCampo|0|" + std::to_string(i) + "|64", "[" + values[i] + "]"});
        }
    }
    Expect(steps);
}

TEST_F(ZelbrinFileHost, AFileCreatedThroughTheLibraryReadsBackThroughASecondHandle) {
    std::vector<Step> steps = {{"Nuevo", "0"}};
    const auto create = CreateSampleSteps(0, "made.f");
    steps.insert(steps.end(), create.begin(), create.end());
    steps.push_back({"Abrir|made.f", "1"});
    steps.push_back({"Filas|1", std::to_string(kSampleRows)});
    steps.push_back({"Posicionar|1|12", "12"});
    steps.push_back({"LeerCampo|1|0|64", "[" + SampleRow(12)[0] + "]"});
    steps.push_back({"LeerCampo|1|1|64", "[" + SampleRow(12)[1] + "]"});
    Expect(steps);
}

// Handles that lie outside the table or were never handed out behave alike.
TEST_F(ZelbrinFileHost, InvalidHandlesBehaveAsEmptySlots) {
    MakeSampleFile(dir.file("plu.f"));
    std::vector<Step> steps = {{"Abrir|plu.f", "0"}};
    for (const char* h : {"-1", "256", "1", "255", "-2147483648", "2147483647"}) {
        const std::string hs = h;
        const std::vector<Step> each = {
            {"Crear|" + hs + "|new.f", "-1"},
            {"Posicionar|" + hs + "|0", "-1"},
            {"NuevaFila|" + hs, "-1"},
            {"FilaActual|" + hs, "-1"},
            {"Filas|" + hs, "0"},
            {"Campos|" + hs, "0"},
            {"LeerInfoCampo|" + hs + "|0", "0 untouched -99"},
            // Only the first byte is made NUL; the rest of the buffer is not the library's to touch.
            {"LeerCampo|" + hs + "|0|8", "[] unpadded"},
            {"UltimoError|" + hs + "|64", "[Invalid descriptor]"},
            {"EscribirInfoCampo|" + hs + "|0|X|1|4", "-"},
            {"EscribirCampo|" + hs + "|0|X", "-"},
            {"ValoresBooleanos|" + hs + "|S|N", "-"},
        };
        steps.insert(steps.end(), each.begin(), each.end());
    }
    steps.push_back({"Campos|0", std::to_string(kFields.size())});
    steps.push_back({"Nuevo", "1"});  // slot 1 is still the first empty one
    Expect(steps);
    EXPECT_FALSE(std::filesystem::exists(dir.file("new.f")));
}

TEST_F(ZelbrinFileHost, AFailedAbrirUsesNoHandle) {
    MakeSampleFile(dir.file("plu.f"));
    {
        std::ofstream bad(dir.file("bad.f"), std::ios::binary);
        bad << std::string(600, 'x');
    }
    Expect({
        {"Abrir|missing.f", "-1"},
        {"Abrir|bad.f", "-1"},
        {"Abrir|(null)", "-1"},
        {"Abrir|plu.f", "0"},
        {"Abrir|plu.f", "1"},
    });
}

// A descriptor limit set by the shell (ulimit -n): POSIX only.
#ifndef _WIN32
// The descriptor of a file that fails to open is released too: with a small
// descriptor limit, hundreds of failed opens still leave room for a good one.
TEST_F(ZelbrinFileHost, FailedAbrirReleasesItsDescriptor) {
    MakeSampleFile(dir.file("plu.f"));
    {
        std::ofstream bad(dir.file("bad.f"), std::ios::binary);
        bad << std::string(600, 'x');
    }
    Expect({{"Repeat|300|Abrir|bad.f", "-1"}, {"Abrir|plu.f", "0"}}, "ulimit -n 64 && ");
}
#endif

TEST_F(ZelbrinFileHost, After256HandlesAbrirAndNuevoFail) {
    MakeSampleFile(dir.file("plu.f"), 1);
    Expect({
        {"Abrir|plu.f", "0"},
        {"Repeat|255|Nuevo", "255"},
        {"Nuevo", "-1"},
        {"Abrir|plu.f", "-1"},
        {"Campos|0", std::to_string(kFields.size())},
        {"UltimoError|255|64", "[]"},
    });
}

TEST_F(ZelbrinFileHost, AHandleFromNuevoHasNoFileUntilCrear) {
    Expect({
        {"Nuevo", "0"},
        {"NuevaFila|0", "-1"},
        {"UltimoError|0|64", "[Database not opened]"},
        {"Campos|0", "0"},
        {"Filas|0", "0"},
        {"FilaActual|0", "-1"},
        {"Posicionar|0|0", "-1"},
        {"LeerInfoCampo|0|0", "0 untouched -99"},
        {"Crear|0|first.f", "0"},
        {"UltimoError|0|64", "[No fields defined]"},
        {"EscribirInfoCampo|0|0|Codigo|0|4", "-"},
        {"Crear|0|no-such-dir/x.f", "0"},
        {"UltimoError|0|64", "[Can't create no-such-dir/x.f]"},
        // Crear may be tried again after a failure.
        {"Crear|0|first.f", "1"},
        {"Campos|0", "1"},
        {"LeerInfoCampo|0|0", "4 [Codigo] 0"},
        {"Filas|0", "0"},
        {"NuevaFila|0", "0"},
        {"EscribirCampo|0|0|-42", "-"},
        {"Filas|0", "1"},
        {"Posicionar|0|0", "0"},
        {"LeerCampo|0|0|16", "[-42]"},
    });
}

TEST_F(ZelbrinFileHost, RowAndFieldErrorsAreToldByUltimoError) {
    MakeSampleFile(dir.file("plu.f"), 3);
    const std::string before = ReadFile(dir.file("plu.f"));
    Expect({
        {"Abrir|plu.f", "0"},
        {"Posicionar|0|3", "-1"},
        {"UltimoError|0|64", "[Invalid row]"},
        {"Posicionar|0|-1", "-1"},
        {"Posicionar|0|1", "1"},
        {"LeerCampo|0|7|16", "[] unpadded"},
        {"UltimoError|0|64", "[Invalid field index]"},
        {"LeerCampo|0|-1|16", "[] unpadded"},
        {"LeerInfoCampo|0|7", "0 untouched -99"},
        {"LeerInfoCampo|0|-1", "0 untouched -99"},
        // Row 1 is neither the new row nor the last one: nothing is written.
        {"EscribirCampo|0|1|Otro", "-"},
        {"UltimoError|0|64", "[No new row added]"},
        {"LeerCampo|0|1|64", "[Articulo 1]"},
        {"NuevaFila|0", "3"},
        {"FilaActual|0", "3"},
        {"LeerCampo|0|1|64", "[] unpadded"},
        {"UltimoError|0|64", "[Invalid row]"},
        {"Filas|0", "3"},
    });
    EXPECT_EQ(ReadFile(dir.file("plu.f")), before);
}

TEST_F(ZelbrinFileHost, AValueThatDoesNotFitItsFieldIsRefused) {
    MakeSampleFile(dir.file("plu.f"), 3);
    const std::string before = ReadFile(dir.file("plu.f"));
    Expect({
        {"Abrir|plu.f", "0"},
        {"Posicionar|0|2", "2"},
        // Departamento is 2 bytes, Tipo 1: the values would come back wrapped.
        {"EscribirCampo|0|3|70000", "-"},
        {"UltimoError|0|64", "[Error converting field]"},
        {"EscribirCampo|0|6|-129", "-"},
        {"UltimoError|0|64", "[Error converting field]"},
        {"EscribirCampo|0|0|00 00 100 FF 01", "-"},
        {"UltimoError|0|64", "[Error converting field]"},
        {"LeerCampo|0|3|16", "[-3]"},
    });
    EXPECT_EQ(ReadFile(dir.file("plu.f")), before);
    Expect({
        {"Abrir|plu.f", "0"},
        {"Posicionar|0|2", "2"},
        {"EscribirCampo|0|3|65535", "-"},
        {"LeerCampo|0|3|16", "[-1]"},
    });
}

TEST_F(ZelbrinFileHost, EscribirCampoWithoutANewRowChangesNothing) {
    MakeSampleFile(dir.file("empty.f"), 0);
    const std::string before = ReadFile(dir.file("empty.f"));
    Expect({
        {"Abrir|empty.f", "0"},
        {"EscribirCampo|0|1|Nada", "-"},
        {"UltimoError|0|64", "[No new row added]"},
        {"Filas|0", "0"},
    });
    EXPECT_EQ(ReadFile(dir.file("empty.f")), before);
}

TEST_F(ZelbrinFileHost, BuffersGetAtMostLengthMinusOneBytesAndANul) {
    MakeSampleFile(dir.file("plu.f"), 1);
    Expect({
        {"Abrir|plu.f", "0"},
        {"Posicionar|0|0", "0"},
        {"LeerCampo|0|1|1", "[]"},
        {"LeerCampo|0|1|5", "[Arti]"},
        {"LeerCampo|0|1|11", "[Articulo 0]"},
        {"LeerCampo|0|1|64", "[Articulo 0]"},
        {"UltimoError|-1|5", "[Inva]"},
        {"UltimoError|-1|1", "[]"},
        {"UltimoError|-1|19", "[Invalid descriptor]"},
        {"UltimoError|-1|18", "[Invalid descripto]"},
    });
}

// A host's mistakes with pointers and lengths must not reach its memory: the
// call writes nothing, reads nothing and answers as a failure.
TEST_F(ZelbrinFileHost, NullPointersAndLengthsBelowOneTouchNothing) {
    MakeSampleFile(dir.file("plu.f"), 1);
    Expect({
        {"Abrir|plu.f", "0"},
        {"Posicionar|0|0", "0"},
        {"LeerCampo|0|1|0", "untouched"},
        {"LeerCampo|0|1|-5", "untouched"},
        {"LeerCampo|0|1|-2147483648", "untouched"},
        {"LeerCampo|0|1|64|(null)", "-"},
        {"UltimoError|0|0", "untouched"},
        {"UltimoError|-1|-1", "untouched"},
        {"UltimoError|0|64|(null)", "-"},
        {"UltimoError|-1|64|(null)", "-"},
        {"LeerInfoCampo|0|1|(null)", "0 untouched -99"},
        {"LeerInfoCampo|0|1|buf|(null)", "0 untouched -99"},
        {"Crear|0|(null)", "0"},
        // The last row may be rewritten; a null value must leave it as it is.
        {"EscribirCampo|0|1|(null)", "-"},
        {"LeerCampo|0|1|64", "[Articulo 0]"},
        {"ValoresBooleanos|0|(null)|N", "-"},
        {"ValoresBooleanos|0|S|(null)", "-"},
        {"LeerCampo|0|4|64", "[No]"},
        {"Nuevo", "1"},
        {"EscribirInfoCampo|1|0|(null)|0|4", "-"},
        {"Crear|1|(null)", "0"},
        {"Crear|1|x.f", "0"},
        {"UltimoError|1|64", "[No fields defined]"},
    });
}

TEST_F(ZelbrinFileHost, BoolWordsApplyToBothDirections) {
    Expect({
        {"Nuevo", "0"},
        {"EscribirInfoCampo|0|0|Activo|3|1", "-"},
        {"Crear|0|bool.f", "1"},
        {"NuevaFila|0", "0"},
        {"EscribirCampo|0|0|Yes", "-"},
        {"ValoresBooleanos|0|S|N", "-"},
        {"Posicionar|0|0", "0"},
        {"LeerCampo|0|0|8", "[S]"},
        {"NuevaFila|0", "1"},
        {"EscribirCampo|0|0|Yes", "-"},  // no longer the true word: stores 0
        {"NuevaFila|0", "2"},
        {"EscribirCampo|0|0|S", "-"},
        {"Posicionar|0|1", "1"},
        {"LeerCampo|0|0|8", "[N]"},
        {"Posicionar|0|2", "2"},
        {"LeerCampo|0|0|8", "[S]"},
    });
    dfAccess file;
    ASSERT_TRUE(file.Open(dir.file("bool.f")));
    std::string value;
    for (auto [row, expected] : {std::pair{0u, "Yes"}, {1u, "No"}, {2u, "Yes"}}) {
        ASSERT_TRUE(file.GoTo(row));
        ASSERT_TRUE(file.GetField(0, value));
        EXPECT_EQ(value, expected) << "row " << row;
    }
}

// In ANSI mode the host's texts are ISO-8859-1 and the file's CP850: the n with
// tilde is F1 for the host and A4 in the file, the i with acute ED and A1.
TEST_F(ZelbrinFileHost, AnsiModeConvertsTextsButNeverPaths) {
    const std::string path = "a\xF1o.f";
    Expect({
        {"UsarANSI|7", "-"},
        {"Nuevo", "0"},
        {"EscribirInfoCampo|0|0|Se\xF1"
         "al|1|10",
         "-"},
        {"EscribirInfoCampo|0|1|Activo|3|1", "-"},
        {"Crear|0|" + path, "1"},
        {"ValoresBooleanos|0|S\xED|No", "-"},
        {"NuevaFila|0", "0"},
        {"EscribirCampo|0|0|Pe\xF1"
         "a",
         "-"},
        {"EscribirCampo|0|1|S\xED", "-"},
        {"LeerInfoCampo|0|0",
         "10 [Se\xF1"
         "al] 1"},
        {"Posicionar|0|0", "0"},
        {"LeerCampo|0|0|16",
         "[Pe\xF1"
         "a]"},
        {"LeerCampo|0|1|16", "[S\xED]"},
        {"UsarANSI|0", "-"},
        {"LeerInfoCampo|0|0",
         "10 [Se\xA4"
         "al] 1"},
        {"LeerCampo|0|0|16",
         "[Pe\xA4"
         "a]"},
        {"LeerCampo|0|1|16", "[S\xA1]"},
        {"NuevaFila|0", "1"},
        {"EscribirCampo|0|0|Pe\xF1"
         "a",
         "-"},
        {"UsarANSI|1", "-"},
        {"Abrir|" + path, "1"},
        {"UltimoError|-1|64", "[Invalid descriptor]"},
    });
    // The path reached the file system unconverted.
    dfAccess file;
    ASSERT_TRUE(file.Open(dir.file(path))) << file.GetLastError();
    std::string name;
    dfAccess::FieldTypes type;
    unsigned size;
    ASSERT_TRUE(file.GetFieldInfo(0, name, type, size));
    EXPECT_EQ(name,
              "Se\xA4"
              "al");
    std::string value;
    ASSERT_TRUE(file.GoTo(0));
    ASSERT_TRUE(file.GetField(0, value));
    EXPECT_EQ(value,
              "Pe\xA4"
              "a");
    file.SetBoolValues("S\xA1", "No");
    ASSERT_TRUE(file.GetField(1, value));
    EXPECT_EQ(value, "S\xA1");
    // Written with ANSI mode off: stored unchanged.
    ASSERT_TRUE(file.GoTo(1));
    ASSERT_TRUE(file.GetField(0, value));
    EXPECT_EQ(value,
              "Pe\xF1"
              "a");
}

TEST_F(ZelbrinFileHost, AnsiModeConvertsMessages) {
    // The path inside "Can't create" is the file's text to the library, so in
    // ANSI mode the message as a whole is converted for the host.
    Expect({
        {"Nuevo", "0"},
        {"EscribirInfoCampo|0|0|N|0|4", "-"},
        {"Crear|0|no\xA4/x.f", "0"},
        {"UsarANSI|1", "-"},
        {"UltimoError|0|64", "[Can't create no\xF1/x.f]"},
        {"UltimoError|9|64", "[Invalid descriptor]"},
    });
}

// A name read from a file may fill all 16 bytes of its descriptor; the host's
// 17-byte buffer takes it with its NUL and nothing beyond.
TEST_F(ZelbrinFileHost, ASixteenCharacterNameFillsTheSeventeenByteBuffer) {
    {
        dfAccess file;
        file.SetFieldInfo(0, "ABCDEFGHIJKLMNOPQRST", dfAccess::String, 8);
        ASSERT_TRUE(file.Create(dir.file("names.f")));
    }
    std::string bytes = ReadFile(dir.file("names.f"));
    ASSERT_EQ(bytes.substr(10, 16), std::string("ABCDEFGHIJKLMNO\0", 16));
    bytes[10 + 15] = 'P';
    std::ofstream(dir.file("names.f"), std::ios::binary) << bytes;
    Expect({
        {"Abrir|names.f", "0"},
        {"LeerInfoCampo|0|0", "8 [ABCDEFGHIJKLMNOP] 1"},
    });
}

TEST_F(ZelbrinFileHost, EscribirInfoCampoKeepsFifteenCharactersAndIgnoresIndicesAbove24) {
    Expect({
        {"Nuevo", "0"},
        {"EscribirInfoCampo|0|25|Lejos|0|4", "-"},
        {"EscribirInfoCampo|0|-1|Negativo|0|4", "-"},
        {"EscribirInfoCampo|0|2|NombreMuyLargoDeCampo|1|6", "-"},
        {"Crear|0|f.f", "1"},
        {"Campos|0", "3"},
        {"LeerInfoCampo|0|0", "0 [] 0"},
        {"LeerInfoCampo|0|2", "6 [NombreMuyLargoD] 1"},
    });
}

}  // namespace
