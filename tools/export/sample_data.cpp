/*
 * Builds the two sample data files through dfAccess. Each writer declares every field with
 * SetFieldInfo, creates the file, then adds its rows through SetRow, which opens a row with NewRow
 * and sets each value by position. Binary fields are given as text made by BinaryText. On the
 * first failure a writer copies field access's last message into error and returns false, and no
 * later row is attempted.
 */
#include "tools/export/sample_data.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "interchange/dfaccess.h"

namespace Export {
namespace {

// Binary text form of `size` bytes of `value`, little-endian: the last byte
// first, two hexadecimal digits each, separated by blanks.
std::string BinaryText(uint64_t value, unsigned size) {
    std::string text;
    // k runs from size - 1 down to 0, so the most significant byte comes first: 20240101 with size
    // 4 gives "01 34 D6 E5". Bytes above `size` are dropped.
    for (unsigned k = size; k-- > 0;) {
        char word[4];
        std::snprintf(word, sizeof word, "%02X", static_cast<unsigned>((value >> (8 * k)) & 0xFF));
        if (!text.empty()) text += ' ';
        text += word;
    }
    return text;
}

// values[i] goes to field i, so the vector's order must follow the SetFieldInfo indexes; fields
// beyond the vector are not set here.
bool SetRow(dfAccess& access, const std::vector<std::string>& values, std::string& error) {
    if (!access.NewRow()) {
        error = access.GetLastError();
        return false;
    }
    for (unsigned i = 0; i < values.size(); ++i) {
        if (!access.SetField(i, values[i])) {
            error = access.GetLastError();
            return false;
        }
    }
    return true;
}

}  // namespace

bool WriteSampleDepartments(const std::string& path, std::string& error) {
    dfAccess access;
    access.SetFieldInfo(0, "Numero", dfAccess::Integer, 2);
    access.SetFieldInfo(1, "Descripcion", dfAccess::String, 24);
    access.SetFieldInfo(2, "EsEnvase", dfAccess::Bool, 1);
    access.SetFieldInfo(3, "IVA", dfAccess::Integer, 1);
    access.SetFieldInfo(4, "ImpuestoInterno", dfAccess::Double, 8);
    if (!access.Create(path)) {
        error = access.GetLastError();
        return false;
    }
    // Code page 850 text, as data files hold it: 0xA1 is the letter i acute.
    return SetRow(access,
                  {"1",
                   "Bebidas, fr\xA1"
                   "as",
                   "No", "1", "0"},
                  error) &&
           SetRow(access, {"2", "Pan \"casero\"", "Yes", "2", "1.5"}, error);
}

bool WriteSampleConsolidated(const std::string& path, unsigned rows, std::string& error) {
    dfAccess access;
    access.SetFieldInfo(0, "Fecha", dfAccess::Binary, 4);
    access.SetFieldInfo(1, "Codigo", dfAccess::Binary, 5);
    access.SetFieldInfo(2, "Cantidad", dfAccess::Double, 8);
    access.SetFieldInfo(3, "Monto", dfAccess::Double, 8);
    if (!access.Create(path)) {
        error = access.GetLastError();
        return false;
    }
    for (unsigned r = 0; r < rows; ++r) {
        char quantity[32];
        char amount[32];
        // Row 1234 gives quantity "35.234" and amount "1234.34".
        std::snprintf(quantity, sizeof quantity, "%u.%03u", r % 50 + 1, r % 1000);
        std::snprintf(amount, sizeof amount, "%u.%02u", r % 100000, r % 100);
        // The date value rises by one every 50000 rows: row 120000 gives 20240103.
        const uint64_t date = 20240101u + r / 50000;
        // Up to 100000000 rows, the limit sample_main checks, the code stays below 2^40 and so
        // fits the field's five bytes.
        const uint64_t code = 779000000000ULL + r;
        if (!SetRow(access, {BinaryText(date, 4), BinaryText(code, 5), quantity, amount}, error)) return false;
    }
    return true;
}

}  // namespace Export
