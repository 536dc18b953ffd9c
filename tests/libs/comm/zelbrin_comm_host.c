/*
 * A host program for the register-communications library, written in C and
 * loading the library the way a host does: dlopen, then dlsym for each of
 * the twelve functions (on Windows LoadLibraryA, then GetProcAddress by name
 * and by ordinal; see tests/support/c_host_loader.h). It plays a script, one
 * call per line, and prints one result line per call, so the tests can state
 * a whole session and its expected answers.
 *
 * Usage: zelbrin_comm_host LIBRARY SCRIPT
 *
 * A script line is a function name without its "ZelbrinComm_" prefix followed
 * by its arguments, separated by '|'. Numbers are read by strtoul/strtol with
 * base 0 (so masks may be written 0x...); text arguments are taken as they
 * are, and "(null)" passes a null pointer. Results:
 *   functions with a result print it (Version with %g);
 *   functions without one print "-";
 *   EstablecerFuncionMensajes|on sets a callback that prints each text as a
 *     line "> " followed by the text (and " unterminated" when the text is
 *     longer than the 2047 characters promised), |(null) passes null;
 *   Zeta|node|z|which passes out pointers where `which` (13 characters) has
 *     '1' and null where it has '0'; it prints the result and the 13 values,
 *     each "u" while it still holds its preset (-77, -77.5).
 * A call from inside the callback, as a host's Cancel button makes it:
 *   EnMensaje|n|<call>|<arguments> arms the call (a script line of its own)
 *     for the callback's n-th text during the next call; the callback prints
 *     that text, runs the armed call and prints its result as a line "> = "
 *     followed by the result. Armed calls that did not fire are dropped when
 *     the next call returns; at most MAX_ARMED wait at once.
 * Built with HOST_HOOKS (a C++ host: tests/libs/comm/host_hooks.cpp), two
 * more calls bring faults into the library's calls:
 *   Lanzar|kind throws a C++ exception of that kind (bad_alloc,
 *     system_error, runtime_error, int); meant to be armed with EnMensaje,
 *     so that it leaves the callback;
 *   SinMemoria|on makes every C++ allocation of the process fail with
 *     std::bad_alloc until SinMemoria|off.
 * Lines that are empty or start with '#' are skipped. A line naming no known
 * function prints "unknown" and ends the program with status 2.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "libs/comm/zelbrin_comm.h"
#include "tests/support/c_host_loader.h"

#ifdef HOST_HOOKS
/* tests/libs/comm/host_hooks.cpp */
void HostThrow(const char* kind);
void HostFailAllocations(int on);
#endif

typedef uint32_t(ZELBRIN_API* NodeToUnsignedFn)(uint32_t);
typedef int32_t(ZELBRIN_API* CambiarFechaRemotaFn)(uint32_t, const char*, const char*);
typedef void(ZELBRIN_API* EstablecerFuncionMensajesFn)(ZelbrinCommMessageFn);
typedef int32_t(ZELBRIN_API* EstadoNodoFn)(uint32_t);
typedef void(ZELBRIN_API* NoArgumentFn)(void);
typedef void(ZELBRIN_API* MaskFn)(uint32_t);
typedef void(ZELBRIN_API* InicializarComunicacionesFn)(uint32_t, int32_t, uint32_t, int32_t, int32_t);
typedef void(ZELBRIN_API* FileFn)(const char*, uint32_t, int32_t);
typedef double(ZELBRIN_API* VersionFn)(uint32_t);
typedef int32_t(ZELBRIN_API* ZetaFn)(uint32_t, uint32_t, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, double*,
                                     double*, double*, int32_t*, int32_t*, double*, double*, double*);

static struct {
    NodeToUnsignedFn BitNodo;
    CambiarFechaRemotaFn CambiarFechaRemota;
    EstablecerFuncionMensajesFn EstablecerFuncionMensajes;
    EstadoNodoFn EstadoNodo;
    NoArgumentFn FinalizarComunicaciones;
    MaskFn FinalizarTransmision;
    InicializarComunicacionesFn InicializarComunicaciones;
    FileFn RecibirArchivo;
    FileFn TransmitirArchivo;
    NodeToUnsignedFn UltimaZ;
    VersionFn Version;
    ZetaFn Zeta;
} lib;

/* Ordinals follow the alphabetical order of the names. */
#define BIND(name, ordinal) HOST_BIND(handle, lib, "ZelbrinComm_", name, ordinal)

