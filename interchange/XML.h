// XML for the interchange files: a pull reader over Expat and an indenting,
// escaping writer.
//
// XMLReader turns a document into a queue of tokens (open tag, text, close
// tag, end of document) that the caller takes one at a time, asking for the
// kind it expects; the document is fed to Expat one line at a time and only
// as far as the caller has asked. Element names and text come out in UTF-8
// exactly as Expat delivers them. Attributes, comments, processing
// instructions and the declaration are dropped, and so is whitespace that only
// lays out the elements. Errors are thrown as XML::Exception.
//
// XMLWriter produces a document piece by piece (declaration with the root,
// open tags, escaped text, close tags), one element per line indented by tabs;
// every call returns its piece, and the writer can also accumulate the whole
// document.
//
// Thread-safety: a reader or writer object is used by one thread at a time;
// distinct objects are independent.
#pragma once

#include <expat.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <queue>
#include <string>
#include <string_view>
#include <vector>

// Empty base of the reader and the writer: the token kinds they share, the
// reader's exception and its sources of document text.
class XML {
public:
    enum XML_TOKEN {
        TOKEN_NONE = 0,
        TOKEN_OPEN_TAG = 1,
        TOKEN_TEXT = 2,
        TOKEN_CLOSE_TAG = 3,
        TOKEN_END = 4,
    };

    // An error of the reader. Thrown by value, caught by reference.
    class Exception : public std::exception {
    public:
        explicit Exception(std::string text) : message(std::move(text)) {}
        const char* what() const noexcept override { return message.c_str(); }

        std::string message;
    };

    // Where the document text comes from. GetData gives the next piece of the
    // document, and the empty text once there is no more.
    class Source {
    public:
        virtual ~Source() = default;
        virtual std::string GetData() = 0;
    };

    // A document held in memory: the whole text at the first call, then empty.
    class StringSource : public Source {
    public:
        explicit StringSource(std::string text);
        std::string GetData() override;

    private:
        std::string text;
        bool given = false;
    };

    // A document in a file, given one line at a time, each line followed by
    // one "\n" (also a last line that has no line end in the file). Lines have
    // no length limit: a line longer than MAX_PIECE bytes is given in pieces of
    // at most MAX_PIECE bytes, the line end after the last of them. Bytes are
    // given as stored: Expat itself reads CR LF as one line end. A file that
    // cannot be opened or read throws XML::Exception saying so.
    class FileSource : public Source {
    public:
        static constexpr size_t MAX_PIECE = 64 * 1024;

        explicit FileSource(std::string path);
        ~FileSource() override;
        FileSource(const FileSource&) = delete;
        FileSource& operator=(const FileSource&) = delete;

        std::string GetData() override;

    private:
        std::string path;
        std::FILE* file = nullptr;
        int openError = 0;         // errno of a failed open
        std::vector<char> buffer;  // bytes read from the file, not yet given
        size_t begin = 0;          // first byte of buffer not yet given
        size_t end = 0;            // one past the last byte read
        bool endOfFile = false;
        bool inLine = false;  // the last piece given stopped inside a line
    };
};

// Pull reader. Calling order: construct; ParseFile or ParseString; any
// sequence of GetOpenTag, GetText, GetCloseTag, MatchClosingTag and IsTag.
// A request for the wrong kind returns false and leaves the token queued, so
// a caller tries the kinds it accepts one after the other.
//
// Text: the character data of an element is delivered whole when its close
// tag comes, entities resolved and with every tab, blank and line end of its
// own. Text in front of a child element is not delivered. Text made only of
// literal blanks, tabs, CR and LF is layout and dropped, except the content
// of an element without children that holds no line end (a value of blanks,
// such as "<Descripcion>   </Descripcion>", is delivered). Whitespace written
// as a character reference ("&#13;&#10;", "&#9;") is data, never layout.
//
// The document ends with its root element: nothing after the root's close
// tag is read, whatever it holds. After the end of the document every
// request meets the end again (IsTag
// gives false, the others throw "Unexpected end of file"); after a parse
// error the tokens queued before it can still be taken, and every request
// that needs more throws the same error again. ParseFile and ParseString
// start a new document, dropping whatever was left of the previous one.
//
// Memory stays flat however many differently named elements a document has
// (one "Rec<n>" per row): Expat keeps every element name it has met until the
// parser is freed, so every RESTART_EVERY children of the root the reader
// hands the rest of the document to a fresh parser, which it first takes
// into the root (a document with a DOCTYPE, a root name that is not ASCII or
// an encoding other than UTF-8, ISO-8859-1 or US-ASCII keeps its parser).
class XMLReader : public XML {
public:
    struct XMLToken {
        XML_TOKEN kind;
        std::string text;  // element name, collected text, or empty for the end
    };

    XMLReader();
    ~XMLReader();
    XMLReader(const XMLReader&) = delete;
    XMLReader& operator=(const XMLReader&) = delete;

    // Makes the file (read lazily) or the text the document to read.
    void ParseFile(const std::string& path);
    void ParseString(const std::string& document);

    bool GetOpenTag(std::string& name);
    bool GetCloseTag(std::string& name);
    bool GetText(std::string& text);
    // True when the next token is anything but the end of the document; at
    // the end it takes the end token and gives false.
    bool IsTag();
    // Takes the next token, which must be the close tag of `name`.
    void MatchClosingTag(const std::string& name);
    // The one taking operation: when the next token is of `kind`, takes it,
    // stores its text and gives true; otherwise false, token and text left.
    // Throws "Unexpected end of file" when the next token is the end of the
    // document and `kind` is not TOKEN_END; throws when there is no document.
    bool GetToken(XML_TOKEN kind, std::string& text);
    // Parses the next piece of the source; true when that was the end of the
    // document. Without a source, false and nothing queued.
    bool Feed();

private:
    struct ParserDeleter {
        void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
    };

