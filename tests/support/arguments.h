// An argument vector for the tests that call a program's entry point or an
// option parser in-process: argc and a null-terminated argv pointing into a
// copy of the words of its own, which lives as long as the object.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class Arguments {
public:
    // `words` from the program name on.
    explicit Arguments(std::vector<std::string> words) : words_(std::move(words)) {
        for (std::string& word : words_) argv_.push_back(word.data());
        argv_.push_back(nullptr);
    }
    // The program name, then `args`.
    Arguments(const char* program, std::vector<std::string> args) : Arguments(Prepend(program, std::move(args))) {}
    // argv points into the object: it is neither copied nor moved.
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    int argc() const { return static_cast<int>(words_.size()); }
    char** argv() { return argv_.data(); }

private:
    static std::vector<std::string> Prepend(const char* program, std::vector<std::string> args) {
        args.insert(args.begin(), program);
        return args;
    }

    std::vector<std::string> words_;
    std::vector<char*> argv_;
};

}  // namespace testsupport
