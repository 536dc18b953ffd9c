#include "core/base/rwconfig.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "core/base/ssplit.h"
#include "core/base/text_numbers.h"

namespace {

// What a line is trimmed of.
const std::string kLineBlanks = " \t\r\n";

}  // namespace

std::string Config::get_string(const std::string& line, int stop) {
    std::string text = trim(line, kLineBlanks);
    if (text.empty() || text[0] == static_cast<char>(stop)) return {};
    return text;
}

std::string Config::GetSection(const std::string& line) {
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') return {};
    return trim(line.substr(1, line.size() - 2), kLineBlanks);
}

bool Config::GetEntry(const std::string& line, std::string& key, std::string& value) {
    // Cut at '=' with the in-place splitter: '=' at either end are dropped, the
    // key runs to the first '=', the value follows the run of '=' after it
    // and keeps any later '='. The C string stops at an embedded NUL.
    std::vector<char> text(line.c_str(), line.c_str() + std::strlen(line.c_str()) + 1);
    char* fields[2];
    const char* previous = setfs("=");
    split(text.data(), fields, 2);
    setfs(previous);
    key = trim(fields[0], kLineBlanks);
    value = trim(fields[1], kLineBlanks);
    return !key.empty() && !value.empty() && key[0] != COMENTARIO;
}

bool Config::Boolean(const std::string& text) { return TextNumbers::IsTrueText(text); }

int Config::Integer(const std::string& text) { return TextNumbers::ReadInt(text); }

bool Config::Open(const std::string& name) {
    filename = name;
    std::ifstream in(name, std::ios::binary);
    if (!in) return false;

    std::string current;  // empty: no section yet
    std::string line;
    while (std::getline(in, line)) {
        // A line is a C string: an embedded NUL ends it before it is trimmed,
        // so the rules for its ends (blanks, a trailing '=') apply where the
        // text really ends and what Write stores reads back the same.
        line.resize(std::strlen(line.c_str()));
        std::string text = get_string(line, COMENTARIO);
        if (text.empty()) continue;
        if (text[0] == '[') {
            std::string section = GetSection(text);
            if (!section.empty()) current = section;
            continue;
        }
        std::string key, value;
        if (current.empty()) continue;
        if (GetEntry(text, key, value)) {
            sections[current][key] = value;
            withoutValue[current].erase(key);
        } else if (!key.empty() && value.empty() && key[0] != COMENTARIO) {
            withoutValue[current].insert(key);
        }
    }
    return true;
}

bool Config::Write() {
    std::FILE* out = std::fopen(filename.c_str(), "wb");
    if (out == nullptr) return false;
    bool ok = true;
    auto put = [&](const std::string& text) {
        if (ok && std::fwrite(text.data(), 1, text.size(), out) != text.size()) ok = false;
    };
    for (const auto& [section, entries] : sections) {
        put("[" + section + "]\r\n");
        for (const auto& [key, value] : entries) {
            // Written so that Open reads the entry back as it is: a key that
            // starts with '[' (an entry line "=[k=v" holds one) would read as
            // a section line, so it gets a leading '=', which the reader
            // skips; the reader also skips the run of '=' after the key, so a
            // value that starts with '=' is set off by a blank, which it trims.
            put((key.starts_with('[') ? "=" : "") + key + (value.starts_with('=') ? "= " : "=") + value + "\r\n");
        }
        put("\r\n");
    }
    if (std::fclose(out) != 0) ok = false;
    return ok;
}

std::string Config::GetString(const std::string& section, const std::string& key, const std::string& def) const {
    auto s = sections.find(section);
    if (s == sections.end()) return def;
    auto k = s->second.find(key);
    if (k == s->second.end()) return def;
    return k->second;
}

unsigned Config::GetString(const char* section, const char* key, const char* def, char* buffer, unsigned size) const {
    if (size == 0) return 0;
    std::string value = GetString(std::string(section), std::string(key), std::string(def ? def : ""));
    size_t length = std::min<size_t>(std::strlen(value.c_str()), size - 1);
    std::memcpy(buffer, value.data(), length);
    buffer[length] = '\0';
    return static_cast<unsigned>(length);
}

int Config::GetInt(const std::string& section, const std::string& key, int def) const {
    return Integer(GetString(section, key, std::to_string(def)));
}

bool Config::GetBoolean(const std::string& section, const std::string& key, bool def) const {
    return Boolean(GetString(section, key, def ? "Y" : "N"));
}

bool Config::GivenWithoutValue(const std::string& section, const std::string& key) const {
    const auto s = withoutValue.find(section);
    return s != withoutValue.end() && s->second.contains(key);
}

void Config::PutString(const std::string& section, const std::string& key, const std::string& value) {
    sections[section][key] = value;
    if (const auto s = withoutValue.find(section); s != withoutValue.end()) s->second.erase(key);
}

void Config::PutInt(const std::string& section, const std::string& key, int value) {
    PutString(section, key, std::to_string(value));
}

void Config::PutBoolean(const std::string& section, const std::string& key, bool value) {
    PutString(section, key, value ? "Y" : "N");
}
