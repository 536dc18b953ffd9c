// Helpers of the fault tests: the built tools run as child processes under a
// file-size limit or killed midway, data files made through field access, and
// directory listings to see what a run left behind (the common pieces are in
// tests/support).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/data_files.h"
#include "support/files.h"
#include "support/program.h"

namespace faults {

namespace fs = std::filesystem;

using testsupport::Launch;
using testsupport::Listing;
using testsupport::ReadFile;
using testsupport::Start;
using testsupport::Wait;
using testsupport::WriteFile;

// A run of a program of the build in `dir`, its standard output and error
// sent to <program>.out and <program>.err in `logs`, under a file-size limit
// (bytes; -1 for none) past which writes fail with EFBIG.
inline Launch ToolLaunch(const std::string& program, std::vector<std::string> args, const fs::path& dir,
                         const fs::path& logs, long fileSizeLimit = -1) {
    Launch launch;
    launch.program = program;
    launch.args = std::move(args);
    launch.dir = dir;
    launch.out = (logs / (program + ".out")).string();
    launch.err = (logs / (program + ".err")).string();
    launch.fileSizeLimit = fileSizeLimit;
    return launch;
}

// Exit status of the run, or 1000 + the signal that ended it.
inline int RunTool(const Launch& launch) { return Wait(Start(launch)); }

// A department file of any number of rows, of the shape of "dtos.f": Numero
// Integer 2, Descripcion String 24, EsEnvase Bool 1, IVA Integer 1,
// ImpuestoInterno Double 8; rows numbered from 1.
inline void MakeDepartments(const std::string& path, unsigned rows) {
    std::vector<std::vector<std::string>> values;
    for (unsigned r = 1; r <= rows; ++r)
        values.push_back({std::to_string(r % 30000), "Departamento " + std::to_string(r), r % 2 ? "Yes" : "No",
                          std::to_string(r % 3), std::to_string(r) + ".25"});
    testsupport::MakeDataFile(path,
                              {{"Numero", dfAccess::Integer, 2},
                               {"Descripcion", dfAccess::String, 24},
                               {"EsEnvase", dfAccess::Bool, 1},
                               {"IVA", dfAccess::Integer, 1},
                               {"ImpuestoInterno", dfAccess::Double, 8}},
                              values);
}

inline const char* kDepartmentStructureCsv =
    "Numero,0,2\r\nDescripcion,1,24\r\nEsEnvase,3,1\r\nIVA,0,1\r\nImpuestoInterno,2,8\r\n";

inline std::string DepartmentStructureXml() {
    const char* names[] = {"Numero", "Descripcion", "EsEnvase", "IVA", "ImpuestoInterno"};
    const char* types[] = {"Integer", "String", "Bool", "Integer", "Double"};
    const int sizes[] = {2, 24, 1, 1, 8};
    std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<dtos.f>\r\n";
    for (int i = 0; i < 5; ++i) {
        xml += "\t<Campo" + std::to_string(i) + ">\r\n\t\t<Nombre>" + names[i] + "</Nombre>\r\n\t\t<Tipo>" + types[i] +
               "</Tipo>\r\n\t\t<Bytes>" + std::to_string(sizes[i]) + "</Bytes>\r\n\t</Campo" + std::to_string(i) +
               ">\r\n";
    }
    return xml + "</dtos.f>\r\n";
}

// CSV rows of the department structure, numbered from `first`.
inline std::string DepartmentRowsCsv(unsigned first, unsigned count) {
    std::string text;
    for (unsigned r = first; r < first + count; ++r)
        text += std::to_string(r % 30000) + ",\"Dto " + std::to_string(r) + "\",No,1," + std::to_string(r) + ".5\r\n";
    return text;
}

inline std::string DepartmentRecordsXml(unsigned first, unsigned count) {
    std::string text;
    for (unsigned r = first; r < first + count; ++r) {
        text += "\t<Rec" + std::to_string(r) + ">\r\n\t\t<Numero>" + std::to_string(r % 30000) +
                "</Numero>\r\n\t\t<Descripcion>Dto " + std::to_string(r) +
                "</Descripcion>\r\n\t\t<EsEnvase>No</EsEnvase>\r\n\t\t<IVA>1</IVA>\r\n\t\t<ImpuestoInterno>" +
                std::to_string(r) + ".5</ImpuestoInterno>\r\n\t</Rec" + std::to_string(r) + ">\r\n";
    }
    return text;
}

}  // namespace faults