static void Load(const char* path) {
    HostLibrary handle = HostOpen(path);
    BIND(BitNodo, 1);
    BIND(CambiarFechaRemota, 2);
    BIND(EstablecerFuncionMensajes, 3);
    BIND(EstadoNodo, 4);
    BIND(FinalizarComunicaciones, 5);
    BIND(FinalizarTransmision, 6);
    BIND(InicializarComunicaciones, 7);
    BIND(RecibirArchivo, 8);
    BIND(TransmitirArchivo, 9);
    BIND(UltimaZ, 10);
    BIND(Version, 11);
    BIND(Zeta, 12);
}

enum { MAX_ARGS = 8, MAX_LINE = 4096, MAX_ARMED = 8 };

static int Run(char** args, int count, char* out, size_t outSize);

/* Splits a script line at '|' into args (in place); returns their count. */
static int Split(char* line, char** args) {
    int count = 0;
    char* p = line;
    while (count < MAX_ARGS) {
        char* bar = strchr(p, '|');
        args[count++] = p;
        if (bar == NULL) break;
        *bar = '\0';
        p = bar + 1;
    }
    return count;
}

/* Calls armed for the callback: the text number and the call's script line. */
static struct {
    int text;
    char line[MAX_LINE];
} armed[MAX_ARMED];
static int armedCount = 0;
/* Texts the callback received during the current call. */
static int texts = 0;

static void ZELBRIN_API PrintMessage(const char* text) {
    size_t length = strnlen(text, ZELBRIN_COMM_MAX_MESSAGE + 1);
    int i;
    printf("> %.*s%s\n", (int)length, text, length > ZELBRIN_COMM_MAX_MESSAGE ? " unterminated" : "");
    fflush(stdout);
    ++texts;
    for (i = 0; i < armedCount; ++i) {
        char line[MAX_LINE];
        char* args[MAX_ARGS];
        char result[MAX_LINE];
        int count;
        if (armed[i].text != texts) continue;
        memcpy(line, armed[i].line, sizeof line);
        count = Split(line, args);
        if (!Run(args, count, result, sizeof result)) snprintf(result, sizeof result, "unknown");
        printf("> = %s\n", result);
        fflush(stdout);
    }
}

static int Arm(char** args, int count) {
    int i;
    size_t used = 0;
    if (count < 3 || armedCount == MAX_ARMED) return 0;
    armed[armedCount].text = (int)strtol(args[1], NULL, 0);
    armed[armedCount].line[0] = '\0';
    for (i = 2; i < count; ++i) {
        used += (size_t)snprintf(armed[armedCount].line + used, sizeof armed[armedCount].line - used, "%s%s",
                                 i > 2 ? "|" : "", args[i]);
        if (used >= sizeof armed[armedCount].line) return 0;
    }
    ++armedCount;
    return 1;
}

static const char* Text(const char* arg) { return strcmp(arg, "(null)") == 0 ? NULL : arg; }

static uint32_t Unsigned(const char* arg) { return (uint32_t)strtoul(arg, NULL, 0); }

static int32_t Int(const char* arg) { return (int32_t)strtol(arg, NULL, 0); }

static void Zeta(char** args, int count, char* out, size_t outSize) {
    int32_t ints[7];
    double doubles[6];
    /* Argument order: 5 ints, 3 doubles, 2 ints, 3 doubles. */
    static const int isInt[13] = {1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0};
    void* pointers[13];
    const char* which = count > 3 ? args[3] : "1111111111111";
    int i, nextInt = 0, nextDouble = 0;
    size_t used;
    int32_t result;
    for (i = 0; i < 7; ++i) ints[i] = -77;
    for (i = 0; i < 6; ++i) doubles[i] = -77.5;
    for (i = 0; i < 13; ++i) {
        void* target = isInt[i] ? (void*)&ints[nextInt++] : (void*)&doubles[nextDouble++];
        pointers[i] = (size_t)i < strlen(which) && which[i] == '1' ? target : NULL;
    }
    result = lib.Zeta(Unsigned(args[1]), Unsigned(args[2]), pointers[0], pointers[1], pointers[2], pointers[3],
                      pointers[4], pointers[5], pointers[6], pointers[7], pointers[8], pointers[9], pointers[10],
                      pointers[11], pointers[12]);
    used = (size_t)snprintf(out, outSize, "%d", (int)result);
    nextInt = 0;
    nextDouble = 0;
    for (i = 0; i < 13 && used < outSize; ++i) {
        if (isInt[i]) {
            int32_t v = ints[nextInt++];
            used += v == -77 ? (size_t)snprintf(out + used, outSize - used, " u")
                             : (size_t)snprintf(out + used, outSize - used, " %d", (int)v);
        } else {
            double v = doubles[nextDouble++];
            used += v == -77.5 ? (size_t)snprintf(out + used, outSize - used, " u")
                               : (size_t)snprintf(out + used, outSize - used, " %g", v);
        }
    }
}

