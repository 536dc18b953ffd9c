// The import program as a user runs it: options, usage, every message and
// exit status, and what becomes of the target data file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "import_test_util.h"

namespace {

using namespace import_test;

// Runs the built import program on files in throwaway work folders and checks its exit status,
// standard error, standard output and the bytes of the data file it writes. A successful import is
// compared byte for byte with a reference file that MakeDataFile builds from the same fields and
// rows. Each ImportTool test owns one WorkDir. Table-driven tests make a fresh WorkDir per case,
// so one case's target cannot pass for another's. Failure tests first plant an old target, then
// check that its bytes and the folder listing are unchanged. Tests that rely on permission bits,
// owners, symbolic links, file-size limits or pathconf are compiled only outside Windows.
const std::string kUsage = "Uso: " + testsupport::BuiltProgram("import") +
                           " [-t] [-a] -[c | x] archivo_entrada archivo_encabezado archivo.f\n"
                           "\t-c: importa desde CSV\n"
                           "\t-x: importa desde XML\n"
                           "\t-t: ignora primer l\xA1nea (t\xA1tulos de campos, s\xA2lo CSV)\n"
                           "\t-a: archivo csv en ANSI\n";

// Name, type and byte size of each field of the sample department file, in record order:
// 2+24+1+1+8 gives 36 bytes a record. The CSV structure in
// ReadsCsvFilesThatBeginWithAByteOrderMarkAsUtf8 spells out the same five fields with type codes
// 0, 1, 3, 0 and 2.
const std::vector<FieldDef> kDtosFields = {
    {"Numero", dfAccess::Integer, 2}, {"Descripcion", dfAccess::String, 24},    {"EsEnvase", dfAccess::Bool, 1},
    {"IVA", dfAccess::Integer, 1},    {"ImpuestoInterno", dfAccess::Double, 8},
};
// Field values as text, in field order, with Bool as No/Yes and Double to six decimals. The first
// description holds a comma and the second holds double quotes, so the CSV form must quote them
// and double the inner quotes.
const std::vector<std::vector<std::string>> kDtosRows = {
    {"1",
     "Bebidas, fr\xA1"
     "as",
     "No", "1", "0.000000"},
    {"2", "Pan \"casero\"", "Yes", "2", "1.500000"},
};

// The sample department file "dtos.f" as field access itself writes it.
std::string ExpectedDtos(const WorkDir& dir) {
    // Built under Root() rather than Work(), so it never shows up in the Listing(dir.Work())
    // checks. For example, the listing at the end of ReplacesAnExistingTargetKeepingItsPermissions
    // holds only three names.
    const std::string path = (dir.Root() / "expected.f").string();
    // Rebuilt on every call, so each case's own WorkDir gets its own reference copy.
    MakeDataFile(path, kDtosFields, kDtosRows);
    return ReadFile(path);
}

class ImportTool : public ::testing::Test {
protected:
    // Every name is taken relative to the fixture's working folder through dir.Path.
    void Put(const std::string& name, const std::string& bytes) { WriteFile(dir.Path(name), bytes); }
    // The fixture is stored under its own name, which the argument strings then refer to.
    void PutFixture(const std::string& name) { Put(name, Fixture(name)); }
    // An existing target whose bytes must survive every failure.
    void PutOldTarget() { Put("dtos.f", kOldTarget); }
    // inputs lists the other names that must remain. They are sorted together with dtos.f because
    // Listing gives names in sorted order and the vectors are compared as a whole.
    void ExpectOldTargetAlone(const std::vector<std::string>& inputs) {
        EXPECT_EQ(ReadFile(dir.Path("dtos.f")), kOldTarget);
        std::vector<std::string> expected = inputs;
        expected.push_back("dtos.f");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Listing(dir.Work()), expected);  // no temporary file left behind
    }

    // The explicit length of 20 keeps the embedded NUL and the bytes after it (11 + 1 + 1 + 1 +
    // 6). Building from the bare literal would stop at the NUL. The high byte also makes sure the
    // target is compared as raw bytes.
    const std::string kOldTarget = std::string("old target \0\x01\xFF bytes", 20);
    WorkDir dir;
};

// A target name with an accented letter, in a subdirectory: the new file
// keeps the name's bytes, and no temporary file remains beside it.
TEST_F(ImportTool, TargetNamesKeepTheirBytes) {
    PutFixture("dtos_titles.csv");
    PutFixture("dtos_structure.csv");
    std::filesystem::create_directory(dir.Work() / "sub");
    // The name is passed as raw bytes, with no conversion, and is then read back through the very
    // same bytes.
    const std::string target = "sub/a\xF1o.f";
    const Result r = RunImport(dir, "-c -t dtos_titles.csv dtos_structure.csv " + target);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.Path(target)), ExpectedDtos(dir));
    // Exactly one entry in sub means the new file alone: nothing else was left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Work() / "sub"), {}), 1);
}

