/*
 * Parses the command line into Options, refuses bad combinations and a target that is one of the
 * files read, then runs ImportFiles. ImportFiles reads and checks the whole field structure before
 * it creates the builder, feeds it every input row, and commits only at the end. Each step reports
 * failure by throwing ImportFailure, and Run alone turns that into a printed message and the exit
 * status.
 */
#include "tools/import/import.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/file_identity.h"
#include "platform/getopt.h"
#include "tools/import/data_file_builder.h"
#include "tools/import/field_structure.h"
#include "tools/import/import_failure.h"
#include "tools/import/input_readers.h"

namespace Import {

namespace {

void PrintLine(const platform::ConsoleText& text) { platform::ConsoleWriteText(stderr, text + "\n"); }

}  // namespace

platform::ConsoleText Usage(const std::string& programName) {
    return "Uso: " + platform::ConsoleText::AsTyped(programName) +
           " [-t] [-a] -[c | x] archivo_entrada archivo_encabezado archivo.f\n"
           "\t-c: importa desde CSV\n"
           "\t-x: importa desde XML\n"
           "\t-t: ignora primer l\xA1nea (t\xA1tulos de campos, s\xA2lo CSV)\n"
           "\t-a: archivo csv en ANSI\n";
}

void ImportFiles(const Options& options) {
    // Structure readers can throw on their own; Check then refuses a structure field access cannot
    // serve, with 5 for XML and 4 for CSV, or 2 when no field was declared.
    const FieldStructure structure = options.xml ? InitializeFromXML(options.structure, options.FromANSI)
                                                 : InitializeFromCSV(options.structure, options.FromANSI);
    structure.Check(options.xml ? EXIT_INPUT : EXIT_STRUCTURE_LINE);

    // The builder gets the checked structure, so the record layout is fixed before any row
    // arrives; a throw from the readers skips Commit.
    DataFileBuilder builder(structure, options.target);
    builder.Create();
    if (options.xml)
        ReadFromXML(builder, structure, options.input, options.FromANSI);
    else
        ReadFromCSV(builder, structure, options.input, options.FromANSI, options.ignore_titles);
    builder.Commit();
}

int Run(int argc, char** argv) {
    // With argc 0 or a null argv[0], messages use "import" as the program name.
    const std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "import";
    const auto usage = [&program]() {
        platform::ConsoleWriteText(stderr, Usage(program));
        return static_cast<int>(EXIT_USAGE);
    };

    Options options;
    platform::GetOpt parser(argc, argv, "cxatu?");
    for (int letter; (letter = parser.next()) != -1;) {
        switch (letter) {
            case 'c': options.csv = true; break;
            case 'x': options.xml = true; break;
            case 'a': options.FromANSI = true; break;
            case 't': options.ignore_titles = true; break;
            // Any other letter the parser returns ends the run with the usage text and status 1.
            default: return usage();
        }
    }
    // Exactly three operands, in order: input, structure, target. For example "import -c a.csv
    // b.csv" has two and gets the usage text.
    if (argc - parser.optind != 3) return usage();
    options.input = argv[parser.optind];
    options.structure = argv[parser.optind + 1];
    options.target = argv[parser.optind + 2];

    // Both -c and -x, or neither, is refused.
    if (options.csv == options.xml) {
        PrintLine("Debe elegir entre CSV y XML");
        return usage();
    }
    if (options.xml && options.ignore_titles) {
        PrintLine("El ignorar t\xA1tulos s\xA2lo tiene sentido en CSV");
        return usage();
    }
    // Not a refusal: the message is printed, ANSI mode is forced and the run goes on.
    if (options.xml && !options.FromANSI) {
        PrintLine("En XML el modo ANSI es obligatorio");
        options.FromANSI = true;
    }
    // Building the target would replace a file the run reads (a name typed
    // in the wrong place): refused as files, whatever their spelling, links
    // and hard links included, before anything is read or created.
    for (const std::string* read : {&options.input, &options.structure}) {
        if (platform::SameFile(options.target.c_str(), read->c_str())) {
            PrintLine("No se pudo crear " + platform::ConsoleText::AsTyped(options.target) +
                      ": es el mismo archivo que " + platform::ConsoleText::AsTyped(*read));
            return EXIT_USAGE;
        }
    }

    // Only ImportFailure is caught here; its status becomes the exit status unchanged.
    try {
        ImportFiles(options);
    } catch (const ImportFailure& failure) {
        PrintLine(failure.message);
        return failure.status;
    }
    return EXIT_OK;
}

}  // namespace Import
