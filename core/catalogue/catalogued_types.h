// The record types of the 21 catalogued data files, as one list for the
// templates that need an explicit version per type (the stores handed out by
// the catalogue and the generic operations on them). X is called once per
// type, in file-code order.
//
// Thread-safety: compile-time list only.
#pragma once

#include "core/base/plu.h"
#include "core/catalogue/records.h"

#define ZELBRIN_FOR_EACH_CATALOGUED_TYPE(X) \
    X(AcumuladoFamilias)                    \
    X(AcumuladoPLU)                         \
    X(Cajero)                               \
    X(Customer)                             \
    X(Departamento)                         \
    X(FlatPLU)                              \
    X(IVA)                                  \
    X(Message)                              \
    X(OpcionesReporte)                      \
    X(Pago)                                 \
    X(PLU)                                  \
    X(RecargoDescuento)                     \
    X(BottleLink)                           \
    X(KeyPrg)                               \
    X(Preference)                           \
    X(TicketTemporario::Item)               \
    X(TicketRecover::Item)                  \
    X(Updates::Record)                      \
    X(ConsolidadoFamilias)                  \
    X(ConsolidadoPLU)                       \
    X(StockPLU)
