// XMLReader: token sequences of documents, the taking operations, errors.

#include "interchange/XML.h"

#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Lets gtest show a token in failure messages as its kind name followed by its quoted text,
// instead of as raw bytes.
void PrintTo(const XMLReader::XMLToken& token, std::ostream* out) {
    // Indexed directly by token.kind, so the names have to follow the order of the token kind
    // values, from none through end.
    static const char* const kinds[] = {"none", "open", "text", "close", "end"};
    *out << kinds[token.kind] << " " << ::testing::PrintToString(token.text);
}

// Tokens compare by kind and text only, which is all that EXPECT_EQ on whole Tokens vectors needs.
bool operator==(const XMLReader::XMLToken& a, const XMLReader::XMLToken& b) {
    return a.kind == b.kind && a.text == b.text;
}

namespace {

using testsupport::WriteFile;
using Tokens = std::vector<XMLReader::XMLToken>;

// Builders for expected token lists; End carries an empty text, matching what Drain records when
// the reader reports the end.
XMLReader::XMLToken Open(const std::string& name) { return {XML::TOKEN_OPEN_TAG, name}; }
XMLReader::XMLToken Text(const std::string& text) { return {XML::TOKEN_TEXT, text}; }
XMLReader::XMLToken Close(const std::string& name) { return {XML::TOKEN_CLOSE_TAG, name}; }
XMLReader::XMLToken End() { return {XML::TOKEN_END, ""}; }

// Takes every token up to and including the end of the document.
Tokens Drain(XMLReader& reader) {
    // Collects tokens in the order the reader gives them; any XML::Exception from the reader
    // leaves Drain and the collected tokens are lost.
    Tokens result;
    std::string text;
    for (;;) {
        // End is tried first on each round, so the loop returns as soon as the end token is next.
        if (reader.GetToken(XML::TOKEN_END, text)) {
            result.push_back(End());
            return result;
        }
        // Each round takes one token of one of these three kinds; a GetToken of the wrong kind
        // leaves the token queued, so the order of the tries does not change what is taken.
        for (XML::XML_TOKEN kind : {XML::TOKEN_OPEN_TAG, XML::TOKEN_TEXT, XML::TOKEN_CLOSE_TAG}) {
            if (reader.GetToken(kind, text)) {
                // For tags the out parameter holds the name and for text the text; it is reused
                // across calls and is meaningful only after a true result.
                result.push_back({kind, text});
                break;
            }
        }
    }
}

// String input reaches the parser in one piece, while ParseFile feeds it line by line, so
// comparing the two exercises piece boundaries.
Tokens ReadString(const std::string& document) {
    XMLReader reader;
    reader.ParseString(document);
    return Drain(reader);
}

// Message of the XML::Exception that `action` throws, or "(nothing thrown)".
template <typename Action>
std::string ThrownMessage(Action action) {
    // Only XML::Exception is caught, so any other exception still fails the test; the sentinel
    // lets callers compare "nothing thrown" as an ordinary string.
    try {
        action();
    } catch (const XML::Exception& error) {
        return error.message;
    }
    return "(nothing thrown)";
}

// A token-sequence case: what labels failures, and tokens is the full expected sequence, End
// included.
struct DocumentCase {
    const char* what;
    std::string document;
    Tokens tokens;
};

class XMLReaderDocumentTokens : public ::testing::TestWithParam<DocumentCase> {};

// Each document is read twice, from memory and from a file in a fresh temporary directory; both
// must give the same tokens, so the piecewise file input must never split or merge a token.
TEST_P(XMLReaderDocumentTokens, FromStringAndFromFileAlike) {
    const DocumentCase& c = GetParam();
    EXPECT_EQ(ReadString(c.document), c.tokens) << c.what;

    testsupport::TempDir dir;
    WriteFile(dir.file("doc.xml"), c.document);
    XMLReader reader;
    reader.ParseFile(dir.file("doc.xml"));
    EXPECT_EQ(Drain(reader), c.tokens) << c.what << " (file)";
}

// Prefixed to cases that hold ISO-8859-1 bytes so the reader converts them to UTF-8; without a
// declared encoding the bytes must already be valid UTF-8.
const char* const Declaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";

// The cases pin the whitespace rule: text made only of literal line ends and indentation between
// tags is dropped as layout, while blanks or tabs on the tag's own line, anything that comes from
// a character reference, and any text with other characters arrive whole. Literal CR LF becomes
// "\n" (so "ab\r\ncd" gives "ab\ncd"), but "&#13;" stays "\r". Text before a child is lost and
// text after the last child is kept.
INSTANTIATE_TEST_SUITE_P(
    Documents, XMLReaderDocumentTokens,
    ::testing::Values(DocumentCase{"writer's document with one child",
                                   std::string(Declaration) + "\n<r>\n\t<A>x</A>\n</r>",
                                   {Open("r"), Open("A"), Text("x"), Close("A"), Close("r"), End()}},
                      DocumentCase{"trailing tab of a value is kept",
                                   "<r><A>x\t</A></r>",
                                   {Open("r"), Open("A"), Text("x\t"), Close("A"), Close("r"), End()}},
                      DocumentCase{"blanks at both ends are kept",
                                   "<r><A> x </A></r>",
                                   {Open("r"), Open("A"), Text(" x "), Close("A"), Close("r"), End()}},
                      DocumentCase{"text over two lines arrives whole with its line end",
                                   "<r><A>ab\ncd</A></r>",
                                   {Open("r"), Open("A"), Text("ab\ncd"), Close("A"), Close("r"), End()}},
                      DocumentCase{"CR LF inside a text reads as one line end",
                                   "<r><A>ab\r\ncd\r\n</A></r>\r\n",
                                   {Open("r"), Open("A"), Text("ab\ncd\n"), Close("A"), Close("r"), End()}},
                      DocumentCase{"tabs before a line end and an entity are kept",
                                   "<r><A>a\t\nb\t&amp;c\t</A></r>",
                                   {Open("r"), Open("A"), Text("a\t\nb\t&c\t"), Close("A"), Close("r"), End()}},
                      DocumentCase{"entities and character references are resolved",
                                   "<r><A>&amp;</A><B>1 &lt; 2 &quot;&apos;&gt; &#65;&#x42;</B></r>",
                                   {Open("r"), Open("A"), Text("&"), Close("A"), Open("B"), Text("1 < 2 \"'> AB"),
                                    Close("B"), Close("r"), End()}},
                      DocumentCase{"empty element gives no text",
                                   "<r><A></A><B/></r>",
                                   {Open("r"), Open("A"), Close("A"), Open("B"), Close("B"), Close("r"), End()}},
                      DocumentCase{"element holding only layout gives no text",
                                   "<r>\n\t<A>\n\t</A>\n  <B>\r\n</B>\n</r>\n",
                                   {Open("r"), Open("A"), Close("A"), Open("B"), Close("B"), Close("r"), End()}},
                      DocumentCase{"a value of blanks or a tab on the tag's line is delivered",
                                   "<r>\n\t<A>   </A>\n\t<B>\t</B>\n</r>",
                                   {Open("r"), Open("A"), Text("   "), Close("A"), Open("B"), Text("\t"), Close("B"),
                                    Close("r"), End()}},
                      DocumentCase{
                          "line ends, tabs and blanks from character references are data, also alone",
                          "<r>\r\n\t<A>&#13;&#10;</A>\r\n\t<B>&#9;</B>\r\n\t<C>&#10;</C>\r\n\t<D> &#13; </D>\r\n"
                          "\t<E>x&#10;</E>\r\n\t<F>&#32;&#32;</F>\r\n</r>",
                          {Open("r"),   Open("A"),  Text("\r\n"), Close("A"), Open("B"),    Text("\t"), Close("B"),
                           Open("C"),   Text("\n"), Close("C"),   Open("D"),  Text(" \r "), Close("D"), Open("E"),
                           Text("x\n"), Close("E"), Open("F"),    Text("  "), Close("F"),   Close("r"), End()}},
                      DocumentCase{"text after the last child that holds a reference is delivered whole",
                                   "<r>\n\t<A>x</A>&#10;\n</r>",
                                   {Open("r"), Open("A"), Text("x"), Close("A"), Text("\n\n"), Close("r"), End()}},
                      DocumentCase{"layout of CR LF lines around references stays layout",
                                   "<r>\r\n\t<Rec0>\r\n\t\t<A>&#9;</A>\r\n\t</Rec0>\r\n\t<Rec1>\r\n\t</Rec1>\r\n</r>",
                                   {Open("r"), Open("Rec0"), Open("A"), Text("\t"), Close("A"), Close("Rec0"),
                                    Open("Rec1"), Close("Rec1"), Close("r"), End()}},
                      DocumentCase{"indentation with blanks and blank lines changes nothing",
                                   "<r>\n\n  <Rec0>\n    <A>1</A>\n\n    <B>2</B>\n  </Rec0>\n</r>",
                                   {Open("r"), Open("Rec0"), Open("A"), Text("1"), Close("A"), Open("B"), Text("2"),
                                    Close("B"), Close("Rec0"), Close("r"), End()}},
                      DocumentCase{"text in front of a child is lost, text after the last child is kept",
                                   "<r>lost<A>a</A>tail</r>",
                                   {Open("r"), Open("A"), Text("a"), Close("A"), Text("tail"), Close("r"), End()}},
                      DocumentCase{"attributes, comments and processing instructions are dropped",
                                   "<?xml version=\"1.0\"?><!-- c --><r a=\"1\"><?pi x?><A b='2'>v<!-- c --></A></r>",
                                   {Open("r"), Open("A"), Text("v"), Close("A"), Close("r"), End()}},
                      DocumentCase{"CDATA is text",
                                   "<r><A><![CDATA[<&>]]></A></r>",
                                   {Open("r"), Open("A"), Text("<&>"), Close("A"), Close("r"), End()}},
                      DocumentCase{"ISO-8859-1 text comes out as UTF-8",
                                   std::string(Declaration) + "<r><A>fr\xED"
                                                              "as \xD1</A><\xC1></\xC1></r>",
                                   {Open("r"), Open("A"),
                                    Text("fr\xC3\xAD"
                                         "as \xC3\x91"),
                                    Close("A"), Open("\xC3\x81"), Close("\xC3\x81"), Close("r"), End()}},
                      DocumentCase{"UTF-8 text passes unchanged",
                                   "<r><A>fr\xC3\xAD"
                                   "as \xE2\x82\xAC</A></r>",
                                   {Open("r"), Open("A"),
                                    Text("fr\xC3\xAD"
                                         "as \xE2\x82\xAC"),
                                    Close("A"), Close("r"), End()}},
                      DocumentCase{"internal entity of the document is expanded",
                                   "<!DOCTYPE r [<!ENTITY e \"one &amp; two\">]><r><A>&e;</A></r>",
                                   {Open("r"), Open("A"), Text("one & two"), Close("A"), Close("r"), End()}}));

// A Get call of the wrong kind returns false, leaves its out parameter unchanged and does not take
// the token, so callers can probe kinds in any order.
TEST(XMLReaderTaking, WrongKindLeavesTheTokenQueued) {
    XMLReader reader;
    reader.ParseString("<r><A></A></r>");
    std::string name = "untouched";
    EXPECT_TRUE(reader.GetOpenTag(name));
    EXPECT_EQ(name, "r");

    name = "untouched";
    EXPECT_FALSE(reader.GetCloseTag(name));
    EXPECT_FALSE(reader.GetText(name));
    EXPECT_EQ(name, "untouched");
    // IsTag is true here with the open tag of A next, and it does not take it, as the following
    // GetOpenTag shows.
    EXPECT_TRUE(reader.IsTag());
    EXPECT_TRUE(reader.GetOpenTag(name));
    EXPECT_EQ(name, "A");

    // No text in A: GetText gives false and the close tag is still there.
    EXPECT_FALSE(reader.GetText(name));
    // MatchClosingTag returns nothing; it takes the close tag and reports a wrong kind or name
    // only by throwing, as the tests below show.
    reader.MatchClosingTag("A");
    reader.MatchClosingTag("r");
    // Only the end token is left, so IsTag is false.
    EXPECT_FALSE(reader.IsTag());
}

TEST(XMLReaderTaking, EndOfDocumentStaysTheEnd) {
    XMLReader reader;
    // An empty-element tag such as <r/> gives an open and a close token, just like <r></r>.
    reader.ParseString("<r/>");
    std::string name;
    ASSERT_TRUE(reader.GetOpenTag(name));
    reader.MatchClosingTag("r");

    // While only the end is left, every taking call throws this message without removing the end,
    // so repeating a call gives the same answer.
    EXPECT_EQ(ThrownMessage([&] { reader.GetOpenTag(name); }), "Unexpected end of file");
    EXPECT_EQ(ThrownMessage([&] { reader.GetOpenTag(name); }), "Unexpected end of file");
    EXPECT_EQ(ThrownMessage([&] { reader.GetText(name); }), "Unexpected end of file");
    EXPECT_EQ(ThrownMessage([&] { reader.GetCloseTag(name); }), "Unexpected end of file");
    EXPECT_EQ(ThrownMessage([&] { reader.MatchClosingTag("r"); }), "Unexpected end of file");
    // At the end IsTag answers false instead of throwing.
    EXPECT_FALSE(reader.IsTag());
    // The end token was taken and the parser is gone: the end is met again.
    EXPECT_FALSE(reader.IsTag());
    EXPECT_EQ(ThrownMessage([&] { reader.GetOpenTag(name); }), "Unexpected end of file");
}

TEST(XMLReaderTaking, MatchClosingTagChecksKindAndName) {
    XMLReader reader;
    reader.ParseString("<r><B></B><C/></r>");
    std::string name;
    ASSERT_TRUE(reader.GetOpenTag(name));
    ASSERT_TRUE(reader.GetOpenTag(name));
    // The message names the expected tag first and the tag found second.
    EXPECT_EQ(ThrownMessage([&] { reader.MatchClosingTag("A"); }), "Open/Close mismatch: <A>...</B>");
    // The mismatching close tag was taken.
    EXPECT_EQ(ThrownMessage([&] { reader.MatchClosingTag("r"); }), "No closing tag for <r>");
    // The open tag of C that failed the kind check is still queued; only a close tag with the
    // wrong name is taken.
    EXPECT_TRUE(reader.GetOpenTag(name));
    EXPECT_EQ(name, "C");
}

TEST(XMLReaderTaking, NamesAreComparedExactly) {
    XMLReader reader;
    reader.ParseString("<r><a></a></r>");
    std::string name;
    ASSERT_TRUE(reader.GetOpenTag(name));
    ASSERT_TRUE(reader.GetOpenTag(name));
    // Names are compared case by case, so "a" does not close "A".
    EXPECT_EQ(ThrownMessage([&] { reader.MatchClosingTag("A"); }), "Open/Close mismatch: <A>...</a>");
}

struct MalformedCase {
    const char* what;
    std::string document;
    std::string message;
};

class XMLReaderMalformed : public ::testing::TestWithParam<MalformedCase> {};

// Errors are read from a file so the message carries the line where parsing stopped, followed by a
// line end.
TEST_P(XMLReaderMalformed, ThrowsTheParsersMessageWithTheLine) {
    const MalformedCase& c = GetParam();
    testsupport::TempDir dir;
    WriteFile(dir.file("bad.xml"), c.document);
    XMLReader reader;
    reader.ParseFile(dir.file("bad.xml"));
    EXPECT_EQ(ThrownMessage([&] { Drain(reader); }), c.message) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Documents, XMLReaderMalformed,
    ::testing::Values(
        MalformedCase{"empty document", "", "no element found at line 1\n"},
        MalformedCase{"only blank lines", "\n\n", "no element found at line 3\n"},
        MalformedCase{"unclosed root ends at the last line", "<r>\n<A>x</A>\n", "no element found at line 3\n"},
        MalformedCase{"mismatched tags", "<r>\n<A>x</B>\n</r>", "mismatched tag at line 2\n"},
        MalformedCase{"bare ampersand", "<r>\n\n<A>a & b</A></r>", "not well-formed (invalid token) at line 3\n"},
        MalformedCase{"undefined entity", "<r>&nope;</r>", "undefined entity at line 1\n"},
        MalformedCase{"invalid UTF-8", "<r>\xFF</r>", "not well-formed (invalid token) at line 1\n"}));

// The document ends in "</r>", and the tail is appended right behind it.
TEST(XMLReaderEnd, NothingAfterTheRootsCloseTagIsRead) {
    // Wherever it stands, on the close tag's line or later, and whatever it
    // is, nothing behind the root's close tag is parsed.
    const std::string tails[] = {
        "", "\n", "junk", "<<<&&&", " <s/>", "\n<s/>", "\njunk on the next line", "<!-- ok -->", "\xFF\xFE",
    };
    // Most tails would be malformed if parsed, yet every one gives the same tokens, so input stops
    // once the root is closed.
    for (const std::string& tail : tails) {
        SCOPED_TRACE(tail);
        testsupport::TempDir dir;
        WriteFile(dir.file("doc.xml"), "<?xml version=\"1.0\"?>\n<r>\n\t<A>1</A>\n</r>" + tail);
        XMLReader reader;
        reader.ParseFile(dir.file("doc.xml"));
        EXPECT_EQ(Drain(reader), (Tokens{Open("r"), Open("A"), Text("1"), Close("A"), Close("r"), End()}));
        // After the end token is taken, IsTag still gives false rather than reading the tail.
        EXPECT_FALSE(reader.IsTag());
    }
    // From a string the tail arrives in the same piece as the root, and it still causes no error.
    XMLReader single;
    single.ParseString("<r/>garbage<");
    EXPECT_EQ(Drain(single), (Tokens{Open("r"), Close("r"), End()}));
}

TEST(XMLReaderErrors, TokensBeforeAParseErrorStayAndTheErrorRepeats) {
    testsupport::TempDir dir;
    WriteFile(dir.file("bad.xml"), "<r>\n<A>x</A>\n<B>y</C>\n");
    XMLReader reader;
    reader.ParseFile(dir.file("bad.xml"));
    std::string text;
    ASSERT_TRUE(reader.GetOpenTag(text));
    ASSERT_TRUE(reader.GetOpenTag(text));
    ASSERT_TRUE(reader.GetText(text));
    EXPECT_EQ(text, "x");
    ASSERT_TRUE(reader.GetCloseTag(text));

    // Line 3 fails after its open tag was queued.
    EXPECT_EQ(ThrownMessage([&] { reader.GetCloseTag(text); }), "mismatched tag at line 3\n");
    // The open tag of B queued before the failure is still delivered after the throw; the error is
    // raised only when a request needs a token that is not queued.
    EXPECT_TRUE(reader.GetOpenTag(text));
    EXPECT_EQ(text, "B");
    // The parser is gone: every further request that needs input gets the same error.
    EXPECT_EQ(ThrownMessage([&] { reader.GetText(text); }), "mismatched tag at line 3\n");
    // Unlike at a clean end, IsTag throws here because answering needs more input.
    EXPECT_EQ(ThrownMessage([&] { reader.IsTag(); }), "mismatched tag at line 3\n");
}

TEST(XMLReaderErrors, ReadingStopsWhereTheCallerStops) {
    // Everything after the first line is garbage, but nobody asks for it.
    testsupport::TempDir dir;
    WriteFile(dir.file("doc.xml"), "<r><A>1</A>\n<<<&&& garbage\n");
    XMLReader reader;
    reader.ParseFile(dir.file("doc.xml"));
    std::string text;
    EXPECT_TRUE(reader.GetOpenTag(text));
    EXPECT_TRUE(reader.GetOpenTag(text));
    EXPECT_TRUE(reader.GetText(text));
    reader.MatchClosingTag("A");
    EXPECT_EQ(ThrownMessage([&] { reader.IsTag(); }), "not well-formed (invalid token) at line 2\n");
}

TEST(XMLReaderErrors, FileThatCannotBeOpenedIsReportedAsSuch) {
    testsupport::TempDir dir;
    const std::string path = dir.file("missing.xml");
    XMLReader reader;
    reader.ParseFile(path);  // nothing read yet
    std::string name;
    const std::string expected = "Cannot open file " + path + ": No such file or directory";
    // Opening is put off until the first request, so ParseFile does not throw; the message carries
    // the path and the system's error text.
    EXPECT_EQ(ThrownMessage([&] { reader.GetOpenTag(name); }), expected);
    // Later requests repeat the same open failure instead of reporting an end.
    EXPECT_EQ(ThrownMessage([&] { reader.IsTag(); }), expected);
}

// Only POSIX opens a directory as a file (whose reads then fail).
#ifndef _WIN32
TEST(XMLReaderErrors, FileThatCannotBeReadIsReportedAsSuch) {
    testsupport::TempDir dir;  // a directory opens but cannot be read
    XMLReader reader;
    reader.ParseFile(dir.path().string());
    std::string name;
    // A read failure names the path but carries no system error text, unlike an open failure.
    EXPECT_EQ(ThrownMessage([&] { reader.GetOpenTag(name); }), "Error reading file " + dir.path().string());
}
#endif

TEST(XMLReaderErrors, RequestWithoutADocumentThrows) {
    XMLReader reader;
    std::string name;
    // Without any source Feed gives false and does not throw; only a request for a token reports
    // the missing document.
    EXPECT_FALSE(reader.Feed());
    EXPECT_EQ(ThrownMessage([&] { reader.GetOpenTag(name); }), "No XML document to read");
    EXPECT_EQ(ThrownMessage([&] { reader.IsTag(); }), "No XML document to read");
}

TEST(XMLReaderErrors, ExceptionIsAStdException) {
    XMLReader reader;
    reader.ParseString("<r>");
    std::string name;
    try {
        // Either call may throw; catching std::exception shows that XML::Exception can be caught
        // as one, with what() giving the same message.
        reader.GetOpenTag(name);
        reader.IsTag();
        FAIL() << "nothing thrown";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "no element found at line 1\n");
    }
}

