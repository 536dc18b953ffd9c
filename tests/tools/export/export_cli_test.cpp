// The export program's command line: options in any order, usage text,
// messages and exit statuses, and that a refused run touches no file.
#include <gtest/gtest.h>

#include "export_test_util.h"
#include "tools/export/sample_data.h"

namespace export_test {
namespace {

// Each test gets a fresh WorkDir holding only the sample data file dtos.f, whose bytes are kept so
// that a refused run can be shown to have left it unchanged.
class ExportCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // An ASSERT in SetUp ends the test at once, so no case runs without its data file; `error`
        // carries the reason into the failure message.
        ASSERT_TRUE(Export::WriteSampleDepartments(dir.Path("dtos.f"), error)) << error;
        dataBytes = ReadFile(dir.Path("dtos.f"));
    }
    // Nothing but the data file, unchanged, is in the work directory.
    void ExpectNothingTouched() {
        // Listing is sorted and sees only Work(); the captured stdout and stderr land in Root()
        // beside it, so a lone "dtos.f" means the run created no output or structure file, not
        // even an empty one.
        EXPECT_EQ(Listing(dir.Work()), std::vector<std::string>{"dtos.f"});
        EXPECT_EQ(ReadFile(dir.Path("dtos.f")), dataBytes);
    }

    WorkDir dir;
    std::string dataBytes;
    // The usage text is built from the program's full path, the same path the invalid-option
    // messages start with.
    const std::string usage = UsageText(BuiltProgram("export"));
};

TEST_F(ExportCommandLine, OptionsMayFollowOrSurroundTheFileNames) {
    // Options before, after or between the names, bundled, repeated, or ended by "--" must all
    // give the same file as the dtos_titles.csv fixture.
    const std::vector<std::vector<std::string>> forms = {
        {"-c", "-t", "dtos.f", "out.csv"},
        {"dtos.f", "out.csv", "-c", "-t"},
        {"-ct", "dtos.f", "out.csv"},
        {"dtos.f", "-tc", "out.csv"},
        {"-t", "dtos.f", "-c", "-c", "out.csv", "-t"},
        {"-ct", "--", "dtos.f", "out.csv"},
    };
    for (const auto& args : forms) {
        // Removed before each form so that a file left by an earlier form cannot satisfy the
        // check; removing a missing file only returns false.
        std::filesystem::remove(dir.Path("out.csv"));
        const Result r = RunExport(dir, args);
        // The form's first word labels a failure, since the forms differ there.
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ReadFile(dir.Path("out.csv")), Fixture("dtos_titles.csv"));
    }
}

