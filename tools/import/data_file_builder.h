// Builds a new data file in the place of a target path without ever leaving a
// half-made file under the target's name.
//
// The file is written under a temporary name in the target's directory: its
// header through field access (dfAccess::Create, with a record count of 0),
// then the records in input order, each written once, in 512-byte blocks
// through a large buffer. Commit writes the record count into the header,
// and puts the file in the target's place through platform::FileReplacement
// (flushed to the device, the target's mode and owner kept, renamed over
// it) as the run's last step: from the rename on, an interruption no longer
// ends the process, which ends with the run's status. Until then an existing
// target stays as it was, and a builder destroyed without Commit removes its
// temporary file.
//
// Values are converted to stored bytes by field access's own conversion, so
// the bytes are those dfAccess::SetField would store, and records are laid
// out as field access lays them out (so the two ticket-item files get their
// padding). Fields of a row that are not set, and padding, hold zero bytes.
//
// Failures throw ImportFailure with status 2 and field access's messages
// ("Can't create ", "Error converting field", "Write error").
// Thread-safety: one builder is used by one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/store/datafile_format.h"
#include "interchange/dfaccess.h"
#include "platform/file_commit.h"
#include "tools/import/field_structure.h"

namespace Import {

class DataFileBuilder {
public:
    // `structure` must have passed FieldStructure::Check and outlive the builder.
    DataFileBuilder(const FieldStructure& structure, std::string target);
    ~DataFileBuilder();
    DataFileBuilder(const DataFileBuilder&) = delete;
    DataFileBuilder& operator=(const DataFileBuilder&) = delete;

    // Creates the temporary file and writes its header.
    void Create();
    // Starts a row with every field empty (zero bytes).
    void NewRow();
    // Stores one value of the row; an article-code field takes a decimal code.
    void SetFieldValue(unsigned index, const std::string& value);
    // Makes one field of the row empty again.
    void ClearField(unsigned index);
    // Appends the row to the file.
    void EndRow();
    // Writes out the rows and the record count and puts the file in the
    // target's place (platform::AfterCommit::RunCommitted).
    void Commit();

    uint32_t Rows() const { return rows_; }
    const std::string& TemporaryPath() const { return file_.TemporaryPath(); }

private:
    void Flush();

    const FieldStructure& structure_;
    std::string target_;              // as given, for messages
    platform::FileReplacement file_;  // the new file, until it replaces the target
    dfAccess access_;                 // converts the values (holds no file)

    unsigned recordSize_ = 0;
    std::optional<DatafileFormat::BlockPacker> packer_;  // once the record size is known
    std::vector<unsigned> offsets_;                      // of each field in the record
    std::vector<bool> articleCode_;                      // of each field: takes decimal codes
    std::vector<unsigned char> record_;
    uint32_t rows_ = 0;
    std::vector<unsigned char> out_;  // bytes not yet written
};

// Binary text form of a decimal article code: its five bytes from the most
// significant down, "%02X" each, blank-separated ("12345" gives
// "00 00 00 30 39"; the empty text gives code 0).
std::string GetBinaryPLUNumber(const std::string& code);

}  // namespace Import