TEST(XMLReaderSafety, ExternalEntitiesAreNotLoaded) {
    testsupport::TempDir dir;
    WriteFile(dir.file("secret.txt"), "SECRET");
    const std::string document =
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + dir.file("secret.txt") + "\">]>\n<r><A>&x;</A><B>b</B></r>";
    XMLReader reader;
    reader.ParseString(document);
    Tokens tokens;
    try {
        tokens = Drain(reader);
    } catch (const XML::Exception&) {
        // Refusing the document is as good as ignoring the entity.
    }
    // A throw leaves tokens empty, so only a read that finished is inspected.
    for (const auto& token : tokens) EXPECT_EQ(token.text.find("SECRET"), std::string::npos);
}

TEST(XMLReaderSafety, EntityExpansionBombIsRefused) {
    // Each entity a1 to a12 holds ten references to the one before it, so &a12; would stand for
    // 10^12 copies of a0's text.
    std::string document = "<!DOCTYPE r [<!ENTITY a0 \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\">";
    for (int i = 1; i <= 12; ++i) {
        document += "<!ENTITY a" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) document += "&a" + std::to_string(i - 1) + ";";
        document += "\">";
    }
    document += "]><r>&a12;</r>";
    XMLReader reader;
    reader.ParseString(document);
    // Any exception passes; its message is not pinned.
    EXPECT_NE(ThrownMessage([&] { Drain(reader); }), "(nothing thrown)");
}

