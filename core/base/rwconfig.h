// Config: a sectioned settings file of "key=value" lines held in memory.
// Open reads a file and merges it into what is already held, the typed getters
// answer with a default when a section or key is missing, the Put operations
// change the memory only, and Write rewrites the whole file in sorted order
// (sections, then keys, by byte value). Names, keys and values are byte
// strings; case matters. The host settings file "host.a" is one of these.
//
// Syntax read: each line is trimmed of blanks, tabs, CR and LF; empty lines
// and lines starting with ';' are skipped; "[name]" opens a section; any other
// line is "key=value" of the current section (lines before the first section
// are ignored). Lines may be of any length and end with LF or CR LF. Write
// ends its lines with CR LF.
//
// Thread-safety: none; one thread at a time per object.
#pragma once

#include <map>
#include <set>
#include <string>

class Config {
public:
    // Comment character: a line whose first non-blank character it is, is
    // skipped. There are no comments at the end of a line.
    static constexpr char COMENTARIO = ';';

    Config() = default;
    ~Config() = default;

    // Sets the file name (also when the open fails) and merges the file into
    // the sections held. False when the file cannot be opened; then nothing
    // held changes.
    bool Open(const std::string& name);
    // Creates or truncates the file of the last Open and writes every section.
    // False when the file cannot be created or written completely.
    bool Write();

    std::string GetString(const std::string& section, const std::string& key, const std::string& def) const;
    // The same value copied into `buffer`, cut to `size` - 1 characters and
    // terminated; returns the number of characters written (0 and nothing
    // written for a `size` of 0).
    unsigned GetString(const char* section, const char* key, const char* def, char* buffer, unsigned size) const;
    int GetInt(const std::string& section, const std::string& key, int def) const;
    bool GetBoolean(const std::string& section, const std::string& key, bool def) const;
    // Whether the last line of the files read that names `key` in `section`
    // gives it no value ("key=", a blank value): such a line sets nothing, so
    // the getters answer as for a missing key (or with an earlier value). For
    // a caller to whom a key left empty means something else than no key at
    // all. A later Put of the key clears it.
    bool GivenWithoutValue(const std::string& section, const std::string& key) const;

    void PutString(const std::string& section, const std::string& key, const std::string& value);
    void PutInt(const std::string& section, const std::string& key, int value);
    void PutBoolean(const std::string& section, const std::string& key, bool value);

private:
    using Entries = std::map<std::string, std::string>;

    // The trimmed line, or nothing (empty result) when it is empty or starts
    // with `stop`.
    static std::string get_string(const std::string& line, int stop);
    // The section name of a section line, or empty when the line is invalid.
    static std::string GetSection(const std::string& line);
    // Splits an entry line; false when it is not a valid entry.
    static bool GetEntry(const std::string& line, std::string& key, std::string& value);
    static bool Boolean(const std::string& text);
    static int Integer(const std::string& text);

    std::map<std::string, Entries> sections;
    std::string filename;
    // Per section, the keys whose last line read gave no value.
    std::map<std::string, std::set<std::string>> withoutValue;
};