/* Runs one call; writes its result into out. Returns 0 for an unknown call. */
static int Run(char** args, int count, char* out, size_t outSize) {
    const char* f = args[0];
#define ARG(n) ((n) < count ? args[n] : "0")
    if (strcmp(f, "BitNodo") == 0) {
        snprintf(out, outSize, "%u", (unsigned)lib.BitNodo(Unsigned(ARG(1))));
    } else if (strcmp(f, "CambiarFechaRemota") == 0) {
        snprintf(out, outSize, "%d", (int)lib.CambiarFechaRemota(Unsigned(ARG(1)), Text(ARG(2)), Text(ARG(3))));
    } else if (strcmp(f, "EstablecerFuncionMensajes") == 0) {
        lib.EstablecerFuncionMensajes(strcmp(ARG(1), "on") == 0 ? PrintMessage : NULL);
        snprintf(out, outSize, "-");
    } else if (strcmp(f, "EstadoNodo") == 0) {
        snprintf(out, outSize, "%d", (int)lib.EstadoNodo(Unsigned(ARG(1))));
    } else if (strcmp(f, "FinalizarComunicaciones") == 0) {
        lib.FinalizarComunicaciones();
        snprintf(out, outSize, "-");
    } else if (strcmp(f, "FinalizarTransmision") == 0) {
        lib.FinalizarTransmision(Unsigned(ARG(1)));
        snprintf(out, outSize, "-");
    } else if (strcmp(f, "InicializarComunicaciones") == 0) {
        lib.InicializarComunicaciones(Unsigned(ARG(1)), Int(ARG(2)), Unsigned(ARG(3)), Int(ARG(4)), Int(ARG(5)));
        snprintf(out, outSize, "-");
    } else if (strcmp(f, "RecibirArchivo") == 0 || strcmp(f, "TransmitirArchivo") == 0) {
        FileFn call = f[0] == 'R' ? lib.RecibirArchivo : lib.TransmitirArchivo;
        call(Text(ARG(1)), Unsigned(ARG(2)), Int(ARG(3)));
        snprintf(out, outSize, "-");
    } else if (strcmp(f, "UltimaZ") == 0) {
        snprintf(out, outSize, "%u", (unsigned)lib.UltimaZ(Unsigned(ARG(1))));
    } else if (strcmp(f, "Version") == 0) {
        snprintf(out, outSize, "%g", lib.Version(Unsigned(ARG(1))));
    } else if (strcmp(f, "Zeta") == 0 && count >= 3) {
        Zeta(args, count, out, outSize);
#ifdef HOST_HOOKS
    } else if (strcmp(f, "Lanzar") == 0) {
        HostThrow(ARG(1));
    } else if (strcmp(f, "SinMemoria") == 0) {
        HostFailAllocations(strcmp(ARG(1), "on") == 0);
        snprintf(out, outSize, "-");
#endif
    } else {
        return 0;
    }
#undef ARG
    return 1;
}

int main(int argc, char** argv) {
    static char line[MAX_LINE];
    FILE* script;
    if (argc != 3) {
        fprintf(stderr, "usage: %s LIBRARY SCRIPT\n", argv[0]);
        return 1;
    }
    Load(argv[1]);
    script = fopen(argv[2], "r");
    if (script == NULL) {
        fprintf(stderr, "cannot open %s\n", argv[2]);
        return 1;
    }
    while (fgets(line, sizeof line, script) != NULL) {
        char* args[MAX_ARGS];
        char result[MAX_LINE];
        int count;
        line[strcspn(line, "\r\n")] = '\0';
        if (line[0] == '\0' || line[0] == '#') continue;
        count = Split(line, args);
        if (strcmp(args[0], "EnMensaje") == 0) {
            if (!Arm(args, count)) {
                printf("unknown\n");
                return 2;
            }
            printf("-\n");
            fflush(stdout);
            continue;
        }
        texts = 0;
        if (!Run(args, count, result, sizeof result)) {
            printf("unknown\n");
            return 2;
        }
        armedCount = 0;
        printf("%s\n", result);
        fflush(stdout);
    }
    fclose(script);
    return 0;
}