TEST(XMLReaderFile, FeedParsesOnePieceAtATime) {
    testsupport::TempDir dir;
    WriteFile(dir.file("doc.xml"), "<r>\n<A>1</A>\n</r>");
    XMLReader reader;
    // For a file each Feed parses one line, and it gives true only for the line that completes the
    // document.
    reader.ParseFile(dir.file("doc.xml"));
    EXPECT_FALSE(reader.Feed());  // line 1
    EXPECT_FALSE(reader.Feed());  // line 2
    EXPECT_TRUE(reader.Feed());   // line 3 closes the root: the end of the document
    // The tokens queued by the earlier Feed calls are all delivered, so Feed only parses ahead and
    // takes nothing.
    EXPECT_EQ(Drain(reader), (Tokens{Open("r"), Open("A"), Text("1"), Close("A"), Close("r"), End()}));
}

TEST(XMLReaderFile, LinesHaveNoLengthLimit) {
    // Longer than the old 8191-character line and than one piece of the file.
    const std::string value(3 * XML::FileSource::MAX_PIECE + 123, 'v');
    testsupport::TempDir dir;
    WriteFile(dir.file("long.xml"), "<r><A>" + value + "</A><B>" + value + "\n" + value + "</B></r>");
    XMLReader reader;
    reader.ParseFile(dir.file("long.xml"));
    EXPECT_EQ(Drain(reader), (Tokens{Open("r"), Open("A"), Text(value), Close("A"), Open("B"),
                                     Text(value + "\n" + value), Close("B"), Close("r"), End()}));
}

