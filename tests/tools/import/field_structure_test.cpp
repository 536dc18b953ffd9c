// Reading and checking the field structure: CSV and XML structure files, the
// article-code fields, the name map, and the structures field access cannot
// serve.
#include <gtest/gtest.h>

#include <string>

#include "interchange/XML.h"
#include "interchange/dfaccess.h"
#include "tools/import/field_structure.h"
#include "tools/import/import_failure.h"

namespace {

using Import::FieldStructure;
using Import::ImportFailure;

// Reads a structure from CSV text without checking it; the tests call Check themselves, with the
// status that a refusal should carry.
FieldStructure FromCSV(const std::string& text, bool fromANSI = false) {
    Import::LineReader lines;
    lines.SetText(text);
    return Import::InitializeFromCSV(lines, fromANSI);
}

FieldStructure FromXML(const std::string& text) {
    XMLReader reader;
    reader.ParseString(text);
    return Import::InitializeFromXML(reader, "s.xml", true);
}

// The failure a step throws, or {-1, ""} when it throws none.
template <typename Step>
ImportFailure FailureOf(Step step) {
    try {
        step();
    } catch (const ImportFailure& failure) {
        return failure;
    }
    return {-1, ""};
}

// The index is checked against count before fields is looked at, so a short structure fails the
// assertion instead of reading past the end.
void ExpectField(const FieldStructure& s, unsigned index, const std::string& name, int type, unsigned size) {
    SCOPED_TRACE("field " + std::to_string(index));
    ASSERT_LT(index, s.count);
    EXPECT_TRUE(s.fields[index].declared);
    EXPECT_EQ(s.fields[index].name, name);
    EXPECT_EQ(s.fields[index].type, type);
    EXPECT_EQ(s.fields[index].size, size);
}

TEST(CsvStructure, DeclaresOneFieldPerLine) {
    // Each line holds a name, a type number and a size. Types 0 to 4 are Integer, String, Double,
    // Bool and Binary. Codigo (type 4, 5 bytes) is the only article-code field, and the record
    // size is 2 + 8 + 5 + 1 = 16.
    const FieldStructure s = FromCSV("Numero,0,2\r\n\"Precio 1\",2,8\r\nCodigo,4,5\r\nEsEnvase, 3 ,+1x\r\n");
    EXPECT_EQ(s.count, 4u);
    ExpectField(s, 0, "Numero", dfAccess::Integer, 2);
    ExpectField(s, 1, "Precio 1", dfAccess::Double, 8);
    ExpectField(s, 2, "Codigo", dfAccess::Binary, 5);
    ExpectField(s, 3, "EsEnvase", dfAccess::Bool, 1);  // numbers read as atoi reads them
    EXPECT_EQ(s.articleCodes, (std::set<unsigned>{2}));
    EXPECT_EQ(s.names.at("Precio 1"), 1u);
    EXPECT_NO_THROW(s.Check(4));
    EXPECT_EQ(s.RecordSize(), 16u);
}

TEST(CsvStructure, KeepsWholeNamesInTheMapAndConvertsThemInAnsiMode) {
    // In ANSI mode the ISO-8859-1 ñ (F1) becomes the code page 850 byte A4. Both the field and the
    // name map hold the whole converted name.
    const FieldStructure s = FromCSV("A\xF1o_de_la_factura_emitida,0,4\r\n", true);
    EXPECT_EQ(s.fields[0].name, "A\xA4o_de_la_factura_emitida");
    EXPECT_EQ(s.names.count("A\xA4o_de_la_factura_emitida"), 1u);
}

// A line must give exactly three items, and an empty line counts as one empty item. The message
// quotes the record as read, with a CR LF inside quotes turned into LF. Quote errors keep the CSV
// parser's statuses, 2 and 8.
TEST(CsvStructure, RefusesALineWithoutThreeItems) {
    const struct {
        const char* text;
        int status;
        const char* message;
    } cases[] = {
        {"Numero,0\r\n", 4, "Error en estructura de campos: Numero,0"},
        {"Numero,0,2\r\n\r\n", 4, "Error en estructura de campos: "},
        {"a,0,2,\r\n", 4, "Error en estructura de campos: a,0,2,"},
        {"\"a\r\nb\",1\r\n", 4, "Error en estructura de campos: \"a\nb\",1"},
        {"a\"b\",0,2\r\n", 2, "Error: \"b\",0,2"},
        {"\"a,0,2\r\n", 8, "EOF!"},
    };
    for (const auto& c : cases) {
        const ImportFailure failure = FailureOf([&] { FromCSV(c.text); });
        EXPECT_EQ(failure.status, c.status) << c.text;
        EXPECT_EQ(failure.message, c.message) << c.text;
    }
}

TEST(CsvStructure, TellsAFileThatCannotBeOpened) {
    const ImportFailure failure = FailureOf([] { Import::InitializeFromCSV("/nonexistent/s.csv", false); });
    EXPECT_EQ(failure.status, 3);
    EXPECT_EQ(failure.message, "No se pudo abrir /nonexistent/s.csv");
}

// Fields come out of order, their children come in any order, an unknown child (Nota) is ignored,
// and the root element's name is not checked.
const char* const kXmlStructure =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
    "<whatever.f>\r\n"
    "\t<Campo1>\r\n\t\t<Bytes>24</Bytes>\r\n\t\t<Nombre>Descripci\xF3n</Nombre>\r\n\t\t<Tipo>String</Tipo>\r\n\t</"
    "Campo1>\r\n"
    "  <Campo0>\r\n    <Nombre>Codigo</Nombre>\r\n    <Tipo>Binary</Tipo>\r\n    <Bytes>5</Bytes>\r\n"
    "    <Nota>ignored</Nota>\r\n  </Campo0>\r\n"
    "\t<Campo2><Nombre>Flag</Nombre><Tipo>Bool</Tipo><Bytes>1</Bytes></Campo2>\r\n"
    "</whatever.f>";

// count is the highest Campo index plus one. The ISO-8859-1 ó (F3) is stored as the code page 850
// byte A2.
TEST(XmlStructure, DeclaresFieldsByTheNumberAfterCampo) {
    const FieldStructure s = FromXML(kXmlStructure);
    EXPECT_EQ(s.count, 3u);
    ExpectField(s, 0, "Codigo", dfAccess::Binary, 5);
    ExpectField(s, 1, "Descripci\xA2n", dfAccess::String, 24);  // ISO-8859-1 ó to code page 850
    ExpectField(s, 2, "Flag", dfAccess::Bool, 1);
    EXPECT_EQ(s.articleCodes, (std::set<unsigned>{0}));
    EXPECT_EQ(s.names.at("Descripci\xA2n"), 1u);
    EXPECT_NO_THROW(s.Check(5));
}

// An empty Campo0 gets an empty name, Binary and 0 bytes. When Campo2 is declared twice, the name
// map keeps both names pointing at index 2.
TEST(XmlStructure, GivesDefaultsForMissingOrEmptyChildrenAndKeepsLaterDeclarations) {
    const FieldStructure s = FromXML(
        "<r><Campo0/><Campo1><Nombre>x</Nombre><Tipo>Unknown</Tipo><Bytes>3</Bytes><Nombre></Nombre></Campo1>"
        "<Campo2><Nombre>a</Nombre><Tipo>Binary</Tipo><Bytes>5</Bytes></Campo2>"
        "<Campo2><Nombre>b</Nombre><Tipo>Integer</Tipo><Bytes>4</Bytes></Campo2></r>");
    ExpectField(s, 0, "", dfAccess::Binary, 0);
    ExpectField(s, 1, "x", dfAccess::Binary, 3);   // an unknown type name is Binary; an empty child changes nothing
    ExpectField(s, 2, "b", dfAccess::Integer, 4);  // the later declaration wins...
    EXPECT_EQ(s.articleCodes.count(2), 1u);        // ...but the index stays an article-code field
    EXPECT_EQ(s.names.at("a"), 2u);
    EXPECT_EQ(s.names.at("b"), 2u);
}

// "Campo" with no digits is index 0, and "Campo01x" is index 1, since the reading stops at the
// first non-digit.
TEST(XmlStructure, ReadsTheIndexAfterCampoAsAtoiDoes) {
    const FieldStructure s = FromXML(
        "<r><Campo><Nombre>a</Nombre><Tipo>Bool</Tipo><Bytes>1</Bytes></Campo>"
        "<Campo01x><Nombre>b</Nombre><Tipo>Bool</Tipo><Bytes>1</Bytes></Campo01x></r>");
    ExpectField(s, 0, "a", dfAccess::Bool, 1);  // no number is index 0
    ExpectField(s, 1, "b", dfAccess::Bool, 1);
    EXPECT_EQ(s.count, 2u);
}

// Every refusal carries status 5. An element other than CampoN names the parent it was looking in,
// and markup inside a child is refused. Badly formed XML gives the parser's own message, which
// holds " at line ".
TEST(XmlStructure, RefusesWhatTheFormatDoesNotAllow) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"<r><Otro><Nombre>x</Nombre></Otro></r>", "Error buscando tag <r>"},
        {"<r><Campo0><Nombre><b>x</b></Nombre></Campo0></r>", "No closing tag for <Nombre>"},
        {"<r><Campo0>", nullptr},  // the parser's own message
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const ImportFailure failure = FailureOf([&] { FromXML(c.text); });
        EXPECT_EQ(failure.status, 5) << c.text;
        if (c.message != nullptr)
            EXPECT_EQ(failure.message, c.message) << c.text;
        else
            EXPECT_NE(failure.message.Bytes().find(" at line "), std::string::npos) << failure.message.Bytes();
    }
}

