// The CSV reading of the import tool. A record is one line of a CSV file, or
// several lines when a quoted item holds line ends (the export tool quotes
// values that hold CR or LF); each line end inside quotes is one LF of the
// item, as text mode reads it. Items are split by three states:
//  - outside quotes: a comma or the end of the record completes the item; a
//    quote opens quotes when the item is still empty, and is an error after
//    unquoted text; every other byte, blanks included, belongs to the item;
//  - in quotes: two quotes give one quote; a quote followed by a comma or by
//    the end of the record completes the item; a quote followed by anything
//    else is an error; every other byte, commas included, belongs to the item;
//  - the input ending inside quotes is an error.
// Items are never trimmed: a record with n commas outside quotes has n + 1
// items, an empty line one empty item. With FromANSI every item is converted
// from the ANSI code page to code page 850; a UTF-8 parser converts every item
// from UTF-8 to code page 850 instead, as the XML reader's texts are (a CSV
// file that begins with a UTF-8 byte-order mark is UTF-8, whatever -a says).
//
// Errors are thrown as ImportFailure: "Error: " and the rest of the line from
// the offending byte, status 2; "EOF!", status 8.
// Thread-safety: one parser is used by one thread at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/import/line_reader.h"

namespace Import {

class CsvParser {
public:
    explicit CsvParser(bool fromANSI, bool utf8 = false) : fromANSI_(fromANSI), utf8_(utf8) {}

    // Reads the next record; false at the end of the input. A file that
    // cannot be read any further also ends the input: check lines.Failed().
    bool ReadRecord(LineReader& lines);
    // Parses `line` as a whole record; an LF in it is an ordinary byte.
    void ParseRecord(std::string_view line);

    size_t Count() const { return count_; }
    const std::string& Item(size_t index) const { return items_[index]; }
    std::vector<std::string> Items() const;
    // The record as read, its lines joined by LF.
    const std::string& Text() const { return text_; }

private:
    // Parses one more line of the record; true when the record is complete,
    // false when the line ended inside quotes.
    bool ParseLine(std::string_view line);
    std::string& NewItem();
    void EndItem();

    bool fromANSI_;
    bool utf8_;
    bool inQuotes_ = false;
    std::vector<std::string> items_;  // reused from record to record
    size_t count_ = 0;
    std::string text_;
};

// The items of a single line (the line ending inside quotes is "EOF!").
std::vector<std::string> ParseCSV(std::string_view line, bool fromANSI);

}  // namespace Import