TEST_F(ExportCommandLine, DoubleDashEndsTheOptions) {
    // "-t" after "--" is the output file's name.
    const Result r = RunExport(dir, {"-c", "--", "dtos.f", "-t"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The fixture without titles shows that "-t" was taken as a name and not as an option.
    EXPECT_EQ(ReadFile(dir.Path("-t")), Fixture("dtos.csv"));
}

TEST_F(ExportCommandLine, StructureFileNameIsTheRestOfTheWordOrTheNextWord) {
    // Each form pairs the arguments with the structure file name they should produce: the rest of
    // the word, the next word, a leading ':' kept as part of the name, and the last of two -h
    // options.
    const std::vector<std::pair<std::vector<std::string>, std::string>> forms = {
        {{"-c", "-h", "campos.csv", "dtos.f", "out.csv"}, "campos.csv"},
        {{"-c", "-hcampos.csv", "dtos.f", "out.csv"}, "campos.csv"},
        {{"-ch", "campos.csv", "dtos.f", "out.csv"}, "campos.csv"},
        {{"-c", "-h:campos.csv", "dtos.f", "out.csv"}, ":campos.csv"},
        {{"-c", "-h", "first.csv", "dtos.f", "out.csv", "-h", "last.csv"}, "last.csv"},
    };
    for (const auto& [args, name] : forms) {
        // Everything but dtos.f is cleared, so the listing below shows only this run's files;
        // "first.csv" must not appear.
        for (const auto& file : Listing(dir.Work())) {
            if (file != "dtos.f") std::filesystem::remove(dir.Path(file));
        }
        const Result r = RunExport(dir, args);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> expected = {name, "dtos.f", "out.csv"};
        // Sorted to match Listing: for ":campos.csv" it is {":campos.csv", "dtos.f", "out.csv"},
        // for "last.csv" {"dtos.f", "last.csv", "out.csv"}.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Listing(dir.Work()), expected) << name;
        EXPECT_EQ(ReadFile(dir.Path(name)), Fixture("dtos_campos.csv"));
    }
}

TEST_F(ExportCommandLine, EmptyStructureFileNameMeansNone) {
    // A later -h with an empty name cancels the earlier one, so no campos.csv is written.
    const Result r = RunExport(dir, {"-c", "-h", "campos.csv", "-h", "", "dtos.f", "out.csv"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Listing(dir.Work()), (std::vector<std::string>{"dtos.f", "out.csv"}));
}

TEST_F(ExportCommandLine, UsageTextAndStatusOneForWrongCommandLines) {
    struct Case {
        std::vector<std::string> args;
        std::string before;  // what precedes the usage text
    };
    const std::string program = BuiltProgram("export");
    // Covers a help request, too few or too many names, no arguments, both or neither of -c and
    // -x, titles with XML, and getopt-style errors; each is status 1 with any message followed by
    // the usage text.
    const std::vector<Case> cases = {
        {{"-u"}, ""},
        {{"-?"}, ""},
        {{"-c", "-u", "dtos.f", "out"}, ""},
        {{"-c", "dtos.f"}, ""},
        {{"-c", "dtos.f", "a", "b"}, ""},
        {{}, ""},
        {{"-c", "-x", "dtos.f", "out"}, "Debe elegir entre CSV y XML\n"},
        {{"-cx", "dtos.f", "out"}, "Debe elegir entre CSV y XML\n"},
        {{"dtos.f", "out"}, "Debe elegir entre CSV y XML\n"},
        {{"-t", "-a", "dtos.f", "out"}, "Debe elegir entre CSV y XML\n"},
        {{"-x", "-a", "-t", "dtos.f", "out"},
         "La exportaci\xA2"
         "n de t\xA1"
         "tulos s\xA2"
         "lo tiene sentido en CSV\n"},
        {{"-x", "-t", "dtos.f", "out"},
         "La exportaci\xA2"
         "n de t\xA1"
         "tulos s\xA2"
         "lo tiene sentido en CSV\n"},
        {{"-c", "-z", "dtos.f", "out"}, program + ": invalid option -- 'z'\n"},
        {{"-c", "dtos.f", "out", "-h"}, program + ": option requires an argument -- 'h'\n"},
    };
    for (const auto& c : cases) {
        const Result r = RunExport(dir, c.args);
        // Labels the failure by the first argument, or "(none)" for the empty command line.
        const std::string shown = c.args.empty() ? "(none)" : c.args[0] + " ...";
        EXPECT_EQ(r.status, 1) << shown;
        EXPECT_EQ(r.err, c.before + usage) << shown;
        EXPECT_EQ(r.out, "");
        // Checked for every case, so no refused command line may create or change a file.
        ExpectNothingTouched();
    }
}

TEST_F(ExportCommandLine, UnknownLetterStopsParsingAtOnce) {
    // The wrong letter comes before the -c/-x check could complain.
    const Result r = RunExport(dir, {"-q", "-c", "-x"});
    EXPECT_EQ(r.status, 1);
    // The invalid-option message comes alone, without the CSV/XML message that -c together with -x
    // would otherwise add.
    EXPECT_EQ(r.err, BuiltProgram("export") + ": invalid option -- 'q'\n" + usage);
}

TEST_F(ExportCommandLine, XmlWithoutAnsiWarnsAndGoesOn) {
    // Without -a the XML run warns but still exits 0 and writes the same file as the run with -a
    // below.
    Result r = RunExport(dir, {"-x", "dtos.f", "dtos.xml"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "En XML el modo ANSI es obligatorio\n");
    EXPECT_EQ(ReadFile(dir.Path("dtos.xml")), Fixture("dtos.xml"));

    r = RunExport(dir, {"-x", "-a", "dtos.f", "dtos2.xml"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(dir.Path("dtos2.xml")), Fixture("dtos.xml"));
}

// The console follows the locale on POSIX; on Windows it takes CP850 as is
// (platform/console_test.cpp).
#ifndef _WIN32
TEST_F(ExportCommandLine, MessagesFollowAUtf8Console) {
    // Only the first line is compared; the usage text that follows is not checked here.
    const Result r = RunExport(dir, {"-x", "-t", "dtos.f", "out"}, "C.UTF-8");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "La exportaci\xC3\xB3n de t\xC3\xADtulos s\xC3\xB3lo tiene sentido en CSV");
}

TEST_F(ExportCommandLine, NamesInMessagesAreShownAsTyped) {
    // A UTF-8 console: the tool's own texts are converted from code page 850,
    // the names typed on the command line are not converted a second time.
    const std::string ano = "a\xC3\xB1o";  // año, as a UTF-8 terminal types it
    Result r = RunExport(dir, {"-c", ano + ".f", "out.csv"}, "C.UTF-8");
    // Status 2 is the data file, 3 the output and 4 the structure file; each message shows the
    // typed name byte for byte.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Can't open " + ano + ".f\n");
    r = RunExport(dir, {"-c", "dtos.f", "no/" + ano + ".csv"}, "C.UTF-8");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "No se pudo crear no/" + ano + ".csv\n");
    r = RunExport(dir, {"-c", "-h", "no/" + ano + ".csv", "dtos.f", "out.csv"}, "C.UTF-8");
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "No se pudo crear no/" + ano + ".csv\n");
    // A console that is not UTF-8 gets every byte as it is.
    r = RunExport(dir, {"-c", ano + ".f", "out.csv"});
    EXPECT_EQ(r.err, "Can't open " + ano + ".f\n");
}
#endif

TEST_F(ExportCommandLine, MissingDataFileIsStatusTwoAndCreatesNothing) {
    // A pre-existing output shows that a failure on the data file comes before the output is
    // opened or truncated.
    WriteFile(dir.Path("out.csv"), "keep me");
    const Result r = RunExport(dir, {"-c", "-h", "campos.csv", "nofile.f", "out.csv"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Can't open nofile.f\n");
    EXPECT_EQ(ReadFile(dir.Path("out.csv")), "keep me");
    EXPECT_FALSE(std::filesystem::exists(dir.Path("campos.csv")));
}

TEST_F(ExportCommandLine, FilesThatAreNoDataFilesAreStatusTwo) {
    // Both files are all zero bytes: the 100-byte one fails while its header is read, the 600-byte
    // one gets past that and is refused as invalid.
    WriteFile(dir.Path("short.f"), std::string(100, '\0'));
    WriteFile(dir.Path("magic.f"), std::string(600, '\0'));
    const std::pair<std::string, std::string> cases[] = {
        {"short.f", "Error reading header\n"},
        {"magic.f", "Not a valid file\n"},
    };
    for (const auto& [file, message] : cases) {
        const Result r = RunExport(dir, {"-c", file, "out.csv"});
        EXPECT_EQ(r.status, 2) << file;
        EXPECT_EQ(r.err, message);
        EXPECT_FALSE(std::filesystem::exists(dir.Path("out.csv")));
    }
}

TEST_F(ExportCommandLine, OutputThatCannotBeCreatedIsStatusThree) {
    // The missing directory makes the output impossible to create; ExpectNothingTouched also shows
    // that the requested campos.csv was not written.
    const Result r = RunExport(dir, {"-c", "-h", "campos.csv", "dtos.f", "nodir/out.csv"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "No se pudo crear nodir/out.csv\n");
    ExpectNothingTouched();
}

TEST_F(ExportCommandLine, StructureFileThatCannotBeCreatedIsStatusFourAndTouchesNoOutput) {
    Result r = RunExport(dir, {"-x", "-a", "-h", "nodir/campos.xml", "dtos.f", "out.xml"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "No se pudo crear nodir/campos.xml\n");
    // When the structure file fails, the output is not created either.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out.xml")));
    // An existing output is not emptied either.
    WriteFile(dir.Path("out.csv"), "keep me");
    r = RunExport(dir, {"-c", "-h", "nodir/campos.csv", "dtos.f", "out.csv"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(ReadFile(dir.Path("out.csv")), "keep me");
    // Only the data file and the untouched output remain.
    EXPECT_EQ(Listing(dir.Work()), (std::vector<std::string>{"dtos.f", "out.csv"}));
}

}  // namespace
}  // namespace export_test
