/*
 * Checks the ErrorHandling module: the table mapping each ErrNo code from 0 to 30 to its
 * description, the single process-wide ErrorInfo record that Return and ReturnAddingContext fill,
 * the warning calls, and Abort with its optional handler. The non-death tests share that one
 * record, so each sets its own starting state with a Return call before checking it. Both Return
 * calls give true for ERR_NONE and false for the other codes tested. The death tests run Abort in
 * a child process, so its exit code and stderr can be checked without ending the test run.
 */
#include "core/base/error_handling.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

using namespace ErrorHandling;

// Both GetErrorDescription and the ErrDescriptions array are checked. Each array entry must sit at
// the index equal to its code and hold the same text that GetErrorDescription returns.
TEST(ErrorHandling, EveryCodeHasItsExactDescription) {
    const char* expected[31] = {
        "No error",
        "Error de lectura",
        "Error de escritura",
        "Error de apertura",
        "Error de posicionamiento",
        "Error de cierre",
        "Error en formato de campo",
        "Fin de archivo",
        "Error de mutex",
        "Error de sem\xA0"
        "foro",
        "Error de reloj de tiempo real",
        "Error de dispositivo",
        "Tiempo de espera agotado",
        "Par\xA0"
        "metro inv\xA0"
        "lido",
        "Respuesta inv\xA0"
        "lida",
        "Error de controlador fiscal",
        "N\xA3"
        "mero de Z no consistente",
        "Error en cierre diario",
        "Error en estado de controlador",
        "Error en chequeo de memoria fiscal",
        "Error en memoria de trabajo",
        "Comando desconocido",
        "Campo de datos invalido",
        "Comando invalido",
        "Desborde del total",
        "Memoria fiscal casi llena",
        "Memoria fiscal llena",
        "Error de impresora",
        "Impresor fuera de l\xA1"
        "nea",
        "Falta papel de auditoria",
        "Falta papel de tickets",
    };
    for (int code = 0; code <= 30; ++code) {
        EXPECT_STREQ(GetErrorDescription(static_cast<ErrNo>(code)), expected[code]) << code;
        EXPECT_EQ(ErrDescriptions[code].code, code);
        EXPECT_EQ(ErrDescriptions[code].text, GetErrorDescription(static_cast<ErrNo>(code)));
    }
    // Spot checks of the names against their numbers.
    EXPECT_EQ(ERR_SEEK, 4);
    EXPECT_EQ(ERR_DEVICE, 11);
    EXPECT_EQ(ERR_INVALID_FIELD, 22);
    EXPECT_EQ(ERR_NO_TICKET_PAPER, 30);
}

// Codes past 30, and negative codes, fall back to one fixed text instead of indexing the table.
TEST(ErrorHandling, UnknownCodesHaveNoDescription) {
    for (int code : {31, 32, 255, -1, 100000}) {
        EXPECT_STREQ(GetErrorDescription(static_cast<ErrNo>(code)), "No description available.");
    }
}

// The format and its arguments are expanded printf-style into context, while description comes
// from the code's table entry. GetLastError returns the same pointer each time, so a saved pointer
// sees later changes.
TEST(ErrorHandling, ReturnRecordsCodeContextAndDescription) {
    EXPECT_FALSE(Return(ERR_OPEN, "Can't open \"%s\"", "plu.f"));
    ErrorInfo* e = GetLastError();
    EXPECT_EQ(e->code, ERR_OPEN);
    EXPECT_STREQ(e->description, "Error de apertura");
    EXPECT_STREQ(e->context, "Can't open \"plu.f\"");
    EXPECT_EQ(GetLastError(), e);  // one record per process
}

// ERR_NONE makes Return give true, yet it still overwrites the record left by the earlier
// ERR_WRITE call.
TEST(ErrorHandling, ReturnWithCodeZeroIsSuccessAndStillRecords) {
    Return(ERR_WRITE, "before");
    EXPECT_TRUE(Return(ERR_NONE, "all %s", "fine"));
    EXPECT_EQ(GetLastError()->code, ERR_NONE);
    EXPECT_STREQ(GetLastError()->description, "No error");
    EXPECT_STREQ(GetLastError()->context, "all fine");
}

// A null format stores the fixed text "No context given." instead of formatting anything.
TEST(ErrorHandling, ReturnWithoutFormatSaysNoContext) {
    const char* no_format = nullptr;
    EXPECT_FALSE(Return(ERR_READ, no_format));
    EXPECT_STREQ(GetLastError()->context, "No context given.");
}

// The code is stored as given even outside the enum; only the description falls back.
TEST(ErrorHandling, UnknownCodeIsRecordedUnchanged) {
    EXPECT_FALSE(Return(static_cast<ErrNo>(200), "status"));
    EXPECT_EQ(GetLastError()->code, 200);
    EXPECT_STREQ(GetLastError()->description, "No description available.");
}

