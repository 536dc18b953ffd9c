// Pull reader over Expat and its sources of document text.

#include "interchange/XML.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

// --- Sources ------------------------------------------------------------------

XML::StringSource::StringSource(std::string text) : text(std::move(text)) {}

std::string XML::StringSource::GetData() {
    if (given) return std::string();
    given = true;
    return std::move(text);
}

XML::FileSource::FileSource(std::string path) : path(std::move(path)) {
    file = std::fopen(this->path.c_str(), "rb");
    if (file == nullptr) openError = errno;
}

XML::FileSource::~FileSource() {
    if (file != nullptr) std::fclose(file);
}

std::string XML::FileSource::GetData() {
    if (file == nullptr) {
        throw XML::Exception("Cannot open file " + path + ": " + std::strerror(openError));
    }
    if (buffer.empty()) buffer.resize(MAX_PIECE);

    std::string piece;
    while (piece.size() < MAX_PIECE) {
        if (begin == end) {
            if (endOfFile) break;
            size_t count = std::fread(buffer.data(), 1, buffer.size(), file);
            if (count == 0) {
                if (std::ferror(file)) throw XML::Exception("Error reading file " + path);
                endOfFile = true;
                break;
            }
            begin = 0;
            end = count;
        }
        const char* first = buffer.data() + begin;
        const void* lineEnd = std::memchr(first, '\n', end - begin);
        size_t available = lineEnd ? static_cast<const char*>(lineEnd) - first + 1 : end - begin;
        size_t take = std::min(available, MAX_PIECE - piece.size());
        piece.append(first, take);
        begin += take;
        if (lineEnd != nullptr && take == available) {
            inLine = false;
            return piece;
        }
    }
    if (!piece.empty()) {
        inLine = true;
        if (!endOfFile || begin != end) return piece;  // a long line goes on
    }
    // End of the file: a last line without its line end still gets one.
    if (inLine) {
        inLine = false;
        piece.push_back('\n');
    }
    return piece;
}

// --- Reader -------------------------------------------------------------------

