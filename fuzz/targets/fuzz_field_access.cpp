// Field access over arbitrary bytes: the input is opened as a data file, every
// field of the rows is read as text, then the texts are written back (over the
// last row and as a new row) and read again.
//
// Properties: no crash or overrun; a failed open leaves a message; a row
// below the row count can be reached and the field and row after the last
// ones cannot; a row written back from its own texts reads back as the same
// texts for the types whose text form is exact (Integer, String, Bool,
// Binary); a read-only file takes no write.
//
// Row offsets are 32-bit in the format: a new row is read back only where its
// offset cannot pass 4 GiB whatever the record length (a header may claim
// billions of rows), since beyond that the format gives it no place of its
// own. Field access refuses a header with more than 25 fields, its own choice
// where the format leaves such a header open (tested in
// tests/interchange/dfaccess_test.cpp), so no open file has more.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "interchange/dfaccess.h"

namespace {

// Rows read from the front of the file; a header may claim four billion.
constexpr unsigned kMaxRows = 64;
// Rows below this one end before 4 GiB even at one record per block.
constexpr unsigned kRowsWithin32BitOffsets = (UINT32_MAX - 2 * 512) / 512;

bool ExactTextForm(dfAccess& file, unsigned index) {
    std::string name;
    dfAccess::FieldTypes type;
    unsigned size = 0;
    if (!file.GetFieldInfo(index, name, type, size)) return false;
    return type == dfAccess::Integer || type == dfAccess::String || type == dfAccess::Bool || type == dfAccess::Binary;
}

std::vector<std::string> ReadRow(dfAccess& file, unsigned fields, std::vector<bool>* readable) {
    std::vector<std::string> texts(fields);
    if (readable) readable->assign(fields, false);
    for (unsigned i = 0; i < fields; ++i) {
        const bool ok = file.GetField(i, texts[i]);
        if (readable) (*readable)[i] = ok;
    }
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::ScratchPath("data.f");
    fuzz::WriteFile(path, data, size);

    {
        dfAccess file;
        if (!file.Open(path)) {
            if (file.GetLastError().empty()) fuzz::Fail("a failed Open left no message");
            return 0;
        }
        const unsigned fields = file.GetFields();
        if (fields > dfAccess::MAX_FIELDS) fuzz::Fail("more fields than the header holds");
        const unsigned rows = file.GetRows();

        std::vector<std::string> last;
        std::vector<bool> lastReadable;
        for (unsigned row = 0; row < std::min(rows, kMaxRows); ++row) {
            if (!file.GoTo(row)) fuzz::Fail("GoTo refused a row below GetRows");
            last = ReadRow(file, fields, &lastReadable);
        }
        std::string ignored;
        if (file.GetField(fields, ignored)) fuzz::Fail("a field past the last one was read");
        if (file.GoTo(rows)) fuzz::Fail("a row past the last one was reached");

        // Write back over the last row its own texts: nothing changes.
        if (rows > 0 && rows <= kMaxRows && file.GoTo(rows - 1)) {
            for (unsigned i = 0; i < fields; ++i)
                if (lastReadable[i]) file.SetField(i, last[i]);
            std::vector<bool> readable;
            const std::vector<std::string> again = ReadRow(file, fields, &readable);
            for (unsigned i = 0; i < fields; ++i)
                if (lastReadable[i] && readable[i] && ExactTextForm(file, i) && again[i] != last[i])
                    fuzz::Fail("rewriting the last row with its own texts changed it");
        }

        // Write back: the texts of the last row read, as a new row.
        if (fields > 0 && file.NewRow()) {
            const unsigned newRow = rows;
            bool allWritten = true;
            for (unsigned i = 0; i < fields; ++i)
                allWritten = file.SetField(i, last.empty() ? std::string() : last[i]) && allWritten;
            if (allWritten && !last.empty() && newRow < kRowsWithin32BitOffsets && file.GetRows() == newRow + 1 &&
                file.GoTo(newRow)) {
                std::vector<bool> readable;
                const std::vector<std::string> again = ReadRow(file, fields, &readable);
                for (unsigned i = 0; i < fields; ++i)
                    if (lastReadable[i] && readable[i] && ExactTextForm(file, i) && again[i] != last[i])
                        fuzz::Fail("a field written from its own text reads back differently");
            }
        }
    }

    // Read only: the same reads, and every write refused.
    {
        dfAccess file;
        if (file.OpenReadOnly(path)) {
            if (file.GetRows() > 0 && file.GoTo(0)) {
                std::string text;
                if (file.GetFields() > 0 && file.SetField(0, text)) fuzz::Fail("a read-only file took a write");
            }
        }
    }
    return 0;
}
