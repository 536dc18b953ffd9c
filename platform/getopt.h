// Short-option parser with the conventional getopt rules, always permuting
// (independent of POSIXLY_CORRECT): options may follow operands, letters may be
// grouped behind one dash, a value option ("x:") takes the rest of its word or
// the next argument, an optional-value option ("x::") only the rest of its
// word, a lone "-" is an operand and "--" ends the options. Parsing reorders
// argv so that, when next() returns -1, the operands stand in their original
// order from `optind` on.
//
// Unknown letters and missing values are reported on stderr in getopt's own
// words ("<prog>: invalid option -- 'x'", "<prog>: option requires an argument
// -- 'x'", <prog> being argv[0]) unless `opterr` is false or the option string
// starts with ':', and answered with '?' (a missing value with ':' when the
// option string starts with ':'); `optopt` holds the letter concerned.
//
// Thread-safety: an object is used by one thread; objects are independent
// (there is no hidden global state, unlike ::getopt).
#pragma once

namespace platform {

class GetOpt {
public:
    GetOpt(int argc, char** argv, const char* optstring);
    // Next option letter, or -1 at the end of the options.
    int next();

    int optind = 1;
    const char* optarg = nullptr;
    int optopt = 0;
    bool opterr = true;

private:
    // Moves the words [scan_, end) (the option word just consumed and its
    // value) in front of the operands skipped since first_nonopt_.
    void consume_word(int end);
    const char* program() const;

    int argc_;
    char** argv_;
    const char* optstring_;
    bool colon_mode_ = false;
    int scan_ = 1;                    // index of the option word being parsed
    const char* nextchar_ = nullptr;  // next letter inside argv_[scan_]
    int first_nonopt_ = 1;            // the operands skipped so far start here
    bool done_ = false;
};

}  // namespace platform
