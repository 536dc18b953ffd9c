// File codes, file names and capacities of the catalogued data files.
//
// Filecodes::Codes numbers the 21 data files (1 to 15, 17, 18, 20 to 23; no
// data file has 16 or 19). The same codes name the files on the register link.
// Filenames holds the bare names, each at the position of its file code, with
// the two settings files at positions 16 and 19. Maximos holds the capacity of
// each data file in records.
//
// Thread-safety: constant data only.
#pragma once

#include <cstdint>

namespace Filecodes {

enum Codes : unsigned {
    AcumFam = 1,
    AcumPLU = 2,
    Cajeros = 3,
    Clientes = 4,
    Departamentos = 5,
    FlatPLUs = 6,
    IVAs = 7,
    Mensajes = 8,
    Reportes = 9,
    Pagos = 10,
    PLUs = 11,
    RecargoDescuento = 12,
    Envases = 13,
    Keyboard = 14,
    Preferences = 15,
    TicketTemporario = 17,
    TicketRecover = 18,
    Updates = 20,
    ConsolidFam = 21,
    ConsolidPLU = 22,
    Stock = 23,
};

}  // namespace Filecodes

namespace Filenames {

inline constexpr const char AcumFam[] = "acumfam.f";           // 1
inline constexpr const char AcumPLU[] = "acumplu.f";           // 2
inline constexpr const char Cajeros[] = "cajeros.f";           // 3
inline constexpr const char Clientes[] = "clientes.f";         // 4
inline constexpr const char Departamentos[] = "dtos.f";        // 5
inline constexpr const char FlatPLUs[] = "flatplu.f";          // 6
inline constexpr const char IVAs[] = "iva.f";                  // 7
inline constexpr const char Mensajes[] = "messages.f";         // 8
inline constexpr const char Reportes[] = "reportes.f";         // 9
inline constexpr const char Pagos[] = "pagos.f";               // 10
inline constexpr const char PLUs[] = "plu.f";                  // 11
inline constexpr const char RecargoDescuento[] = "recdesc.f";  // 12
inline constexpr const char Envases[] = "bottles.f";           // 13
inline constexpr const char Keyboard[] = "keyboard.f";         // 14
inline constexpr const char Preferences[] = "prefs.f";         // 15
inline constexpr const char Drivers[] = "drivers.a";           // 16, not a data file
inline constexpr const char TicketTemporario[] = "ticket.f";   // 17
inline constexpr const char TicketRecover[] = "recover.f";     // 18
inline constexpr const char HostSettings[] = "host.a";         // 19, not a data file
inline constexpr const char Updates[] = "updates.f";           // 20
inline constexpr const char ConsolidFam[] = "cfams.f";         // 21
inline constexpr const char ConsolidPLU[] = "cplu.f";          // 22
inline constexpr const char Stock[] = "stock.f";               // 23

}  // namespace Filenames

namespace Maximos {

inline constexpr std::uint32_t AcumFam = 4200;
inline constexpr std::uint32_t AcumPLU = 15000;
inline constexpr std::uint32_t Cajeros = 30;
inline constexpr std::uint32_t Clientes = 2000;
inline constexpr std::uint32_t Departamentos = 100;
inline constexpr std::uint32_t FlatPLUs = 30;
inline constexpr std::uint32_t IVAs = 20;
inline constexpr std::uint32_t Mensajes = 500;
inline constexpr std::uint32_t Reportes = 20;
inline constexpr std::uint32_t Pagos = 20;
inline constexpr std::uint32_t PLUs = 15000;
inline constexpr std::uint32_t RecargoDescuento = 10;
inline constexpr std::uint32_t Envases = 100;
inline constexpr std::uint32_t Keyboard = 100;
inline constexpr std::uint32_t Preferences = 100;
inline constexpr std::uint32_t TicketTemporario = 2000;
inline constexpr std::uint32_t TicketRecover = 2000;
inline constexpr std::uint32_t Updates = 17600;
inline constexpr std::uint32_t ConsolidFam = 2100000;
inline constexpr std::uint32_t ConsolidPLU = 7500000;
inline constexpr std::uint32_t Stock = 15000;

}  // namespace Maximos
