// The field-access library: fifteen C functions over a process-wide table of
// dfAccess objects indexed by handle.
//
// Every export runs its body through CBoundary::Guarded (libs/c_boundary.h): a
// C++ exception must never unwind into a host's C frames, so a throw answers
// as the function's failure. Pointers and
// buffer lengths from the host are checked before use; the host owns them and a
// mistake there must not become a write into its memory.
#include "libs/file/zelbrin_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "interchange/dfaccess.h"
#include "libs/c_boundary.h"
#include "platform/codepage.h"

namespace {

constexpr int MAX_FILES = 256;
constexpr int32_t INVALID_ZELBRIN_FILE = -1;
constexpr int32_t INVALID_ROW = -1;
// Names read from a file have at most 16 characters; the host's buffer holds
// them with their NUL.
constexpr std::size_t NAME_BUFFER = ZELBRIN_FILE_NAME_BUFFER;

// Slot h holds the object of handle h. The objects are deliberately never
// destroyed, not even when the library is unloaded: a host may keep using the
// files it opened until the process ends.
dfAccess* Files[MAX_FILES] = {};
bool UseANSI = false;

dfAccess* Lookup(int32_t handle) {
    if (handle < 0 || handle >= MAX_FILES) return nullptr;
    return Files[handle];
}

int32_t FirstEmptySlot() {
    for (int32_t h = 0; h < MAX_FILES; ++h) {
        if (Files[h] == nullptr) return h;
    }
    return INVALID_ZELBRIN_FILE;
}

// Text from the host on its way into a data file.
std::string FromHost(const char* text) { return UseANSI ? platform::AnsiToOem(text) : std::string(text); }

// Text from a data file on its way to the host.
std::string ToHost(const std::string& text) { return UseANSI ? platform::OemToAnsi(text) : text; }

using CBoundary::CopyOut;
using CBoundary::Guarded;
using CBoundary::ToResult;

}  // namespace