TEST(XMLReaderFile, SourceGivesLinesWithTheirLineEnd) {
    testsupport::TempDir dir;
    WriteFile(dir.file("lines.txt"), "one\r\n\ntwo");
    XML::FileSource source(dir.file("lines.txt"));
    // Each GetData gives one line with its own line end exactly as in the file, CR LF included.
    EXPECT_EQ(source.GetData(), "one\r\n");
    EXPECT_EQ(source.GetData(), "\n");
    // A last line without a line end gets "\n" added, and from then on every call gives an empty
    // string.
    EXPECT_EQ(source.GetData(), "two\n");
    EXPECT_EQ(source.GetData(), "");
    EXPECT_EQ(source.GetData(), "");
}

TEST(XMLReaderFile, SourceSplitsALongLineIntoPieces) {
    const size_t max = XML::FileSource::MAX_PIECE;
    testsupport::TempDir dir;
    WriteFile(dir.file("long.txt"), std::string(max, 'a') + std::string(max, 'b') + "\nc\n" + std::string(max, 'd'));
    XML::FileSource source(dir.file("long.txt"));
    // A line longer than MAX_PIECE comes out in pieces of at most MAX_PIECE; here 2 × max
    // characters followed by LF give max, max, then the lone "\n".
    EXPECT_EQ(source.GetData(), std::string(max, 'a'));
    EXPECT_EQ(source.GetData(), std::string(max, 'b'));
    EXPECT_EQ(source.GetData(), "\n");
    EXPECT_EQ(source.GetData(), "c\n");
    // The final run of exactly max characters has no line end, so it comes out whole and the added
    // "\n" follows as a separate piece.
    EXPECT_EQ(source.GetData(), std::string(max, 'd'));
    EXPECT_EQ(source.GetData(), "\n");
    EXPECT_EQ(source.GetData(), "");
}