TEST_F(ImportTool, ImportsTheSampleDepartmentFileFromEveryInputForm) {
    // err is the exact standard error expected, so an empty string means the run must be silent.
    // data and structure name fixtures that are copied under the same names.
    const struct {
        const char* name;
        const char* data;
        const char* structure;
        const char* arguments;
        const char* err;
    } cases[] = {
        {"CSV with titles", "dtos_titles.csv", "dtos_structure.csv", "-c -t dtos_titles.csv dtos_structure.csv dtos.f",
         ""},
        // Options may follow the operands and be grouped.
        {"ANSI CSV", "dtos_ansi.csv", "dtos_structure.csv", "dtos_ansi.csv -ca dtos_structure.csv dtos.f", ""},
        {"XML", "dtos.xml", "dtos_structure.xml", "-x -a dtos.xml dtos_structure.xml dtos.f", ""},
        // XML needs ANSI mode: a warning, then imported as with it.
        {"XML without -a", "dtos.xml", "dtos_structure.xml", "-x dtos.xml dtos_structure.xml dtos.f",
         "En XML el modo ANSI es obligatorio\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case: a dtos.f left by an earlier case cannot satisfy this case's
        // check.
        WorkDir caseDir;
        WriteFile(caseDir.Path(c.data), Fixture(c.data));
        WriteFile(caseDir.Path(c.structure), Fixture(c.structure));
        const Result r = RunImport(caseDir, c.arguments);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        // Every input form must yield the very same bytes as the one reference file.
        EXPECT_EQ(ReadFile(caseDir.Path("dtos.f")), ExpectedDtos(caseDir));
    }
}

// The same tail is appended to both the data and the structure file. Text or a second element
// after the root would break well-formed XML, so success shows that reading stops at the root's
// close tag.
TEST_F(ImportTool, ReadsNothingAfterTheRootsCloseTag) {
    // Junk on the close tag's own line is never read, as junk on later lines.
    for (const std::string tail : {" junk", "<otro/>", "\r\njunk", "<<&"}) {
        SCOPED_TRACE(tail);
        Put("dtos.xml", Fixture("dtos.xml") + tail);
        Put("dtos_structure.xml", Fixture("dtos_structure.xml") + tail);
        const Result r = RunImport(dir, "-x -a dtos.xml dtos_structure.xml dtos.f");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // Each pass overwrites dtos.f in the same folder, and the comparison is made anew each
        // time.
        EXPECT_EQ(ReadFile(dir.Path("dtos.f")), ExpectedDtos(dir));
    }
}

// Every case exits with status 1 and prints the usage text, with before in front of it. Operands a
// and b are never created, so reaching status 1 rather than an open error (3 or 5) shows
// command-line checks come before any file is opened. The cases cover too few or too many
// operands, -u and -?, neither or both of -c and -x, and -t with XML.
TEST_F(ImportTool, ShowsTheUsageForBadCommandLines) {
    PutOldTarget();
    const struct {
        const char* arguments;
        const char* before;  // what precedes the usage text
    } cases[] = {
        {"", ""},
        {"-c a b", ""},
        {"-c a b dtos.f d", ""},
        {"-u a b dtos.f", ""},
        {"-? a b dtos.f", ""},
        {"-a a b dtos.f", "Debe elegir entre CSV y XML\n"},
        {"-c -x a b dtos.f", "Debe elegir entre CSV y XML\n"},
        {"-x -t a b dtos.f", "El ignorar t\xA1tulos s\xA2lo tiene sentido en CSV\n"},
        {"-- -c a b dtos.f", ""},  // after "--" the option is a fourth operand
    };
    for (const auto& c : cases) {
        const Result r = RunImport(dir, c.arguments);
        EXPECT_EQ(r.status, 1) << c.arguments;
        EXPECT_EQ(r.err, c.before + kUsage) << c.arguments;
    }
    // Unlike -u and -?, an unknown -z lets getopt print its own report first. That text is not
    // fixed here, so only the ending and the presence of a prefix are checked.
    const Result unknown = RunImport(dir, "-z -c a b dtos.f");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(unknown.err.ends_with(kUsage)) << unknown.err;
    EXPECT_NE(unknown.err, kUsage);  // getopt's own report comes first
    // No inputs exist, so the folder must hold only the untouched old target.
    ExpectOldTargetAlone({});
}

// One failing run. files is written before the run, and an empty message accepts any non-empty
// standard error.
struct FailureCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    const char* arguments;
    int status;
    std::string message;  // the whole standard error
};

