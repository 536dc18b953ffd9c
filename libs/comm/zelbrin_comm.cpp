// The register-communications library: twelve C functions over the register
// link, the file transfer shared with the transfer tool and the catalogue.
//
// A library lives inside a host program, so nothing here may end the process
// as the core's aborts do for the tools: every call checks first what would
// abort (the data-file name, the mask, the port, "host.a") and refuses
// instead, through the core's non-aborting forms
// (dbUtil::FindFilecodeFromFilename, Comm::Client::Connect,
// Global::TryInit). A refused call sends nothing and touches no file; its
// nodes read the refusal through ZelbrinComm_EstadoNodo. What no check can
// foresee (a local data file that can be neither opened, restored nor
// created) reaches the library as an exception from the core's abort handler
// and fails the call, as does any other exception (out of memory, a file
// error, a host callback that throws). Every export that can throw runs
// through CBoundary::Guarded (libs/c_boundary.h), so no exception reaches the
// host's C frames.
//
// The message callback runs inside the export that uses the link, so a host
// may call back into the library from it (a Cancel button). The outer call
// owns the current client until it returns: a nested
// ZelbrinComm_FinalizarComunicaciones is done when the outer call returns,
// and every other nested call that would use the link or change the state is
// refused (see Call below).
//
// Ownership: the library owns the current client (and through it the open
// serial port) until the next transfer call, ZelbrinComm_FinalizarTransmision
// or ZelbrinComm_FinalizarComunicaciones; unloading the library closes
// nothing.
// Thread-safety: none; the state below is process-wide and unsynchronised.
#include "libs/comm/zelbrin_comm.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/base/error_handling.h"
#include "core/catalogue/dbutil.h"
#include "core/catalogue/startup.h"
#include "core/link/communications.h"
#include "core/link/transfer.h"
#include "libs/c_boundary.h"
#include "platform/crt_io.h"

