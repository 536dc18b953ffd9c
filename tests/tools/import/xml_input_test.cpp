// Reading the XML input: records, field elements, empty and omitted fields,
// indentation, names, and the readers' failures. Each case builds a data
// file in-process from documents held in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_test_util.h"
#include "interchange/XML.h"
#include "tools/import/data_file_builder.h"
#include "tools/import/field_structure.h"
#include "tools/import/import_failure.h"
#include "tools/import/input_readers.h"

namespace {

using namespace import_test;
using Import::ImportFailure;
using Rows = std::vector<std::vector<std::string>>;

const char* const kStructure =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<cosas.f>\r\n"
    "\t<Campo0>\r\n\t\t<Nombre>Codigo</Nombre>\r\n\t\t<Tipo>Binary</Tipo>\r\n\t\t<Bytes>5</Bytes>\r\n\t</Campo0>\r\n"
    "\t<Campo1>\r\n\t\t<Nombre>Descripci\xF3n</Nombre>\r\n\t\t<Tipo>String</Tipo>\r\n\t\t<Bytes>24</Bytes>\r\n\t</"
    "Campo1>\r\n"
    "\t<Campo2>\r\n\t\t<Nombre>Cantidad</Nombre>\r\n\t\t<Tipo>Integer</Tipo>\r\n\t\t<Bytes>2</Bytes>\r\n\t</Campo2>\r\n"
    "\t<Campo3>\r\n\t\t<Nombre>Activo</Nombre>\r\n\t\t<Tipo>Bool</Tipo>\r\n\t\t<Bytes>1</Bytes>\r\n\t</Campo3>\r\n"
    "</cosas.f>";

// Each case runs the import's pieces in order: the structure is read and checked, the builder
// creates cosas.f, ReadFromXML feeds it the records, and Commit puts the file in place. A failure
// at any step is thrown as ImportFailure.
class XmlInput : public ::testing::Test {
protected:
    // Imports `document` with the structure above; the rows as field access reads them.
    Rows Import(const std::string& document) {
        XMLReader structureReader;
        structureReader.ParseString(kStructure);
        const Import::FieldStructure structure = Import::InitializeFromXML(structureReader, "s.xml", true);
        // Check runs before the builder exists, so a structure it refuses leaves no file in the
        // work directory.
        structure.Check(Import::EXIT_INPUT);
        Import::DataFileBuilder builder(structure, dir.Path("cosas.f"));
        builder.Create();
        // Documents without a declaration are taken as ISO-8859-1, as the export tool writes them.
        const std::string declaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
        XMLReader reader;
        // A document that already starts with a declaration keeps its own, such as the UTF-8 ones
        // below. An empty document is passed through unchanged, so the XML reader's own failure is
        // what comes back rather than a declaration with no root.
        reader.ParseString(document.starts_with("<?xml") || document.empty() ? document : declaration + document);
        Import::ReadFromXML(builder, structure, reader, "d.xml", true);
        // Rows are read only after Commit, because cosas.f is only in place once the commit has
        // run.
        builder.Commit();
        return ReadRows(dir.Path("cosas.f"));
    }

    // Besides returning the failure, this checks that the work directory is empty, so a failed run
    // must leave neither cosas.f nor any file of its own. If nothing is thrown, {-1, ""} comes
    // back, and the caller's status check then fails.
    ImportFailure FailureOf(const std::string& document) {
        try {
            Import(document);
        } catch (const ImportFailure& failure) {
            EXPECT_EQ(Listing(dir.Work()), std::vector<std::string>{});  // nothing left behind
            return failure;
        }
        return {-1, ""};
    }