TEST_F(ImportTool, FailsWithItsStatusAndMessageAndLeavesTheTargetAsItWas) {
    // CSV structure lines read name, type code, byte count. Code 0 is a 2-byte Integer and code 1
    // is a 24-byte String, matching the sample fields.
    const std::string structure = "Numero,0,2\r\nDescripcion,1,24\r\n";
    // The same two fields in XML. Each CampoN child holds Nombre, Tipo and Bytes, and N is the
    // field's index.
    const std::string xmlStructure =
        "<s><Campo0><Nombre>Numero</Nombre><Tipo>Integer</Tipo><Bytes>2</Bytes></Campo0>"
        "<Campo1><Nombre>Descripcion</Nombre><Tipo>String</Tipo><Bytes>24</Bytes></Campo1></s>";
    // 30 one-byte Integer fields, f0 to f29. The refusal names field 25, the first index past 25
    // fields numbered 0 to 24.
    std::string tooMany;
    for (int i = 0; i < 30; ++i) tooMany.append("f").append(std::to_string(i)).append(",0,1\r\n");
    // Statuses as the table sets them. 3 means the CSV structure cannot be opened. 4 means a
    // structure that breaks a rule: three items per line, 25 fields, a size that suits its type, a
    // record size of 1 to 512 (300+300=600 fails). 5 covers input that cannot be opened or does
    // not match, and most XML errors. 2 covers CSV quoting, conversion and an empty structure. 8
    // means a file that ends inside quotes. In the range cases the first row sits at the edge and
    // the second goes past it. For example, 1099511627775 is 2^40−1, the largest five-byte value.
    const FailureCase cases[] = {
        {"structure cannot be opened", {{"d.csv", "1,a\r\n"}}, "-c d.csv s.csv dtos.f", 3, "No se pudo abrir s.csv\n"},
        {"structure line without three items",
         {{"d.csv", "1,a\r\n"}, {"s.csv", "Numero,0,2\r\nDescripcion,1\r\n"}},
         "-c d.csv s.csv dtos.f",
         4,
         "Error en estructura de campos: Descripcion,1\n"},
        {"misplaced quote in the structure",
         {{"d.csv", "1,a\r\n"}, {"s.csv", "Numero,0,2\r\nDes\"c\",1,24\r\n"}},
         "-c d.csv s.csv dtos.f",
         2,
         "Error: \"c\",1,24\n"},
        {"structure ends inside quotes",
         {{"d.csv", "1,a\r\n"}, {"s.csv", "\"Numero,0,2\r\n"}},
         "-c d.csv s.csv dtos.f",
         8,
         "EOF!\n"},
        {"empty structure", {{"d.csv", "1,a\r\n"}, {"s.csv", ""}}, "-c d.csv s.csv dtos.f", 2, "No fields defined\n"},
        {"more than 25 fields",
         {{"d.csv", ""}, {"s.csv", tooMany}},
         "-c d.csv s.csv dtos.f",
         4,
         "Error en estructura de campos: m\xA0s de 25 campos (campo 25)\n"},
        {"a size that does not suit its type",
         {{"d.csv", ""}, {"s.csv", "Numero,0,3\r\n"}},
         "-c d.csv s.csv dtos.f",
         4,
         "Error en estructura de campos: el campo 0 (Numero) de tipo Integer no puede tener 3 bytes\n"},
        {"records above 512 bytes",
         {{"d.csv", ""}, {"s.csv", "a,1,300\r\nb,1,300\r\n"}},
         "-c d.csv s.csv dtos.f",
         4,
         "Error en estructura de campos: los campos suman 600 bytes (deben sumar de 1 a 512)\n"},
        {"input cannot be opened", {{"s.csv", structure}}, "-c d.csv s.csv dtos.f", 5, "No se pudo abrir d.csv\n"},
        {"item count differs",
         {{"s.csv", structure}, {"d.csv", "1,a\r\n2,b,c\r\n"}},
         "-c d.csv s.csv dtos.f",
         5,
         "d.csv no coincide con el archivo de campos\n"},
        {"empty line for two fields",
         {{"s.csv", structure}, {"d.csv", "1,a\r\n\r\n"}},
         "-c d.csv s.csv dtos.f",
         5,
         "d.csv no coincide con el archivo de campos\n"},
        {"blank after closing quote",
         {{"s.csv", structure}, {"d.csv", "1,a\r\n2,\"b\" \r\n"}},
         "-c d.csv s.csv dtos.f",
         2,
         "Error:  \n"},
        {"blank before opening quote",
         {{"s.csv", structure}, {"d.csv", "1, \"b\"\r\n"}},
         "-c d.csv s.csv dtos.f",
         2,
         "Error: \"b\"\n"},
        {"input ends inside quotes",
         {{"s.csv", structure}, {"d.csv", "1,a\r\n2,\"b\r\n"}},
         "-c d.csv s.csv dtos.f",
         8,
         "EOF!\n"},
        {"value that does not convert",
         {{"s.csv", "Familias,4,3\r\n"}, {"d.csv", "FF 0A 01\r\nFF 0A\r\n"}},
         "-c d.csv s.csv dtos.f",
         2,
         "Error converting field\n"},
        // Values that do not fit their field are refused, never stored wrapped.
        {"Integer too large for 2 bytes",
         {{"s.csv", "Numero,0,2\r\n"}, {"d.csv", "65535\r\n70000\r\n"}},
         "-c d.csv s.csv dtos.f",
         2,
         "Error converting field\n"},
        {"Integer too small for 1 byte",
         {{"s.csv", "IVA,0,1\r\n"}, {"d.csv", "-128\r\n-129\r\n"}},
         "-c d.csv s.csv dtos.f",
         2,
         "Error converting field\n"},
        {"article code above five bytes",
         {{"s.csv", "Codigo,4,5\r\n"}, {"d.csv", "1099511627775\r\n1099511627776\r\n"}},
         "-c d.csv s.csv dtos.f",
         2,
         "Error converting field\n"},
        {"negative article code",
         {{"s.csv", "Codigo,4,5\r\n"}, {"d.csv", "-5\r\n"}},
         "-c d.csv s.csv dtos.f",
         2,
         "Error converting field\n"},
        {"XML Integer too large",
         {{"s.xml", xmlStructure}, {"d.xml", "<r><Rec0><Numero>70000</Numero></Rec0></r>"}},
         "-x -a d.xml s.xml dtos.f",
         2,
         "Error converting field\n"},
        {"XML structure cannot be opened",
         {{"d.xml", "<r/>"}},
         "-x -a d.xml s.xml dtos.f",
         5,
         "Cannot open file s.xml: No such file or directory\n"},
        {"XML structure with a foreign child",
         {{"d.xml", "<r/>"}, {"s.xml", "<s><Otro/></s>"}},
         "-x -a d.xml s.xml dtos.f",
         5,
         "Error buscando tag <s>\n"},
        {"XML structure left undeclared",
         {{"d.xml", "<r/>"}, {"s.xml", "<s><Campo1><Tipo>Bool</Tipo><Bytes>1</Bytes></Campo1></s>"}},
         "-x -a d.xml s.xml dtos.f",
         5,
         "Error en estructura de campos: falta el campo 0\n"},
        {"XML structure without fields",
         {{"d.xml", "<r/>"}, {"s.xml", "<s></s>"}},
         "-x -a d.xml s.xml dtos.f",
         2,
         "No fields defined\n"},
        {"XML input cannot be opened",
         {{"s.xml", xmlStructure}},
         "-x -a d.xml s.xml dtos.f",
         5,
         "Cannot open file d.xml: No such file or directory\n"},
        {"XML input with a foreign child",
         {{"s.xml", xmlStructure}, {"d.xml", "<r><Rec0><Numero>1</Numero></Rec0><Fila/></r>"}},
         "-x -a d.xml s.xml dtos.f",
         5,
         "Error buscando tag <r>\n"},
        {"XML field not in the structure",
         {{"s.xml", xmlStructure},
          {"d.xml", "<r><Rec0><Numero>1</Numero></Rec0><Rec1><Numero>2</Numero><Precio>3</Precio></Rec1></r>"}},
         "-x -a d.xml s.xml dtos.f",
         5,
         "Campo 'Precio' no encontrado\n"},
        // The parser's message ends with a line end of its own, and one more follows it.
        {"XML input not well formed",
         {{"s.xml", xmlStructure}, {"d.xml", "<r>\n<Rec0><Numero>1</Numero></Rec0>\n"}},
         "-x -a d.xml s.xml dtos.f",
         5,
         "no element found at line 3\n\n"},
        {"XML structure not well formed",
         {{"d.xml", "<r/>"}, {"s.xml", "<s>\n<Campo0>\n</s>"}},
         "-x -a d.xml s.xml dtos.f",
         5,
         "mismatched tag at line 3\n\n"},
        {"XML record holding elements",
         {{"s.xml", xmlStructure}, {"d.xml", "<r><Rec0><Numero><x>1</x></Numero></Rec0></r>"}},
         "-x -a d.xml s.xml dtos.f",
         5,
         "No closing tag for <Numero>\n"},
    };
    // Each case runs in a fresh folder, so files from one case cannot turn another case's failure
    // into a success.
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir caseDir;
        std::vector<std::string> inputs;
        for (const auto& [name, bytes] : c.files) {
            WriteFile(caseDir.Path(name), bytes);
            // The names are kept so the listing check knows which files belong there.
            inputs.push_back(name);
        }
        // Planted after the inputs, so every case starts with an existing target that must
        // survive.
        WriteFile(caseDir.Path("dtos.f"), kOldTarget);
        const Result r = RunImport(caseDir, c.arguments);
        EXPECT_EQ(r.status, c.status);
        // Every case in this table sets a message, so the non-empty branch is only a fallback.
        if (!c.message.empty())
            EXPECT_EQ(r.err, c.message);
        else
            EXPECT_FALSE(r.err.empty());  // the XML reader's own message
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ReadFile(caseDir.Path("dtos.f")), kOldTarget);
        inputs.push_back("dtos.f");
        std::sort(inputs.begin(), inputs.end());
        // Compared with the sorted names, since Listing gives names in sorted order.
        EXPECT_EQ(Listing(caseDir.Work()), inputs);  // no temporary file left behind
    }
}

