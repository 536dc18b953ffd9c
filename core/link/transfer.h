// Moving whole data files over the register link, shared by the transfer
// tool and the register-communications library:
//
//  - TransmitFile sends the records of a catalogued data file, in key order
//    and packed into 512-byte blocks, to every node of a client's mask
//    (optionally clearing the nodes' file first);
//  - OpenFileToTransmit opens, checks and counts the local file before a
//    transmission sends anything;
//  - ReceiveFile fetches a data file record by record from one node into a
//    new version of the local file of the same code, which takes the local
//    file's place only when the node has given the whole file;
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
// here) are reported for the nodes concerned with the store's error code. A
// reception that fails, for whatever reason, leaves the local file and its
// ".bak" backup as they were.
//
// Thread-safety: none; one conversation per process at a time (the link's
// buffers and the catalogue's stores are process-wide).
#pragma once

#include <string>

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

// Readies the local data file of a transmission; run before the client is
// constructed (which sends the link start), so that a file that cannot be
// sent costs no frame at all. The file is opened anew through the catalogue
// (a store opened earlier in the process lets go of it, so what is checked is
// what is on disk now and what is then sent), restored from its backup when
// that is how the catalogue opens it, and counted. False, with nothing sent,
// nothing created and `refusal` holding the text for the user (code page
// 850), when the file is there but may not be opened (the catalogue's "No
// puede abrirse ..." text), or when it is missing or no data file and no
// backup would restore it: the catalogue would then create it empty, and an
// empty file sent under -f would empty the registers' file. A name the
// catalogue does not know passes: TransmitFile ends the process for it.
bool OpenFileToTransmit(const char* name, std::string& refusal);

void TransmitFile(Comm::Client& client, const char* name, const TransferOptions& options);

// `node` must be the one node of the client's mask; a number outside 1 to
// Comm::MAX_NODES has no status entry, and nothing is done for it. The
// records go into a new version of the local file (dbUtil::DatafileReplacement:
// empty with `wholeFile`, else starting with the local records), which
// replaces the file, sorted, only when the node ends the walk with its end
// status; a node that stops answering, an answer that is not the file's
// record, a local file that cannot take a record or be replaced, or an
// interruption of the process leave the file and its backup untouched.
void ReceiveFile(Comm::Client& client, const char* name, unsigned node, const TransferOptions& options);

// Writes the link's settings into "host.a" of the current directory: the
// driver "Serial<port>" and this host's node in the communications section,
// and the port's speed, 8 data bits, no parity, one stop bit, no flow
// control and the RS-485 flag in the driver's section. Every other section
// and key the file held stays. False when the file cannot be written.
bool WriteHostSettings(unsigned port, unsigned bauds, unsigned localNode, bool rs485);
