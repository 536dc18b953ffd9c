// The four interchange files as the export program writes them, byte for
// byte: the sample department file, every field type, quoting, element names,
// PLU fields, files without rows or fields, ANSI on and off, and what stays
// behind when a row or field cannot be read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "core/store/datafile_format.h"
#include "export_test_util.h"
#include "interchange/XML.h"
#include "interchange/import_export.h"
#include "support/arguments.h"
#include "support/comma_locale.h"
#include "tools/export/export.h"
#include "tools/export/sample_data.h"

namespace export_test {
namespace {

// Checks the export program's output files byte for byte against fixtures or against documents
// built here, for CSV, XML and the structure file the -h option names. Most tests build a data
// file with MakeDataFile or WriteSampleDepartments and sometimes damage it with Patch or
// resize_file. They then run the export through RunExport in the fixture's WorkDir and compare the
// written files. XmlData and XmlStructure rebuild the expected XML: a kDecl line, CRLF line ends,
// tab indentation and numbered Rec or Campo elements. The last two tests call Export::Run in the
// test process instead.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n";

// An XML data file: root element `root`, one row element per row holding
// (element name, text) pairs already escaped.
std::string XmlData(const std::string& root,
                    const std::vector<std::vector<std::pair<std::string, std::string>>>& rows) {
    // The root opening tag follows the declaration directly, because kDecl already ends in CRLF.
    std::string doc = kDecl + "<" + root + ">";
    for (size_t r = 0; r < rows.size(); ++r) {
        // Row elements are named Rec plus the zero-based row index, so the first row is Rec0. Each
        // opening tag starts a new CRLF line with one tab.
        doc += "\r\n\t<Rec" + std::to_string(r) + ">";
        for (const auto& [name, text] : rows[r]) doc += "\r\n\t\t<" + name + ">" + text + "</" + name + ">";
        doc += "\r\n\t</Rec" + std::to_string(r) + ">";
    }
    // With no rows this gives the declaration, then "<root>\r\n</root>", the form the empty-file
    // cases expect.
    return doc + "\r\n</" + root + ">";
}

// One field as the XML structure file describes it: the name as written in Nombre, the type name
// as written in Tipo, and the byte count for Bytes.
struct StructLine {
    std::string name;
    std::string type;
    unsigned size;
};

// Builds the structure document: one Campo element per field, holding Nombre, Tipo and Bytes lines
// indented with two tabs.
std::string XmlStructure(const std::string& root, const std::vector<StructLine>& fields) {
    std::string doc = kDecl + "<" + root + ">";
    for (size_t i = 0; i < fields.size(); ++i) {
        // Descriptor elements are numbered from 0 in field order, the same way data rows use Rec.
        const std::string campo = "Campo" + std::to_string(i);
        doc += "\r\n\t<" + campo + ">\r\n\t\t<Nombre>" + fields[i].name + "</Nombre>\r\n\t\t<Tipo>" + fields[i].type +
               "</Tipo>\r\n\t\t<Bytes>" + std::to_string(fields[i].size) + "</Bytes>\r\n\t</" + campo + ">";
    }
    return doc + "\r\n</" + root + ">";
}

// Each test gets a fresh WorkDir. Read looks file names up inside it.
class ExportFiles : public ::testing::Test {
protected:
    std::string Read(const std::string& name) { return ReadFile(dir.Path(name)); }
    // Every run must match its exit status and its whole stderr text exactly and must print
    // nothing on stdout. On a wrong status the arguments and stderr are added to the message.
    void ExpectRun(const std::vector<std::string>& args, int status = 0, const std::string& err = "") {
        const Result r = RunExport(dir, args);
        EXPECT_EQ(r.status, status) << args[0] << " " << r.err;
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.out, "");
    }