TEST_F(ImportTool, NamesInMessagesAreShownAsTyped) {
    // A UTF-8 console: the tool's own texts are converted from code page 850,
    // file names typed on the command line and element names read from UTF-8
    // XML are not converted a second time.
    const std::string ano = "a\xC3\xB1o";  // año in UTF-8
    // The arguments are split on whitespace, so no name used here may contain a blank. The run
    // uses a UTF-8 locale.
    const auto run = [&](const std::string& arguments) {
        std::vector<std::string> words;
        std::istringstream in(arguments);
        for (std::string word; in >> word;) words.push_back(word);
        return dir.RunProgram("import", words, "C.UTF-8");
    };
    Put("s.csv", "Numero,0,2\r\n");
    Put("s.xml", "<s><Campo0><Nombre>Numero</Nombre><Tipo>Integer</Tipo><Bytes>2</Bytes></Campo0></s>");
#ifdef _WIN32
    // A Windows console takes the tool's own code page 850 texts as they are.
    const std::string kTitlesOnlyInCsv = "El ignorar t\xA1tulos s\xA2lo tiene sentido en CSV\n";
#else
    // The same message, with each code page 850 letter replaced by its UTF-8 encoding.
    const std::string kTitlesOnlyInCsv = "El ignorar t\xC3\xADtulos s\xC3\xB3lo tiene sentido en CSV\n";
#endif
    // In the second case d.csv does not exist, yet status 3 names the structure, so the structure
    // is opened before the input. In the third case s.csv is also the input, and its three items
    // would not match one field, yet creating the target fails first with status 2.
    const struct {
        std::string arguments;
        int status;
        std::string message;
    } cases[] = {
        {"-c " + ano + ".csv s.csv out.f", 5, "No se pudo abrir " + ano + ".csv\n"},
        {"-c d.csv " + ano + ".csv out.f", 3, "No se pudo abrir " + ano + ".csv\n"},
        {"-c s.csv s.csv no/" + ano + ".f", 2, "Can't create no/" + ano + ".f\n"},
        {"-x -a x.xml s.xml out.f", 5, "Campo '" + ano + "' no encontrado\n"},
        {"-x -a y.xml s.xml out.f", 5, "No closing tag for <" + ano + ">\n"},
        {"-x -t x.xml s.xml out.f", 1, kTitlesOnlyInCsv},
    };
    // An element named with the UTF-8 name, which the structure lacks.
    Put("x.xml", "<r><Rec0><" + ano + ">1</" + ano + "></Rec0></r>");
    // The same element, holding a child element instead of text.
    Put("y.xml", "<r><Rec0><" + ano + "><x>1</x></" + ano + "></Rec0></r>");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Result r = run(c.arguments);
        EXPECT_EQ(r.status, c.status);
        // Only a prefix is compared, because a status 1 message is followed by the usage text.
        EXPECT_EQ(r.err.substr(0, c.message.size()), c.message);
    }
}