TEST(XMLReaderFile, StringSourceGivesTheWholeTextOnce) {
    XML::StringSource source("<r/>\n<!-- x -->");
    // A string source gives all its text in the first call, whatever line ends it holds, and empty
    // strings after that.
    EXPECT_EQ(source.GetData(), "<r/>\n<!-- x -->");
    EXPECT_EQ(source.GetData(), "");
    EXPECT_EQ(source.GetData(), "");
}

TEST(XMLReaderDocuments, ANewSourceStartsANewDocument) {
    testsupport::TempDir dir;
    WriteFile(dir.file("second.xml"), "<s><B>2</B></s>");
    XMLReader reader;
    // The first document is left open; ParseFile drops it together with its still-queued tokens,
    // so Drain sees only the second document.
    reader.ParseString("<r><A>1</A>");
    std::string name;
    ASSERT_TRUE(reader.GetOpenTag(name));
    ASSERT_EQ(name, "r");

    reader.ParseFile(dir.file("second.xml"));
    EXPECT_EQ(Drain(reader), (Tokens{Open("s"), Open("B"), Text("2"), Close("B"), Close("s"), End()}));

    // Also after the end and after an error.
    reader.ParseString("<t/>");
    EXPECT_EQ(Drain(reader), (Tokens{Open("t"), Close("t"), End()}));
    // An unclosed root fails at the end of input.
    reader.ParseString("<t>");
    EXPECT_NE(ThrownMessage([&] { Drain(reader); }), "(nothing thrown)");
    // After that error a new source parses as usual.
    reader.ParseString("<u>x</u>");
    EXPECT_EQ(Drain(reader), (Tokens{Open("u"), Text("x"), Close("u"), End()}));
}

}  // namespace

