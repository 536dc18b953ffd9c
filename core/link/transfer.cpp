#include "core/link/transfer.h"

#include <string>

#include "core/base/error_handling.h"
#include "core/base/rwconfig.h"
#include "core/catalogue/datafile_replacement.h"
#include "core/catalogue/dbutil.h"
#include "platform/sleep.h"

namespace {

using ErrorHandling::ErrNo;

// The error a failed local store operation recorded, or `fallback` when it
// recorded none.
ErrNo LocalError(ErrNo fallback) {
    const ErrNo code = ErrorHandling::GetLastError()->code;
    return code != ErrorHandling::ERR_NONE ? code : fallback;
}

// Takes the nodes whose last answer was not 0 out of the client's mask; they
// keep their error in NodeStatus, which later commands no longer touch.
// Returns the remaining mask.
unsigned DropFailedNodes(Comm::Client& client) {
    unsigned mask = client.GetNodeMask();
    CommUtils::ForEachNode(mask, [&](unsigned node) {
        if (client.NodeStatus[node - 1] != ErrorHandling::ERR_NONE) mask &= ~CommUtils::GetNodeBit(node);
    });
    client.SetNodeMask(mask);
    return mask;
}

// Records `error` for every node still in the client's mask.
void FailRemainingNodes(Comm::Client& client, ErrNo error) {
    CommUtils::ForEachNode(client.GetNodeMask(), [&](unsigned node) { client.NodeStatus[node - 1] = error; });
}

}  // namespace

bool OpenFileToTransmit(const char* name, std::string& refusal) {
    Filecodes::Codes code;
    // An unknown name is the transfer's to end the process for, when its turn
    // comes, as for a reception.
    if (!dbUtil::FindFilecodeFromFilename(name, code)) return true;
    dbUtil::CloseDatabaseWithFilecode(code);
    const dbUtil::OpenForecast forecast = dbUtil::ForecastOpenWithFilecode(code);
    const std::string file = dbUtil::GetFilenameFromFilecode(code);
    switch (forecast.outcome) {
        case dbUtil::OpenForecast::Opens:
        case dbUtil::OpenForecast::Restores:
            // Opened (or restored) and counted now, not after the first command.
            dbUtil::GetRecordCountWithFilecode(code);
            return true;
        case dbUtil::OpenForecast::Refused: refusal = forecast.refusal; break;
        case dbUtil::OpenForecast::Creates:
            refusal = forecast.exists
                          ? "El archivo " + file +
                                " est\xA0 da\xA4"
                                "ado y no hay una copia de respaldo de la que recuperarlo"
                          : "No existe el archivo " + file + " ni una copia de respaldo de la que recuperarlo";
            break;
    }
    return false;
}

void TransmitFile(Comm::Client& client, const char* name, const TransferOptions& options) {
    const Filecodes::Codes code = dbUtil::GetFilecodeFromFilename(name);

    if (options.wholeFile) {
        client.ClearDataFile(code);
        // A node whose file was not emptied would end up with a mixture of
        // old and new records: it gets nothing more of this file.
        if (DropFailedNodes(client) == 0) return;
    }

    const unsigned count = dbUtil::GetRecordCountWithFilecode(code);
    unsigned sent = 0;
    bool first = true;
    bool more = true;
    unsigned char block[TRANSMIT_BLOCK_SIZE];
    while (more) {
        // Whole records back to back, as many as fit. The first read of a
        // block is always room enough: no record is near 512 bytes.
        unsigned bytes = 0;
        unsigned records = 0;
        for (;;) {
            const unsigned length = first ? dbUtil::ReadFirstWithFilecode(code, block + bytes)
                                          : dbUtil::ReadNextWithFilecode(code, block + bytes);
            first = false;
            if (length == 0) {
                more = false;
                break;
            }
            ++records;
            ++sent;
            bytes += length;
            if (TRANSMIT_BLOCK_SIZE - bytes < length) break;
        }
        // The walk ends at the last row; ending before it means a record could
        // not be read here, and the nodes must not take the file as complete.
        if (!more && sent < count) {
            FailRemainingNodes(client, LocalError(ErrorHandling::ERR_READ));
            return;
        }

        if (records > 0) {
            client.MultipleUpdate(code, block, bytes, records);
            if (DropFailedNodes(client) == 0) return;
        }

        const unsigned percent = count == 0 ? 0 : static_cast<unsigned>(static_cast<double>(sent) * 100 / count);
        if (options.statusFunction != nullptr) options.statusFunction("%u%%", percent);
        platform::Sleep(options.delay);
    }
}

void ReceiveFile(Comm::Client& client, const char* name, unsigned node, const TransferOptions& options) {
    const Filecodes::Codes code = dbUtil::GetFilecodeFromFilename(name);
    if (node < 1 || node > Comm::MAX_NODES) return;
    ErrNo& status = client.NodeStatus[node - 1];

    // The local file is not opened through the catalogue before the walk has
    // succeeded: that open would refresh its backup, which a failed reception
    // must leave as it was. The records go into a new version beside it
    // instead, which is removed on every way out but a successful Commit.
    dbUtil::DatafileReplacement file(code);
    if (!file.Start(!options.wholeFile)) {
        status = LocalError(ErrorHandling::ERR_OPEN);
        return;
    }
    const unsigned size = file.RecordSize();

    unsigned char record[TRANSMIT_BLOCK_SIZE];
    bool ok = client.ReadFirst(code, record, size);
    while (ok) {
        if (!file.UpdateNoSort(record)) {
            // The new version cannot take the record (store or disk full):
            // the reception stops here.
            status = LocalError(ErrorHandling::ERR_WRITE);
            return;
        }
        platform::Sleep(options.delay);
        ok = client.ReadNext(code, record, size);
    }

    if (status == ErrorHandling::ERR_END_OF_FILE) {
        status = ErrorHandling::ERR_NONE;
    } else if (status == ErrorHandling::ERR_NONE) {
        // The node answered, but not with a record of this file and size.
        status = ErrorHandling::ERR_INVALID_ANSWER;
    }
    if (status == ErrorHandling::ERR_NONE && !file.Commit()) status = LocalError(ErrorHandling::ERR_WRITE);
}

bool WriteHostSettings(unsigned port, unsigned bauds, unsigned localNode, bool rs485) {
    Config settings;
    // A missing or unreadable file simply starts empty.
    settings.Open(Filenames::HostSettings);
    const std::string driver = "Serial" + std::to_string(port);
    settings.PutString(Comm::COMMUNICATIONS_SECTION, "Driver", driver);
    settings.PutInt(Comm::COMMUNICATIONS_SECTION, "Node", static_cast<int>(localNode));
    settings.PutInt(driver, "BaudRate", static_cast<int>(bauds));
    settings.PutString(driver, "FlowControl", "None");
    settings.PutString(driver, "Parity", "None");
    settings.PutInt(driver, "StopBits", 1);
    settings.PutInt(driver, "WordLength", 8);
    settings.PutBoolean(driver, "485", rs485);
    return settings.Write();
}