TEST(XmlStructure, TellsAFileThatCannotBeOpened) {
    const ImportFailure failure = FailureOf([] { Import::InitializeFromXML("/nonexistent/s.xml", true); });
    EXPECT_EQ(failure.status, 5);
    EXPECT_NE(failure.message, "");
}

// The per-field checks come before the sum. "a,0,0" names the Integer's 0 bytes, not the zero
// total, while a Binary of 0 bytes passes and then fails on the total. An empty structure gives
// status 2 whatever status Check is given. Type 260 is not cut to 8 bits: 260 mod 256 is 4, which
// as Binary of 5 bytes would pass.
TEST(StructureCheck, RefusesStructuresFieldAccessCannotServe) {
    const struct {
        const char* csv;
        int status;
        const char* message;
    } cases[] = {
        {"", 2, "No fields defined"},
        {"a,4,0\r\n", 4, "Error en estructura de campos: los campos suman 0 bytes (deben sumar de 1 a 512)"},
        {"a,1,500\r\nb,1,13\r\n", 4,
         "Error en estructura de campos: los campos suman 513 bytes (deben sumar de 1 a 512)"},
        {"a,0,3\r\n", 4, "Error en estructura de campos: el campo 0 (a) de tipo Integer no puede tener 3 bytes"},
        {"a,0,0\r\n", 4, "Error en estructura de campos: el campo 0 (a) de tipo Integer no puede tener 0 bytes"},
        {"a,1,0\r\n", 4, "Error en estructura de campos: el campo 0 (a) de tipo String no puede tener 0 bytes"},
        {"a,2,4\r\n", 4, "Error en estructura de campos: el campo 0 (a) de tipo Double no puede tener 4 bytes"},
        {"a,3,2\r\n", 4, "Error en estructura de campos: el campo 0 (a) de tipo Bool no puede tener 2 bytes"},
        {"a,7,1\r\n", 4, "Error en estructura de campos: el campo 0 (a) es de tipo desconocido 7"},
        {"a,260,5\r\n", 4, "Error en estructura de campos: el campo 0 (a) es de tipo desconocido 260"},
        {"a,1,65541\r\n", 4,  // not cut to its low 16 bits (5) before the check
         "Error en estructura de campos: los campos suman 65541 bytes (deben sumar de 1 a 512)"},
        // A size that is negative or beyond 32 bits is named as written, not
        // as the unsigned size it would wrap or saturate to.
        {"a,1,-1\r\n", 4, "Error en estructura de campos: el campo 0 (a) de tipo String no puede tener -1 bytes"},
        {"a,0,-2\r\n", 4, "Error en estructura de campos: el campo 0 (a) de tipo Integer no puede tener -2 bytes"},
        {"a,1,1\r\nb,4, -0002x\r\n", 4,
         "Error en estructura de campos: el campo 1 (b) de tipo Binary no puede tener -0002 bytes"},
        {"a,1,3000000000\r\n", 4,
         "Error en estructura de campos: los campos suman 3000000000 bytes (deben sumar de 1 a 512)"},
        {"a,1,4294967298\r\n", 4,
         "Error en estructura de campos: el campo 0 (a) de tipo String no puede tener 4294967298 bytes"},
        {"a,4,99999999999999999999\r\n", 4,
         "Error en estructura de campos: el campo 0 (a) de tipo Binary no puede tener 99999999999999999999 bytes"},
    };
    // Each structure is read unchecked, then checked with status 4, the status a CSV structure is
    // refused with.
    for (const auto& c : cases) {
        const FieldStructure s = FromCSV(c.csv);
        const ImportFailure failure = FailureOf([&] { s.Check(4); });
        EXPECT_EQ(failure.status, c.status) << c.csv;
        EXPECT_EQ(failure.message, c.message) << c.csv;
    }
}

