// Record of "messages.f" (52 bytes, packed; key Numero, 2 bytes, unsigned).
//
// The type also carries Message::Messages, the numbered messages accepted by
// the second overloads of ErrorHandling::Abort and ErrorHandling::Warning, so
// that both names the system uses for "Message" live in one class. The header
// is self-contained because the error model includes it.
//
// Thread-safety: a plain value; no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#pragma pack(push, 1)

struct Message {
    // Only the numbers exist; the system defines no texts for them.
    enum Messages : unsigned {
        MSG_NONE = 0,
    };

    std::uint16_t Numero;
    char Texto[50];

    static bool KeyLess(const unsigned char* a, const unsigned char* b) {
        std::uint16_t x, y;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, b, sizeof y);
        return x < y;
    }
    bool operator<(const Message& other) const {
        return KeyLess(reinterpret_cast<const unsigned char*>(this), reinterpret_cast<const unsigned char*>(&other));
    }
};

#pragma pack(pop)

static_assert(sizeof(Message) == 52);
static_assert(offsetof(Message, Texto) == 2);