namespace {

// A document of `rows` children of the root, each named after its number as
// the export tool names its rows, laid out one element per line (CR LF) or
// all on one line.
std::string ManyRows(const std::string& declaration, unsigned rows, bool oneLine) {
    // With oneLine the separator is empty, so every element lands on the declaration's line.
    const std::string nl = oneLine ? "" : "\r\n";
    std::string doc = declaration + nl + "<dtos.f>";
    for (unsigned r = 0; r < rows; ++r) {
        const std::string rec = "Rec" + std::to_string(r);
        // Each row is an open Rec<r>, a D holding a raw byte \xE9, an entity and a &#9; reference,
        // then the close, which makes three lines per row when not oneLine.
        doc += nl + "\t<" + rec + ">" + nl + "\t\t<D>caf\xE9 &amp; " + std::to_string(r) + "&#9;</D>" + nl + "\t</" +
               rec + ">";
    }
    return doc + nl + "</dtos.f>";
}

Tokens ManyRowsTokens(unsigned rows) {
    // The expected tokens are the same for both layouts: the entity and reference resolved, \xE9
    // as the bytes \xC3\xA9, and the layout dropped.
    Tokens expected{Open("dtos.f")};
    for (unsigned r = 0; r < rows; ++r) {
        const std::string rec = "Rec" + std::to_string(r);
        for (const auto& t :
             {Open(rec), Open("D"), Text("caf\xC3\xA9 & " + std::to_string(r) + "\t"), Close("D"), Close(rec)})
            expected.push_back(t);
    }
    expected.push_back(Close("dtos.f"));
    expected.push_back(End());
    return expected;
}

}  // namespace