// A file-size limit (RLIMIT_FSIZE) stands for the full disk: POSIX only.
#ifndef _WIN32
TEST_F(ImportTool, FailsWithoutTouchingTheTargetWhenTheDiskIsFull) {
    // A file size limit makes the writes fail part of the way, like a full disk.
    Put("s.csv", "Texto,1,100\r\n");
    std::string rows;
    // 20000 rows, each stored as a 100-byte record, make about 2 MB of output. That is far beyond
    // the 131072-byte limit passed below, so writing fails part of the way through.
    for (int i = 0; i < 20000; ++i) rows += "row " + std::to_string(i) + " of a file larger than the limit\r\n";
    Put("d.csv", rows);
    PutOldTarget();
    const Result r = RunImport(dir, "-c d.csv s.csv dtos.f", 128 * 1024);
    // A failed write exits with status 2, the same status as a failed create.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Write error\n");
    // No partial target and no temporary file may remain.
    ExpectOldTargetAlone({"d.csv", "s.csv"});
}
#endif

// A target that names the input or the field-structure file, however it is
// spelled (a hard link, a symbolic link, a path through another folder), is
// refused before anything is read or created: no file changes.
TEST_F(ImportTool, TargetThatIsItsInputOrStructureFileIsRefusedUntouched) {
    Put("self.csv", Fixture("dtos_titles.csv"));
    Put("campos.csv", Fixture("dtos_structure.csv"));
    Put("self.xml", Fixture("dtos.xml"));
    Put("campos.xml", Fixture("dtos_structure.xml"));
    fs::create_directory(dir.Path("sub"));
    fs::create_hard_link(dir.Path("self.csv"), dir.Path("enlace.f"));
    // A hard link inside sub to the XML structure file.
    fs::create_hard_link(dir.Path("campos.xml"), dir.Path("sub/enlace.f"));
#ifndef _WIN32
    fs::create_symlink("self.csv", dir.Path("simbolico.f"));
    // Relative link targets are resolved from the link's own folder, so ../campos.csv leads from
    // sub back up to the structure file.
    fs::create_symlink("../campos.csv", dir.Path("sub/simbolico.f"));
#endif
    // Every file of the folder and of sub/, with its bytes.
    const auto files = [this] {
        // Each file of both folders, read through any link it is. The "sub" entry itself is
        // skipped because it is a folder.
        std::map<std::string, std::string> all;
        for (const std::string folder : {"", "sub/"})
            for (const std::string& name : Listing(dir.Path(folder)))
                if (name != "sub") all[folder + name] = ReadFile(dir.Path(folder + name));
        return all;
    };
    // Taken before any run, so each case is compared with the untouched state.
    const std::map<std::string, std::string> before = files();

    // same is the operand the target turns out to be, as it was typed. The message names both the
    // target and that operand as typed.
    const struct {
        std::string arguments;
        std::string target;
        std::string same;  // the file it is, as typed
    } cases[] = {
        {"-c -t self.csv campos.csv self.csv", "self.csv", "self.csv"},
        {"-c -t self.csv campos.csv ./self.csv", "./self.csv", "self.csv"},
        {"-c -t self.csv campos.csv sub/../self.csv", "sub/../self.csv", "self.csv"},
        {"-c -t self.csv campos.csv enlace.f", "enlace.f", "self.csv"},
        {"-c -t self.csv campos.csv campos.csv", "campos.csv", "campos.csv"},
        {"-x -a self.xml campos.xml self.xml", "self.xml", "self.xml"},
        {"-x -a self.xml campos.xml sub/enlace.f", "sub/enlace.f", "campos.xml"},
        {"-x -a self.xml campos.xml campos.xml", "campos.xml", "campos.xml"},
#ifndef _WIN32
        {"-c -t self.csv campos.csv simbolico.f", "simbolico.f", "self.csv"},
        {"-c -t self.csv campos.csv sub/simbolico.f", "sub/simbolico.f", "campos.csv"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Result r = RunImport(dir, c.arguments);
        // Status 1, as for a bad command line, and nothing changes, not even the file that the
        // target names.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "No se pudo crear " + c.target + ": es el mismo archivo que " + c.same + "\n");
        EXPECT_EQ(files(), before);
    }
}

TEST_F(ImportTool, RefusesATargetItMayNotWrite) {
    PutFixture("dtos_titles.csv");
    PutFixture("dtos_structure.csv");
    // A directory that does not exist.
    Result r = RunImport(dir, "-c -t dtos_titles.csv dtos_structure.csv missing/dtos.f");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Can't create missing/dtos.f\n");
    // A write-protected target (unless the tests run with the power to write it anyway).
    PutOldTarget();
    // Read-only for everyone. A privileged user can still write it, and then the check is skipped.
    chmod(dir.Path("dtos.f").c_str(), 0444);
    if (access(dir.Path("dtos.f").c_str(), W_OK) != 0) {
        r = RunImport(dir, "-c -t dtos_titles.csv dtos_structure.csv dtos.f");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "Can't create dtos.f\n");
        // The refused target keeps its bytes, and no temporary file is left.
        ExpectOldTargetAlone({"dtos_structure.csv", "dtos_titles.csv"});
    }
    // A directory as target.
    fs::create_directory(dir.Path("adir"));
    // A folder cannot be replaced by the data file: status 2.
    r = RunImport(dir, "-c -t dtos_titles.csv dtos_structure.csv adir");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Can't create adir\n");
}