// The XML structure's sizes are named as written too.
TEST(StructureCheck, NamesARefusedXmlSizeAsWritten) {
    const struct {
        const char* bytes;
        const char* message;
    } cases[] = {
        {"-2", "Error en estructura de campos: el campo 0 (a) de tipo Integer no puede tener -2 bytes"},
        {"4294967298", "Error en estructura de campos: el campo 0 (a) de tipo Integer no puede tener 4294967298 bytes"},
        {"3", "Error en estructura de campos: el campo 0 (a) de tipo Integer no puede tener 3 bytes"},
    };
    // XML structures are checked with status 5, which the refusal must carry in place of the CSV's
    // 4.
    for (const auto& c : cases) {
        const FieldStructure s = FromXML(std::string("<r><Campo0><Nombre>a</Nombre><Tipo>Integer</Tipo><Bytes>") +
                                         c.bytes + "</Bytes></Campo0></r>");
        const ImportFailure failure = FailureOf([&] { s.Check(5); });
        EXPECT_EQ(failure.status, 5) << c.bytes;
        EXPECT_EQ(failure.message, c.message) << c.bytes;
    }
}

// These are the edge sizes each type allows: Integer 1, 2 and 4, String 1 and 490, Double 8, Bool
// 1, Binary 0 and 5. They sum to 1+2+4+1+8+1+0+5+490 = 512, the largest total allowed.
TEST(StructureCheck, AcceptsEverySizeThatSuitsItsType) {
    const FieldStructure s =
        FromCSV("a,0,1\r\nb,0,2\r\nc,0,4\r\nd,1,1\r\ne,2,8\r\nf,3,1\r\ng,4,0\r\nh,4,5\r\ni,1,490\r\n");
    EXPECT_NO_THROW(s.Check(4));
    EXPECT_EQ(s.RecordSize(), 512u);
}

