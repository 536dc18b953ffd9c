/*
 * A host program for the field-access library, written in C and loading the
 * library the way a host does: dlopen, then dlsym for each of the fifteen
 * functions (on Windows LoadLibraryA, then GetProcAddress for each by name
 * and by ordinal; see tests/support/c_host_loader.h). It plays a script from
 * standard input, one call per line, and prints one result line per call, so
 * the tests can state a whole session and its expected answers.
 *
 * Usage: zelbrin_file_host LIBRARY < script
 *
 * A script line is a function name without its "ZelbrinFile_" prefix followed
 * by its arguments, separated by '|'. Text arguments are taken as they are
 * (bytes included); the argument "(null)" passes a null pointer. Results:
 *   functions with an integer result print it;
 *   functions without one print "-";
 *   LeerCampo|h|i|len and UltimoError|h|len print the buffer's text in
 *     brackets, or "untouched" when not one byte of the buffer changed; the
 *     suffix " unpadded" means the bytes between the text's NUL and position
 *     len - 1 are not all NUL, " overrun" that a byte at or past position len
 *     changed. A fourth (third) argument "(null)" passes a null buffer.
 *   LeerInfoCampo|h|i prints "size [name] type" from a 17-byte name buffer
 *     and an int preset to -99 ("untouched" for an unchanged name buffer,
 *     " overrun" for a change past its 17 bytes); LeerInfoCampo|h|i|(null)
 *     and LeerInfoCampo|h|i|buf|(null) pass null pointers.
 *   Repeat|n|line runs line n times and prints the last result only.
 * Lines that are empty or start with '#' are skipped. A line naming no known
 * function prints "unknown" and ends the program with status 2.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "libs/file/zelbrin_file.h"
#include "tests/support/c_host_loader.h"

typedef int32_t(ZELBRIN_API* AbrirFn)(const char*);
typedef int32_t(ZELBRIN_API* HandleFn)(int32_t);
typedef int32_t(ZELBRIN_API* CrearFn)(int32_t, const char*);
typedef void(ZELBRIN_API* EscribirCampoFn)(int32_t, int32_t, const char*);
typedef void(ZELBRIN_API* EscribirInfoCampoFn)(int32_t, int32_t, const char*, int32_t, int32_t);
typedef void(ZELBRIN_API* LeerCampoFn)(int32_t, int32_t, char*, int32_t);
typedef int32_t(ZELBRIN_API* LeerInfoCampoFn)(int32_t, int32_t, char*, int32_t*);
typedef int32_t(ZELBRIN_API* NuevoFn)(void);
typedef int32_t(ZELBRIN_API* PosicionarFn)(int32_t, int32_t);
typedef void(ZELBRIN_API* UltimoErrorFn)(int32_t, char*, int32_t);
typedef void(ZELBRIN_API* UsarANSIFn)(int32_t);
typedef void(ZELBRIN_API* ValoresBooleanosFn)(int32_t, const char*, const char*);

static struct {
    AbrirFn Abrir;
    HandleFn Campos;
    CrearFn Crear;
    EscribirCampoFn EscribirCampo;
    EscribirInfoCampoFn EscribirInfoCampo;
    HandleFn FilaActual;
    HandleFn Filas;
    LeerCampoFn LeerCampo;
    LeerInfoCampoFn LeerInfoCampo;
    HandleFn NuevaFila;
    NuevoFn Nuevo;
    PosicionarFn Posicionar;
    UltimoErrorFn UltimoError;
    UsarANSIFn UsarANSI;
    ValoresBooleanosFn ValoresBooleanos;
} lib;

/* Ordinals follow the alphabetical order of the names. */
#define BIND(name, ordinal) HOST_BIND(handle, lib, "ZelbrinFile_", name, ordinal)

static void Load(const char* path) {
    HostLibrary handle = HostOpen(path);
    BIND(Abrir, 1);
    BIND(Campos, 2);
    BIND(Crear, 3);
    BIND(EscribirCampo, 4);
    BIND(EscribirInfoCampo, 5);
    BIND(FilaActual, 6);
    BIND(Filas, 7);
    BIND(LeerCampo, 8);
    BIND(LeerInfoCampo, 9);
    BIND(NuevaFila, 10);
    BIND(Nuevo, 11);
    BIND(Posicionar, 12);
    BIND(UltimoError, 13);
    BIND(UsarANSI, 14);
    BIND(ValoresBooleanos, 15);
}

enum { MAX_ARGS = 8, CANARY = 0xAA, SLACK = 16, MAX_LINE = 4096 };

static const char* Text(const char* arg) { return strcmp(arg, "(null)") == 0 ? NULL : arg; }

static int32_t Int(const char* arg) { return (int32_t)strtol(arg, NULL, 10); }

/* Describes a buffer of length bytes (plus SLACK canary bytes) after a call. */
static void Describe(const unsigned char* buffer, long length, char* out, size_t outSize) {
    long total = (length > 0 ? length : 0) + SLACK;
    long i;
    int untouched = 1;
    for (i = 0; i < total; ++i) {
        if (buffer[i] != CANARY) untouched = 0;
    }
    if (untouched) {
        snprintf(out, outSize, "untouched");
        return;
    }
    {
        const unsigned char* nul = memchr(buffer, 0, (size_t)total);
        long textLength = nul != NULL ? (long)(nul - buffer) : total;
        int unpadded = 0;
        int overrun = 0;
        for (i = textLength; i < length; ++i) {
            if (buffer[i] != 0) unpadded = 1;
        }
        for (i = length > 0 ? length : 0; i < total; ++i) {
            if (buffer[i] != CANARY) overrun = 1;
        }
        snprintf(out, outSize, "[%.*s]%s%s", (int)textLength, (const char*)buffer, unpadded ? " unpadded" : "",
                 overrun ? " overrun" : "");
    }
}

