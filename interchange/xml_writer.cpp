// Indenting, escaping XML writer.

#include "interchange/XML.h"

#include "interchange/import_export.h"

#include <algorithm>
#include <cstdio>

namespace {

// One byte that the writer replaces, with the character reference or entity it becomes.
struct SpecialChar {
    char character;
    std::string_view entity;
};

// CR, LF and TAB go out as character references: written raw, a parser
// would turn CR LF and a lone CR into LF, and a value made only of them could
// not be told from the layout around the elements.
constexpr SpecialChar SpecialChars[] = {
    {'&', "&amp;"},   {'>', "&gt;"},   {'<', "&lt;"},   {'"', "&quot;"},
    {'\'', "&apos;"}, {'\r', "&#13;"}, {'\n', "&#10;"}, {'\t', "&#9;"},
};

// The entity of every byte that has one; an empty view for the others.
struct EntityTable {
    // Indexed by the byte as unsigned char, so bytes from 0x80 up index 128-255 and map to no
    // entity.
    std::string_view of[256] = {};
    bool escaped[256] = {};  // whether `of` holds an entity, in one byte
    constexpr EntityTable() {
        for (const SpecialChar& special : SpecialChars) {
            of[static_cast<unsigned char>(special.character)] = special.entity;
            escaped[static_cast<unsigned char>(special.character)] = true;
        }
    }
};
// Built at compile time from SpecialChars; AppendEscaped looks each byte up here.
constexpr EntityTable Entities;

}  // namespace

// lineStart holds the line end followed by 16 tabs, so StartLine can copy a prefix of it instead
// of building each indent.
XMLWriter::XMLWriter(bool accumulate, std::string_view lineEnd)
    : lineEnd(lineEnd), lineStart(std::string(lineEnd) + std::string(16, '\t')) {
    Clear();
    this->accumulate = accumulate;
}

void XMLWriter::Clear() {
    depth = 0;
    lastToken = TOKEN_NONE;
    buffer.clear();
}

// Clear runs first, so depth and the last token start fresh for each document; the declaration
// goes into the buffer by hand because only Append feeds it, and the root tag then starts on a new
// line at depth 0.
std::string XMLWriter::BeginXML(std::string_view root, std::string_view encoding) {
    Clear();
    std::string declaration = "<?xml version=\"1.0\" encoding=\"";
    declaration += encoding;
    declaration += "\"?>";
    if (accumulate) buffer = declaration;
    return declaration + PutOpenTag(root);
}

std::string XMLWriter::EndXML(std::string_view root) { return PutCloseTag(root); }

std::string XMLWriter::PutOpenTag(std::string_view name) { return PutToken(name, TOKEN_OPEN_TAG); }

std::string XMLWriter::PutText(std::string_view text) {
    std::string piece;
    AppendText(piece, text);
    return piece;
}

std::string XMLWriter::PutCloseTag(std::string_view name) { return PutToken(name, TOKEN_CLOSE_TAG); }

std::string XMLWriter::PutToken(std::string_view text, XML_TOKEN kind) {
    std::string piece;
    AppendToken(piece, text, kind);
    return piece;
}

void XMLWriter::AppendToken(std::string& out, std::string_view text, XML_TOKEN kind) { Append(out, text, kind, false); }

void XMLWriter::AppendOpenTag(std::string& out, std::string_view name) { Append(out, name, TOKEN_OPEN_TAG, false); }

void XMLWriter::AppendText(std::string& out, std::string_view text) { Append(out, text, TOKEN_TEXT, true); }

void XMLWriter::AppendCloseTag(std::string& out, std::string_view name) { Append(out, name, TOKEN_CLOSE_TAG, false); }

// Depth rises only when an open tag follows an open tag and falls only when a close tag follows a
// close tag, and no line is started after text. So root, a, text "x", close a, close root gives
// "<root>", a new line with one tab and "<a>x</a>", then a new line and "</root>".
void XMLWriter::Append(std::string& out, std::string_view text, XML_TOKEN kind, bool escape) {
    const size_t start = out.size();
    switch (kind) {
        case TOKEN_OPEN_TAG:
            if (lastToken == TOKEN_OPEN_TAG) ++depth;
            if (lastToken != TOKEN_TEXT) StartLine(out);
            out += '<';
            out += text;
            out += '>';
            break;
        case TOKEN_TEXT:
            if (escape) {
                AppendEscaped(out, text);
            } else {
                out += text;
            }
            break;
        case TOKEN_CLOSE_TAG:
            if (lastToken == TOKEN_CLOSE_TAG) --depth;
            if (lastToken != TOKEN_TEXT) StartLine(out);
            out += "</";
            out += text;
            out += '>';
            break;
        default: break;
    }
    lastToken = kind;
    // Only what this call added, from start on, is copied, because out may already hold earlier
    // pieces.
    if (accumulate) buffer.append(out, start);
}

std::string XMLWriter::EscapeString(std::string_view text) {
    std::string result;
    AppendEscaped(result, text);
    return result;
}

void XMLWriter::AppendEscaped(std::string& out, std::string_view text) {
    // One pass: every character is replaced at most once, so an entity put
    // in is never escaped again. Runs of plain characters are copied whole.
    const auto escaped = [](char c) { return Entities.escaped[static_cast<unsigned char>(c)]; };
    const char* plain = text.data();
    const char* const end = text.data() + text.size();
    // Each pass copies the plain run up to the next escaped byte and then its entity, so "a<b"
    // becomes "a&lt;b".
    for (const char* c = std::find_if(plain, end, escaped); c != end; c = std::find_if(plain, end, escaped)) {
        out.append(plain, static_cast<size_t>(c - plain));
        out += Entities.of[static_cast<unsigned char>(*c)];
        plain = c + 1;
    }
    out.append(plain, static_cast<size_t>(end - plain));
}

// Negative depth gives no tabs. With "\r\n" and depth 20, 16 tabs come from lineStart (18 bytes
// copied) and 4 more are appended.
void XMLWriter::StartLine(std::string& piece) const {
    const size_t tabs = depth > 0 ? static_cast<size_t>(depth) : 0;
    const size_t tabsHeld = std::min(tabs, lineStart.size() - lineEnd.size());
    piece.append(lineStart, 0, lineEnd.size() + tabsHeld);
    if (tabs > tabsHeld) piece.append(tabs - tabsHeld, '\t');
}

std::string XMLWriter::GetTab() const {
    return depth > 0 ? std::string(static_cast<size_t>(depth), '\t') : std::string();
}

std::string XMLWriter::GetString() const { return buffer; }

// The file opens in binary mode, so with a "\n" line end AppendTextMode turns each LF into CR LF
// here; any other line end is written as it is.
bool XMLWriter::WriteToFile(const std::string& path) const {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    std::string text;
    if (lineEnd == "\n") {
        ImportExport::AppendTextMode(text, buffer);
    } else {
        text = buffer;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The flush result is checked apart from the write, so a failed flush also gives false even
    // when every byte was handed to fwrite.
    written = std::fflush(file) == 0 && written;
    return std::fclose(file) == 0 && written;
}
