// Moving whole data files over the register link, shared by the transfer
// tool and the register-communications library:
//
//  - TransmitFile sends the records of a catalogued data file, in key order
//    and packed into 512-byte blocks, to every node of a client's mask
//    (optionally clearing the nodes' file first);
//  - ReceiveFile fetches a data file record by record from one node into the
//    local file of the same code;
//  - WriteHostSettings writes the link's settings into "host.a" for the
//    clients constructed afterwards.
//
// Files are reached through the catalogue by file code: the name only selects
// the catalogue entry (compared in any case, without a directory part; an
// unknown name ends the process with status 1).
//
// Results are per node, in the client's NodeStatus: 0 when the node took (or
// gave) the whole file, else the error that stopped it. A node that fails a
// command of a transmission is taken out of the client's mask for the rest of
// the file, so the others still get the whole file and the failed one keeps
// its own error. Local failures (a record that cannot be read or written
// here) are reported for the nodes concerned with the store's error code.
//
// Thread-safety: none; one conversation per process at a time (the link's
// buffers and the catalogue's stores are process-wide).
#pragma once

#include "core/link/communications.h"

// The parts of a transfer that differ between its users.
struct TransferOptions {
    // Transmission: the nodes' file is cleared first. Reception: the local
    // file is cleared first. Otherwise the records update the target file.
    bool wholeFile = false;
    // Pause in milliseconds after each block sent and each record received;
    // it paces the registers.
    unsigned delay = 0;
    // Receives the progress of a transmission ("%u%%" with the percentage of
    // records sent); may be null.
    void (*statusFunction)(const char* format, ...) = nullptr;
};

// Size of the blocks of records sent with one multiple-update command.
constexpr unsigned TRANSMIT_BLOCK_SIZE = 512;

void TransmitFile(Comm::Client& client, const char* name, const TransferOptions& options);

// `node` must be the one node of the client's mask; a number outside 1 to
// Comm::MAX_NODES has no status entry, and nothing is done for it.
void ReceiveFile(Comm::Client& client, const char* name, unsigned node, const TransferOptions& options);

// Writes the link's settings into "host.a" of the current directory: the
// driver "Serial<port>" and this host's node in the communications section,
// and the port's speed, 8 data bits, no parity, one stop bit, no flow
// control and the RS-485 flag in the driver's section. Every other section
// and key the file held stays. False when the file cannot be written.
bool WriteHostSettings(unsigned port, unsigned bauds, unsigned localNode, bool rs485);