    WorkDir dir;
};

// Covers plain CSV, CSV with titles plus a structure file, CSV titles converted with -a, and XML
// with a structure file. All four compare whole files with the fixtures.
TEST_F(ExportFiles, SampleDepartmentFileComesOutAsTheFixtures) {
    std::string error;
    ASSERT_TRUE(Export::WriteSampleDepartments(dir.Path("dtos.f"), error)) << error;

    ExpectRun({"-c", "dtos.f", "dtos.csv"});
    EXPECT_EQ(Read("dtos.csv"), Fixture("dtos.csv"));
    // -t puts a title line first and -h names the structure file that is written next to the data
    // output.
    ExpectRun({"-c", "-t", "-h", "campos.csv", "dtos.f", "dtos_t.csv"});
    EXPECT_EQ(Read("dtos_t.csv"), Fixture("dtos_titles.csv"));
    EXPECT_EQ(Read("campos.csv"), Fixture("dtos_campos.csv"));
    ExpectRun({"-c", "-t", "-a", "dtos.f", "dtos_ansi.csv"});
    EXPECT_EQ(Read("dtos_ansi.csv"), Fixture("dtos_titles_ansi.csv"));
    // The XML fixtures are produced with -a, so both the data and the structure document carry
    // converted text.
    ExpectRun({"-x", "-a", "-h", "campos.xml", "dtos.f", "dtos.xml"});
    EXPECT_EQ(Read("dtos.xml"), Fixture("dtos.xml"));
    EXPECT_EQ(Read("campos.xml"), Fixture("dtos_campos.xml"));
}

// Every token of a document, or the reader's error.
std::string ParseAll(const std::string& document) {
    // Tokens are gathered as a flat string: opening tags become "<name>", closing tags "</name>",
    // and text is added as it is.
    XMLReader reader;
    reader.ParseString(document);
    std::string tokens, text;
    try {
        // Open, close and text are tried in that order for each step. A document that does not
        // parse reports the reader's message instead of a partial token list.
        while (reader.IsTag()) {
            if (reader.GetOpenTag(text))
                tokens += "<" + text + ">";
            else if (reader.GetCloseTag(text))
                tokens += "</" + text + ">";
            else if (reader.GetText(text))
                tokens += text;
        }
    } catch (const XML::Exception& e) {
        return "error: " + e.message;
    }
    return tokens;
}

// The root element comes only from the last path component, whether the argument is relative,
// starts with ./ or is absolute. Bytes that cannot start or stand in an element name are fixed up.
TEST_F(ExportFiles, RootElementIsTheBaseNameOfTheDataFileAsAnElementName) {
    std::filesystem::create_directory(dir.Work() / "datos");
    // Each pair is the argument as given and the root it must produce. "1dtos.f" gets a leading
    // underscore because of its digit, while the space and the high byte each become an
    // underscore.
    const std::pair<std::string, std::string> cases[] = {
        {"dtos.f", "dtos.f"},        {"datos/dtos.f", "dtos.f"},
        {"./dtos.f", "dtos.f"},      {dir.Path("datos/dtos.f"), "dtos.f"},
        {"1dtos.f", "_1dtos.f"},     {"dtos f.f", "dtos_f.f"},
        {"datos/a\xA4o.f", "a_o.f"},
    };
    for (const auto& [argument, root] : cases) {
        SCOPED_TRACE(argument);
        // An absolute argument is used to write the sample as it is; a relative one is placed
        // inside the work directory.
        const std::string path = std::filesystem::path(argument).is_absolute() ? argument : dir.Path(argument);
        std::string error;
        ASSERT_TRUE(Export::WriteSampleDepartments(path, error)) << error;
        ExpectRun({"-x", "-a", "-h", "campos.xml", argument, "dtos.xml"});
        std::string expected = Fixture("dtos.xml");
        // 8 and 9 are the lengths of "<dtos.f>" and "</dtos.f>", so only the fixture's root tags
        // are swapped for the expected root.
        expected.replace(expected.find("<dtos.f>"), 8, "<" + root + ">");
        expected.replace(expected.find("</dtos.f>"), 9, "</" + root + ">");
        EXPECT_EQ(Read("dtos.xml"), expected);
        std::string structure = Fixture("dtos_campos.xml");
        structure.replace(structure.find("<dtos.f>"), 8, "<" + root + ">");
        structure.replace(structure.find("</dtos.f>"), 9, "</" + root + ">");
        EXPECT_EQ(Read("campos.xml"), structure);
        // Both documents are well-formed.
        EXPECT_EQ(ParseAll(Read("dtos.xml")).substr(0, root.size() + 8), "<" + root + "><Rec0>");
        EXPECT_EQ(ParseAll(Read("campos.xml")).substr(0, root.size() + 10), "<" + root + "><Campo0>");
    }
}

// The first run fails on the row that holds 0x01. The loop then tries one-row files with other
// control bytes, and the same rows are written to CSV without trouble.
TEST_F(ExportFiles, ControlBytesThatXmlCannotCarryStopTheXmlExport) {
    // Tab, CR and LF travel as character references; the other control
    // bytes have no form at all in XML 1.0, so the export refuses them.
    MakeDataFile(dir.Path("c.f"), {{"N", dfAccess::Integer, 1}, {"Texto", dfAccess::String, 12}},
                 {{"1", "tab\tcr\rlf\n"},
                  {"2", "ok"},
                  {"3",
                   "a\x01"
                   "b"},
                  {"4", "c\x1F"}});
    // Rows are counted from 0, so "fila 2" is the third row {"3", "a\x01b"}. Status 2 is the
    // failure status.
    ExpectRun({"-x", "-a", "c.f", "c.xml"}, 2,
              "No se puede exportar a XML: la fila 2, campo Texto, contiene el car\xA0"
              "cter de control 0x01\n");
    // Each file has one row, so every message names fila 0. snprintf builds the expected hex code,
    // for example 0x0B for the vertical tab.
    for (const char byte : {'\x02', '\x08', '\x0B', '\x0C', '\x0E', '\x1F'}) {
        MakeDataFile(dir.Path("d.f"), {{"Texto", dfAccess::String, 12}}, {{std::string("x") + byte}});
        char message[128];
        std::snprintf(message, sizeof message,
                      "No se puede exportar a XML: la fila 0, campo Texto, contiene el car\xA0"
                      "cter de control 0x%02X\n",
                      static_cast<unsigned>(byte));
        ExpectRun({"-x", "-a", "d.f", "d.xml"}, 2, message);
    }
    // CSV carries them.
    ExpectRun({"-c", "c.f", "c.csv"});
    EXPECT_EQ(Read("c.csv"),
              "1,\"tab\tcr\rlf\r\n\"\r\n2,ok\r\n3,a\x01"
              "b\r\n4,c\x1F\r\n");
    // A field name with such a byte cannot stand in the XML structure file.
    MakeDataFile(dir.Path("n.f"), {{"N", dfAccess::Integer, 1}, {"Mal\x07", dfAccess::Integer, 1}}, {{"1", "2"}});
    ExpectRun({"-x", "-a", "-h", "n_campos.xml", "n.f", "n.xml"}, 2,
              "No se puede exportar a XML: el nombre del campo 1 contiene el car\xA0"
              "cter de control 0x07\n");
}

// Uses one field of each type, including Binary fields of 0 to 6 bytes, and edge values in three
// rows. The same values must read the same in CSV and XML.
TEST_F(ExportFiles, EveryFieldTypeInItsTextForm) {
    MakeDataFile(dir.Path("tipos.f"),
                 {{"I1", dfAccess::Integer, 1},
                  {"I2", dfAccess::Integer, 2},
                  {"I4", dfAccess::Integer, 4},
                  {"S", dfAccess::String, 10},
                  {"D", dfAccess::Double, 8},
                  {"B", dfAccess::Bool, 1},
                  {"Bin0", dfAccess::Binary, 0},
                  {"Bin3", dfAccess::Binary, 3},
                  {"Bin4", dfAccess::Binary, 4},
                  {"Codigo", dfAccess::Binary, 5},
                  {"Bin6", dfAccess::Binary, 6}},
                 {{"-1", "40000", "-2147483648", "hola", "-12.5", "Yes", "", "FF 0A 01", "00 00 30 39",
                   "00 00 00 30 39", "00 00 00 00 30 39"},
                  {"0", "0", "0", "", "0", "No", "", "00 00 00", "00 00 00 00", "00 00 00 00 00", "FF FF FF FF FF FF"},
                  {"127", "32767", "2147483647", "x", "1000", "Yes", "", "01 02 03", "FF FF FF FF", "FF FF FF FF FF",
                   "01 00 00 00 00 00"}});

    ExpectRun({"-c", "-t", "-h", "campos.csv", "tipos.f", "tipos.csv"});
    // I2 holds 2 signed bytes, so 40000 is stored and read back as 40000 - 65536 = -25536. Doubles
    // print with six decimals. The 5-byte Binary Codigo prints as an unsigned big-endian number:
    // 00 00 00 30 39 is 0x3039 = 12345 and five FF bytes are 2^40 - 1 = 1099511627775. The other
    // Binary fields stay as hex byte lists.
    EXPECT_EQ(Read("tipos.csv"),
              "I1,I2,I4,S,D,B,Bin0,Bin3,Bin4,Codigo,Bin6\r\n"
              "-1,-25536,-2147483648,hola,-12.500000,Yes,\"\",FF 0A 01,00 00 30 39,12345,00 00 00 00 30 39\r\n"
              "0,0,0,\"\",0.000000,No,\"\",00 00 00,00 00 00 00,0,FF FF FF FF FF FF\r\n"
              "127,32767,2147483647,x,1000.000000,Yes,\"\",01 02 03,FF FF FF FF,1099511627775,01 00 00 00 00 00\r\n");
    // Structure lines are name, numeric type code and size. The codes seen here are Integer 0,
    // String 1, Double 2, Bool 3 and Binary 4.
    EXPECT_EQ(Read("campos.csv"),
              "I1,0,1\r\nI2,0,2\r\nI4,0,4\r\nS,1,10\r\nD,2,8\r\nB,3,1\r\nBin0,4,0\r\nBin3,4,3\r\nBin4,4,4\r\n"
              "Codigo,4,5\r\nBin6,4,6\r\n");

    // The XML values must match the CSV text exactly, but are never quoted.
    ExpectRun({"-x", "-a", "-h", "campos.xml", "tipos.f", "tipos.xml"});
    EXPECT_EQ(Read("tipos.xml"), XmlData("tipos.f", {{{"I1", "-1"},
                                                      {"I2", "-25536"},
                                                      {"I4", "-2147483648"},
                                                      {"S", "hola"},
                                                      {"D", "-12.500000"},
                                                      {"B", "Yes"},
                                                      {"Bin0", ""},
                                                      {"Bin3", "FF 0A 01"},
                                                      {"Bin4", "00 00 30 39"},
                                                      {"Codigo", "12345"},
                                                      {"Bin6", "00 00 00 00 30 39"}},
                                                     {{"I1", "0"},
                                                      {"I2", "0"},
                                                      {"I4", "0"},
                                                      {"S", ""},
                                                      {"D", "0.000000"},
                                                      {"B", "No"},
                                                      {"Bin0", ""},
                                                      {"Bin3", "00 00 00"},
                                                      {"Bin4", "00 00 00 00"},
                                                      {"Codigo", "0"},
                                                      {"Bin6", "FF FF FF FF FF FF"}},
                                                     {{"I1", "127"},
                                                      {"I2", "32767"},
                                                      {"I4", "2147483647"},
                                                      {"S", "x"},
                                                      {"D", "1000.000000"},
                                                      {"B", "Yes"},
                                                      {"Bin0", ""},
                                                      {"Bin3", "01 02 03"},
                                                      {"Bin4", "FF FF FF FF"},
                                                      {"Codigo", "1099511627775"},
                                                      {"Bin6", "01 00 00 00 00 00"}}}));
    // In the structure document the type appears by name rather than by code.
    EXPECT_EQ(Read("campos.xml"), XmlStructure("tipos.f", {{"I1", "Integer", 1},
                                                           {"I2", "Integer", 2},
                                                           {"I4", "Integer", 4},
                                                           {"S", "String", 10},
                                                           {"D", "Double", 8},
                                                           {"B", "Bool", 1},
                                                           {"Bin0", "Binary", 0},
                                                           {"Bin3", "Binary", 3},
                                                           {"Bin4", "Binary", 4},
                                                           {"Codigo", "Binary", 5},
                                                           {"Bin6", "Binary", 6}}));
}

// Each row pairs its index with one text, so a wrong line shows at once which quoting or escaping
// rule broke.
TEST_F(ExportFiles, ValuesAreQuotedAndEscapedByTheRules) {
    const std::vector<std::string> texts = {"",       " 7",    "a,b", "Pan \"casero\"", "   ",  "tab\t",
                                            "l1\nl2", "cr\rx", "A&B", "<&>'\"",         "&lt;", "fin "};
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 0; i < texts.size(); ++i) rows.push_back({std::to_string(i), texts[i]});
    MakeDataFile(dir.Path("q.f"), {{"N", dfAccess::Integer, 1}, {"Texto", dfAccess::String, 20}}, rows);

