// The field structure of the data file to build, as a CSV or XML
// field-structure file declares it: one descriptor (name, type, size) per
// field index, the set of article-code fields (Binary of size 5, converted
// from decimal codes) and the map from field name to index by which the XML
// input names its fields.
//
// The structure is read whole and checked before any file is touched: a
// structure that field access could not serve (no field, more than 25
// fields, an index left undeclared, an unknown type, a size that does not
// suit its type, sizes adding up to 0 or to more than 512 bytes) is refused.
//
// Readers and Check throw ImportFailure. Thread-safety: a plain value.
#pragma once

#include <array>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "interchange/dfaccess.h"
#include "tools/import/line_reader.h"

class XMLReader;

namespace Import {

struct FieldDescriptor {
    std::string name;  // whole, as declared (the data file keeps 15 characters)
    int type = dfAccess::Integer;
    unsigned size = 0;
    // A size declared negative or beyond 32 bits, as written ("-2"), which
    // Check refuses in those terms; size is then 0. Empty for any other.
    std::string sizeOutOfRange;
    bool declared = false;
};

struct FieldStructure {
    std::array<FieldDescriptor, dfAccess::MAX_FIELDS> fields;
    unsigned count = 0;                     // highest declared index + 1, at most 25
    bool tooManyFields = false;             // an index above 24 was declared
    unsigned firstExtraIndex = 0;           // the first such index
    std::set<unsigned> articleCodes;        // indexes once declared Binary of size 5
    std::map<std::string, unsigned> names;  // later declarations of a name win

    // Declares one field: Binary of size 5 enters the article-code set.
    void PutField(unsigned index, const std::string& name, int type, unsigned size);
    // The same with the size as a structure file writes it, read as atoi
    // reads it (see sizeOutOfRange).
    void PutField(unsigned index, const std::string& name, int type, std::string_view size);
    // Refuses a structure field access cannot serve: "No fields defined" with
    // status 2 when nothing is declared, else a message with `status` (4 for
    // a CSV structure, 5 for an XML one).
    void Check(int status) const;
    // Sum of the field sizes (the record length, after Check).
    unsigned RecordSize() const;
};

// Reads a CSV field-structure file: one line per field, "name,type,size",
// the line number the field index; a file that begins with a UTF-8
// byte-order mark is read as UTF-8 (CsvParser). A line without exactly three items:
// "Error en estructura de campos: " and the line, status 4.
FieldStructure InitializeFromCSV(LineReader& lines, bool fromANSI);
// The same from a named file: "No se pudo abrir " and the name, status 3.
FieldStructure InitializeFromCSV(const std::string& path, bool fromANSI);

// Reads an XML field-structure file from a reader given its document: a root
// of any name holding "Campo<n>" elements with "Nombre", "Tipo" and "Bytes".
// Every failure has status 5; `path` names the file in messages.
FieldStructure InitializeFromXML(XMLReader& reader, const std::string& path, bool fromANSI);
FieldStructure InitializeFromXML(const std::string& path, bool fromANSI);

}  // namespace Import