static unsigned char* CanaryBuffer(long length) {
    size_t total = (size_t)((length > 0 ? length : 0) + SLACK);
    unsigned char* buffer = malloc(total);
    if (buffer == NULL) exit(4);
    memset(buffer, CANARY, total);
    return buffer;
}

/* Runs one call; writes its result into out. Returns 0 for an unknown call. */
static int Run(char** args, int count, char* out, size_t outSize) {
    const char* f = args[0];
#define ARG(n) ((n) < count ? args[n] : "")
    if (strcmp(f, "Abrir") == 0) {
        snprintf(out, outSize, "%d", (int)lib.Abrir(Text(ARG(1))));
    } else if (strcmp(f, "Campos") == 0) {
        snprintf(out, outSize, "%d", (int)lib.Campos(Int(ARG(1))));
    } else if (strcmp(f, "Crear") == 0) {
        snprintf(out, outSize, "%d", (int)lib.Crear(Int(ARG(1)), Text(ARG(2))));
    } else if (strcmp(f, "EscribirCampo") == 0) {
        lib.EscribirCampo(Int(ARG(1)), Int(ARG(2)), Text(ARG(3)));
        snprintf(out, outSize, "-");
    } else if (strcmp(f, "EscribirInfoCampo") == 0) {
        lib.EscribirInfoCampo(Int(ARG(1)), Int(ARG(2)), Text(ARG(3)), Int(ARG(4)), Int(ARG(5)));
        snprintf(out, outSize, "-");
    } else if (strcmp(f, "FilaActual") == 0) {
        snprintf(out, outSize, "%d", (int)lib.FilaActual(Int(ARG(1))));
    } else if (strcmp(f, "Filas") == 0) {
        snprintf(out, outSize, "%d", (int)lib.Filas(Int(ARG(1))));
    } else if (strcmp(f, "LeerCampo") == 0 || strcmp(f, "UltimoError") == 0) {
        int isField = strcmp(f, "LeerCampo") == 0;
        int32_t length = Int(ARG(isField ? 3 : 2));
        int nullBuffer = strcmp(ARG(isField ? 4 : 3), "(null)") == 0;
        unsigned char* buffer = CanaryBuffer(length);
        char* target = nullBuffer ? NULL : (char*)buffer;
        if (isField) {
            lib.LeerCampo(Int(ARG(1)), Int(ARG(2)), target, length);
        } else {
            lib.UltimoError(Int(ARG(1)), target, length);
        }
        if (nullBuffer) {
            snprintf(out, outSize, "-");
        } else {
            Describe(buffer, length, out, outSize);
        }
        free(buffer);
    } else if (strcmp(f, "LeerInfoCampo") == 0) {
        unsigned char* name = CanaryBuffer(ZELBRIN_FILE_NAME_BUFFER);
        int32_t type = -99;
        int nullName = strcmp(ARG(3), "(null)") == 0;
        int nullType = strcmp(ARG(4), "(null)") == 0;
        int32_t size =
            lib.LeerInfoCampo(Int(ARG(1)), Int(ARG(2)), nullName ? NULL : (char*)name, nullType ? NULL : &type);
        char described[128];
        Describe(name, ZELBRIN_FILE_NAME_BUFFER, described, sizeof described);
        snprintf(out, outSize, "%d %s %d", (int)size, described, (int)type);
        free(name);
    } else if (strcmp(f, "NuevaFila") == 0) {
        snprintf(out, outSize, "%d", (int)lib.NuevaFila(Int(ARG(1))));
    } else if (strcmp(f, "Nuevo") == 0) {
        snprintf(out, outSize, "%d", (int)lib.Nuevo());
    } else if (strcmp(f, "Posicionar") == 0) {
        snprintf(out, outSize, "%d", (int)lib.Posicionar(Int(ARG(1)), Int(ARG(2))));
    } else if (strcmp(f, "UsarANSI") == 0) {
        lib.UsarANSI(Int(ARG(1)));
        snprintf(out, outSize, "-");
    } else if (strcmp(f, "ValoresBooleanos") == 0) {
        lib.ValoresBooleanos(Int(ARG(1)), Text(ARG(2)), Text(ARG(3)));
        snprintf(out, outSize, "-");
    } else if (strcmp(f, "Repeat") == 0 && count >= 3) {
        long times = strtol(args[1], NULL, 10);
        long i;
        snprintf(out, outSize, "-");
        for (i = 0; i < times; ++i) {
            if (!Run(args + 2, count - 2, out, outSize)) return 0;
        }
    } else {
        return 0;
    }
#undef ARG
    return 1;
}

int main(int argc, char** argv) {
    static char line[MAX_LINE];
    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBRARY < script\n", argv[0]);
        return 1;
    }
    Load(argv[1]);
    while (fgets(line, sizeof line, stdin) != NULL) {
        char* args[MAX_ARGS];
        char result[MAX_LINE];
        int count = 0;
        char* p = line;
        line[strcspn(line, "\r\n")] = '\0';
        if (line[0] == '\0' || line[0] == '#') continue;
        args[count++] = p;
        while (count < MAX_ARGS && (p = strchr(p, '|')) != NULL) {
            *p++ = '\0';
            args[count++] = p;
        }
        if (!Run(args, count, result, sizeof result)) {
            printf("unknown\n");
            return 2;
        }
        printf("%s\n", result);
    }
    return 0;
}