    ExpectRun({"-c", "q.f", "q.csv"});
    // A CSV value is quoted when it is empty, has a leading or trailing space, a comma, a double
    // quote, CR or LF. Inner quotes are doubled and LF becomes CRLF. Tab, &, < and an apostrophe
    // alone do not trigger quoting.
    EXPECT_EQ(Read("q.csv"),
              "0,\"\"\r\n"
              "1,\" 7\"\r\n"
              "2,\"a,b\"\r\n"
              "3,\"Pan \"\"casero\"\"\"\r\n"
              "4,\"   \"\r\n"
              "5,tab\t\r\n"
              "6,\"l1\r\nl2\"\r\n"
              "7,\"cr\rx\"\r\n"
              "8,A&B\r\n"
              "9,\"<&>'\"\"\"\r\n"
              "10,&lt;\r\n"
              "11,\"fin \"\r\n");

    // XML escapes &, <, >, apostrophe and double quote as entities, and tab, LF and CR as the
    // character references &#9;, &#10; and &#13;. Spaces are kept as they are.
    ExpectRun({"-x", "-a", "q.f", "q.xml"});
    const std::vector<std::string> escaped = {
        "",          " 7",       "a,b",     "Pan &quot;casero&quot;",    "   ",      "tab&#9;",
        "l1&#10;l2", "cr&#13;x", "A&amp;B", "&lt;&amp;&gt;&apos;&quot;", "&amp;lt;", "fin "};
    std::vector<std::vector<std::pair<std::string, std::string>>> xmlRows;
    for (size_t i = 0; i < escaped.size(); ++i) xmlRows.push_back({{"N", std::to_string(i)}, {"Texto", escaped[i]}});
    EXPECT_EQ(Read("q.xml"), XmlData("q.f", xmlRows));
}

