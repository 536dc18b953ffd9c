/*
 * zelbrin_file: field-level access to the back office's data files for host
 * programs. A host opens or creates data files, receives small integer handles
 * (0 to 255) and reads and writes fields as text by handle, row and field
 * index, optionally with its texts in the ANSI code page while the data files
 * keep their OEM (code page 850) text.
 *
 * Handles are never released: a process obtains at most 256 of them, and the
 * files stay open until the process ends (unloading the library closes
 * nothing). A handle outside 0..255, or one never handed out, behaves as an
 * empty slot.
 *
 * Thread safety: none. The handle table, the ANSI flag and the objects behind
 * the handles are process-wide and unsynchronised; call the library from one
 * thread at a time.
 *
 * Argument checking: a null pointer or a buffer length below 1 makes a
 * function write nothing through it and read nothing from it; it then answers
 * as for a failure. No C++ exception ever leaves a function.
 */
#ifndef ZELBRIN_FILE_H
#define ZELBRIN_FILE_H

#include <stdint.h>

/* Calling convention of every function: the standard Windows one (the callee
 * removes the arguments) on 32-bit Windows. 64-bit Windows and Linux have a
 * single C calling convention, so there it stays empty. */
#ifndef ZELBRIN_API
#if defined(_WIN32) && !defined(_WIN64)
#define ZELBRIN_API __stdcall
#else
#define ZELBRIN_API
#endif
#endif

/* Symbol visibility: set by the library's own build only. On Windows the
 * module-definition file alone decides what the DLL exports (the names
 * undecorated, at fixed ordinals). */
#if defined(ZELBRIN_FILE_BUILD) && defined(__GNUC__) && !defined(_WIN32)
#define ZELBRIN_FILE_EXPORT __attribute__((visibility("default")))
#else
#define ZELBRIN_FILE_EXPORT
#endif

/* No handle (failure of ZelbrinFile_Abrir and ZelbrinFile_Nuevo). */
#define ZELBRIN_FILE_INVALID (-1)
/* Size of the name buffer that ZelbrinFile_LeerInfoCampo fills. */
#define ZELBRIN_FILE_NAME_BUFFER 17

/* Field type codes, as stored in a data file's header. */
enum {
    ZELBRIN_FILE_INTEGER = 0,
    ZELBRIN_FILE_STRING = 1,
    ZELBRIN_FILE_DOUBLE = 2,
    ZELBRIN_FILE_BOOL = 3,
    ZELBRIN_FILE_BINARY = 4
};

#ifdef __cplusplus
extern "C" {
#endif

/* Opens an existing data file; the handle, or -1 (no handle is used then). */
ZELBRIN_FILE_EXPORT int32_t ZELBRIN_API ZelbrinFile_Abrir(const char* path);
/* Field count of the file, or 0. */
ZELBRIN_FILE_EXPORT int32_t ZELBRIN_API ZelbrinFile_Campos(int32_t handle);
/* Creates the file for a handle from ZelbrinFile_Nuevo: 1 created, 0 failed,
 * -1 invalid handle. */
ZELBRIN_FILE_EXPORT int32_t ZELBRIN_API ZelbrinFile_Crear(int32_t handle, const char* path);
/* Stores one field of the current row from its text and writes the record. */
ZELBRIN_FILE_EXPORT void ZELBRIN_API ZelbrinFile_EscribirCampo(int32_t handle, int32_t index, const char* value);
/* Sets one field descriptor before ZelbrinFile_Crear. */
ZELBRIN_FILE_EXPORT void ZELBRIN_API ZelbrinFile_EscribirInfoCampo(int32_t handle, int32_t index, const char* name,
                                                                   int32_t type, int32_t size);
/* Current row, or -1. */
ZELBRIN_FILE_EXPORT int32_t ZELBRIN_API ZelbrinFile_FilaActual(int32_t handle);
/* Row count, or 0. */
ZELBRIN_FILE_EXPORT int32_t ZELBRIN_API ZelbrinFile_Filas(int32_t handle);
/* Text of one field of the current row into buffer (length bytes, at least 1);
 * empty text on failure. */
ZELBRIN_FILE_EXPORT void ZELBRIN_API ZelbrinFile_LeerCampo(int32_t handle, int32_t index, char* buffer, int32_t length);
/* Name (into a buffer of ZELBRIN_FILE_NAME_BUFFER bytes) and type code of one
 * field; the result is the field's size, or 0 with neither output touched. */
ZELBRIN_FILE_EXPORT int32_t ZELBRIN_API ZelbrinFile_LeerInfoCampo(int32_t handle, int32_t index, char* name,
                                                                  int32_t* type);
/* Makes the row after the last one current; its index, or -1. */
ZELBRIN_FILE_EXPORT int32_t ZELBRIN_API ZelbrinFile_NuevaFila(int32_t handle);
/* A handle with no file yet, to be prepared with ZelbrinFile_EscribirInfoCampo
 * and ZelbrinFile_Crear; or -1. */
ZELBRIN_FILE_EXPORT int32_t ZELBRIN_API ZelbrinFile_Nuevo(void);
/* Makes an existing row current; the row, or -1. */
ZELBRIN_FILE_EXPORT int32_t ZELBRIN_API ZelbrinFile_Posicionar(int32_t handle, int32_t row);
/* Message of the handle's last failure, or "Invalid descriptor". */
ZELBRIN_FILE_EXPORT void ZELBRIN_API ZelbrinFile_UltimoError(int32_t handle, char* buffer, int32_t length);
/* ANSI mode on (non-zero) or off (0), for every handle from the next call on. */
ZELBRIN_FILE_EXPORT void ZELBRIN_API ZelbrinFile_UsarANSI(int32_t flag);
/* Words standing for true and false in Bool fields. */
ZELBRIN_FILE_EXPORT void ZELBRIN_API ZelbrinFile_ValoresBooleanos(int32_t handle, const char* trueWord,
                                                                  const char* falseWord);

#ifdef __cplusplus
}
#endif

#endif /* ZELBRIN_FILE_H */