// POSIX permission bits.
#ifndef _WIN32
TEST_F(ImportTool, ReplacesAnExistingTargetKeepingItsPermissions) {
    PutFixture("dtos_titles.csv");
    PutFixture("dtos_structure.csv");
    PutOldTarget();
    // 0640 differs from the mode a new file would usually get, so keeping it shows the old mode
    // was carried over.
    chmod(dir.Path("dtos.f").c_str(), 0640);
    const Result r = RunImport(dir, "-c -t dtos_titles.csv dtos_structure.csv dtos.f");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.Path("dtos.f")), ExpectedDtos(dir));
    struct stat st {};
    ASSERT_EQ(stat(dir.Path("dtos.f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Exactly the two inputs and the target remain, so no temporary file is left.
    EXPECT_EQ(Listing(dir.Work()), (std::vector<std::string>{"dtos.f", "dtos_structure.csv", "dtos_titles.csv"}));
}
#endif

// Symbolic links, which Wine cannot make.
#ifndef _WIN32
TEST_F(ImportTool, ReplacesTheFileALinkNamesAndKeepsTheLink) {
    PutFixture("dtos_titles.csv");
    PutFixture("dtos_structure.csv");
    fs::create_directory(dir.Path("real"));
    WriteFile(dir.Path("real/dtos.f"), kOldTarget);
    // The link is made relative to the working folder where it lives.
    fs::create_symlink("real/dtos.f", dir.Path("link.f"));
    // Points at a file that does not exist yet.
    fs::create_symlink("real/new.f", dir.Path("dangling.f"));  // its file is created there
    for (const char* link : {"link.f", "dangling.f"}) {
        SCOPED_TRACE(link);
        const Result r = RunImport(dir, std::string("-c -t dtos_titles.csv dtos_structure.csv ") + link);
        EXPECT_EQ(r.status, 0) << r.err;
        // It must still be a link: the data is written to the file it names, not in place of the
        // link.
        EXPECT_TRUE(fs::is_symlink(dir.Path(link)));
        EXPECT_EQ(ReadFile(dir.Path(link)), ExpectedDtos(dir));
    }
    // real now holds the replaced old file and the newly created one.
    EXPECT_EQ(Listing(dir.Work() / "real"), (std::vector<std::string>{"dtos.f", "new.f"}));
}
#endif

// POSIX owners and groups.
#ifndef _WIN32
TEST_F(ImportTool, ReplacesAnExistingTargetKeepingItsOwnerAndGroup) {
    // Changing a file's owner needs a privileged user.
    if (geteuid() != 0) GTEST_SKIP() << "only a privileged user can give the old target another owner";
    PutFixture("dtos_titles.csv");
    PutFixture("dtos_structure.csv");
    PutOldTarget();
    // Gives the old target an owner and group other than the running user's.
    ASSERT_EQ(chown(dir.Path("dtos.f").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(dir.Path("dtos.f").c_str(), 0664), 0);
    const Result r = RunImport(dir, "-c -t dtos_titles.csv dtos_structure.csv dtos.f");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.Path("dtos.f")), ExpectedDtos(dir));
    struct stat st {};
    ASSERT_EQ(stat(dir.Path("dtos.f").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    // Masked with 07777, so the special bits are checked as well, and 0664 has none of them.
    EXPECT_EQ(st.st_mode & 07777, 0664u);
}
#endif

// The longest name the file system takes, asked through pathconf: POSIX only.
#ifndef _WIN32
TEST_F(ImportTool, TargetNameOfTheLongestLengthIsImported) {
    PutFixture("dtos_titles.csv");
    PutFixture("dtos_structure.csv");
    // pathconf returns -1 when it cannot tell, and 255 is used then.
    const long nameMax = pathconf(dir.Work().c_str(), _PC_NAME_MAX);
    // A name already at the longest length leaves no room to add even one character, yet the
    // import must still succeed.
    const std::string name(nameMax > 0 ? static_cast<size_t>(nameMax) : 255, 'd');
    Put(name, kOldTarget);
    // Shows the file system took the name, so a failure below comes from the import.
    ASSERT_EQ(ReadFile(dir.Path(name)), kOldTarget);
    const Result r = RunImport(dir, "-c -t dtos_titles.csv dtos_structure.csv " + name);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.Path(name)), ExpectedDtos(dir));
    // The long name sorts first, because its second letter d comes before t.
    EXPECT_EQ(Listing(dir.Work()), (std::vector<std::string>{name, "dtos_structure.csv", "dtos_titles.csv"}));
}
#endif

TEST_F(ImportTool, BuildsAnEmptyDataFileFromAnEmptyInput) {
    Put("s.csv", "Numero,0,2\r\n");
    Put("empty.csv", "");
    Put("titles.csv", "Numero\r\n");
    for (const char* arguments :
         {"-c empty.csv s.csv dtos.f", "-c -t titles.csv s.csv dtos.f", "-c -t empty.csv s.csv dtos.f"}) {
        const Result r = RunImport(dir, arguments);
        EXPECT_EQ(r.status, 0) << arguments << r.err;
        const std::string bytes = ReadFile(dir.Path("dtos.f"));
        // One Integer field and no rows give a 485-byte file, and it reads back as zero rows.
        EXPECT_EQ(bytes.size(), 485u) << arguments;  // the header and no rows
        EXPECT_EQ(ReadRows(dir.Path("dtos.f")).size(), 0u);
    }
}

TEST_F(ImportTool, SkipsTheTitleLineWhateverItHolds) {
    // Not even a valid CSV line: -t skips it unread.
    Put("s.csv", "Numero,0,2\r\nDescripcion,1,24\r\n");
    // The quoted item is followed by y and then a lone quote, which is not valid CSV.
    Put("d.csv", "\"Numero, x\"y \"\r\n7,siete\r\n");
    const Result r = RunImport(dir, "-c -t d.csv s.csv t.f");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadRows(dir.Path("t.f")), (std::vector<std::vector<std::string>>{{"7", "siete"}}));
    // Without -t the same first line is a misplaced quote.
    const Result without = RunImport(dir, "-c d.csv s.csv u.f");
    EXPECT_EQ(without.status, 2);
    // The message holds the rest of the line from the point where the quoted item should have
    // ended.
    EXPECT_EQ(without.err, "Error: y \"\n");
}

