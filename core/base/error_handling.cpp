/*
 * Keeps the single last-error record and fills it. Return formats a fresh context, and
 * ReturnAddingContext puts new text in front of the context already stored. Both then look up the
 * code's description in the 31-row table and return true only for ERR_NONE. Abort runs the
 * optional handler and then exits with status 1, while the warning hooks do nothing and return
 * true. The record and both scratch buffers are file-level state shared by every call, so calls
 * must not overlap.
 */
#include "core/base/error_handling.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ErrorHandling {

// GetErrorDescription scans every row and takes the first match, so a code listed twice shows its
// first text and a code absent from the table gets the fallback text.
const ErrDescription ErrDescriptions[31] = {
    {ERR_NONE, "No error"},
    {ERR_READ, "Error de lectura"},
    {ERR_WRITE, "Error de escritura"},
    {ERR_OPEN, "Error de apertura"},
    {ERR_SEEK, "Error de posicionamiento"},
    {ERR_CLOSE, "Error de cierre"},
    {ERR_FIELD_FORMAT, "Error en formato de campo"},
    {ERR_END_OF_FILE, "Fin de archivo"},
    {ERR_MUTEX, "Error de mutex"},
    {ERR_SEMAPHORE,
     "Error de sem\xA0"
     "foro"},
    {ERR_CLOCK, "Error de reloj de tiempo real"},
    {ERR_DEVICE, "Error de dispositivo"},
    {ERR_TIMEOUT, "Tiempo de espera agotado"},
    {ERR_INVALID_PARAMETER,
     "Par\xA0"
     "metro inv\xA0"
     "lido"},
    {ERR_INVALID_ANSWER,
     "Respuesta inv\xA0"
     "lida"},
    {ERR_FISCAL_CONTROLLER, "Error de controlador fiscal"},
    {ERR_Z_NUMBER,
     "N\xA3"
     "mero de Z no consistente"},
    {ERR_DAILY_CLOSE, "Error en cierre diario"},
    {ERR_CONTROLLER_STATE, "Error en estado de controlador"},
    {ERR_FISCAL_MEMORY_CHECK, "Error en chequeo de memoria fiscal"},
    {ERR_WORK_MEMORY, "Error en memoria de trabajo"},
    {ERR_UNKNOWN_COMMAND, "Comando desconocido"},
    {ERR_INVALID_FIELD, "Campo de datos invalido"},
    {ERR_INVALID_COMMAND, "Comando invalido"},
    {ERR_TOTAL_OVERFLOW, "Desborde del total"},
    {ERR_FISCAL_MEMORY_NEARLY_FULL, "Memoria fiscal casi llena"},
    {ERR_FISCAL_MEMORY_FULL, "Memoria fiscal llena"},
    {ERR_PRINTER, "Error de impresora"},
    {ERR_PRINTER_OFFLINE,
     "Impresor fuera de l\xA1"
     "nea"},
    {ERR_NO_AUDIT_PAPER, "Falta papel de auditoria"},
    {ERR_NO_TICKET_PAPER, "Falta papel de tickets"},
};

namespace {

const char kNoDescription[] = "No description available.";
const char kNoContext[] = "No context given.";

// Until the first Return or ReturnAddingContext, the code is ERR_NONE and the description is null.
ErrorInfo LastError;  // zero-initialised: code 0, no description, empty context
char AuxBuffer[MAX_CONTEXT];
// The second buffer holds the combined text, because building it reads LastError.context and so
// cannot write into that same array.
char AuxBuffer2[MAX_CONTEXT];

}  // namespace

const char* GetErrorDescription(ErrNo code) {
    for (const ErrDescription& row : ErrDescriptions) {
        if (row.code == code) return row.text;
    }
    return kNoDescription;
}

bool Return(ErrNo code, const char* format, ...) {
    LastError.code = code;
    if (format != nullptr) {
        // Formatted aside first: the arguments may include the current context.
        va_list args;
        va_start(args, format);
        // Cut to 127 characters and terminated, so the whole-buffer copy below leaves the context
        // terminated.
        std::vsnprintf(AuxBuffer, sizeof AuxBuffer, format, args);
        va_end(args);
        std::memcpy(LastError.context, AuxBuffer, sizeof AuxBuffer);
    } else {
        std::snprintf(LastError.context, sizeof LastError.context, "%s", kNoContext);
    }
    // Looked up last, so the record holds the new code's text even when formatting cut the
    // context.
    LastError.description = GetErrorDescription(code);
    return code == ERR_NONE;
}

bool ReturnAddingContext(ErrNo code, const char* format, ...) {
    LastError.code = code;
    va_list args;
    va_start(args, format);
    // A null format adds empty text. For example, a previous context "prefs.f" with new text
    // "open" gives "open: prefs.f", and with null it gives ": prefs.f".
    std::vsnprintf(AuxBuffer, sizeof AuxBuffer, format != nullptr ? format : "", args);
    va_end(args);
    // Cutting to the buffer is intended; the count is looked at only to say so.
    if (std::snprintf(AuxBuffer2, sizeof AuxBuffer2, "%s: %s", AuxBuffer, LastError.context) < 0) {
        // On a formatting failure, the context is emptied instead of left undefined.
        AuxBuffer2[0] = '\0';
    }
    std::memcpy(LastError.context, AuxBuffer2, sizeof AuxBuffer2);
    LastError.description = GetErrorDescription(code);
    return code == ERR_NONE;
}

ErrorInfo* GetLastError() { return &LastError; }

namespace {
// Stays null until SetAbortHandler is called, and setting null again restores the plain exit.
AbortHandler CurrentAbortHandler = nullptr;
}

void SetAbortHandler(AbortHandler handler) { CurrentAbortHandler = handler; }

// The text and its arguments are ignored; only the handler and the exit status remain.
void Abort(const char*, ...) {
    if (CurrentAbortHandler != nullptr) CurrentAbortHandler();
    std::exit(1);
}

void Abort(Message::Messages message, ...) {
    // Runs before the message, so a handler that throws leaves nothing on standard error.
    if (CurrentAbortHandler != nullptr) CurrentAbortHandler();
    std::fprintf(stderr, "Abort msg #%u\n", static_cast<unsigned>(message));
    std::exit(1);
}

bool Warning(bool, const char*, ...) { return true; }

bool Warning(bool, Message::Messages, ...) { return true; }

// Always true, since Warning ignores its arguments.
bool WarningLastError(bool flag) { return Warning(flag, "%s: %s", LastError.description, LastError.context); }

bool WarningLastErrorContext(bool flag) {
    Warning(flag, "%s", LastError.context);
    return true;
}

// Nothing to prepare: every piece of state here is statically initialised.
void Init() {}

}  // namespace ErrorHandling
