// Text splitting: two families of field splitters.
//
//  - In place, on a writable NUL-terminated text: split() cuts at the
//    characters of the current separator set (curfs), which setfs() and
//    setfs_default() replace and isfs() tests.
//  - On string values, returning new strings: ssplit() cuts at runs of
//    separators, trim() strips both ends, csplit() ends a field at every
//    separator and qsplit() honours double quotes.
//
// Thread-safety: curfs is unsynchronised process-wide state, so split() and
// isfs() with a set of one's own must not run on two threads at once (set it
// just before and restore the previous set right after). The string
// splitters share no state and are safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Default separator set: blank, tab, CR, LF, form feed and Ctrl-Z.
extern const char fsdefault[];
// Current separator set of split() and isfs(); initially fsdefault.
extern const char* curfs;
// The blank characters: blank, tab, form feed, CR, LF.
extern const std::string split_space;

// Makes `set` current (nullptr means fsdefault); returns the previous set.
const char* setfs(const char* set);
// Makes fsdefault current; returns the previous set.
const char* setfs_default();
// True when c (taken as a char) is in the current set; NUL never is.
bool isfs(int c);

// Splits `text` in place into at most `max` fields. `fields` receives `max`
// pointers; slots after the last field found point to an empty text. The
// last permitted field keeps its inner separators up to the end of the text
// (trailing separators are always cut). Returns the number of fields found.
int split(char* text, char** fields, int max);

// `text` without the leading and trailing characters that are in `set`.
std::string trim(const std::string& text, const std::string& set);

// Fields of `text` separated by runs of characters of `seps`. With n > 0 at
// most n fields, the n-th running to the last non-separator of the text.
std::vector<std::string> ssplit(const std::string& text, unsigned n, const std::string& seps);
std::vector<std::string> ssplit(const std::string& text, const std::string& seps, unsigned n = 0);
// The fields ssplit(text, split_space) gives, one per call and without
// copying: the next field from `pos` on goes to `field` and `pos` moves past
// it; false when none is left. Start with pos 0.
bool next_space_field(std::string_view text, std::size_t& pos, std::string_view& field);

// Fields between single separator characters, empty fields included (a text
// ending in a separator ends with an empty field; an empty text has none).
// Each field is trimmed of split_space when trimFields is set.
std::vector<std::string> csplit(const std::string& text, const std::string& seps, bool trimFields = false);

// Fields split at separators and blanks with double-quoted parts kept whole;
// the quotes are dropped and backslash-quote stands for a literal quote.
std::vector<std::string> qsplit(const std::string& text, const std::string& seps);