TEST_F(ImportTool, StoresArticleCodesFromDecimalText) {
    Put("s.csv", "Codigo,4,5\r\nOtro,4,4\r\n");
    // The second row's empty code stands for code 0. 1099511627775 fills all five bytes.
    Put("d.csv", "12345,00 00 30 39\r\n,00 00 00 00\r\n1099511627775,FF FF FF FF\r\n");
    const Result r = RunImport(dir, "-c d.csv s.csv stock.f");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = ReadFile(dir.Path("stock.f"));
    // Here the records start at offset 512, each 5+4=9 bytes, three rows in all.
    ASSERT_EQ(bytes.size(), 512u + 3 * 9);
    // 12345 is 0x3039, stored low byte first in five bytes. The four-byte field given as 00 00 30
    // 39 gets the same bytes 39 30 00 00, so its hex groups are read most significant first.
    EXPECT_EQ(bytes.substr(512, 9), std::string("\x39\x30\x00\x00\x00\x39\x30\x00\x00", 9));
    EXPECT_EQ(bytes.substr(521, 9), std::string(9, '\0'));  // an empty code is code 0
    EXPECT_EQ(bytes.substr(530, 9), std::string(9, '\xFF'));
}

TEST_F(ImportTool, ConvertsAnsiLettersOnlyInAnsiMode) {
    Put("s.csv", "Texto,1,8\r\n");
    Put("d.csv", "\xE1\xF1\r\n");  // á ñ in ISO-8859-1
    // With -a the letters are changed into other single bytes.
    ASSERT_EQ(RunImport(dir, "-c -a d.csv s.csv ansi.f").status, 0);
    ASSERT_EQ(RunImport(dir, "-c d.csv s.csv raw.f").status, 0);
    // Without -a the same bytes are stored unchanged.
    EXPECT_EQ(ReadRows(dir.Path("ansi.f")), (std::vector<std::vector<std::string>>{{"\xA0\xA4"}}));
    EXPECT_EQ(ReadRows(dir.Path("raw.f")), (std::vector<std::vector<std::string>>{{"\xE1\xF1"}}));
}