// CSV titles and structure files keep field names as stored, quoting them only by the CSV rules.
// XML element names are altered, while the XML structure document keeps the real name inside
// Nombre.
TEST_F(ExportFiles, FieldNamesAreSanitisedOnlyAsXmlElementNames) {
    MakeDataFile(dir.Path("n.f"),
                 {{"Precio 1", dfAccess::Integer, 1},
                  {"1er", dfAccess::Integer, 1},
                  {".x", dfAccess::Integer, 1},
                  {"A\xA4o", dfAccess::Integer, 1},
                  {"a b", dfAccess::Integer, 1},
                  {"a_b", dfAccess::Integer, 1},
                  {"", dfAccess::Integer, 1},
                  {"x,y", dfAccess::Integer, 1}},
                 {{"1", "2", "3", "4", "5", "6", "7", "8"}});

    ExpectRun({"-c", "-t", "-h", "campos.csv", "n.f", "n.csv"});
    EXPECT_EQ(Read("n.csv"), "Precio 1,1er,.x,A\xA4o,a b,a_b,\"\",\"x,y\"\r\n1,2,3,4,5,6,7,8\r\n");
    EXPECT_EQ(Read("campos.csv"),
              "Precio 1,0,1\r\n1er,0,1\r\n.x,0,1\r\nA\xA4o,0,1\r\na b,0,1\r\na_b,0,1\r\n\"\",0,1\r\n\"x,y\",0,1\r\n");

    // With ANSI the names are converted (0xA4 is n tilde, 0xF1 in ISO-8859-1).
    ExpectRun({"-c", "-a", "-t", "-h", "campos_ansi.csv", "n.f", "n_ansi.csv"});
    EXPECT_EQ(Read("n_ansi.csv"), "Precio 1,1er,.x,A\xF1o,a b,a_b,\"\",\"x,y\"\r\n1,2,3,4,5,6,7,8\r\n");
    EXPECT_EQ(Read("campos_ansi.csv"),
              "Precio 1,0,1\r\n1er,0,1\r\n.x,0,1\r\nA\xF1o,0,1\r\na b,0,1\r\na_b,0,1\r\n\"\",0,1\r\n\"x,y\",0,1\r\n");

    ExpectRun({"-x", "-a", "-h", "campos.xml", "n.f", "n.xml"});
    // As element names: a space, comma or high byte becomes an underscore, a leading digit or dot
    // gets an underscore prefix, and an empty name becomes "?". Two fields may end up with the
    // same element name, as "a b" and "a_b" do here.
    EXPECT_EQ(Read("n.xml"), XmlData("n.f", {{{"Precio_1", "1"},
                                              {"_1er", "2"},
                                              {"_.x", "3"},
                                              {"A_o", "4"},
                                              {"a_b", "5"},
                                              {"a_b", "6"},
                                              {"?", "7"},
                                              {"x_y", "8"}}}));
    // The structure document was written with -a, so the stored byte 0xA4 appears converted as
    // 0xF1.
    EXPECT_EQ(Read("campos.xml"), XmlStructure("n.f", {{"Precio 1", "Integer", 1},
                                                       {"1er", "Integer", 1},
                                                       {".x", "Integer", 1},
                                                       {"A\xF1o", "Integer", 1},
                                                       {"a b", "Integer", 1},
                                                       {"a_b", "Integer", 1},
                                                       {"", "Integer", 1},
                                                       {"x,y", "Integer", 1}}));
}

