// Error model of the core library. A failing operation records an error code
// and a context text (usually naming the file or device) in the one
// process-wide last-error record and returns false; the caller reads the record
// back with ErrorHandling::GetLastError. The same codes are the one-byte status
// answers of the registers on the link. The namespace also holds the fatal
// abort (exit status 1) and the warning hooks, which show nothing.
//
// Descriptions are code page 850 text.
//
// Thread-safety: none. The record and its scratch texts are unsynchronised
// process-wide state; one caller at a time.
#pragma once

// Message::Messages, the numbered messages accepted by the second overloads of
// Abort and Warning, is a member of the record type Message (the two share the
// name Message, so they live in one class).
#include "core/base/message.h"

namespace ErrorHandling {

// Error codes 0 to 30. The underlying type is fixed so that any status byte a
// register answers (also one outside the table) can be held and recorded.
enum ErrNo : int {
    ERR_NONE = 0,
    ERR_READ = 1,
    ERR_WRITE = 2,
    ERR_OPEN = 3,
    ERR_SEEK = 4,
    ERR_CLOSE = 5,
    ERR_FIELD_FORMAT = 6,
    ERR_END_OF_FILE = 7,
    ERR_MUTEX = 8,
    ERR_SEMAPHORE = 9,
    ERR_CLOCK = 10,
    ERR_DEVICE = 11,
    ERR_TIMEOUT = 12,
    ERR_INVALID_PARAMETER = 13,
    ERR_INVALID_ANSWER = 14,
    ERR_FISCAL_CONTROLLER = 15,
    ERR_Z_NUMBER = 16,
    ERR_DAILY_CLOSE = 17,
    ERR_CONTROLLER_STATE = 18,
    ERR_FISCAL_MEMORY_CHECK = 19,
    ERR_WORK_MEMORY = 20,
    ERR_UNKNOWN_COMMAND = 21,
    ERR_INVALID_FIELD = 22,
    ERR_INVALID_COMMAND = 23,
    ERR_TOTAL_OVERFLOW = 24,
    ERR_FISCAL_MEMORY_NEARLY_FULL = 25,
    ERR_FISCAL_MEMORY_FULL = 26,
    ERR_PRINTER = 27,
    ERR_PRINTER_OFFLINE = 28,
    ERR_NO_AUDIT_PAPER = 29,
    ERR_NO_TICKET_PAPER = 30,
};

// Size of the context buffer: at most 127 characters and the NUL.
constexpr unsigned MAX_CONTEXT = 128;

// One row of the description table.
struct ErrDescription {
    ErrNo code;
    const char* text;
};

// The 31 descriptions in code order 0 to 30.
extern const ErrDescription ErrDescriptions[31];

}  // namespace ErrorHandling

// The last-error record; exactly one per process.
struct ErrorInfo {
    ErrorHandling::ErrNo code;
    const char* description;  // fixed text, never owned
    char context[ErrorHandling::MAX_CONTEXT];
};

namespace ErrorHandling {

// Records `code`, the context formatted from `format` (or "No context given."
// when it is null) and the code's description. True only for ERR_NONE.
bool Return(ErrNo code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Records `code` and makes the context "<new text>: <previous context>".
// True only for ERR_NONE.
bool ReturnAddingContext(ErrNo code, const char* format, ...) __attribute__((format(printf, 2, 3)));

ErrorInfo* GetLastError();

// The description of a code, or "No description available.".
const char* GetErrorDescription(ErrNo code);

// Ends the process with exit status 1 through the normal exit path; prints
// nothing. An abort handler, when one is set, runs first and may leave by
// throwing instead.
[[noreturn]] void Abort(const char* format, ...);
// Writes "Abort msg #<number>" to standard error, then ends the process with
// exit status 1 (the abort handler, when set, runs before the message).
[[noreturn]] void Abort(Message::Messages message, ...);

// What a program that must outlive the core's fatal conditions puts in front
// of Abort: a function that throws, so that the condition unwinds to a caller
// that turns it into a failed call (the comm library, whose host process must
// go on). A handler that returns leaves Abort to end the process. Null, the
// start value, keeps the plain abort of the tools.
using AbortHandler = void (*)();
void SetAbortHandler(AbortHandler handler);

// Warning hooks: show nothing, record nothing, return true.
bool Warning(bool flag, const char* format, ...);
bool Warning(bool flag, Message::Messages message, ...);
bool WarningLastError(bool flag);
bool WarningLastErrorContext(bool flag);

void Init();

}  // namespace ErrorHandling
