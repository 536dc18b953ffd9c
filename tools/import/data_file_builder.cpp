#include "tools/import/data_file_builder.h"

#include <cstdio>
#include <cstring>

#include "core/base/little_endian.h"
#include "core/base/plu.h"
#include "interchange/import_export.h"
#include "platform/crt_io.h"
#include "platform/file_commit.h"
#include "tools/import/import_failure.h"

namespace Import {

namespace {

constexpr unsigned kBlockSize = DatafileFormat::BLOCK_SIZE;
constexpr int64_t kRecordCountOffset = DatafileFormat::RECORD_COUNT_OFFSET;
constexpr size_t kFlushAt = 1024 * 1024;

// The builder's messages are field access's English texts around the target
// as it was given, status 2: shown as they came.
[[noreturn]] void Fail(const std::string& message) {
    throw ImportFailure{EXIT_ACCESS, platform::ConsoleText::AsTyped(message)};
}

// Field access failed: its own message.
[[noreturn]] void Error(dfAccess& access) { Fail(access.GetLastError()); }

// Whether a text is an article code that five bytes hold: digits only, at
// most 2^40 - 1 (the empty text is code 0). Anything else would be folded
// into some other code by the text rule of PLU codes.
bool IsArticleCode(const std::string& text) {
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > PLUCode::MAX_VALUE) return false;
    }
    return true;
}

}  // namespace

DataFileBuilder::DataFileBuilder(const FieldStructure& structure, std::string target)
    : structure_(structure), target_(std::move(target)) {}

DataFileBuilder::~DataFileBuilder() = default;  // an uncommitted file is removed

void DataFileBuilder::Create() {
    if (!file_.Create(target_.c_str())) Fail("Can't create " + target_);

    // The header is written through field access, whose descriptor is closed
    // again at once: the temporary file must be held by fd_ alone when it is
    // renamed or removed (Windows refuses either on a file open elsewhere).
    dfAccess header;
    for (unsigned i = 0; i < structure_.count; ++i) {
        const FieldDescriptor& field = structure_.fields[i];
        header.SetFieldInfo(i, field.name, static_cast<dfAccess::FieldTypes>(field.type), field.size);
        articleCode_.push_back(structure_.articleCodes.count(i) != 0);
    }
    if (!header.Create(file_.TemporaryPath())) Error(header);
    // Records are laid out as field access reads them (padding included).
    recordSize_ = header.GetRecordSize();
    for (unsigned i = 0; i < structure_.count; ++i) offsets_.push_back(header.GetFieldOffset(i));
    packer_.emplace(recordSize_);
    record_.assign(recordSize_, 0);
    out_.reserve(kFlushAt + kBlockSize);
    // Records start with the second block; the rest of the header block is
    // left as a hole, which reads as zero bytes.
    if (crt::lseek64(file_.Descriptor(), kBlockSize, 0) != kBlockSize) Fail("Write error");
}

void DataFileBuilder::NewRow() { std::memset(record_.data(), 0, record_.size()); }

void DataFileBuilder::SetFieldValue(unsigned index, const std::string& value) {
    const FieldDescriptor& field = structure_.fields[index];
    unsigned char* bytes = record_.data() + offsets_[index];
    if (articleCode_[index] && !IsArticleCode(value)) Fail("Error converting field");
    if (articleCode_[index] && ImportExport::IsPLUField(field.type, field.size)) {
        // The bytes that converting GetBinaryPLUNumber's text would store,
        // without the detour through text.
        PLUCode::from_ascii(value.c_str(), bytes);
        return;
    }
    const bool stored = articleCode_[index]
                            ? access_.ConvertField(GetBinaryPLUNumber(value), field.type, field.size, bytes)
                            : access_.ConvertField(value, field.type, field.size, bytes);
    if (!stored) Fail("Error converting field");
}

void DataFileBuilder::ClearField(unsigned index) {
    std::memset(record_.data() + offsets_[index], 0, structure_.fields[index].size);
}

void DataFileBuilder::EndRow() {
    if (rows_ == UINT32_MAX) Fail("Write error");  // the header cannot count another row
    packer_->Append(out_, record_.data());
    ++rows_;
    if (out_.size() >= kFlushAt) Flush();
}

void DataFileBuilder::Flush() {
    if (out_.empty()) return;
    const unsigned size = static_cast<unsigned>(out_.size());
    if (crt::write(file_.Descriptor(), out_.data(), size) != static_cast<long>(size)) Fail("Write error");
    out_.clear();
    file_.Written(size);
}

void DataFileBuilder::Commit() {
    Flush();
    unsigned char count[4];
    LittleEndian::Encode(count, rows_, 4);
    const int fd = file_.Descriptor();
    if (crt::lseek64(fd, kRecordCountOffset, 0) != kRecordCountOffset || crt::write(fd, count, 4) != 4)
        Fail("Error writing header");
    // The run's last step: once the file is in place, an interruption is too
    // late to change it or the run's status.
    platform::FileReplacement* const files[] = {&file_};
    if (!platform::CommitTogether(files, platform::AfterCommit::RunCommitted)) Fail("Can't create " + target_);
}

std::string GetBinaryPLUNumber(const std::string& code) {
    unsigned char bytes[PLUCode::SIZE];
    PLUCode::from_ascii(code.c_str(), bytes);
    char text[3 * PLUCode::SIZE];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X", bytes[4], bytes[3], bytes[2], bytes[1], bytes[0]);
    return text;
}

}  // namespace Import