TEST_F(ImportTool, ReadsCsvFilesThatBeginWithAByteOrderMarkAsUtf8) {
    // As a spreadsheet saves them: the mark, then UTF-8 text (í is C3 AD).
    const std::string mark = "\xEF\xBB\xBF";
    const std::string structure =
        "Numero,0,2\r\nDescripcion,1,24\r\nEsEnvase,3,1\r\nIVA,0,1\r\nImpuestoInterno,2,8\r\n";
    const std::string rows =
        "1,\"Bebidas, fr\xC3\xAD"
        "as\",No,1,0.000000\r\n2,\"Pan \"\"casero\"\"\",Yes,2,1.500000\r\n";
    const std::string titles = "Numero,Descripcion,EsEnvase,IVA,ImpuestoInterno\r\n";
    // The mark makes a file's text count as UTF-8 even with -a, and still with -t, where the title
    // line follows it. A marked structure does not affect the input: in that case the input
    // carries the single byte that the unmarked file holds in place of the UTF-8 pair.
    const struct {
        const char* what;
        std::string structure;
        std::string input;
        const char* options;
    } cases[] = {
        {"marked input", structure, mark + rows, "-c"},
        {"marked input in ANSI mode", structure, mark + rows, "-c -a"},
        {"marked input with titles", structure, mark + titles + rows, "-c -t"},
        {"marked structure", mark + structure,
         rows.substr(0, rows.find("fr")) +
             "fr\xA1"
             "as" +
             rows.substr(rows.find("as\"") + 2),
         "-c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Put("s.csv", c.structure);
        Put("d.csv", c.input);
        const Result r = RunImport(dir, std::string(c.options) + " d.csv s.csv dtos.f");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The UTF-8 text ends up as the same bytes as the unmarked sample.
        EXPECT_EQ(ReadFile(dir.Path("dtos.f")), ExpectedDtos(dir));
    }
    // A mark anywhere but at the start is text like any other.
    Put("s.csv", "Texto,1,8\r\n");
    Put("d.csv", "a\r\n" + mark + "b\r\n");
    ASSERT_EQ(RunImport(dir, "-c d.csv s.csv m.f").status, 0);
    // A mark after the first line is kept as three bytes of the item.
    EXPECT_EQ(ReadRows(dir.Path("m.f")), (std::vector<std::vector<std::string>>{{"a"}, {mark + "b"}}));
}

TEST_F(ImportTool, ReadsLongLinesWhole) {
    // Far beyond 2047 characters a line: every row is imported, none dropped.
    Put("s.csv", "Numero,0,4\r\nTexto,1,500\r\n");
    const std::string padding(5000, ' ');
    std::string rows;
    // Each line is more than 5000 characters, a quoted run of blanks followed by the row's digit.
    for (int i = 0; i < 10; ++i) rows += std::to_string(i) + ",\"" + padding + std::to_string(i) + "\"\r\n";
    Put("d.csv", rows);
    const Result r = RunImport(dir, "-c d.csv s.csv long.f");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto stored = ReadRows(dir.Path("long.f"));
    ASSERT_EQ(stored.size(), 10u);
    EXPECT_EQ(stored[9][0], "9");
    // The 500-byte field holds 499 characters. That is the leading run of blanks, so the digit at
    // the end is cut off.
    EXPECT_EQ(stored[9][1], std::string(499, ' '));  // cut to the field, as field access stores it
}

TEST_F(ImportTool, ImportsOneFieldFromEmptyLines) {
    Put("s.csv", "Texto,1,8\r\n");
    Put("d.csv", "\r\n\r\nx\r\n");
    ASSERT_EQ(RunImport(dir, "-c d.csv s.csv t.f").status, 0);
    // With a single field an empty line is one empty item, unlike the case with two fields, where
    // it does not match the structure.
    EXPECT_EQ(ReadRows(dir.Path("t.f")), (std::vector<std::vector<std::string>>{{""}, {""}, {"x"}}));
}

TEST_F(ImportTool, WritesRowsAcrossBlocksAsFieldAccessDoes) {
    // 37-byte records, 13 to a block: 40 rows fill three blocks and part of a fourth.
    const std::vector<FieldDef> fields = {
        {"Numero", dfAccess::Integer, 2}, {"Clave", dfAccess::Integer, 4}, {"Nombre", dfAccess::String, 31}};
    std::vector<std::vector<std::string>> rows;
    std::string csv;
    for (int i = 0; i < 40; ++i) {
        // Negative Clave values check that the 4-byte Integer keeps its sign. The 40th row is the
        // one that goes past 3×13=39 and starts the fourth block.
        rows.push_back({std::to_string(i), std::to_string(-i * 1000), "Cajero " + std::to_string(i)});
        csv += rows.back()[0] + "," + rows.back()[1] + "," + rows.back()[2] + "\r\n";
    }
    Put("s.csv", "Numero,0,2\r\nClave,0,4\r\nNombre,1,31\r\n");
    Put("d.csv", csv);
    ASSERT_EQ(RunImport(dir, "-c d.csv s.csv cajeros.f").status, 0);
    // Built under Root() with the same fields and rows, then compared whole, headers included.
    const std::string expected = (dir.Root() / "expected.f").string();
    MakeDataFile(expected, fields, rows);
    EXPECT_EQ(ReadFile(dir.Path("cajeros.f")), ReadFile(expected));
}

}  // namespace
