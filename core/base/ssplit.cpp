/*
 * Cuts text into fields in four ways. split() cuts a C string in place at the characters of a
 * separator set shared by the whole process, which setfs() swaps and returns so a caller can
 * restore it; split and isfs must be called after setfs for the set they need. ssplit() and
 * next_space_field() return fields between runs of separators, looked up through a 256-entry
 * table. csplit() cuts at every single separator and keeps empty fields. qsplit() is a quote-aware
 * state machine.
 */
#include "core/base/ssplit.h"

#include <cstring>

const char fsdefault[] = " \t\r\n\f\x1a";
// Global state read by isfs() and split(); it is never null, because setfs() maps null to the
// default set.
const char* curfs = fsdefault;
const std::string split_space = " \t\f\r\n";

namespace {
// What the unused slots of split() point to. Writable like the fields, so a
// caller that writes into a slot it was given cannot hit read-only memory.
char empty_field[1] = "";
}  // namespace

// Returns the previous set, so a caller that changes it can restore it afterwards, as
// Config::GetEntry does.
const char* setfs(const char* set) {
    const char* previous = curfs;
    curfs = set ? set : fsdefault;
    return previous;
}

const char* setfs_default() { return setfs(nullptr); }

// NUL is never a separator, so the terminator cannot end a field early.
bool isfs(int c) {
    const char ch = static_cast<char>(c);
    if (ch == '\0') return false;
    for (const char* s = curfs; *s; ++s)
        if (*s == ch) return true;
    return false;
}

// Writes NUL over separators. It returns the number of fields found, from 0 to max.
int split(char* text, char** fields, int max) {
    int count = 0;
    if (text) {
        // Trailing separators are cleared first, so the last field ends at its last non-separator
        // even when the loop stops early.
        for (size_t len = std::strlen(text); len > 0 && isfs(text[len - 1]); --len) text[len - 1] = '\0';

        bool inField = false;
        // Once max fields are found the scan stops, so the last field keeps the rest of the text
        // with its inner separators. For example, "a=b=c" with the set "=" and a max of 2 gives
        // "a" and "b=c".
        for (char* p = text; *p && count < max; ++p) {
            if (inField) {
                if (isfs(*p)) {
                    *p = '\0';
                    inField = false;
                }
            } else if (!isfs(*p)) {
                fields[count++] = p;
                inField = true;
            }
        }
    }
    // Slots after the fields found hold an empty string rather than a dangling pointer.
    for (int i = count; i < max; ++i) fields[i] = empty_field;
    return count;
}

std::string trim(const std::string& text, const std::string& set) {
    const size_t first = text.find_first_not_of(set);
    // Text made only of characters in the set trims to an empty string.
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(set);
    return text.substr(first, last - first + 1);
}

namespace {

// Membership table of a separator set: one test per character, where
// string::find_first_of searches the whole set for every character.
class SeparatorTable {
public:
    explicit SeparatorTable(const std::string& seps) {
        for (const char c : seps) member_[static_cast<unsigned char>(c)] = true;
    }
    bool operator()(char c) const { return member_[static_cast<unsigned char>(c)]; }

private:
    bool member_[256] = {};
};

// The next field at or after `pos` between runs of separators; `pos` moves
// past it. False when only separators are left.
bool NextField(std::string_view text, size_t& pos, const SeparatorTable& isSeparator, std::string_view& field) {
    while (pos < text.size() && isSeparator(text[pos])) ++pos;
    if (pos == text.size()) return false;
    // The character at pos is already known not to be a separator, so the scan starts one past it.
    size_t end = pos + 1;
    while (end < text.size() && !isSeparator(text[end])) ++end;
    field = text.substr(pos, end - pos);
    pos = end;
    return true;
}

}  // namespace

// An n of 0 means there is no limit on the number of fields.
std::vector<std::string> ssplit(const std::string& text, unsigned n, const std::string& seps) {
    std::vector<std::string> fields;
    const SeparatorTable isSeparator(seps);
    size_t pos = 0;
    std::string_view field;
    while (NextField(text, pos, isSeparator, field)) {
        // For example, "a b  c d " with the separators " " and an n of 2 gives "a" and "b  c d".
        if (n > 0 && fields.size() + 1 == n) {
            // The last permitted field runs to the last non-separator.
            const size_t start = static_cast<size_t>(field.data() - text.data());
            size_t end = text.size();
            while (isSeparator(text[end - 1])) --end;
            fields.emplace_back(text, start, end - start);
            break;
        }
        fields.emplace_back(field);
    }
    return fields;
}