extern "C" {

int32_t ZELBRIN_API ZelbrinFile_Abrir(const char* path) {
    return Guarded(INVALID_ZELBRIN_FILE, [&]() -> int32_t {
        if (path == nullptr) return INVALID_ZELBRIN_FILE;
        const int32_t h = FirstEmptySlot();
        if (h == INVALID_ZELBRIN_FILE) return INVALID_ZELBRIN_FILE;
        // A file that does not open leaves no handle, so its object is freed here.
        auto file = std::make_unique<dfAccess>();
        if (!file->Open(path)) return INVALID_ZELBRIN_FILE;
        Files[h] = file.release();
        return h;
    });
}

int32_t ZELBRIN_API ZelbrinFile_Nuevo(void) {
    return Guarded(INVALID_ZELBRIN_FILE, []() -> int32_t {
        const int32_t h = FirstEmptySlot();
        if (h == INVALID_ZELBRIN_FILE) return INVALID_ZELBRIN_FILE;
        Files[h] = new dfAccess();
        return h;
    });
}

int32_t ZELBRIN_API ZelbrinFile_Crear(int32_t handle, const char* path) {
    return Guarded(int32_t{0}, [&]() -> int32_t {
        dfAccess* file = Lookup(handle);
        if (file == nullptr) return -1;
        if (path == nullptr) return 0;
        return file->Create(path) ? 1 : 0;
    });
}

int32_t ZELBRIN_API ZelbrinFile_Campos(int32_t handle) {
    return Guarded(int32_t{0}, [&]() -> int32_t {
        dfAccess* file = Lookup(handle);
        return file == nullptr ? 0 : ToResult(file->GetFields());
    });
}

int32_t ZELBRIN_API ZelbrinFile_Filas(int32_t handle) {
    return Guarded(int32_t{0}, [&]() -> int32_t {
        dfAccess* file = Lookup(handle);
        return file == nullptr ? 0 : ToResult(file->GetRows());
    });
}

int32_t ZELBRIN_API ZelbrinFile_FilaActual(int32_t handle) {
    return Guarded(INVALID_ROW, [&]() -> int32_t {
        dfAccess* file = Lookup(handle);
        return file == nullptr ? INVALID_ROW : static_cast<int32_t>(file->GetCurrentRow());
    });
}

int32_t ZELBRIN_API ZelbrinFile_Posicionar(int32_t handle, int32_t row) {
    return Guarded(INVALID_ROW, [&]() -> int32_t {
        dfAccess* file = Lookup(handle);
        if (file == nullptr) return INVALID_ROW;
        // A negative row becomes a huge unsigned one, which GoTo refuses as out of
        // range with its own message.
        return file->GoTo(static_cast<unsigned>(row)) ? row : INVALID_ROW;
    });
}

int32_t ZELBRIN_API ZelbrinFile_NuevaFila(int32_t handle) {
    return Guarded(INVALID_ROW, [&]() -> int32_t {
        dfAccess* file = Lookup(handle);
        if (file == nullptr) return INVALID_ROW;
        // The new row's index must be representable as a result.
        if (file->GetRows() > static_cast<unsigned>(std::numeric_limits<int32_t>::max())) {
            return INVALID_ROW;
        }
        if (!file->NewRow()) return INVALID_ROW;
        return static_cast<int32_t>(file->GetRows());
    });
}

int32_t ZELBRIN_API ZelbrinFile_LeerInfoCampo(int32_t handle, int32_t index, char* name, int32_t* type) {
    return Guarded(int32_t{0}, [&]() -> int32_t {
        dfAccess* file = Lookup(handle);
        if (file == nullptr || name == nullptr || type == nullptr) return 0;
        std::string fieldName;
        dfAccess::FieldTypes fieldType{};
        unsigned fieldSize = 0;
        if (!file->GetFieldInfo(static_cast<unsigned>(index), fieldName, fieldType, fieldSize)) {
            return 0;
        }
        CopyOut(ToHost(fieldName), name, static_cast<int32_t>(NAME_BUFFER));
        *type = static_cast<int32_t>(fieldType);
        return ToResult(fieldSize);
    });
}

void ZELBRIN_API ZelbrinFile_EscribirInfoCampo(int32_t handle, int32_t index, const char* name, int32_t type,
                                               int32_t size) {
    Guarded([&] {
        dfAccess* file = Lookup(handle);
        if (file == nullptr || name == nullptr) return;
        // A negative index is far above 24 once unsigned and so ignored like one.
        file->SetFieldInfo(static_cast<unsigned>(index), FromHost(name), static_cast<dfAccess::FieldTypes>(type),
                           static_cast<unsigned>(size));
    });
}

void ZELBRIN_API ZelbrinFile_LeerCampo(int32_t handle, int32_t index, char* buffer, int32_t length) {
    Guarded([&] {
        if (buffer == nullptr || length < 1) return;
        buffer[0] = '\0';
        dfAccess* file = Lookup(handle);
        if (file == nullptr) return;
        std::string value;
        if (!file->GetField(static_cast<unsigned>(index), value)) return;
        CopyOut(ToHost(value), buffer, length);
    });
}

void ZELBRIN_API ZelbrinFile_EscribirCampo(int32_t handle, int32_t index, const char* value) {
    Guarded([&] {
        dfAccess* file = Lookup(handle);
        if (file == nullptr || value == nullptr) return;
        // A failure is left for ZelbrinFile_UltimoError to tell.
        file->SetField(static_cast<unsigned>(index), FromHost(value));
    });
}

void ZELBRIN_API ZelbrinFile_ValoresBooleanos(int32_t handle, const char* trueWord, const char* falseWord) {
    Guarded([&] {
        dfAccess* file = Lookup(handle);
        if (file == nullptr || trueWord == nullptr || falseWord == nullptr) return;
        file->SetBoolValues(FromHost(trueWord), FromHost(falseWord));
    });
}

void ZELBRIN_API ZelbrinFile_UltimoError(int32_t handle, char* buffer, int32_t length) {
    Guarded([&] {
        if (buffer == nullptr || length < 1) return;
        buffer[0] = '\0';
        dfAccess* file = Lookup(handle);
        if (file == nullptr) {
            CopyOut("Invalid descriptor", buffer, length);
            return;
        }
        CopyOut(ToHost(file->GetLastError()), buffer, length);
    });
}

void ZELBRIN_API ZelbrinFile_UsarANSI(int32_t flag) { UseANSI = flag != 0; }

}  // extern "C"
