#include "tools/import/data_file_builder.h"

#include <cstdio>
#include <cstring>
#include <random>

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

// Field access failed: its own message, status 2.
[[noreturn]] void Error(dfAccess& access) {
    throw ImportFailure{EXIT_ACCESS, access.GetLastError()};
}

}  // namespace

DataFileBuilder::DataFileBuilder(const FieldStructure& structure, std::string target)
    : structure_(structure), target_(std::move(target)) {}

DataFileBuilder::~DataFileBuilder() {
    if (fd_ >= 0)
        crt::close(fd_);
    if (!committed_ && !temporary_.empty())
        crt::unlink(temporary_.c_str());
}

void DataFileBuilder::Fail(const std::string& message) {
    throw ImportFailure{EXIT_ACCESS, message};
}

void DataFileBuilder::Create() {
    namespace fs = std::filesystem;
    std::error_code error;
    destination_ = fs::path(target_);
    // Replace the file a link points to, not the link.
    if (fs::is_symlink(fs::symlink_status(destination_, error))) {
        destination_ = fs::weakly_canonical(destination_, error);
        if (error)
            Fail("Can't create " + target_);
    }
    const fs::file_status existing = fs::status(destination_, error);
    if (fs::exists(existing)) {
        // The target would have been rewritten in place: it must be a file
        // we may write, and the new file keeps its permissions.
        if (!fs::is_regular_file(existing) || crt::access(destination_.c_str(), crt::WRITABLE) != 0)
            Fail("Can't create " + target_);
        keepPermissions_ = true;
        permissions_ = existing.permissions();
    }

    const fs::path directory = destination_.parent_path();
    const std::string base = std::string(".").append(destination_.filename().string()).append(".");
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 32 && fd_ < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        const std::string candidate = (directory / (base + suffix + ".tmp")).string();
        fd_ = crt::open(candidate.c_str(), crt::RDWR | crt::CREAT | crt::EXCL | crt::BINARY, 0666);
        if (fd_ >= 0)
            temporary_ = candidate;
        else if (crt::access(candidate.c_str(), crt::EXISTS) != 0)
            break;   // not a name clash: the directory refuses new files
    }
    if (fd_ < 0)
        Fail("Can't create " + target_);

    for (unsigned i = 0; i < structure_.count; ++i) {
        const FieldDescriptor& field = structure_.fields[i];
        access_.SetFieldInfo(i, field.name, static_cast<dfAccess::FieldTypes>(field.type), field.size);
        offsets_.push_back(recordSize_);
        articleCode_.push_back(structure_.articleCodes.count(i) != 0);
        recordSize_ += field.size;
    }
    if (!access_.Create(temporary_))
        Error(access_);
    packer_.emplace(recordSize_);
    record_.assign(recordSize_, 0);
    out_.reserve(kFlushAt + kBlockSize);
    // Records start with the second block; the rest of the header block is
    // left as a hole, which reads as zero bytes.
    if (crt::lseek64(fd_, kBlockSize, 0) != kBlockSize)
        Fail("Write error");
}

void DataFileBuilder::NewRow() {
    std::memset(record_.data(), 0, record_.size());
}

void DataFileBuilder::SetFieldValue(unsigned index, const std::string& value) {
    const FieldDescriptor& field = structure_.fields[index];
    unsigned char* bytes = record_.data() + offsets_[index];
    if (articleCode_[index] && ImportExport::IsPLUField(field.type, field.size)) {
        // The bytes that converting GetBinaryPLUNumber's text would store,
        // without the detour through text.
        PLU(value.c_str()).ToCode(bytes);
        return;
    }
    const bool stored = articleCode_[index]
        ? access_.ConvertField(GetBinaryPLUNumber(value), field.type, field.size, bytes)
        : access_.ConvertField(value, field.type, field.size, bytes);
    if (!stored)
        Fail("Error converting field");
}

void DataFileBuilder::ClearField(unsigned index) {
    std::memset(record_.data() + offsets_[index], 0, structure_.fields[index].size);
}

void DataFileBuilder::EndRow() {
    if (rows_ == UINT32_MAX)
        Fail("Write error");   // the header cannot count another row
    packer_->Append(out_, record_.data());
    ++rows_;
    if (out_.size() >= kFlushAt)
        Flush();
}

void DataFileBuilder::Flush() {
    if (out_.empty())
        return;
    if (crt::write(fd_, out_.data(), static_cast<unsigned>(out_.size())) != static_cast<long>(out_.size()))
        Fail("Write error");
    out_.clear();
}

void DataFileBuilder::Commit() {
    Flush();
    unsigned char count[4];
    DatafileFormat::EncodeLE(count, rows_, 4);
    if (crt::lseek64(fd_, kRecordCountOffset, 0) != kRecordCountOffset || crt::write(fd_, count, 4) != 4)
        Fail("Error writing header");
    // The data reaches the device before the rename makes it the target, so
    // that a crash can never leave a target whose blocks were not written.
    if (!platform::CommitFile(fd_))
        Fail("Write error");
    const int fd = fd_;
    fd_ = -1;
    if (crt::close(fd) != 0)
        Fail("Write error");
    std::error_code error;
    if (keepPermissions_)
        std::filesystem::permissions(temporary_, permissions_, error);
    if (!platform::ReplaceFile(temporary_.c_str(), destination_.c_str()))
        Fail("Can't create " + target_);
    committed_ = true;
}

std::string GetBinaryPLUNumber(const std::string& code) {
    unsigned char bytes[PLUCode::SIZE];
    PLU(code.c_str()).ToCode(bytes);
    char text[3 * PLUCode::SIZE];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X", bytes[4], bytes[3], bytes[2], bytes[1], bytes[0]);
    return text;
}

}  // namespace Import
