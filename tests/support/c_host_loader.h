/* How the C host programs of the shared-library tests reach a library: as a
 * host does, through the dynamic loader, one exported name at a time. A
 * library or a name that cannot be had ends the host with status 3. */
#ifndef ZELBRIN_TESTS_SUPPORT_C_HOST_LOADER_H
#define ZELBRIN_TESTS_SUPPORT_C_HOST_LOADER_H

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void* HostOpen(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        exit(3);
    }
    return handle;
}

static void* HostResolve(void* handle, const char* name) {
    void* symbol = dlsym(handle, name);
    if (symbol == NULL) {
        fprintf(stderr, "missing symbol %s\n", name);
        exit(3);
    }
    return symbol;
}

/* Binds `table.name` to the export `prefix` + name. dlsym gives object
 * pointers; POSIX guarantees they convert to function pointers, done through
 * memcpy to keep the compiler's aliasing rules. */
#define HOST_BIND(handle, table, prefix, name)                   \
    do {                                                         \
        void* host_symbol = HostResolve(handle, prefix #name);   \
        memcpy(&(table).name, &host_symbol, sizeof host_symbol); \
    } while (0)

#endif
