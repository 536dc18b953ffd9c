/*
 * Splits CSV records into items with a quote state. ReadRecord and ParseRecord reset the count and
 * open the first item, ParseLine appends each line's bytes to the current item, and EndItem
 * converts each completed one. items_ grows only when a record has more items than any before, so
 * its strings are reused and count_ says how many belong to the current record.
 */
#include "tools/import/csv_parser.h"

#include "tools/import/import_failure.h"
#include "tools/import/text_encoding.h"

namespace Import {

namespace {

[[noreturn]] void MisplacedQuote(std::string_view restOfLine) {
    throw ImportFailure{EXIT_ACCESS, "Error: " + std::string(restOfLine)};
}

[[noreturn]] void EndInsideQuotes() { throw ImportFailure{EXIT_UNCLOSED_QUOTE, "EOF!"}; }

}  // namespace

std::string& CsvParser::NewItem() {
    // A slot is added only when all are in use; otherwise an older string is cleared and reused.
    if (count_ == items_.size()) items_.emplace_back();
    std::string& item = items_[count_++];
    item.clear();
    return item;
}

void CsvParser::EndItem() {
    // The item just completed is always the last one opened. UTF-8 conversion takes precedence
    // over fromANSI_ when both are set.
    std::string& item = items_[count_ - 1];
    if (utf8_)
        item = GetEncodedString(item, true, true);
    else if (fromANSI_)
        AnsiToOemInPlace(item);
}

bool CsvParser::ParseLine(std::string_view line) {
    // NewItem may grow the vector, so item is always taken again from its return rather than kept
    // across that call.
    std::string* item = &items_[count_ - 1];
    size_t i = 0;
    const size_t n = line.size();
    for (;;) {
        if (!inQuotes_) {
            size_t end = i;
            while (end < n && line[end] != ',' && line[end] != '"') ++end;
            item->append(line.data() + i, end - i);
            i = end;
            if (i == n) {
                EndItem();
                return true;
            }
            if (line[i] == ',') {
                EndItem();
                item = &NewItem();
                ++i;
                continue;
            }
            // A quote after unquoted text, as in ab"c, throws with the rest of the line, "c.
            if (!item->empty()) MisplacedQuote(line.substr(i));
            inQuotes_ = true;
            ++i;
        }
        const size_t quote = line.find('"', i);
        if (quote == std::string_view::npos) {
            // The item goes on in the next line.
            item->append(line.data() + i, n - i);
            item->push_back('\n');
            return false;
        }
        item->append(line.data() + i, quote - i);
        i = quote + 1;
        // In quotes, a""b" appends a, then one quote for the pair, then b.
        if (i < n && line[i] == '"') {
            item->push_back('"');
            ++i;
            continue;
        }
        inQuotes_ = false;
        if (i == n) {
            EndItem();
            return true;
        }
        if (line[i] != ',') MisplacedQuote(line.substr(i));
        EndItem();
        item = &NewItem();
        ++i;
    }
}

void CsvParser::ParseRecord(std::string_view line) {
    count_ = 0;
    inQuotes_ = false;
    NewItem();
    text_.assign(line);
    if (!ParseLine(line)) EndInsideQuotes();
}

bool CsvParser::ReadRecord(LineReader& lines) {
    std::string_view line;
    if (!lines.ReadLine(line)) return false;
    count_ = 0;
    inQuotes_ = false;
    NewItem();
    text_.assign(line);
    // Each further line continues the open quoted item; text_ joins the lines with LF.
    while (!ParseLine(line)) {
        if (!lines.ReadLine(line)) {
            if (lines.Failed()) return false;  // the caller reports the unreadable file
            EndInsideQuotes();
        }
        text_.push_back('\n');
        text_.append(line);
    }
    return true;
}

std::vector<std::string> CsvParser::Items() const {
    return std::vector<std::string>(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(count_));
}

std::vector<std::string> ParseCSV(std::string_view line, bool fromANSI) {
    CsvParser parser(fromANSI);
    parser.ParseRecord(line);
    return parser.Items();
}

}  // namespace Import