// Without -a the bytes are copied unchanged. With -a the first three map to the bytes checked
// below, and the fourth maps only somewhere in 0x80-0x9F.
TEST_F(ExportFiles, AnsiConvertsTextValuesOnlyWhenAsked) {
    // Code page 850 bytes: 0xA1 i acute, 0x82 e acute, 0xA5 N tilde, 0xB0 a shade
    // block that ISO-8859-1 lacks (the table gives it a byte of 0x80-0x9F).
    MakeDataFile(dir.Path("t.f"), {{"Texto", dfAccess::String, 20}}, {{"\xA1\x82\xA5\xB0 x"}});
    ExpectRun({"-c", "t.f", "oem.csv"});
    EXPECT_EQ(Read("oem.csv"), "\xA1\x82\xA5\xB0 x\r\n");
    ExpectRun({"-c", "-a", "t.f", "ansi.csv"});
    const std::string ansi = Read("ansi.csv");
    // Six converted bytes plus CRLF make 8.
    ASSERT_EQ(ansi.size(), 8u);
    EXPECT_EQ(ansi.substr(0, 3), "\xED\xE9\xD1");
    EXPECT_GE(static_cast<unsigned char>(ansi[3]), 0x80);
    EXPECT_LE(static_cast<unsigned char>(ansi[3]), 0x9F);
    EXPECT_EQ(ansi.substr(4), " x\r\n");
    ExpectRun({"-x", "-a", "t.f", "t.xml"});
    // The XML value is the same six converted bytes without the CRLF line end.
    EXPECT_EQ(Read("t.xml"), XmlData("t.f", {{{"Texto", ansi.substr(0, 6)}}}));
}

