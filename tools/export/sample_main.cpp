// sample: makes the sample data files of the export tool through field access.
//
//   sample dtos archivo.f            the sample department file (two rows)
//   sample cplu filas archivo.f      a file of the shape of "cplu.f"
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/export/sample_data.h"

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "";
    std::string error;
    bool ok = false;
    if (kind == "dtos" && argc == 3) {
        ok = Export::WriteSampleDepartments(argv[2], error);
    } else if (kind == "cplu" && argc == 4) {
        char* end = nullptr;
        const unsigned long rows = std::strtoul(argv[2], &end, 10);
        if (*argv[2] == '\0' || *end != '\0' || rows > 100000000UL) {
            std::fprintf(stderr, "sample: invalid row count: %s\n", argv[2]);
            return 1;
        }
        ok = Export::WriteSampleConsolidated(argv[3], static_cast<unsigned>(rows), error);
    } else {
        std::fprintf(stderr, "usage: %s dtos FILE | %s cplu ROWS FILE\n", argv[0], argv[0]);
        return 1;
    }
    if (!ok) {
        std::fprintf(stderr, "sample: %s\n", error.c_str());
        return 2;
    }
    return 0;
}
