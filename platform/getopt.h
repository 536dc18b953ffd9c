// Short-option parser with the conventional getopt rules, always permuting
// (independent of POSIXLY_CORRECT): options may follow operands, letters may be
// grouped behind one dash, a value option takes the rest of its word or the
// next argument, "--" ends the options. When parsing ends, the operands stand
// in order from `optind` on.
//
// Unknown letters and missing values are reported on stderr in getopt's own
// words ("<prog>: invalid option -- 'x'", "<prog>: option requires an argument
// -- 'x'") unless `opterr` is false, and answered with '?'.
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
    int argc_;
    char** argv_;
    const char* optstring_;
    int nextchar_ = 0;
    int first_nonopt_ = 1;
    int last_nonopt_ = 1;
};

}  // namespace platform
