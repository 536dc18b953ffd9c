/* How the C host programs of the shared-library tests reach a library: as a
 * host does, through the dynamic loader, one exported name at a time
 * (dlopen/dlsym; on Windows LoadLibraryA/GetProcAddress, where each name is
 * also looked up by its ordinal, which must lead to the same function). A
 * library or a name that cannot be had ends the host with status 3. */
#ifndef ZELBRIN_TESTS_SUPPORT_C_HOST_LOADER_H
#define ZELBRIN_TESTS_SUPPORT_C_HOST_LOADER_H

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
typedef HMODULE HostLibrary;
typedef FARPROC HostSymbol;

static HostLibrary HostOpen(const char* path) {
    HMODULE handle = LoadLibraryA(path);
    if (handle == NULL) {
        fprintf(stderr, "LoadLibraryA: error %lu\n", (unsigned long)GetLastError());
        exit(3);
    }
    /* The host's texts pass through unchanged: no CR added before LF. */
    _setmode(_fileno(stdout), _O_BINARY);
    return handle;
}

/* By name, and the same function again by its ordinal: hosts use either. */
static HostSymbol HostFind(HostLibrary handle, const char* name, int ordinal) {
    FARPROC byName = GetProcAddress(handle, name);
    FARPROC byOrdinal = GetProcAddress(handle, MAKEINTRESOURCEA(ordinal));
    if (byName != NULL && byOrdinal != byName) {
        fprintf(stderr, "ordinal %d is not %s\n", ordinal, name);
        exit(3);
    }
    return byName;
}
#else
typedef void* HostLibrary;
typedef void* HostSymbol;

static HostLibrary HostOpen(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        exit(3);
    }
    return handle;
}

static HostSymbol HostFind(HostLibrary handle, const char* name, int ordinal) {
    (void)ordinal;
    return dlsym(handle, name);
}
#endif

static HostSymbol HostResolve(HostLibrary handle, const char* name, int ordinal) {
    HostSymbol symbol = HostFind(handle, name, ordinal);
    if (symbol == NULL) {
        fprintf(stderr, "missing symbol %s\n", name);
        exit(3);
    }
    return symbol;
}

/* Binds `table.name` to the export `prefix` + name, whose ordinal is
 * `ordinal` (the exports are numbered in the alphabetical order of their
 * names). dlsym and GetProcAddress give generic pointers that convert to
 * function pointers, done through memcpy to keep the compiler's aliasing
 * rules. */
#define HOST_BIND(handle, table, prefix, name, ordinal)                      \
    do {                                                                     \
        HostSymbol host_symbol = HostResolve(handle, prefix #name, ordinal); \
        memcpy(&(table).name, &host_symbol, sizeof host_symbol);             \
    } while (0)

#endif