namespace {

// Blanks, tabs, CR and LF only (also true for the empty text).
bool IsWhitespace(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Whether the character data the parser is reporting came from a character
// or entity reference ("&#10;", "&amp;") rather than from literal text: its
// raw input starts with '&'. Without the input context, a reference is told
// by being longer in the document than the characters it gives; a CR LF line
// end, two bytes given as one LF, is literal.
bool FromReference(XML_Parser parser, const XML_Char* characters, int length) {
    int offset = 0;
    int size = 0;
    const char* context = XML_GetInputContext(parser, &offset, &size);
    if (context != nullptr && offset >= 0 && offset < size) return context[offset] == '&';
    const int count = XML_GetCurrentByteCount(parser);
    return count > length && !(length == 1 && characters[0] == '\n' && count == 2);
}

// Expat takes the length of a piece as an int.
constexpr size_t MAX_PARSE_CHUNK = INT_MAX / 2;

}  // namespace

XMLReader::XMLReader() { CreateParser(); }

XMLReader::~XMLReader() = default;

void XMLReader::CreateParser(const char* encodingName) {
    XML_Parser created = XML_ParserCreate(encodingName);
    if (created == nullptr) throw std::bad_alloc();
    parser.reset(created);
    fedBytes = 0;
    // Expat's defaults stay: no external entity is ever loaded (there is no
    // external-entity handler and parameter-entity parsing stays off).
    XML_SetUserData(created, this);
    XML_SetElementHandler(created, &XMLReader::StartTag, &XMLReader::EndTag);
    XML_SetCharacterDataHandler(created, &XMLReader::CharacterDataHandler);
    XML_SetXmlDeclHandler(created, &XMLReader::Declaration);
    XML_SetStartDoctypeDeclHandler(created, &XMLReader::DoctypeStart);
}

void XMLReader::NewDocument(std::unique_ptr<Source> newSource) {
    source = std::move(newSource);
    if (started || !parser) {
        // A new document after another one was begun: start from nothing.
        pendingText.clear();
        pendingData = false;
        tokens = std::queue<XMLToken>();
        leaf = false;
        started = false;
        finished = false;
        failure.clear();
        handlerFailed = false;
        depth = 0;
        rootClosed = false;
        rootName.clear();
        encoding.clear();
        doctype = false;
        firstByte = secondByte = -1;
        closedSinceRestart = 0;
        restartRequested = false;
        lineBase = 0;
        replaying = false;
        CreateParser();
    }
}

void XMLReader::ParseFile(const std::string& path) {
    // Released first, so that the previous file is closed before the new opens.
    source.reset();
    NewDocument(std::make_unique<FileSource>(path));
}

void XMLReader::ParseString(const std::string& document) { NewDocument(std::make_unique<StringSource>(document)); }

void XMLReader::Fail(XML_Error code) {
    char message[512];
    std::snprintf(message, sizeof message, "%s at line %lu\n", XML_ErrorString(code),
                  lineBase + static_cast<unsigned long>(XML_GetCurrentLineNumber(parser.get())));
    failure = message;
    parser.reset();
    throw XML::Exception(failure);
}

bool XMLReader::Feed() {
    if (!source) return false;
    if (!failure.empty()) throw XML::Exception(failure);
    if (finished) {
        // The parser is gone; the document stays at its end.
        tokens.push({TOKEN_END, std::string()});
        return true;
    }

    std::string piece = source->GetData();
    const bool final = piece.empty();
    if (!started && !final) {
        firstByte = static_cast<unsigned char>(piece[0]);
        secondByte = piece.size() > 1 ? static_cast<unsigned char>(piece[1]) : -1;
    }
    started = true;

    std::string_view rest = piece;
    do {
        size_t size = std::min(rest.size(), MAX_PARSE_CHUNK);
        bool last = final && size == rest.size();
        const unsigned long long chunkStart = fedBytes;
        fedChunkStart = chunkStart;
        fedBytes += size;
        XML_Status status = XML_Parse(parser.get(), rest.data(), static_cast<int>(size), last);
        if (handlerFailed) Fail(XML_ERROR_NO_MEMORY);
        if (rootClosed) {
            // The root's close tag ends the document; the parser was stopped
            // right behind it, so whatever follows is never looked at.
            Finish();
            return true;
        }
        if (status == XML_STATUS_SUSPENDED && restartRequested) {
            Restart();
            rest.remove_prefix(static_cast<size_t>(restartAt - chunkStart));
            continue;
        }
        if (status != XML_STATUS_OK) Fail(XML_GetErrorCode(parser.get()));
        rest.remove_prefix(size);
    } while (!rest.empty());

    if (!final) return false;
    Finish();
    return true;
}

void XMLReader::Finish() {
    parser.reset();
    finished = true;
    tokens.push({TOKEN_END, std::string()});
}

const char* XMLReader::RestartEncoding() const {
    if (doctype) return nullptr;
    for (unsigned char c : rootName)
        if (c >= 0x80) return nullptr;
    std::string folded;
    for (char c : encoding) folded += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (folded.empty()) {
        // Without a declaration a document is UTF-8 or, told by its first
        // bytes (a byte-order mark or a zero byte), UTF-16.
        if (firstByte == 0xFE || firstByte == 0xFF || firstByte == 0 || secondByte == 0) return nullptr;
        return "UTF-8";
    }
    if (folded == "UTF-8") return "UTF-8";
    if (folded == "ISO-8859-1" || folded == "LATIN1") return "ISO-8859-1";
    if (folded == "US-ASCII") return "US-ASCII";
    return nullptr;
}

void XMLReader::MaybeRequestRestart(const XML_Char* name) {
    if (++closedSinceRestart < RESTART_EVERY || RestartEncoding() == nullptr) return;
    // The close tag must be exactly "</name>" (no blank, no line end inside
    // it, not an empty-element tag), so that what follows it starts a line
    // position the new parser can take up.
    const size_t length = std::strlen(name);
    if (XML_GetCurrentByteCount(parser.get()) != static_cast<int>(length + 3)) return;
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(name[i]) >= 0x80) return;
    const XML_Index index = XML_GetCurrentByteIndex(parser.get());
    if (index < 0) return;
    const unsigned long long behind = static_cast<unsigned long long>(index) + length + 3;
    // The new parser takes up the rest of the piece being parsed.
    if (behind < fedChunkStart || behind > fedBytes) return;
    if (XML_StopParser(parser.get(), XML_TRUE) != XML_STATUS_OK) return;
    restartRequested = true;
    restartAt = behind;
    restartLine = lineBase + static_cast<unsigned long>(XML_GetCurrentLineNumber(parser.get()));
}

void XMLReader::Restart() {
    const char* encodingName = RestartEncoding();
    CreateParser(encodingName);
    restartRequested = false;
    closedSinceRestart = 0;
    lineBase = restartLine - 1;  // the new parser's line 1 is the restart's line
    // Into the root, without telling anyone: the open tag adds no line.
    const std::string opening = "<" + rootName + ">";
    replaying = true;
    const XML_Status status = XML_Parse(parser.get(), opening.data(), static_cast<int>(opening.size()), XML_FALSE);
    replaying = false;
    fedBytes = opening.size();
    if (handlerFailed) Fail(XML_ERROR_NO_MEMORY);
    if (status != XML_STATUS_OK) Fail(XML_GetErrorCode(parser.get()));
}

