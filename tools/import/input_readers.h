// The two readers of the import tool's input, the rows of the data file to
// build: a CSV file (one record per row, an item per field in the order of
// the field structure) or an XML file (a root of any name holding one "Rec"
// element per row, with one element per field named as the field structure
// names it). Each row goes to the DataFileBuilder, which writes it.
//
// XML rows: every "Rec" element adds exactly one row, also one that gives no
// value; a field the record does not give, or gives as an empty element,
// holds the empty value (zero bytes).
//
// Failures throw ImportFailure; `name` names the input in messages.
// Thread-safety: the readers keep no state of their own.
#pragma once

#include <string>

#include "tools/import/data_file_builder.h"
#include "tools/import/field_structure.h"
#include "tools/import/line_reader.h"

class XMLReader;

namespace Import {

// With `ignoreTitles` the first line is skipped, whatever it holds. A file
// that begins with a UTF-8 byte-order mark is read as UTF-8 (CsvParser).
void ReadFromCSV(DataFileBuilder& builder, const FieldStructure& structure, LineReader& lines, const std::string& name,
                 bool fromANSI, bool ignoreTitles);
// The same from a named file: "No se pudo abrir " and the name, status 5.
void ReadFromCSV(DataFileBuilder& builder, const FieldStructure& structure, const std::string& path, bool fromANSI,
                 bool ignoreTitles);

// Reads from a reader given its document; every failure has status 5.
void ReadFromXML(DataFileBuilder& builder, const FieldStructure& structure, XMLReader& reader, const std::string& name,
                 bool fromANSI);
void ReadFromXML(DataFileBuilder& builder, const FieldStructure& structure, const std::string& path, bool fromANSI);

}  // namespace Import
