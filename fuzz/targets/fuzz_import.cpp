// The import tool's readers over arbitrary bytes, in-process. The first input
// byte picks the mode and the flags; the rest is the field structure and the
// input, split at the first NUL byte:
//   mode 0  the CSV parser alone over the whole text (records and lines);
//   mode 1  a CSV field structure and CSV rows, built into a data file;
//   mode 2  an XML field structure and XML rows, built into a data file.
// Flag bits: 4 ANSI input, 8 ignore the first CSV line.
//
// Properties: no crash, hang or leak; failures come out as ImportFailure with
// a message and a status the tool defines; a failed import leaves the
// existing target byte-identical and no other file behind; a successful one
// leaves a data file that field access opens with the rows that were read.
//
// Two hold by the tool's own choices, tested in tests/tools/import: a failure
// while the input is read keeps the previous target whole instead of a
// partly written one (the data file is built beside it and put in place at
// the end; ImportTool.FailsWithItsStatusAndMessageAndLeavesTheTargetAsItWas),
// and a field structure that field access cannot serve is refused before
// anything is built (field_structure_test.cpp, StructureCheck).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz_util.h"
#include "interchange/XML.h"
#include "interchange/dfaccess.h"
#include "tools/import/csv_parser.h"
#include "tools/import/data_file_builder.h"
#include "tools/import/field_structure.h"
#include "tools/import/import_failure.h"
#include "tools/import/input_readers.h"
#include "tools/import/line_reader.h"

namespace {

const std::string kPrevious = "the previous target";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void CsvParserAlone(std::string_view text, bool fromANSI) {
    Import::LineReader lines;
    lines.SetText(text);
    Import::CsvParser parser(fromANSI);
    try {
        while (parser.ReadRecord(lines)) {
            if (parser.Count() == 0) fuzz::Fail("a CSV record without items");
            for (size_t i = 0; i < parser.Count(); ++i) (void)parser.Item(i);
            Import::ParseCSV(parser.Text(), fromANSI);
        }
    } catch (const Import::ImportFailure& failure) {
        if (failure.status != Import::EXIT_ACCESS && failure.status != Import::EXIT_UNCLOSED_QUOTE)
            fuzz::Fail("a CSV parse failure with an unexpected status");
    }
}

void Build(bool xml, std::string_view structureText, std::string_view inputText, bool fromANSI, bool ignoreTitles) {
    const std::string target = fuzz::ScratchPath("target.f");
    fuzz::WriteFile(target, kPrevious);

    bool imported = false;
    uint32_t rows = 0;
    unsigned fields = 0;
    try {
        Import::FieldStructure structure;
        if (xml) {
            XMLReader reader;
            reader.ParseString(std::string(structureText));
            structure = Import::InitializeFromXML(reader, "structure.xml", fromANSI);
        } else {
            Import::LineReader lines;
            lines.SetText(structureText);
            structure = Import::InitializeFromCSV(lines, fromANSI);
        }
        structure.Check(xml ? Import::EXIT_INPUT : Import::EXIT_STRUCTURE_LINE);
        fields = structure.count;

        Import::DataFileBuilder builder(structure, target);
        builder.Create();
        if (xml) {
            XMLReader reader;
            reader.ParseString(std::string(inputText));
            Import::ReadFromXML(builder, structure, reader, "input.xml", fromANSI);
        } else {
            Import::LineReader lines;
            lines.SetText(inputText);
            Import::ReadFromCSV(builder, structure, lines, "input.csv", fromANSI, ignoreTitles);
        }
        builder.Commit();
        rows = builder.Rows();
        imported = true;
    } catch (const Import::ImportFailure& failure) {
        if (failure.message.empty()) fuzz::Fail("an import failure without a message");
        if (failure.status != Import::EXIT_ACCESS && failure.status != Import::EXIT_STRUCTURE_OPEN &&
            failure.status != Import::EXIT_STRUCTURE_LINE && failure.status != Import::EXIT_INPUT &&
            failure.status != Import::EXIT_UNCLOSED_QUOTE)
            fuzz::Fail("an import failure with a status the tool does not define");
    }

    // Nothing but the target in the scratch directory.
    for (const auto& entry : std::filesystem::directory_iterator(fuzz::ScratchDir()))
        if (entry.path().filename() != "target.f") fuzz::Fail("an import left a file behind");

    if (!imported) {
        if (ReadAll(target) != kPrevious) fuzz::Fail("a failed import changed the existing target");
        return;
    }
    dfAccess result;
    if (!result.Open(target)) fuzz::Fail("an imported data file does not open");
    if (result.GetRows() != rows || result.GetFields() != fields) {
        std::fprintf(stderr, "rows %u of %u, fields %u of %u\n", result.GetRows(), static_cast<unsigned>(rows),
                     result.GetFields(), fields);
        fuzz::Fail("an imported data file does not hold what was read");
    }
    std::string value;
    for (unsigned row = 0; row < rows && row < 8; ++row) {
        if (!result.GoTo(row)) fuzz::Fail("an imported row cannot be reached");
        for (unsigned i = 0; i < fields; ++i) result.GetField(i, value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool fromANSI = control & 4;
    const bool ignoreTitles = control & 8;

    const size_t split = text.find('\0');
    const std::string_view structure = text.substr(0, split);
    const std::string_view input = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);

    switch (control % 3) {
        case 0: CsvParserAlone(text, fromANSI); break;
        case 1: Build(false, structure, input, fromANSI, ignoreTitles); break;
        default: Build(true, structure, input, fromANSI, ignoreTitles); break;
    }
    return 0;
}