bool next_space_field(std::string_view text, size_t& pos, std::string_view& field) {
    // The table is built once, on the first call.
    static const SeparatorTable isSpace(split_space);
    return NextField(text, pos, isSpace, field);
}

// Gives the same result as ssplit(text, n, seps), with the arguments in the other order.
std::vector<std::string> ssplit(const std::string& text, const std::string& seps, unsigned n) {
    return ssplit(text, n, seps);
}

std::vector<std::string> csplit(const std::string& text, const std::string& seps, bool trimFields) {
    std::vector<std::string> fields;
    // Empty text gives no fields. Any other text gives one field more than its count of
    // separators, so "a,,b" gives "a", "", "b" and "a," gives "a", "".
    if (text.empty()) return fields;
    size_t start = 0;
    for (;;) {
        const size_t sep = text.find_first_of(seps, start);
        const size_t end = sep == std::string::npos ? text.size() : sep;
        std::string field = text.substr(start, end - start);
        fields.push_back(trimFields ? trim(field, split_space) : field);
        if (sep == std::string::npos) break;
        start = sep + 1;
    }
    return fields;
}

std::vector<std::string> qsplit(const std::string& text, const std::string& seps) {
    enum class State { Start, InQuotes, InWord, AfterWord };
    enum class Class { Quote, Blank, Separator, Ordinary };

    std::vector<std::string> fields;
    std::string field;
    State state = State::Start;

    // Blanks are classified before separators, so a blank listed in seps still acts as a blank. A
    // backslash before '"' yields a literal quote, handled as an ordinary character both inside
    // and outside quotes. For example, a "b c",,d with seps "," gives "a", "b c", "", "d".
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        Class cls;
        if (c == '"') {
            cls = Class::Quote;
        } else if (c == '\\') {
            cls = Class::Ordinary;
            if (i + 1 < text.size() && text[i + 1] == '"') {
                c = '"';
                ++i;
            }
        } else if (split_space.find(c) != std::string::npos) {
            cls = Class::Blank;
        } else if (seps.find(c) != std::string::npos) {
            cls = Class::Separator;
        } else {
            cls = Class::Ordinary;
        }

        switch (state) {
            case State::Start:
                switch (cls) {
                    case Class::Quote:
                        field.clear();
                        state = State::InQuotes;
                        break;
                    case Class::Blank: break;
                    // A separator with no field before it yields an empty field.
                    case Class::Separator: fields.emplace_back(); break;
                    case Class::Ordinary:
                        field.assign(1, c);
                        state = State::InWord;
                        break;
                }
                break;
            case State::InQuotes:
                if (cls == Class::Quote)
                    state = State::AfterWord;
                else
                    field += c;
                break;
            case State::InWord:
                switch (cls) {
                    // A quote that follows a word closes that word and opens a new field.
                    case Class::Quote:
                        fields.push_back(field);
                        field.clear();
                        state = State::InQuotes;
                        break;
                    case Class::Blank: state = State::AfterWord; break;
                    case Class::Separator:
                        fields.push_back(field);
                        state = State::Start;
                        break;
                    case Class::Ordinary: field += c; break;
                }
                break;
            case State::AfterWord:
                switch (cls) {
                    case Class::Quote:
                        fields.push_back(field);
                        field.clear();
                        state = State::InQuotes;
                        break;
                    case Class::Blank: break;
                    case Class::Separator:
                        fields.push_back(field);
                        state = State::Start;
                        break;
                    case Class::Ordinary:
                        fields.push_back(field);
                        field.assign(1, c);
                        state = State::InWord;
                        break;
                }
                break;
        }
    }
    // A trailing separator leaves the state at Start, so "a," gives only "a".
    if (state != State::Start) fields.push_back(field);
    return fields;
}
