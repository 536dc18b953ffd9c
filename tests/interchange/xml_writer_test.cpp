// XMLWriter: pieces byte for byte, indentation, escaping, accumulation and
// the file it writes; and its output read back by XMLReader.

#include "interchange/XML.h"

#include "interchange/import_export.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using testsupport::ReadFile;

// With false the writer returns pieces without keeping them; each tag piece starts with a line end
// and one tab per depth, except a close tag right after text, which stays on the text's line.
TEST(XMLWriterPieces, OneRecordDocumentPieceByPiece) {
    XMLWriter writer(false);
    // The declaration and the root are joined by a line end, and the root is at depth zero, so it
    // gets no tab.
    EXPECT_EQ(writer.BeginXML("plu.f", "ISO-8859-1"), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<plu.f>");
    EXPECT_EQ(writer.PutOpenTag("Rec0"), "\n\t<Rec0>");
    EXPECT_EQ(writer.PutOpenTag("Codigo"), "\n\t\t<Codigo>");
    EXPECT_EQ(writer.PutText("1 < 2"), "1 &lt; 2");
    EXPECT_EQ(writer.PutCloseTag("Codigo"), "</Codigo>");
    EXPECT_EQ(writer.PutOpenTag("Flags"), "\n\t\t<Flags>");
    // With no PutText between them, a close right after an open goes on its own line at the open
    // tag's depth.
    EXPECT_EQ(writer.PutCloseTag("Flags"), "\n\t\t</Flags>");
    EXPECT_EQ(writer.PutCloseTag("Rec0"), "\n\t</Rec0>");
    EXPECT_EQ(writer.EndXML("plu.f"), "\n</plu.f>");
    // Nothing accumulated without accumulation.
    EXPECT_EQ(writer.GetString(), "");
}

TEST(XMLWriterPieces, BeginXMLNamesTheEncodingAndOpensTheRootWithoutTab) {
    XMLWriter writer(false);
    EXPECT_EQ(writer.BeginXML("r", "UTF-8"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>");
}

// An empty PutText still counts as text, so the close tag stays on the open tag's line.
TEST(XMLWriterPieces, EmptyTextKeepsBothTagsOnOneLine) {
    XMLWriter writer(false);
    writer.BeginXML("r", "UTF-8");
    std::string line = writer.PutOpenTag("Precio");
    line += writer.PutText("");
    line += writer.PutCloseTag("Precio");
    EXPECT_EQ(line, "\n\t<Precio></Precio>");
}

TEST(XMLWriterPieces, DepthRisesOnOpenAfterOpenAndFallsOnCloseAfterClose) {
    XMLWriter writer(true);
    writer.BeginXML("r", "UTF-8");
    EXPECT_EQ(writer.PutOpenTag("a"), "\n\t<a>");
    EXPECT_EQ(writer.PutOpenTag("b"), "\n\t\t<b>");
    EXPECT_EQ(writer.PutOpenTag("c"), "\n\t\t\t<c>");
    // GetTab gives the tabs of the current depth: three after three nested opens below the root.
    EXPECT_EQ(writer.GetTab(), "\t\t\t");
    EXPECT_EQ(writer.PutCloseTag("c"), "\n\t\t\t</c>");
    EXPECT_EQ(writer.PutCloseTag("b"), "\n\t\t</b>");
    // Open after close keeps the depth: a sibling of b.
    EXPECT_EQ(writer.PutOpenTag("d"), "\n\t\t<d>");
    EXPECT_EQ(writer.PutText("x"), "x");
    EXPECT_EQ(writer.PutCloseTag("d"), "</d>");
    EXPECT_EQ(writer.PutCloseTag("a"), "\n\t</a>");
    EXPECT_EQ(writer.EndXML("r"), "\n</r>");
}

TEST(XMLWriterPieces, DeepNestingGetsOneTabPerLevel) {
    XMLWriter writer(false);
    writer.BeginXML("r", "UTF-8");
    for (int level = 1; level <= 40; ++level) {
        // Indentation has no cap: level n gets n tabs on the way in and on the way out.
        EXPECT_EQ(writer.PutOpenTag("e"), "\n" + std::string(static_cast<size_t>(level), '\t') + "<e>") << level;
    }
    for (int level = 40; level >= 1; --level) {
        EXPECT_EQ(writer.PutCloseTag("e"), "\n" + std::string(static_cast<size_t>(level), '\t') + "</e>") << level;
    }
}

// A close right after the root's open keeps depth zero, and closes after closes cannot take the
// depth below zero.
TEST(XMLWriterPieces, UnbalancedClosesNeverIndentBelowZero) {
    XMLWriter writer(false);
    writer.BeginXML("r", "UTF-8");
    EXPECT_EQ(writer.PutCloseTag("r"), "\n</r>");
    EXPECT_EQ(writer.PutCloseTag("x"), "\n</x>");
    EXPECT_EQ(writer.PutCloseTag("y"), "\n</y>");
    EXPECT_EQ(writer.GetTab(), "");
    // An open tag after them stays at the margin too.
    EXPECT_EQ(writer.PutOpenTag("z"), "\n<z>");
}

TEST(XMLWriterPieces, TagAfterTextStaysOnTheTextsLine) {
    XMLWriter writer(false);
    writer.BeginXML("r", "UTF-8");
    EXPECT_EQ(writer.PutText("lead"), "lead");
    // An open tag after text gets no line end or tabs, so it continues the text's line.
    EXPECT_EQ(writer.PutOpenTag("a"), "<a>");
    EXPECT_EQ(writer.PutText("x"), "x");
    // Consecutive texts are written back to back, and each is escaped on its own.
    EXPECT_EQ(writer.PutText("y&"), "y&amp;");
    EXPECT_EQ(writer.PutCloseTag("a"), "</a>");
}

TEST(XMLWriterPieces, OtherKindsGiveAnEmptyPieceAndCountAsLastKind) {
    XMLWriter writer(true);
    writer.BeginXML("r", "UTF-8");
    // NONE and END write nothing but are still recorded as the last kind.
    EXPECT_EQ(writer.PutToken("ignored", XML::TOKEN_NONE), "");
    EXPECT_EQ(writer.PutToken("ignored", XML::TOKEN_END), "");
    // The last kind is no open tag now, so the depth does not rise.
    EXPECT_EQ(writer.PutOpenTag("a"), "\n<a>");
    // PutToken with TEXT writes the text as given, without the escaping PutText applies.
    EXPECT_EQ(writer.PutToken("raw <text>", XML::TOKEN_TEXT), "raw <text>");
    EXPECT_EQ(writer.GetString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n<a>raw <text>");
}

// The root and element names are written exactly as passed, without escaping.
TEST(XMLWriterPieces, ElementNamesGoOutUnchecked) {
    XMLWriter writer(false);
    EXPECT_EQ(writer.BeginXML("datos/dtos.f", "ISO-8859-1"),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<datos/dtos.f>");
    EXPECT_EQ(writer.PutOpenTag("a&b"), "\n\t<a&b>");
}

struct EscapeCase {
    std::string text;
    std::string escaped;
};

class XMLWriterEscaping : public ::testing::TestWithParam<EscapeCase> {};

// EscapeString and PutText must give the same result for every case.
TEST_P(XMLWriterEscaping, ReplacesTheSpecialCharactersOnce) {
    EXPECT_EQ(XMLWriter::EscapeString(GetParam().text), GetParam().escaped);
    XMLWriter writer(false);
    EXPECT_EQ(writer.PutText(GetParam().text), GetParam().escaped);
}

// Ampersands are always replaced, so existing entities are escaped again ("&lt;" gives
// "&amp;lt;"); CR, LF and tab become character references, which the reader keeps as data rather
// than layout; bytes above 0x7F, other control bytes and NUL pass unchanged.
INSTANTIATE_TEST_SUITE_P(
    Texts, XMLWriterEscaping,
    ::testing::Values(EscapeCase{"", ""}, EscapeCase{"plain text 123", "plain text 123"}, EscapeCase{"A&B", "A&amp;B"},
                      EscapeCase{"<&>", "&lt;&amp;&gt;"}, EscapeCase{"&lt;", "&amp;lt;"},
                      EscapeCase{"&&", "&amp;&amp;"}, EscapeCase{"Pan \"casero\"", "Pan &quot;casero&quot;"},
                      EscapeCase{"l'a", "l&apos;a"}, EscapeCase{"\"'<>&", "&quot;&apos;&lt;&gt;&amp;"},
                      EscapeCase{"fr\xED"
                                 "as \xA4\x80\xFF",
                                 "fr\xED"
                                 "as \xA4\x80\xFF"},
                      EscapeCase{"a\r\nb\tc & d", "a&#13;&#10;b&#9;c &amp; d"}, EscapeCase{"\r\n", "&#13;&#10;"},
                      EscapeCase{"\t\t", "&#9;&#9;"}, EscapeCase{"   ", "   "},
                      EscapeCase{std::string("\x01\t\r\n\x7F", 5) + std::string(1, '\0'),
                                 std::string("\x01&#9;&#13;&#10;\x7F", 16) + std::string(1, '\0')}));

TEST(XMLWriterAccumulation, BufferIsTheConcatenationOfThePieces) {
    // With true every returned piece is also appended to the writer's buffer, so GetString equals
    // the concatenation of the pieces.
    XMLWriter writer(true);
    std::string pieces = writer.BeginXML("dtos.f", "ISO-8859-1");
    pieces += writer.PutOpenTag("Rec0");
    pieces += writer.PutOpenTag("Numero");
    pieces += writer.PutText("1");
    pieces += writer.PutCloseTag("Numero");
    pieces += writer.PutCloseTag("Rec0");
    pieces += writer.EndXML("dtos.f");
    EXPECT_EQ(writer.GetString(), pieces);
    EXPECT_EQ(writer.GetString(),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<dtos.f>\n\t<Rec0>\n\t\t"
              "<Numero>1</Numero>\n\t</Rec0>\n</dtos.f>");
}

TEST(XMLWriterAccumulation, AppendingGivesThePiecesBehindWhatTheStringHeld) {
    // Each Append call adds its piece to the caller's string, behind what it already held, and to
    // the writer's buffer.
    XMLWriter writer(true);
    std::string row = "kept|";
    writer.BeginXML("dtos.f", "ISO-8859-1");
    writer.AppendOpenTag(row, "Rec0");
    writer.AppendOpenTag(row, "Descripcion");
    writer.AppendText(row, "Pan \"casero\" & <m\xA0s>");
    writer.AppendCloseTag(row, "Descripcion");
    writer.AppendOpenTag(row, "Vacio");
    // An empty AppendText counts as text, which keeps Vacio on one line.
    writer.AppendText(row, "");
    writer.AppendCloseTag(row, "Vacio");
    writer.AppendOpenTag(row, "Crudo");
    writer.AppendToken(row, "1<2", XML::TOKEN_TEXT);  // as it is, like PutToken
    writer.AppendCloseTag(row, "Crudo");
    // Nothing comes between Hijos' open and close, so the close goes on a new line at the same
    // depth.
    writer.AppendOpenTag(row, "Hijos");
    writer.AppendCloseTag(row, "Hijos");
    writer.AppendCloseTag(row, "Rec0");
    const std::string pieces =
        "\n\t<Rec0>\n\t\t<Descripcion>Pan &quot;casero&quot; &amp; &lt;m\xA0s&gt;</Descripcion>"
        "\n\t\t<Vacio></Vacio>\n\t\t<Crudo>1<2</Crudo>\n\t\t<Hijos>\n\t\t</Hijos>\n\t</Rec0>";
    EXPECT_EQ(row, "kept|" + pieces);
    EXPECT_EQ(writer.GetString(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<dtos.f>" + pieces);
}

TEST(XMLWriterAccumulation, SecondBeginXMLStartsAgain) {
    XMLWriter writer(true);
    writer.BeginXML("a", "UTF-8");
    writer.PutOpenTag("x");
    writer.PutOpenTag("y");
    // A second BeginXML drops the buffer and returns to root depth, even with x and y still open.
    EXPECT_EQ(writer.BeginXML("b", "UTF-8"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<b>");
    EXPECT_EQ(writer.PutOpenTag("c"), "\n\t<c>");
    EXPECT_EQ(writer.GetString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<b>\n\t<c>");

    // Clear also resets the depth and the last kind, so d is written at the margin rather than one
    // level deeper.
    writer.Clear();
    EXPECT_EQ(writer.GetString(), "");
    EXPECT_EQ(writer.PutOpenTag("d"), "\n<d>");
}

TEST(XMLWriterFile, WritesTheBufferInTextMode) {
    testsupport::TempDir dir;
    XMLWriter writer(true);
    writer.BeginXML("r", "ISO-8859-1");
    writer.PutOpenTag("A");
    writer.PutToken("line1\nline2", XML::TOKEN_TEXT);  // raw: PutText would escape the LF
    writer.PutCloseTag("A");
    writer.EndXML("r");
    const std::string path = dir.file("out.xml");
    // The older, longer content shows that WriteToFile truncates the file instead of overwriting
    // only its start.
    std::ofstream(path) << "old content that is longer than the new document, to be truncated away......";
    ASSERT_TRUE(writer.WriteToFile(path));
    // Every LF of the buffer is a CR LF in the file, including the one inside the raw text.
    EXPECT_EQ(ReadFile(path),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<r>\r\n\t<A>line1\r\nline2</A>\r\n</r>");
}

// A writer given CR LF as its line end writes the same document as one
// whose output goes through text mode, every line end in place already.
TEST(XMLWriterFile, CrLfLineEndGivesTheTextModeDocumentAsItStands) {
    testsupport::TempDir dir;
    XMLWriter lf(true);
    XMLWriter crlf(true, "\r\n");
    std::string pieces;
    // The LF writer goes first and its pieces are passed through AppendTextMode; the CR LF
    // writer's own pieces must then equal that result.
    for (XMLWriter* writer : {&lf, &crlf}) {
        std::string piece = writer->BeginXML("r", "ISO-8859-1");
        writer->AppendOpenTag(piece, "Rec0");
        writer->AppendOpenTag(piece, "A");
        // AppendText turns the LF and CR of the value into references, so only the layout line
        // ends differ between the two writers.
        writer->AppendText(piece, "line1\nline2 \r\n");
        writer->AppendCloseTag(piece, "A");
        writer->AppendOpenTag(piece, "B");
        writer->AppendCloseTag(piece, "B");
        writer->AppendCloseTag(piece, "Rec0");
        piece += writer->EndXML("r");
        if (writer == &crlf) {
            EXPECT_EQ(piece, pieces);
        }
        ImportExport::AppendTextMode(pieces, piece);
    }
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<r>\r\n\t<Rec0>\r\n\t\t<A>line1&#10;line2 "
        "&#13;&#10;</A>\r\n\t\t<B>\r\n\t\t</B>\r\n\t</Rec0>\r\n</r>";
    EXPECT_EQ(crlf.GetString(), expected);
    ASSERT_TRUE(crlf.WriteToFile(dir.file("crlf.xml")));
    ASSERT_TRUE(lf.WriteToFile(dir.file("lf.xml")));
    // A buffer that already uses CR LF is written without doubling its CRs, and the LF writer's
    // file comes out the same.
    EXPECT_EQ(ReadFile(dir.file("crlf.xml")), expected);
    EXPECT_EQ(ReadFile(dir.file("lf.xml")), expected);
}

TEST(XMLWriterFile, ReportsAFileThatCannotBeWritten) {
    testsupport::TempDir dir;
    XMLWriter writer(true);
    writer.BeginXML("r", "UTF-8");
    // Each failure gives false instead of throwing: a missing folder, a directory, and /dev/full,
    // where writes fail for lack of space.
    EXPECT_FALSE(writer.WriteToFile(dir.file("no/such/folder/out.xml")));
    EXPECT_FALSE(writer.WriteToFile(dir.path().string()));
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_FALSE(writer.WriteToFile("/dev/full"));
    }
}

// The layout the export tool writes for the interchange files, read back.
TEST(XMLWriterRoundTrip, ExportedDataFileReadsBackAsItsValues) {
    // The rows cover a Latin-1 byte, characters that need escaping with a trailing tab, an empty
    // value and a value of three blanks.
    const std::vector<std::vector<std::pair<std::string, std::string>>> rows = {
        {{"Numero", "1"},
         {"Descripcion",
          "Bebidas, fr\xED"
          "as"},
         {"EsEnvase", "No"},
         {"Nota", ""}},
        {{"Numero", "2"}, {"Descripcion", "Pan \"casero\" & <co>\t"}, {"EsEnvase", "Yes"}, {"Nota", "   "}},
    };
    XMLWriter writer(true);
    writer.BeginXML("dtos.f", "ISO-8859-1");
    for (size_t r = 0; r < rows.size(); ++r) {
        writer.PutOpenTag("Rec" + std::to_string(r));
        for (const auto& [name, value] : rows[r]) {
            writer.PutOpenTag(name);
            // PutText turns the trailing tab into a reference, so the reader returns it as data.
            writer.PutText(value);
            writer.PutCloseTag(name);
        }
        writer.PutCloseTag("Rec" + std::to_string(r));
    }
    writer.EndXML("dtos.f");

    testsupport::TempDir dir;
    ASSERT_TRUE(writer.WriteToFile(dir.file("dtos.xml")));
    XMLReader reader;
    reader.ParseFile(dir.file("dtos.xml"));

    std::string text;
    ASSERT_TRUE(reader.GetOpenTag(text));
    EXPECT_EQ(text, "dtos.f");
    for (size_t r = 0; r < rows.size(); ++r) {
        ASSERT_TRUE(reader.GetOpenTag(text));
        EXPECT_EQ(text, "Rec" + std::to_string(r));
        for (const auto& [name, value] : rows[r]) {
            ASSERT_TRUE(reader.GetOpenTag(text));
            EXPECT_EQ(text, name);
            std::string read;
            // An empty value writes the open and close tags with nothing between, which the reader
            // reports as no text; three blanks on the tag's line come back as text.
            if (!value.empty()) {
                ASSERT_TRUE(reader.GetText(read)) << name;
            } else {
                EXPECT_FALSE(reader.GetText(read)) << name;
            }
            // The ISO-8859-1 byte comes back as UTF-8.
            std::string expected = value;
            // Only the first \xED is replaced, which is enough because each value holds at most
            // one.
            if (auto at = expected.find('\xED'); at != std::string::npos) expected.replace(at, 1, "\xC3\xAD");
            EXPECT_EQ(read, expected);
            reader.MatchClosingTag(name);
        }
        reader.MatchClosingTag("Rec" + std::to_string(r));
    }
    reader.MatchClosingTag("dtos.f");
    EXPECT_FALSE(reader.IsTag());
}

}  // namespace