// Of 30 fields, the first one over the limit is index 25. In the XML case Campo1 to Campo24 are
// missing, yet the field-count message comes first. Exactly 25 fields pass.
TEST(StructureCheck, RefusesMoreThan25Fields) {
    std::string csv;
    for (int i = 0; i < 30; ++i) csv.append("f").append(std::to_string(i)).append(",0,1\r\n");
    const ImportFailure csvFailure = FailureOf([&] { FromCSV(csv).Check(4); });
    EXPECT_EQ(csvFailure.status, 4);
    EXPECT_EQ(csvFailure.message, "Error en estructura de campos: m\xA0s de 25 campos (campo 25)");

    const ImportFailure xmlFailure = FailureOf([] {
        FromXML(
            "<r><Campo0><Tipo>Bool</Tipo><Bytes>1</Bytes></Campo0><Campo25><Tipo>Bool</Tipo><Bytes>1</Bytes></"
            "Campo25></r>")
            .Check(5);
    });
    EXPECT_EQ(xmlFailure.status, 5);
    EXPECT_EQ(xmlFailure.message, "Error en estructura de campos: m\xA0s de 25 campos (campo 25)");

    std::string exactly25;
    for (int i = 0; i < 25; ++i) exactly25.append("f").append(std::to_string(i)).append(",0,1\r\n");
    EXPECT_NO_THROW(FromCSV(exactly25).Check(4));
}

// count is the highest index plus one, 3, even though only two fields were declared.
TEST(StructureCheck, RefusesAFieldLeftUndeclared) {
    // Indexes 0 and 2 only: field 1 would be an Integer of size 0 that no value reaches.
    const FieldStructure s = FromXML(
        "<r><Campo0><Tipo>Bool</Tipo><Bytes>1</Bytes></Campo0><Campo2><Tipo>Bool</Tipo><Bytes>1</Bytes></Campo2></r>");
    EXPECT_EQ(s.count, 3u);
    const ImportFailure failure = FailureOf([&] { s.Check(5); });
    EXPECT_EQ(failure.status, 5);
    EXPECT_EQ(failure.message, "Error en estructura de campos: falta el campo 1");
}

}  // namespace
