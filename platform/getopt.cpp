/*
 * Implements GetOpt::next as a permuting short-option scanner. Each call either continues the
 * letter group in argv_[scan_] through nextchar_, or searches forward from scan_ for the next word
 * that starts with '-' and is not a lone dash. Once an option word (and its value word) is
 * finished, consume_word rotates it in front of the operands skipped so far, so first_nonopt_
 * marks where those operands begin and optind follows it. done_ latches the end, so every later
 * call returns -1.
 */
#include "platform/getopt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform {

GetOpt::GetOpt(int argc, char** argv, const char* optstring)
    : argc_(argc), argv_(argv), optstring_(optstring ? optstring : "") {
    // GNU's leading '+' / '-' mode selectors are accepted and ignored: this
    // parser always permutes.
    while (*optstring_ == '+' || *optstring_ == '-') ++optstring_;
    // The ':' is checked after the mode selectors are skipped, so "+:ab" still turns on colon
    // mode.
    if (*optstring_ == ':') {
        colon_mode_ = true;
        ++optstring_;
    }
}

const char* GetOpt::program() const { return argc_ > 0 && argv_[0] != nullptr ? argv_[0] : ""; }

void GetOpt::consume_word(int end) {
    // Example: with argv {prog, a, b, -o, v}, first_nonopt_ 1, scan_ 3 and end 5, the result is
    // {prog, -o, v, a, b}, first_nonopt_ 3 and scan_ 5, with the operands still in order.
    std::rotate(argv_ + first_nonopt_, argv_ + scan_, argv_ + end);
    first_nonopt_ += end - scan_;
    scan_ = end;
    optind = first_nonopt_;
    nextchar_ = nullptr;
}

int GetOpt::next() {
    optarg = nullptr;
    if (done_) return -1;
    // An exhausted nextchar_ means the letter group is finished, so a new word is searched for.
    if (nextchar_ == nullptr || *nextchar_ == '\0') {
        // Find the next option word, skipping operands.
        int i = scan_;
        while (i < argc_ && (argv_[i][0] != '-' || argv_[i][1] == '\0')) ++i;
        if (i >= argc_) {
            done_ = true;
            optind = first_nonopt_;
            return -1;
        }
        scan_ = i;
        // "--" is itself consumed, so optind ends just past it, on the first operand.
        if (std::strcmp(argv_[i], "--") == 0) {
            consume_word(i + 1);
            done_ = true;
            return -1;
        }
        nextchar_ = argv_[i] + 1;
    }

    char letter = *nextchar_++;
    optopt = static_cast<unsigned char>(letter);
    // ':' is never an option letter, because in optstring it only marks a value.
    const char* entry = letter == ':' ? nullptr : std::strchr(optstring_, letter);
    // Decides whether this letter finishes the word, so that the word can be consumed now.
    bool last_in_word = *nextchar_ == '\0';

    if (entry == nullptr) {
        if (opterr && !colon_mode_) {
            std::fprintf(stderr, "%s: invalid option -- '%c'\n", program(), letter);
        }
        if (last_in_word) consume_word(scan_ + 1);
        return '?';
    }
    if (entry[1] != ':') {
        if (last_in_word) consume_word(scan_ + 1);
        return letter;
    }
    // entry[1] is ':' here, so entry[2] is at most the terminator and can be read.
    if (entry[2] == ':') {
        // Optional value: only the rest of this word.
        optarg = last_in_word ? nullptr : nextchar_;
        consume_word(scan_ + 1);
        return letter;
    }
    if (!last_in_word) {
        optarg = nextchar_;
        consume_word(scan_ + 1);
        return letter;
    }
    // The value is the whole next word, for example "-o out"; both words are consumed together.
    if (scan_ + 1 < argc_) {
        optarg = argv_[scan_ + 1];
        consume_word(scan_ + 2);
        return letter;
    }
    if (opterr && !colon_mode_) {
        std::fprintf(stderr, "%s: option requires an argument -- '%c'\n", program(), letter);
    }
    // Even without its value, the option word is consumed, so the scan does not revisit it.
    consume_word(scan_ + 1);
    return colon_mode_ ? ':' : '?';
}

}  // namespace platform