// A file without rows, and one without fields (two rows, then the header's
// field count forged to 0 and its record count to 4294967295): records of no
// bytes hold nothing, whatever the count says. Every output form of each.
TEST_F(ExportFiles, FilesWithoutRowsOrFields) {
    // Each case lists the expected output of the four runs: CSV, structure CSV, CSV with titles,
    // and XML with its structure document.
    const struct {
        std::string file;
        std::vector<FieldDef> fields;
        std::vector<std::vector<std::string>> rows;
        bool forgeNoFields;
        std::string csv, csvStructure, csvWithTitles, xml, xmlStructure;
    } cases[] = {
        {"vacio.f",
         {{"Numero", dfAccess::Integer, 2}, {"Descripcion", dfAccess::String, 24}},
         {},
         false,
         "",
         "Numero,0,2\r\nDescripcion,1,24\r\n",
         "Numero,Descripcion\r\n",
         kDecl + "<vacio.f>\r\n</vacio.f>",
         XmlStructure("vacio.f", {{"Numero", "Integer", 2}, {"Descripcion", "String", 24}})},
        {"sin.f",
         {{"A", dfAccess::Integer, 1}},
         {{"1"}, {"2"}},
         true,
         "",
         "",
         "\r\n",
         kDecl + "<sin.f>\r\n</sin.f>",
         kDecl + "<sin.f>\r\n</sin.f>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        MakeDataFile(dir.Path(c.file), c.fields, c.rows);
        // The data file is first made with real rows. Only then are the header counts overwritten,
        // so that a huge record count meets records of zero bytes.
        if (c.forgeNoFields) {
            // The field count is written as two zero bytes at the offset the data file format
            // defines.
            Patch(dir.Path(c.file), DatafileFormat::FIELD_COUNT_OFFSET, std::string("\0\0", 2));
            // The record count becomes 0xFFFFFFFF. With no fields, the expected CSV is still
            // empty, so no row text comes out for that count.
            Patch(dir.Path(c.file), DatafileFormat::RECORD_COUNT_OFFSET, "\xFF\xFF\xFF\xFF");
        }
        ExpectRun({"-c", "-h", "campos.csv", c.file, "a.csv"});
        EXPECT_EQ(Read("a.csv"), c.csv);
        EXPECT_EQ(Read("campos.csv"), c.csvStructure);
        // With titles but no fields, the title line is just CRLF.
        ExpectRun({"-c", "-t", c.file, "b.csv"});
        EXPECT_EQ(Read("b.csv"), c.csvWithTitles);
        ExpectRun({"-x", "-a", "-h", "campos.xml", c.file, "c.xml"});
        EXPECT_EQ(Read("c.xml"), c.xml);
        EXPECT_EQ(Read("campos.xml"), c.xmlStructure);
    }
}

// Type byte 200 is read as a signed char, so the CSV structure file shows 200 - 256 = -56 while
// the XML structure shows "Unknown". The first row then fails.
TEST_F(ExportFiles, UnknownTypeCodeIsSignedInCsvAndUnknownInXml) {
    MakeDataFile(dir.Path("u.f"), {{"A", dfAccess::Integer, 1}, {"X", dfAccess::Integer, 2}}, {{"1", "2"}});
    // The same offset is used below for the same field's type byte.
    Patch(dir.Path("u.f"), 10 + 19 + 16, "\xC8");  // type byte of field 1: 200
    // The run fails at the row: the files keep what was complete, the
    // structure and the titles in full and nothing of the row that failed.
    WriteFile(dir.Path("u.csv"), "previous");
    ExpectRun({"-c", "-t", "-h", "campos.csv", "u.f", "u.csv"}, 2, "Unknown field type\n");
    EXPECT_EQ(Read("u.csv"), "A,X\r\n");
    // WriteFile put "previous" into u.csv first. The failed run replaced it with the titles, and
    // the structure file is complete because it is written before any row.
    EXPECT_EQ(Read("campos.csv"), "A,0,1\r\nX,-56,2\r\n");
#ifndef _WIN32  // /dev/stdout and /dev/null
    // Written directly, the files get the same.
    Result r = RunExport(dir, {"-c", "-h", "/dev/stdout", "u.f", "/dev/null"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "A,0,1\r\nX,-56,2\r\n");
    r = RunExport(dir, {"-c", "-t", "u.f", "/dev/stdout"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "A,X\r\n");
    r = RunExport(dir, {"-x", "-a", "-h", "/dev/stdout", "u.f", "/dev/null"});
    EXPECT_EQ(r.status, 2);
    // The XML structure on stdout is a complete document, closing tag included, even though the
    // run fails afterwards.
    EXPECT_EQ(r.out, XmlStructure("u.f", {{"A", "Integer", 1}, {"X", "Unknown", 2}}));
#endif
}

// A Double of 4 bytes cannot be converted. The run stops at the first row, after the titles and
// the structure have been written.
TEST_F(ExportFiles, DoubleOfWrongSizeFailsAtTheFirstRow) {
    MakeDataFile(dir.Path("d.f"), {{"N", dfAccess::Integer, 1}, {"Precio", dfAccess::Integer, 4}}, {{"1", "2"}});
    Patch(dir.Path("d.f"), 10 + 19 + 16, "\x02");  // field 1 becomes a Double of 4 bytes
    ExpectRun({"-c", "-t", "-h", "campos.csv", "d.f", "d.csv"}, 2, "Invalid floating point size\n");
    // After the failure the work directory holds only the data file and the two outputs, with no
    // other files left over.
    EXPECT_EQ(Listing(dir.Work()), (std::vector<std::string>{"campos.csv", "d.csv", "d.f"}));
    EXPECT_EQ(Read("d.csv"), "N,Precio\r\n");
    EXPECT_EQ(Read("campos.csv"), "N,0,1\r\nPrecio,2,4\r\n");
#ifndef _WIN32  // /dev/stdout and /dev/null
    Result r = RunExport(dir, {"-c", "-t", "-h", "/dev/null", "d.f", "/dev/stdout"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "N,Precio\r\n");
    r = RunExport(dir, {"-c", "-t", "-h", "/dev/stdout", "d.f", "/dev/null"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "N,0,1\r\nPrecio,2,4\r\n");
#endif
}

// The header's record count is raised to 4, more rows than the sample stores. Every stored row is
// still exported before the read fails.
TEST_F(ExportFiles, HeaderCountingMoreRowsThanStoredKeepsTheRowsThatAreThere) {
    std::string error;
    ASSERT_TRUE(Export::WriteSampleDepartments(dir.Path("dtos.f"), error)) << error;
    // Bytes 4-7 of the header receive the count, least significant byte first.
    Patch(dir.Path("dtos.f"), 4, std::string("\x04\0\0\0", 4));
    WriteFile(dir.Path("dtos.csv"), "previous");
    ExpectRun({"-c", "dtos.f", "dtos.csv"}, 2, "Read error\n");
    // The "previous" text is gone, and the file equals the fixture a good run gives.
    EXPECT_EQ(Read("dtos.csv"), Fixture("dtos.csv"));
#ifndef _WIN32  // /dev/stdout
    const Result r = RunExport(dir, {"-c", "dtos.f", "/dev/stdout"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, Fixture("dtos.csv"));
#endif
}

// A document as a run that stops after it writes it leaves it: without the
// close tag of its root element, which the document must end with.
std::string Unclosed(const std::string& document, const std::string& root) {
    // Computes the expected content of an XML file left by a run that stopped. The EXPECT_TRUE
    // catches a document built without the closing tag this function removes.
    const std::string close = "\r\n</" + root + ">";
    EXPECT_TRUE(document.ends_with(close));
    return document.substr(0, document.size() - close.size());
}

// A run that fails once its output files are created, at a row or a field,
// leaves both files in place holding exactly what was complete: the CSV
// lines and the XML row or descriptor elements before the failure, nothing
// of the row or descriptor that failed, and the XML documents without their
// close tag. A failure before the files are created touches neither.
TEST_F(ExportFiles, FailureAfterTheOutputsAreCreatedKeepsTheCompleteRows) {
    // Records are 1 + 8 + 4 = 13 bytes. Rows 0 and 1 come before the damage that reaches row 2.
    const std::vector<FieldDef> fields = {
        {"N", dfAccess::Integer, 1}, {"Texto", dfAccess::String, 8}, {"Precio", dfAccess::Integer, 4}};
    const std::vector<std::vector<std::string>> rows = {
        {"1", "uno", "100"}, {"2", "dos", "200"}, {"3", "tres", "300"}, {"4", "cuatro", "400"}};
    // Ways to damage the data file "t.f", whose records are 13 bytes long.
    using Damage = std::function<void(const std::string& path)>;
    using namespace DatafileFormat;
    // OffsetOf gives where record `row` starts when records are 13 bytes long.
    const auto recordAt = [](uint32_t row) { return static_cast<long>(OffsetOf(row, 13)); };
    const auto descriptorAt = [](unsigned field) { return static_cast<long>(FIELDS_OFFSET + field * FIELD_SIZE); };
    // Six bytes into the third record, so rows 0 and 1 can be read and row 2 cannot.
    const Damage cutInsideRow2 = [&](const std::string& path) {
        std::filesystem::resize_file(path, static_cast<uintmax_t>(recordAt(2) + 6));
    };
    // Seven bytes into the second descriptor, so the header itself cannot be read.
    const Damage cutInsideDescriptors = [&](const std::string& path) {
        std::filesystem::resize_file(path, static_cast<uintmax_t>(descriptorAt(1) + 7));
    };
    const Damage precioDoubleOf4Bytes = [&](const std::string& path) {
        Patch(path, descriptorAt(2) + FIELD_NAME_SIZE, "\x02");  // its type byte
    };
    // Offset 2 in the record is past the 1-byte N and is the second byte of Texto.
    const Damage controlByteInRow2 = [&](const std::string& path) {
        Patch(path, recordAt(2) + 2, "\x01");  // Texto "tres" becomes "t\x01es"
    };
    // Offset 1 is the second byte of the stored name, turning "Texto" into "T\x07xto".
    const Damage controlByteInTextoName = [&](const std::string& path) {
        Patch(path, descriptorAt(1) + 1, "\x07");  // "T\x07xto"
    };

    // Expected pieces shared by the cases: the title line, the two complete CSV rows, the
    // structure lines and the unclosed XML holding rows 0 and 1.
    const std::string titles = "N,Texto,Precio\r\n";
    const std::string csvRows01 = "1,uno,100\r\n2,dos,200\r\n";
    const std::string csvStructure = "N,0,1\r\nTexto,1,8\r\nPrecio,0,4\r\n";
    const std::string xmlRows01 = Unclosed(XmlData("t.f", {{{"N", "1"}, {"Texto", "uno"}, {"Precio", "100"}},
                                                           {{"N", "2"}, {"Texto", "dos"}, {"Precio", "200"}}}),
                                           "t.f");
    const std::string xmlStructure =
        XmlStructure("t.f", {{"N", "Integer", 1}, {"Texto", "String", 8}, {"Precio", "Integer", 4}});
    const std::string notInXml = "No se puede exportar a XML: ";
    const std::string controlByte =
        " contiene el car\xA0"
        "cter de control ";
    // The same option sets are used for every damage, so CSV and XML can be compared on each one.
    const std::vector<std::string> csv = {"-c", "-t", "-h", "campos", "t.f", "out"};
    const std::vector<std::string> xml = {"-x", "-a", "-h", "campos", "t.f", "out"};

    // For each case: its label, the damage, the arguments, the expected stderr, and the expected
    // contents of "out" and "campos".
    const struct {
        const char* what;
        Damage damage;
        std::vector<std::string> args;
        std::string err, out, structure;
    } cases[] = {
        {"csv, data file cut inside row 2", cutInsideRow2, csv, "Read error\n", titles + csvRows01, csvStructure},
        {"csv without titles or structure, data file cut inside row 2",
         cutInsideRow2,
         {"-c", "t.f", "out"},
         "Read error\n",
         csvRows01,
         "previous"},
        {"xml, data file cut inside row 2", cutInsideRow2, xml, "Read error\n", xmlRows01, xmlStructure},
        {"csv, a field that cannot be converted", precioDoubleOf4Bytes, csv, "Invalid floating point size\n", titles,
         "N,0,1\r\nTexto,1,8\r\nPrecio,2,4\r\n"},
        {"xml, a field that cannot be converted", precioDoubleOf4Bytes, xml, "Invalid floating point size\n",
         Unclosed(XmlData("t.f", {}), "t.f"),
         XmlStructure("t.f", {{"N", "Integer", 1}, {"Texto", "String", 8}, {"Precio", "Double", 4}})},
        {"xml, a value that XML cannot carry in row 2", controlByteInRow2, xml,
         notInXml + "la fila 2, campo Texto," + controlByte + "0x01\n", xmlRows01, xmlStructure},
        {"xml, a field name that XML cannot carry", controlByteInTextoName, xml,
         notInXml + "el nombre del campo 1" + controlByte + "0x07\n", "",
         Unclosed(XmlStructure("t.f", {{"N", "Integer", 1}}), "t.f")},
        {"csv, data file cut inside the descriptors", cutInsideDescriptors, csv, "Error reading header\n", "previous",
         "previous"},
        {"xml, data file cut inside the descriptors", cutInsideDescriptors, xml, "Error reading header\n", "previous",
         "previous"},
    };
    // Each case rebuilds t.f and resets both outputs to "previous". A file that still says
    // "previous" afterwards was never opened for writing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeDataFile(dir.Path("t.f"), fields, rows);
        c.damage(dir.Path("t.f"));
        // When the field name fails, "out" must be empty, without even the XML declaration, while
        // "campos" keeps N's descriptor.
        WriteFile(dir.Path("out"), "previous");
        WriteFile(dir.Path("campos"), "previous");

        ExpectRun(c.args, 2, c.err);
        EXPECT_EQ(Read("out"), c.out);
        EXPECT_EQ(Read("campos"), c.structure);
        // On every case no other file may be left in the work directory.
        EXPECT_EQ(Listing(dir.Work()), (std::vector<std::string>{"campos", "out", "t.f"}));
    }
}

// The export splits its CSV output into lines, checks the count, and compares every 997th row with
// the fields that dfAccess reads. That samples 41 rows, from r = 0 up to 39880.
TEST_F(ExportFiles, ManyRowsCrossBlocksAndBuffers) {
    // 40,000 rows of 25 bytes: many 512-byte blocks and several output buffers.
    std::string error;
    ASSERT_TRUE(Export::WriteSampleConsolidated(dir.Path("c.f"), 40000, error)) << error;
    ExpectRun({"-c", "c.f", "c.csv"});
    const std::string csv = Read("c.csv");
    std::vector<std::string> lines;
    size_t start = 0;
    // Each line is cut at CRLF and the next search starts after the two-byte break.
    for (size_t end; (end = csv.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(csv.substr(start, end - start));
    }
    // start equal to the size means the file ends in CRLF with nothing after the last line.
    EXPECT_EQ(start, csv.size());
    ASSERT_EQ(lines.size(), 40000u);
    // Row r is the row that field access reads, the PLU field as a number.
    dfAccess access;
    ASSERT_TRUE(access.OpenReadOnly(dir.Path("c.f")));
    for (unsigned r = 0; r < 40000; r += 997) {
        std::string expected;
        ASSERT_TRUE(access.GoTo(r));
        for (unsigned i = 0; i < 4; ++i) {
            std::string value;
            ASSERT_TRUE(access.GetField(i, value));
            // Field 1 is the PLU field; its expected text goes through the same GetPLUNumber
            // conversion that gives the number form the CSV holds.
            if (i == 1) value = ImportExport::GetPLUNumber(value);
            expected += (i ? "," : "") + value;
        }
        EXPECT_EQ(lines[r], expected) << r;
    }
}

// Calls Export::Run in this process with an argv whose first entry is the program name. It checks
// status EXIT_OK, no stderr output and the titled CSV.
TEST(ExportInProcess, RunReturnsTheStatusAndWritesTheFiles) {
    WorkDir dir;
    std::string error;
    ASSERT_TRUE(Export::WriteSampleDepartments(dir.Path("dtos.f"), error)) << error;
    testsupport::Arguments arguments({"export", "-c", "-t", dir.Path("dtos.f"), dir.Path("out.csv")});
    // Stderr is captured around Run alone, so any message the export prints there fails the test.
    testing::internal::CaptureStderr();
    const int status = Export::Run(arguments.argc(), arguments.argv());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(status, Export::EXIT_OK);
    EXPECT_EQ(ReadFile(dir.Path("out.csv")), Fixture("dtos_titles.csv"));
}

// A locale with a decimal comma is entered before Run. The CSV must still equal the fixture, so
// numbers do not follow the process locale.
TEST(ExportInProcess, NumbersDoNotFollowTheProcessLocale) {
    WorkDir dir;
    testsupport::CommaDecimalLocale comma(dir.Root());
    ASSERT_TRUE(comma.Enter()) << "no locale with a decimal comma could be had (localedef and the locales package)";
    char probe[16];
    // The probe proves the locale is in force: "%.1f" of 1.5 gives "1,5".
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5");  // the locale is in force

    std::string error;
    ASSERT_TRUE(Export::WriteSampleDepartments(dir.Path("dtos.f"), error)) << error;
    testsupport::Arguments arguments({"export", "-c", "-t", dir.Path("dtos.f"), dir.Path("out.csv")});
    const int status = Export::Run(arguments.argc(), arguments.argv());
    // The locale is left right after Run, before the results are checked.
    comma.Leave();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(dir.Path("out.csv")), Fixture("dtos_titles.csv"));
}

}  // namespace
}  // namespace export_test