namespace {

using ErrorHandling::ErrNo;

ZelbrinCommMessageFn pStatusFunction = nullptr;
std::uint32_t Delay = 0;
// The current client, and the driver name it was opened with.
std::unique_ptr<Comm::Client> Client;
std::string ClientDriver;
// What a refused call left for each node (entry n-1 for node n; 0 = none):
// it stands in front of the current client's status until a later call
// addresses the node.
ErrNo Refused[Comm::MAX_NODES] = {};
// Set by an initialisation that failed, cleared by one that succeeds: the
// settings it left ("host.a" half written, or the one of an earlier
// initialisation) must not reach the line, so until then no client is made.
// A library never initialised uses the link's defaults.
bool SettingsFailed = false;
// Set while an export that uses the link or changes the state runs; the
// message callback runs inside it, so a call from the callback finds it set.
bool InCall = false;
// A ZelbrinComm_FinalizarComunicaciones called from the callback, done when
// the outer call returns.
bool EndPending = false;
// The nodes of the calls refused inside the callback of the running call.
std::uint32_t NestedRefused = 0;

// The status sink given to every client and used for the progress texts.
void StatusFunction(const char* format, ...) {
    if (pStatusFunction == nullptr) return;
    char text[ZELBRIN_COMM_MAX_MESSAGE + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    pStatusFunction(text);
}

void Refuse(std::uint32_t mask, ErrNo code) {
    CommUtils::ForEachNode(mask, [&](unsigned node) { Refused[node - 1] = code; });
}

void ClearRefusals() {
    for (ErrNo& code : Refused) code = ErrorHandling::ERR_NONE;
}

// Makes a new current client for the mask. The current one goes first when
// it holds the very port the new one needs; otherwise it stays until the new
// one is open, so that a port that cannot be opened leaves it as it was.
// False (the mask's nodes refused with ERR_OPEN) when no driver is obtained.
bool NewCurrentClient(std::uint32_t mask) {
    if (SettingsFailed) {
        Refuse(mask, ErrorHandling::ERR_OPEN);
        return false;
    }
    const std::string driver = Comm::Client::ConfiguredDriverName();
    if (Client != nullptr && driver == ClientDriver) {
        Client.reset();
        ClientDriver.clear();
    }
    std::unique_ptr<Comm::Client> client = Comm::Client::Connect(mask, StatusFunction);
    if (client == nullptr) {
        Refuse(mask, ErrorHandling::ERR_OPEN);
        return false;
    }
    Client = std::move(client);
    ClientDriver = driver;
    ClearRefusals();
    return true;
}

// The catalogued data file of a transfer call; false (the mask's nodes
// refused with ERR_INVALID_PARAMETER) for a null or unknown name.
bool KnownDataFile(const char* name, std::uint32_t mask) {
    Filecodes::Codes code;
    if (dbUtil::FindFilecodeFromFilename(name, code)) return true;
    Refuse(mask, ErrorHandling::ERR_INVALID_PARAMETER);
    return false;
}

TransferOptions Options(std::int32_t whole) {
    TransferOptions options;
    options.wholeFile = whole != 0;
    options.delay = Delay;
    options.statusFunction = StatusFunction;
    return options;
}

// Runs one command of a node query on a client of its own, which is closed
// again before the result is returned. 0 (the node refused with ERR_OPEN)
// when the port cannot be opened, also because the current client holds it,
// and after a failed initialisation.
template <typename Result, typename Command>
Result NodeQuery(std::uint32_t node, Result failure, Command command) {
    const std::uint32_t bit = CommUtils::GetNodeBit(node);
    const unsigned index = CommUtils::GetNodeFromBit(bit) - 1;
    Refused[index] = ErrorHandling::ERR_NONE;
    std::unique_ptr<Comm::Client> client = SettingsFailed ? nullptr : Comm::Client::Connect(bit, StatusFunction);
    if (client == nullptr) {
        Refused[index] = ErrorHandling::ERR_OPEN;
        return failure;
    }
    return command(*client);
}

template <typename Out, typename Field>
void Put(Out* out, Field value) {
    if (out != nullptr) *out = static_cast<Out>(value);
}

// The core's fatal conditions that no check here can foresee (a local data
// file that can be neither opened, restored nor created) leave the core by
// this exception instead of ending the host process.
struct CoreAbort {};
[[noreturn]] void ThrowCoreAbort() { throw CoreAbort{}; }

// What ZelbrinComm_FinalizarComunicaciones does.
void EndCommunications() {
    crt::unlink(Filenames::HostSettings);
    Client.reset();
    ClientDriver.clear();
    ClearRefusals();
    pStatusFunction = nullptr;
}

// Runs the body of an export that uses the link or changes the library's
// state, for the nodes of `mask`, with the core's aborts turned into
// CoreAbort; any exception gives `failure`.
//
// Called from the message callback of another such call, it is refused
// instead: nothing is sent or changed, the result is `failure`, and the
// mask's nodes read ERR_INVALID_PARAMETER, at once from the callback and,
// for the nodes the outer call did not address, after it (the outer call's
// nodes read its own outcome). The outer call's client must stay alive and
// current until it returns.
template <typename Result, typename Body>
Result Call(std::uint32_t mask, Result failure, Body body) noexcept {
    if (InCall) {
        NestedRefused |= mask;
        return failure;
    }
    ErrorHandling::SetAbortHandler(ThrowCoreAbort);
    InCall = true;
    const Result result = CBoundary::Guarded(failure, body);
    InCall = false;
    Refuse(NestedRefused & ~mask, ErrorHandling::ERR_INVALID_PARAMETER);
    NestedRefused = 0;
    if (EndPending) {
        EndPending = false;
        CBoundary::Guarded(EndCommunications);
    }
    return result;
}

template <typename Body>
void Call(std::uint32_t mask, Body body) noexcept {
    Call(mask, false, [&] {
        body();
        return true;
    });
}

// A transfer call: one that fails part-way (the core gives up, or anything
// else is thrown: out of memory, a file error, a host callback that throws)
// leaves the mask's nodes reading ERR_OPEN, whatever the nodes had answered.
template <typename Body>
void Transfer(std::uint32_t mask, Body body) noexcept {
    Call(mask, [&] {
        try {
            body();
        } catch (...) {
            Refuse(mask, ErrorHandling::ERR_OPEN);
        }
    });
}

}  // namespace

extern "C" {

uint32_t ZELBRIN_API ZelbrinComm_BitNodo(uint32_t node) { return CommUtils::GetNodeBit(node); }

int32_t ZELBRIN_API ZelbrinComm_CambiarFechaRemota(uint32_t node, const char* date, const char* time) {
    return Call<int32_t>(CommUtils::GetNodeBit(node), 0, [&]() -> int32_t {
        // The texts must fit the command's record; the register's formats
        // are its own affair.
        const auto fits = [](const char* text) {
            return text != nullptr && strnlen(text, Comm::MAX_DATE_TIME_TEXT + 1) <= Comm::MAX_DATE_TIME_TEXT;
        };
        if (!fits(date) || !fits(time)) {
            Refuse(CommUtils::GetNodeBit(node), ErrorHandling::ERR_INVALID_PARAMETER);
            return 0;
        }
        return NodeQuery<int32_t>(
            node, 0, [&](Comm::Client& client) -> int32_t { return client.RemoteChangeDateTime(date, time) ? 1 : 0; });
    });
}

// Allowed from the callback: the outer call's texts go to the new callback.
void ZELBRIN_API ZelbrinComm_EstablecerFuncionMensajes(ZelbrinCommMessageFn callback) {
    CBoundary::Guarded([&] { pStatusFunction = callback; });
}

// Allowed from the callback: a nested call's refusal, or the outer call's
// answers so far.
int32_t ZELBRIN_API ZelbrinComm_EstadoNodo(uint32_t node) {
    if (node < 1 || node > Comm::MAX_NODES) return ErrorHandling::ERR_INVALID_PARAMETER;
    if ((NestedRefused & CommUtils::GetNodeBit(node)) != 0) return ErrorHandling::ERR_INVALID_PARAMETER;
    if (Refused[node - 1] != ErrorHandling::ERR_NONE) return Refused[node - 1];
    return Client != nullptr ? Client->NodeStatus[node - 1] : ErrorHandling::ERR_NONE;
}

void ZELBRIN_API ZelbrinComm_FinalizarComunicaciones(void) {
    if (InCall) {
        EndPending = true;
        return;
    }
    Call(0, EndCommunications);
}

void ZELBRIN_API ZelbrinComm_FinalizarTransmision(uint32_t mask) {
    Transfer(mask, [&] {
        if (NewCurrentClient(mask)) Client->EndOfTransmission();
    });
}

void ZELBRIN_API ZelbrinComm_InicializarComunicaciones(uint32_t port, int32_t baudRate, uint32_t delay,
                                                       int32_t localNode, int32_t rs485) {
    Call(0, [&] {
        // Settings that did not reach the file must not reach the line: an
        // old "host.a" would be loaded in their place. Failed until the end.
        SettingsFailed = true;
        if (!WriteHostSettings(port, static_cast<unsigned>(baudRate), static_cast<unsigned>(localNode), rs485 != 0)) {
            return;
        }
        if (!Global::TryInit()) return;
        Delay = delay;
        SettingsFailed = false;
    });
}

void ZELBRIN_API ZelbrinComm_RecibirArchivo(const char* name, uint32_t mask, int32_t whole) {
    Transfer(mask, [&] {
        const unsigned node = CommUtils::GetNodeFromBit(mask);
        if (node == 0) {
            // A file comes from one node: for no node there is nothing to do,
            // several are refused.
            Refuse(mask, ErrorHandling::ERR_INVALID_PARAMETER);
            return;
        }
        if (!KnownDataFile(name, mask) || !NewCurrentClient(mask)) return;
        ReceiveFile(*Client, name, node, Options(whole));
    });
}

void ZELBRIN_API ZelbrinComm_TransmitirArchivo(const char* name, uint32_t mask, int32_t whole) {
    Transfer(mask, [&] {
        if (!KnownDataFile(name, mask)) return;
        std::string refusal;
        if (!OpenFileToTransmit(name, refusal)) {
            Refuse(mask, ErrorHandling::ERR_OPEN);
            return;
        }
        if (!NewCurrentClient(mask)) return;
        TransmitFile(*Client, name, Options(whole));
    });
}

uint32_t ZELBRIN_API ZelbrinComm_UltimaZ(uint32_t node) {
    return Call<uint32_t>(CommUtils::GetNodeBit(node), 0, [&] {
        return NodeQuery<uint32_t>(node, 0, [](Comm::Client& client) -> uint32_t {
            unsigned long z = 0;
            return client.GetNextZ(z) ? static_cast<uint32_t>(z) : 0;
        });
    });
}

double ZELBRIN_API ZelbrinComm_Version(uint32_t node) {
    return Call<double>(CommUtils::GetNodeBit(node), 0.0, [&] {
        return NodeQuery<double>(node, 0.0, [](Comm::Client& client) {
            unsigned major = 0;
            unsigned minor = 0;
            return client.GetVersion(major, minor) ? major + minor / 100.0 : 0.0;
        });
    });
}

int32_t ZELBRIN_API ZelbrinComm_Zeta(uint32_t node, uint32_t z, int32_t* value1, int32_t* value2, int32_t* value3,
                                     int32_t* value4, int32_t* value5, double* value6, double* value7, double* value8,
                                     int32_t* value9, int32_t* value10, double* value11, double* value12,
                                     double* value13) {
    return Call<int32_t>(CommUtils::GetNodeBit(node), 0, [&] {
        return NodeQuery<int32_t>(node, 0, [&](Comm::Client& client) -> int32_t {
            Comm::ZAnswer answer;
            if (!client.ZReport(z, answer)) return 0;
            Put(value1, answer.value1);
            Put(value2, answer.value2);
            Put(value3, answer.value3);
            Put(value4, answer.value4);
            Put(value5, answer.value5);
            Put(value6, answer.value6);
            Put(value7, answer.value7);
            Put(value8, answer.value8);
            Put(value9, answer.value9);
            Put(value10, answer.value10);
            Put(value11, answer.value11);
            Put(value12, answer.value12);
            Put(value13, answer.value13);
            return 1;
        });
    });
}

}  // extern "C"