bool XMLReader::GetToken(XML_TOKEN kind, std::string& text) {
    while (tokens.empty()) {
        if (!source) throw XML::Exception("No XML document to read");
        Feed();
    }
    XMLToken& next = tokens.front();
    if (next.kind == TOKEN_END && kind != TOKEN_END) throw XML::Exception("Unexpected end of file");
    if (next.kind != kind) return false;
    text = std::move(next.text);
    tokens.pop();
    return true;
}

bool XMLReader::GetOpenTag(std::string& name) { return GetToken(TOKEN_OPEN_TAG, name); }

bool XMLReader::GetCloseTag(std::string& name) { return GetToken(TOKEN_CLOSE_TAG, name); }

bool XMLReader::GetText(std::string& text) { return GetToken(TOKEN_TEXT, text); }

bool XMLReader::IsTag() {
    std::string scratch;
    return !GetToken(TOKEN_END, scratch);
}

void XMLReader::MatchClosingTag(const std::string& name) {
    std::string found;
    if (!GetCloseTag(found)) throw XML::Exception("No closing tag for <" + name + ">");
    if (found != name) throw XML::Exception("Open/Close mismatch: <" + name + ">...</" + found + ">");
}

// The handlers run inside XML_Parse, a C library: nothing may be thrown
// through it. A handler that cannot record what it saw stops the parser and
// Feed reports the failure.
void XMLReader::HandlerFailed() {
    handlerFailed = true;
    XML_StopParser(parser.get(), XML_FALSE);
}

void XMLCALL XMLReader::Declaration(void* userData, const XML_Char* /*version*/, const XML_Char* encoding,
                                    int /*standalone*/) {
    auto* reader = static_cast<XMLReader*>(userData);
    try {
        if (!reader->replaying && encoding != nullptr) reader->encoding = encoding;
    } catch (...) {
        reader->HandlerFailed();
    }
}

void XMLCALL XMLReader::DoctypeStart(void* userData, const XML_Char* /*name*/, const XML_Char* /*systemId*/,
                                     const XML_Char* /*publicId*/, int /*hasInternalSubset*/) {
    static_cast<XMLReader*>(userData)->doctype = true;
}

void XMLCALL XMLReader::StartTag(void* userData, const XML_Char* name, const XML_Char** /*attributes*/) {
    auto* reader = static_cast<XMLReader*>(userData);
    if (reader->replaying) return;
    try {
        if (reader->depth++ == 0) reader->rootName = name;
        reader->pendingText.clear();
        reader->pendingData = false;
        reader->tokens.push({TOKEN_OPEN_TAG, name});
        reader->leaf = true;
    } catch (...) {
        reader->HandlerFailed();
    }
}

void XMLCALL XMLReader::EndTag(void* userData, const XML_Char* name) {
    auto* reader = static_cast<XMLReader*>(userData);
    try {
        std::string& text = reader->pendingText;
        // Literal whitespace alone is layout, unless it is the one-line
        // content of an element without children ("<a>   </a>"), where it is
        // the element's value. Indentation always follows a line end, so it
        // never counts as such a value.
        bool deliver =
            !text.empty() && (reader->pendingData || (reader->leaf && text.find_first_of("\r\n") == std::string::npos));
        if (deliver) reader->tokens.push({TOKEN_TEXT, std::move(text)});
        text.clear();
        reader->pendingData = false;
        reader->tokens.push({TOKEN_CLOSE_TAG, name});
        reader->leaf = false;
    } catch (...) {
        reader->HandlerFailed();
        return;
    }
    if (--reader->depth == 0) {
        // The end of the document: stop before anything behind the tag.
        reader->rootClosed = true;
        XML_StopParser(reader->parser.get(), XML_FALSE);
    } else if (reader->depth == 1) {
        reader->MaybeRequestRestart(name);
    }
}

void XMLCALL XMLReader::CharacterDataHandler(void* userData, const XML_Char* characters, int length) {
    auto* reader = static_cast<XMLReader*>(userData);
    try {
        const std::string_view chunk(characters, static_cast<size_t>(length));
        if (!reader->pendingData && (!IsWhitespace(chunk) || FromReference(reader->parser.get(), characters, length))) {
            reader->pendingData = true;
        }
        reader->pendingText.append(chunk);
    } catch (...) {
        reader->HandlerFailed();
    }
}