    WorkDir dir;
};

// Codigo 12345 is 0x3039, which gives "00 00 00 30 39" in five bytes. 1099511627775 is 2^40-1,
// which fills all five bytes with FF. The ISO-8859-1 letters come back as code page 850 bytes, and
// &amp; comes back as &.
TEST_F(XmlInput, ReadsTheRecordsInDocumentOrderWhateverTheirNumbers) {
    const Rows rows = Import(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<otro>\r\n"
        "\t<Rec7>\r\n\t\t<Codigo>12345</Codigo>\r\n\t\t<Descripci\xF3n>Pa\xF1uelo &amp; m\xE1s</Descripci\xF3n>\r\n"
        "\t\t<Cantidad>-3</Cantidad>\r\n\t\t<Activo>Yes</Activo>\r\n\t</Rec7>\r\n"
        "\t<Rec0>\r\n\t\t<Activo>No</Activo>\r\n\t\t<Cantidad>4</Cantidad>\r\n\t\t<Descripci\xF3n>  x  "
        "</Descripci\xF3n>\r\n"
        "\t\t<Codigo>1099511627775</Codigo>\r\n\t</Rec0>\r\n"
        "</otro>");
    EXPECT_EQ(rows,
              (Rows{{"00 00 00 30 39", "Pa\xA4uelo & m\xA0s", "-3", "Yes"}, {"FF FF FF FF FF", "  x  ", "4", "No"}}));
}

TEST_F(XmlInput, TakesEveryElementWhoseNameBeginsWithRecAsARecord) {
    // The rest of the name is not read: no number, or any text, will do.
    EXPECT_EQ(Import("<r><Rec><Cantidad>1</Cantidad></Rec><Recibo><Cantidad>2</Cantidad></Recibo>"
                     "<Rec0><Cantidad>3</Cantidad></Rec0><Rec0><Cantidad>4</Cantidad></Rec0></r>"),
              (Rows{{"00 00 00 00 00", "", "1", "No"},
                    {"00 00 00 00 00", "", "2", "No"},
                    {"00 00 00 00 00", "", "3", "No"},
                    {"00 00 00 00 00", "", "4", "No"}}));
    // The import above left cosas.f behind, and FailureOf needs an empty directory.
    fs::remove(dir.Path("cosas.f"));
    // Lowercase "rec0" does not match the prefix, so the search for records fails and the message
    // names the root element.
    const ImportFailure failure = FailureOf("<r><rec0><Cantidad>1</Cantidad></rec0></r>");
    EXPECT_EQ(failure.status, 5);
    EXPECT_EQ(failure.message, "Error buscando tag <r>");  // the prefix is compared exactly
}

TEST_F(XmlInput, ReadsDocumentsIndentedWithBlanksOrNotAtAll) {
    const Rows expected = {{"00 00 00 00 07", "a b", "1", "Yes"}};
    // Neither document gets the ISO-8859-1 declaration added. The first names no encoding and the
    // second names UTF-8, so the UTF-8 bytes of the field name must match the structure's name in
    // both.
    EXPECT_EQ(Import("<?xml version=\"1.0\"?>\n<r>\n  <Rec0>\n    <Codigo>7</Codigo>\n    <Descripci\xC3\xB3n>a "
                     "b</Descripci\xC3\xB3n>\n"
                     "    <Cantidad>1</Cantidad>\n    <Activo>Yes</Activo>\n  </Rec0>\n</r>"),
              expected);
    EXPECT_EQ(
        Import("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><Rec0><Codigo>7</Codigo>"
               "<Descripci\xC3\xB3n>a b</Descripci\xC3\xB3n><Cantidad>1</Cantidad><Activo>Yes</Activo></Rec0></r>"),
        expected);
}

// Fields that are empty, self-closed or omitted fall back to zero bytes, "", 0 and No. Rec1 shows
// that nothing is carried over from Rec0.
TEST_F(XmlInput, GivesEveryRecordItsOwnRowWithEmptyAndOmittedFieldsEmpty) {
    const Rows rows = Import(
        "<r>"
        "<Rec0><Codigo>9</Codigo><Descripci\xF3n>primero</Descripci\xF3n><Cantidad>5</Cantidad><Activo>Yes</Activo></"
        "Rec0>"
        "<Rec1><Codigo>8</Codigo><Descripci\xF3n></Descripci\xF3n><Cantidad/><Activo></Activo></Rec1>"
        "<Rec2><Descripci\xF3n>solo</Descripci\xF3n></Rec2>"
        "<Rec3><Codigo></Codigo><Descripci\xF3n/><Cantidad></Cantidad><Activo/></Rec3>"
        "<Rec4></Rec4>"
        "</r>");
    EXPECT_EQ(rows, (Rows{{"00 00 00 00 09", "primero", "5", "Yes"},
                          {"00 00 00 00 08", "", "0", "No"},  // not the values of the row before
                          {"00 00 00 00 00", "solo", "0", "No"},
                          {"00 00 00 00 00", "", "0", "No"},  // a record of empty fields is a row
                          {"00 00 00 00 00", "", "0", "No"}}));
}

// The later element wins even when it is empty, so the empty Descripción clears "a".
TEST_F(XmlInput, KeepsTheLaterValueOfAFieldGivenTwice) {
    EXPECT_EQ(Import("<r><Rec0><Cantidad>1</Cantidad><Cantidad>2</Cantidad>"
                     "<Descripci\xF3n>a</Descripci\xF3n><Descripci\xF3n></Descripci\xF3n></Rec0></r>"),
              (Rows{{"00 00 00 00 00", "", "2", "No"}}));
}

// Only elements without content are skipped. A Precio that holds a value is refused in
// RefusesWhatItCannotRead.
TEST_F(XmlInput, IgnoresAnEmptyElementOfUnknownName) {
    EXPECT_EQ(Import("<r><Rec0><Cantidad>1</Cantidad><Precio></Precio><Otro/></Rec0></r>"),
              (Rows{{"00 00 00 00 00", "", "1", "No"}}));
}

// The CR LF becomes a single "\n", as XML line-end handling requires, while blanks and the
// trailing tab stay.
TEST_F(XmlInput, KeepsBlanksAndLineEndsOfAValue) {
    EXPECT_EQ(Import("<r><Rec0><Descripci\xF3n>   </Descripci\xF3n></Rec0>"
                     "<Rec1><Descripci\xF3n>a\r\nb\t</Descripci\xF3n></Rec1></r>"),
              (Rows{{"00 00 00 00 00", "   ", "0", "No"}, {"00 00 00 00 00", "a\nb\t", "0", "No"}}));
}

TEST_F(XmlInput, BuildsAnEmptyDataFileFromAnEmptyRoot) {
    // An empty root still reaches Commit, so cosas.f exists but holds no rows.
    EXPECT_EQ(Import("<r/>"), Rows{});
    EXPECT_EQ(ReadFile(dir.Path("cosas.f")).size(), 485u);
}

TEST_F(XmlInput, RefusesWhatItCannotRead) {
    const struct {
        const char* document;
        // When the message is nullptr, only the reader's " at line " part is checked, since its
        // wording comes from the XML reader.
        const char* message;  // nullptr: the XML reader's own message
    } cases[] = {
        {"<r><Rec0><Cantidad>1</Cantidad><Precio>3</Precio></Rec0></r>", "Campo 'Precio' no encontrado"},
        {"<r><Rec0><descripci\xF3n>x</descripci\xF3n></Rec0></r>",
         "Campo 'descripci\xC3\xB3n' no encontrado"},  // as read: UTF-8
        {"<r><Rec0><Cantidad>1</Cantidad></Rec0><Fila><Cantidad>2</Cantidad></Fila></r>", "Error buscando tag <r>"},
        {"<r><Rec0><Cantidad><b>1</b></Cantidad></Rec0></r>", "No closing tag for <Cantidad>"},
        {"<r><Rec0><Cantidad>1</Cantidad>", nullptr},
        {"<r><Rec0><Cantidad>1</Cantidad></Rec1></r>", nullptr},
        {"", nullptr},
    };
    // Every case goes through FailureOf, so each refusal must also leave the work directory empty.
    for (const auto& c : cases) {
        const ImportFailure failure = FailureOf(c.document);
        EXPECT_EQ(failure.status, 5) << c.document;
        if (c.message != nullptr)
            EXPECT_EQ(failure.message, c.message) << c.document;
        else
            EXPECT_NE(failure.message.Bytes().find(" at line "), std::string::npos) << failure.message.Bytes();
    }
}

}  // namespace
