/*
 * zelbrin_comm: the register link for host programs. A host sets a message
 * callback, initialises the link (which writes the host settings file
 * "host.a" in the current directory), transmits data files to a set of
 * registers ("nodes" 1 to 32, a node mask has bit n-1 for node n) or receives
 * one from a single register, reads each node's result, and asks single
 * registers to set their date and time or for their program version, their
 * next daily closing (Z) number and a closing's record.
 *
 * Data files are named as the catalogue names them ("plu.f" and the like, in
 * any case, without a directory) and live in the current directory.
 *
 * State: the callback, the pause between packets and one current
 * conversation, which each transfer call and ZelbrinComm_FinalizarTransmision
 * replace and which keeps the serial port open until the next of them or
 * ZelbrinComm_FinalizarComunicaciones. The node queries open the port for the
 * duration of the call, so they need it free: while a current conversation
 * holds it they fail (0) and the node reads ZELBRIN_COMM_ERR_OPEN.
 *
 * Failures never end the host process. A call refused before anything is
 * sent (a data-file name the catalogue does not know, a null name, a bad
 * mask, a port that cannot be opened) changes no file and keeps the current
 * conversation; each node it concerns then reads, through
 * ZelbrinComm_EstadoNodo, ZELBRIN_COMM_ERR_INVALID_PARAMETER (bad name or
 * mask) or ZELBRIN_COMM_ERR_OPEN (the port), until a later call addresses it.
 * A transfer call that fails part-way (out of memory, a file error, an
 * exception thrown by the host's callback) leaves ZELBRIN_COMM_ERR_OPEN for
 * every node of its mask, and the host goes on.
 *
 * A failed initialisation (ZelbrinComm_InicializarComunicaciones that cannot
 * write or read back "host.a") leaves no usable link until an initialisation
 * succeeds, also across ZelbrinComm_FinalizarComunicaciones: every transfer
 * call, ZelbrinComm_FinalizarTransmision and node query sends nothing, not
 * even the link start, and its nodes read ZELBRIN_COMM_ERR_OPEN (the queries
 * give 0 or 0.0). The current conversation, if any, keeps its port and its
 * results. A library never initialised uses the link's defaults (port 1,
 * node 32, 9600 baud) and no pause.
 *
 * Calls from inside the message callback (a host's Cancel button):
 * ZelbrinComm_EstablecerFuncionMensajes, ZelbrinComm_BitNodo and
 * ZelbrinComm_EstadoNodo work as anywhere else.
 * ZelbrinComm_FinalizarComunicaciones is deferred: the call that runs the
 * callback goes on to its end with its conversation, and the library ends the
 * communications just before that call returns. Every other call is refused:
 * it sends nothing and changes nothing, a query gives 0 (0.0), and the nodes
 * it concerns read ZELBRIN_COMM_ERR_INVALID_PARAMETER, at once and, for the
 * nodes the running call does not address, after it too (its own nodes read
 * its outcome).
 *
 * Thread safety: none. One call at a time; the callback runs inside the call
 * on the caller's thread. No C++ exception ever leaves a function.
 */
#ifndef ZELBRIN_COMM_H
#define ZELBRIN_COMM_H

#include <stdint.h>

/* Calling convention of every function and of the message callback: the
 * standard Windows one (the callee removes the arguments) on 32-bit Windows.
 * 64-bit Windows and Linux have a single C calling convention, so there it
 * stays empty. */
#ifndef ZELBRIN_API
#if defined(_WIN32) && !defined(_WIN64)
#define ZELBRIN_API __stdcall
#else
#define ZELBRIN_API
#endif
#endif

/* Symbol visibility: set by the library's own build only. On Windows the
 * module-definition file alone decides what the DLL exports (the names
 * undecorated, at fixed ordinals, zelbrin_comm.def). */
#if defined(ZELBRIN_COMM_BUILD) && defined(__GNUC__) && !defined(_WIN32)
#define ZELBRIN_COMM_EXPORT __attribute__((visibility("default")))
#else
#define ZELBRIN_COMM_EXPORT
#endif

/* Node results of ZelbrinComm_EstadoNodo that the library itself gives; any
 * other value is the node's own status (0 success). */
#define ZELBRIN_COMM_OK 0
#define ZELBRIN_COMM_ERR_OPEN 3
#define ZELBRIN_COMM_ERR_TIMEOUT 12
#define ZELBRIN_COMM_ERR_INVALID_PARAMETER 13
/* Longest date or time text of ZelbrinComm_CambiarFechaRemota. */
#define ZELBRIN_COMM_MAX_DATE_TIME 6
/* Longest text passed to the callback (without its NUL). */
#define ZELBRIN_COMM_MAX_MESSAGE 2047