    static constexpr unsigned RESTART_EVERY = 1024;

    static void XMLCALL StartTag(void* userData, const XML_Char* name, const XML_Char** attributes);
    static void XMLCALL EndTag(void* userData, const XML_Char* name);
    static void XMLCALL CharacterDataHandler(void* userData, const XML_Char* characters, int length);
    static void XMLCALL Declaration(void* userData, const XML_Char* version, const XML_Char* encoding, int standalone);
    static void XMLCALL DoctypeStart(void* userData, const XML_Char* name, const XML_Char* systemId,
                                     const XML_Char* publicId, int hasInternalSubset);

    void NewDocument(std::unique_ptr<Source> newSource);
    void CreateParser(const char* encodingName = nullptr);
    void Fail(XML_Error code);
    void HandlerFailed();
    // The end of the document: the parser is released, the end token queued.
    void Finish();
    // Whether the parser may be replaced at a child of the root, and the
    // encoding to give the new one (null when it may not).
    const char* RestartEncoding() const;
    // After a child of the root: asks the parser to stop right behind it
    // when RESTART_EVERY children have closed since the last restart.
    void MaybeRequestRestart(const XML_Char* name);
    // Replaces the parser by a fresh one inside the root element.
    void Restart();

    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser;
    std::string pendingText;
    bool pendingData = false;  // pendingText holds more than literal whitespace
    std::queue<XMLToken> tokens;
    std::unique_ptr<Source> source;

    bool leaf = false;           // no child element since the last open tag
    bool started = false;        // the parser has been handed a piece
    bool finished = false;       // the document parsed to its end
    std::string failure;         // message of the parse error, once thrown
    bool handlerFailed = false;  // a handler could not record what it saw

    unsigned depth = 0;       // elements open
    bool rootClosed = false;  // the root's close tag has been seen
    std::string rootName;
    std::string encoding;  // as declared; empty without a declaration
    bool doctype = false;  // a DOCTYPE was seen (it may declare entities)
    int firstByte = -1;    // of the document, to tell UTF-16 from the rest
    int secondByte = -1;
    unsigned closedSinceRestart = 0;
    bool restartRequested = false;
    unsigned long long restartAt = 0;      // in the current parser's input, behind the tag
    unsigned long long fedBytes = 0;       // bytes given to the current parser
    unsigned long long fedChunkStart = 0;  // where the piece being parsed starts in them
    unsigned long restartLine = 0;         // line of the document where the restart happens
    unsigned long lineBase = 0;            // lines of the document before the current parser's first
    bool replaying = false;                // handlers ignore what the parser reports
};

// Indenting writer. Indentation follows from the kind of the previous piece
// alone: the depth rises on open-after-open and falls on close-after-close; a
// tag starts a new line with depth tabs unless it follows text. The writer
// does not check names or balance.
//
// A new line starts with the writer's line end: "\n" by default, for a
// document that goes through text mode on its way to a file; a writer whose
// output is written as it stands is given the files' CR LF itself (every LF
// of a text is escaped, so the line ends are the only ones).
class XMLWriter : public XML {
public:
    explicit XMLWriter(bool accumulate, std::string_view lineEnd = "\n");

    // Depth 0, last kind TOKEN_NONE, empty buffer.
    void Clear();
    // Clear, then the declaration and the root's open tag (on a new line).
    std::string BeginXML(std::string_view root, std::string_view encoding);
    std::string EndXML(std::string_view root);
    std::string PutOpenTag(std::string_view name);
    // The text escaped.
    std::string PutText(std::string_view text);
    std::string PutCloseTag(std::string_view name);
    // One piece of the given kind; TOKEN_NONE and TOKEN_END give an empty piece.
    std::string PutToken(std::string_view text, XML_TOKEN kind);

    // The same pieces appended to `out` instead of returned, for a caller
    // that builds a long run of them (a row of the XML data file) without a
    // string per piece.
    void AppendOpenTag(std::string& out, std::string_view name);
    // The text escaped.
    void AppendText(std::string& out, std::string_view text);
    void AppendCloseTag(std::string& out, std::string_view name);
    // PutToken's piece: a text goes in as it is (for a text known to need no
    // escaping).
    void AppendToken(std::string& out, std::string_view text, XML_TOKEN kind);

    // The text with &, >, <, " and ' replaced by their entities, the ampersand
    // first so that the entities put in are not escaped again, and CR, LF and
    // TAB by the character references "&#13;", "&#10;" and "&#9;" (so they
    // reach a reader as data, never as layout). Other bytes stay as they are.
    static std::string EscapeString(std::string_view text);
    // EscapeString's text appended to `out`.
    static void AppendEscaped(std::string& out, std::string_view text);
    // `depth` tab characters (none when the depth is 0 or less).
    std::string GetTab() const;
    // The accumulated document.
    std::string GetString() const;
    // Writes the accumulated document to `path` with CR LF line ends, as all
    // the system's text files (in text mode, every LF as CR LF, when the
    // writer's line end is "\n"); false when the file cannot be opened or
    // written completely.
    bool WriteToFile(const std::string& path) const;

private:
    // Appends the piece of one token to `out` (the text escaped when `escape`)
    // and to the accumulated document.
    void Append(std::string& out, std::string_view text, XML_TOKEN kind, bool escape);
    // Appends the line end and GetTab's tabs.
    void StartLine(std::string& piece) const;

    std::string buffer;
    std::string lineEnd;
    // The line end followed by tabs, for a new line of the usual depths in
    // one copy.
    std::string lineStart;
    int depth = 0;
    XML_TOKEN lastToken = TOKEN_NONE;
    bool accumulate;
};
