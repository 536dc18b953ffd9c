// Sample data files made through field access, for the demonstration and the
// benchmark of the export tool.
//
//  - "dtos.f", the sample department file whose exports are the export
//    tests' fixtures (tests/data/export): the fields Numero Integer 2,
//    Descripcion String 24, EsEnvase Bool 1, IVA Integer 1,
//    ImpuestoInterno Double 8, and two rows.
//  - a file of the shape of "cplu.f" (Fecha Binary 4, Codigo Binary 5,
//    Cantidad Double 8, Monto Double 8; record length 25) with any number of
//    rows, whose values follow from the row number.
//
// Thread-safety: each call works on its own dfAccess; calls on different
// paths may run at once.
#pragma once

#include <string>

namespace Export {

// Both return false and set `error` (field access's message) on failure.
bool WriteSampleDepartments(const std::string& path, std::string& error);
bool WriteSampleConsolidated(const std::string& path, unsigned rows, std::string& error);

}  // namespace Export