// context holds MAX_CONTEXT, 128 bytes, so 127 characters plus the terminator fit. Both Return and
// ReturnAddingContext cut the text at that point.
TEST(ErrorHandling, ContextIsCutTo127Characters) {
    std::string longtext(200, 'x');
    Return(ERR_READ, "%s", longtext.c_str());
    EXPECT_EQ(std::strlen(GetLastError()->context), 127u);
    EXPECT_EQ(std::string(GetLastError()->context), longtext.substr(0, 127));

    ReturnAddingContext(ERR_WRITE, "%s", longtext.c_str());
    EXPECT_EQ(std::strlen(GetLastError()->context), 127u);
}

// ReturnAddingContext puts the new text before the old with ": " between them, so nested failures
// read outermost first. Code and description are taken from the latest call.
TEST(ErrorHandling, AddingContextReadsFromOutermostToInnermost) {
    Return(ERR_OPEN, "Can't open \"%s\"", "plu.f");
    EXPECT_FALSE(ReturnAddingContext(ERR_OPEN, "Can't open %s", "plu.f"));
    EXPECT_STREQ(GetLastError()->context, "Can't open plu.f: Can't open \"plu.f\"");
    EXPECT_FALSE(ReturnAddingContext(ERR_READ, "outer"));
    EXPECT_EQ(GetLastError()->code, ERR_READ);  // the last call's code
    EXPECT_STREQ(GetLastError()->description, "Error de lectura");
    EXPECT_STREQ(GetLastError()->context, "outer: Can't open plu.f: Can't open \"plu.f\"");
    EXPECT_TRUE(ReturnAddingContext(ERR_NONE, "done"));
}

// The ": " separator is added even when the old context is empty, which leaves "new: ".
TEST(ErrorHandling, AddingContextToAnEmptyContextLeavesColonAndBlank) {
    Return(ERR_READ, "%s", "");
    ReturnAddingContext(ERR_READ, "new");
    EXPECT_STREQ(GetLastError()->context, "new: ");
}

// The record's own context can be passed as an argument: the result "[inner]" shows the source was
// read whole before the buffer was overwritten.
TEST(ErrorHandling, ReturnMayQuoteTheCurrentContext) {
    Return(ERR_READ, "inner");
    Return(ERR_WRITE, "[%s]", GetLastError()->context);
    EXPECT_STREQ(GetLastError()->context, "[inner]");
}

// All four warning calls return true and print nothing to stdout or stderr, and Init prints
// nothing either. The record set by Return is left unchanged by all of them.
TEST(ErrorHandling, WarningsShowNothingAndReturnTrue) {
    Return(ERR_READ, "ctx");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Warning(true, "message %d", 1));
    EXPECT_TRUE(Warning(false, Message::MSG_NONE));
    EXPECT_TRUE(WarningLastError(true));
    EXPECT_TRUE(WarningLastErrorContext(false));
    Init();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(GetLastError()->code, ERR_READ);  // warnings record nothing
    EXPECT_STREQ(GetLastError()->context, "ctx");
}

// Abort with a format exits with status 1; the regex "^$" requires empty stderr.
TEST(ErrorHandlingDeathTest, AbortEndsWithStatus1AndPrintsNothing) {
    EXPECT_EXIT(Abort("fatal %s", "thing"), ::testing::ExitedWithCode(1), "^$");
}

// The message-number overload writes "Abort msg #7" and a newline to stderr before exiting with
// status 1.
TEST(ErrorHandlingDeathTest, NumberedAbortNamesTheMessage) {
    EXPECT_EXIT(Abort(static_cast<Message::Messages>(7)), ::testing::ExitedWithCode(1), "^Abort msg #7\n$");
}

// A handler that throws takes the place of the process's end; one that
// returns leaves the abort as it was.
TEST(ErrorHandlingDeathTest, AnAbortHandlerMayThrowInstead) {
    // Each handler stays installed for later Abort calls until replaced. A throwing handler turns
    // both Abort overloads into exceptions, an empty one still lets the process exit with status
    // 1, and nullptr at the end leaves no handler installed.
    struct Thrown {};
    SetAbortHandler([] { throw Thrown{}; });
    EXPECT_THROW(Abort("fatal %s", "thing"), Thrown);
    EXPECT_THROW(Abort(static_cast<Message::Messages>(7)), Thrown);
    SetAbortHandler([] {});
    EXPECT_EXIT(Abort("fatal"), ::testing::ExitedWithCode(1), "^$");
    SetAbortHandler(nullptr);
    EXPECT_EXIT(Abort("fatal"), ::testing::ExitedWithCode(1), "^$");
}