/* The message callback: a NUL-terminated status text that lives only for the
 * call. */
typedef void(ZELBRIN_API* ZelbrinCommMessageFn)(const char* text);

#ifdef __cplusplus
extern "C" {
#endif

/* The mask bit of a node: 1 shifted left by (node - 1) mod 32. */
ZELBRIN_COMM_EXPORT uint32_t ZELBRIN_API ZelbrinComm_BitNodo(uint32_t node);
/* Sets the node's date and time (texts of at most 6 characters, the
 * register's formats): 1 when the node answered 0, else 0. A null or longer
 * text is refused without sending anything. */
ZELBRIN_COMM_EXPORT int32_t ZELBRIN_API ZelbrinComm_CambiarFechaRemota(uint32_t node, const char* date,
                                                                       const char* time);
/* Sets the message callback; null silences every text. */
ZELBRIN_COMM_EXPORT void ZELBRIN_API ZelbrinComm_EstablecerFuncionMensajes(ZelbrinCommMessageFn callback);
/* The node's (1 to 32) result: its answer to the last command of the current
 * conversation (0 success, else the error code; 0 for a node outside that
 * conversation's mask or without a conversation), or the refusal of a later
 * call that concerned it (3 or 13). 13 for a node outside 1 to 32. */
ZELBRIN_COMM_EXPORT int32_t ZELBRIN_API ZelbrinComm_EstadoNodo(uint32_t node);
/* Deletes "host.a", ends the current conversation (closing the port) and
 * clears the callback. From the callback: done when the running call
 * returns. */
ZELBRIN_COMM_EXPORT void ZELBRIN_API ZelbrinComm_FinalizarComunicaciones(void);
/* Sends the end of transmission to the nodes of the mask, in a new current
 * conversation; the outcome is read with ZelbrinComm_EstadoNodo. */
ZELBRIN_COMM_EXPORT void ZELBRIN_API ZelbrinComm_FinalizarTransmision(uint32_t mask);
/* Writes "host.a" for serial port `port` ("Serial<port>"), the speed, this
 * host's node and RS-485 (not 0 = on), loads it, and sets the pause in
 * milliseconds after each block sent and each record received. When "host.a"
 * cannot be written or read back, the pause stays as it was and the link is
 * unusable until an initialisation succeeds (see above). */
ZELBRIN_COMM_EXPORT void ZELBRIN_API ZelbrinComm_InicializarComunicaciones(uint32_t port, int32_t baudRate,
                                                                           uint32_t delay, int32_t localNode,
                                                                           int32_t rs485);
/* Fetches the data file from the one node of the mask into the local file
 * (emptied first when `whole` is not 0); the node's result is read with
 * ZelbrinComm_EstadoNodo. The records go into a new copy of the local file,
 * which takes its place, sorted, only when the node has given the whole file:
 * a failed reception leaves the local file and its ".bak" backup as they
 * were. A mask of no node does nothing; one of several nodes is refused (13
 * for each). */
ZELBRIN_COMM_EXPORT void ZELBRIN_API ZelbrinComm_RecibirArchivo(const char* name, uint32_t mask, int32_t whole);
/* Sends the data file to every node of the mask (the nodes' file emptied
 * first when `whole` is not 0). A node that fails a block is left out of the
 * rest of the file and keeps its error; the others take the whole file. The
 * local file is opened before anything is sent: one that cannot be opened,
 * or that is missing or no data file with no backup to restore it, is refused
 * (ZELBRIN_COMM_ERR_OPEN for each node of the mask), nothing sent. */
ZELBRIN_COMM_EXPORT void ZELBRIN_API ZelbrinComm_TransmitirArchivo(const char* name, uint32_t mask, int32_t whole);
/* The node's next Z report number; 0 on failure. */
ZELBRIN_COMM_EXPORT uint32_t ZELBRIN_API ZelbrinComm_UltimaZ(uint32_t node);
/* The node's program version as major + minor / 100 (2.05 for 2 and 5); 0.0
 * on failure. */
ZELBRIN_COMM_EXPORT double ZELBRIN_API ZelbrinComm_Version(uint32_t node);
/* The record of Z report `z` of the node: 1 and each non-null pointer filled,
 * or 0 with none written. The values are the register's, copied unchanged. */
ZELBRIN_COMM_EXPORT int32_t ZELBRIN_API ZelbrinComm_Zeta(uint32_t node, uint32_t z, int32_t* value1, int32_t* value2,
                                                         int32_t* value3, int32_t* value4, int32_t* value5,
                                                         double* value6, double* value7, double* value8,
                                                         int32_t* value9, int32_t* value10, double* value11,
                                                         double* value12, double* value13);

#ifdef __cplusplus
}
#endif

#endif /* ZELBRIN_COMM_H */