TEST(XMLReaderLongDocuments, EveryChildComesOutWhateverTheirNumber) {
    // Thousands of differently named children: the reader replaces its parser
    // along the way (to keep memory flat), which must change nothing it gives.
    const unsigned rows = 5000;
    const struct {
        const char* what;
        std::string declaration;
        bool oneLine;
    } cases[] = {
        {"ISO-8859-1, a line per element", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", false},
        {"ISO-8859-1, all on one line", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>", true},
        {"no encoding declared", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string doc = ManyRows(c.declaration, rows, c.oneLine);
        if (c.declaration.empty()) {
            // UTF-8 then: é is C3 A9.
            for (size_t at; (at = doc.find('\xE9')) != std::string::npos;) doc.replace(at, 1, "\xC3\xA9");
        }
        testsupport::TempDir dir;
        WriteFile(dir.file("doc.xml"), doc);
        XMLReader reader;
        reader.ParseFile(dir.file("doc.xml"));
        // File input (line by line) and string input (one piece) must both give every row.
        EXPECT_EQ(Drain(reader), ManyRowsTokens(rows));
        EXPECT_EQ(ReadString(doc), ManyRowsTokens(rows));
    }
}

TEST(XMLReaderLongDocuments, ErrorsFarIntoTheDocumentNameTheirLine) {
    // Three lines per row after the two first lines: row r's D is on line 4 + 3r.
    const unsigned rows = 4000;
    std::string doc = ManyRows("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", rows, false);
    const size_t bad = doc.find("</D>", doc.find("<Rec3500>"));
    doc.replace(bad, 4, "</E>");
    testsupport::TempDir dir;
    WriteFile(dir.file("doc.xml"), doc);
    XMLReader reader;
    reader.ParseFile(dir.file("doc.xml"));
    EXPECT_EQ(ThrownMessage([&] { Drain(reader); }), "mismatched tag at line " + std::to_string(4 + 3 * 3500) + "\n");
}
