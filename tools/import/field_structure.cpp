/*
 * Reads a field structure from a CSV or XML description and checks it. Both readers map each name
 * to its position in names and hand index, name, type and size text to PutField, which stores the
 * field, marks article-code fields and records an index past dfAccess::MAX_FIELDS instead of
 * storing it. Check then rejects, in this order, too many fields, no fields, a missing index, an
 * unknown type, a size unfit for its type and a record total out of range, each by throwing
 * ImportFailure.
 */
#include "tools/import/field_structure.h"

#include <climits>
#include <cstdint>
#include <string_view>

#include "core/base/text_numbers.h"
#include "interchange/XML.h"
#include "interchange/import_export.h"
#include "tools/import/csv_parser.h"
#include "tools/import/import_failure.h"
#include "tools/import/text_encoding.h"

namespace Import {

namespace {

const std::string STRUCTURE_ERROR = "Error en estructura de campos: ";

[[noreturn]] void Fail(int status, platform::ConsoleText message) { throw ImportFailure{status, std::move(message)}; }

// File names as typed and element names as read (UTF-8) are shown as they came.
platform::ConsoleText AsTyped(const std::string& name) { return platform::ConsoleText::AsTyped(name); }

// Binary accepts any size here, 0 included; only a total of 0 is rejected later.
bool SizeSuitsType(int type, unsigned size) {
    switch (type) {
        case dfAccess::Integer: return size == 1 || size == 2 || size == 4;
        case dfAccess::String: return size >= 1;
        case dfAccess::Double: return size == 8;
        case dfAccess::Bool: return size == 1;
        case dfAccess::Binary: return true;
        default: return false;
    }
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

void FieldStructure::PutField(unsigned index, const std::string& name, int type, unsigned size) {
    // The mark depends on type and size alone and is made before the index is checked.
    if (ImportExport::IsPLUField(type, size)) articleCodes.insert(index);
    if (index >= dfAccess::MAX_FIELDS) {
        // Only the first out-of-range index is kept for the message.
        if (!tooManyFields) firstExtraIndex = index;
        tooManyFields = true;
        return;
    }
    FieldDescriptor& field = fields[index];
    field.name = name;
    field.type = type;
    field.size = size;
    // Clearing this lets a later declaration of the same index replace an earlier bad size.
    field.sizeOutOfRange.clear();
    field.declared = true;
    // count is one past the highest index declared: declaring 0 and 2 gives count 3 with field 1
    // undeclared, which Check reports.
    if (index >= count) count = index + 1;
}

void FieldStructure::PutField(unsigned index, const std::string& name, int type, std::string_view size) {
    // Read without saturating at 32 bits, so that a size beyond them is not
    // taken for 2^31 - 1 nor, negative, wrapped to a large unsigned one.
    const std::int64_t value = TextNumbers::ReadWideInt(size);
    // For example "-1" is out of range: the field gets size 0 and the size text is kept for the
    // message.
    const bool inRange = value >= 0 && value <= std::int64_t{UINT_MAX};
    PutField(index, name, type, inRange ? static_cast<unsigned>(value) : 0u);
    if (!inRange && index < dfAccess::MAX_FIELDS) fields[index].sizeOutOfRange = TextNumbers::IntegerText(size);
}

void FieldStructure::Check(int status) const {
    if (tooManyFields)
        Fail(status, STRUCTURE_ERROR + "m\xA0s de 25 campos (campo " + std::to_string(firstExtraIndex) + ")");
    // This failure alone uses EXIT_ACCESS rather than status.
    if (count == 0) Fail(EXIT_ACCESS, "No fields defined");
    unsigned long long total = 0;
    // The first bad field by index is reported; for each field the order is declared, type, then
    // size.
    for (unsigned i = 0; i < count; ++i) {
        const FieldDescriptor& field = fields[i];
        const std::string which = "el campo " + std::to_string(i) + " (" + field.name + ")";
        if (!field.declared) Fail(status, STRUCTURE_ERROR + "falta el campo " + std::to_string(i));
        if (field.type < dfAccess::Integer || field.type > dfAccess::Binary)
            Fail(status, STRUCTURE_ERROR + which + " es de tipo desconocido " + std::to_string(field.type));
        if (!field.sizeOutOfRange.empty() || !SizeSuitsType(field.type, field.size)) {
            const std::string size = field.sizeOutOfRange.empty() ? std::to_string(field.size) : field.sizeOutOfRange;
            Fail(status, STRUCTURE_ERROR + which + " de tipo " + GetTypeName(field.type) + " no puede tener " + size +
                             " bytes");
        }
        // Summed in unsigned long long, so even sizes near UINT_MAX cannot wrap.
        total += field.size;
    }
    if (total == 0 || total > dfAccess::MAX_RECORD_SIZE)
        Fail(status, STRUCTURE_ERROR + "los campos suman " + std::to_string(total) + " bytes (deben sumar de 1 a 512)");
}

// The plain sum of declared sizes, without any padding field access adds (DataFileBuilder takes
// its record size from field access); it fits in unsigned once Check has passed.
unsigned FieldStructure::RecordSize() const {
    unsigned total = 0;
    for (unsigned i = 0; i < count; ++i) total += fields[i].size;
    return total;
}

FieldStructure InitializeFromCSV(LineReader& lines, bool fromANSI) {
    FieldStructure structure;
    // A byte-order mark makes the parser read UTF-8.
    CsvParser parser(fromANSI, lines.SkipByteOrderMark());
    unsigned index = 0;
    while (parser.ReadRecord(lines)) {
        // Every record must be name, type, size; the record text is shown as read.
        if (parser.Count() != 3) Fail(EXIT_STRUCTURE_LINE, STRUCTURE_ERROR + parser.Text());
        const std::string& name = parser.Item(0);
        // A repeated name maps to its last index.
        structure.names[name] = index;
        structure.PutField(index, name, TextNumbers::ReadInt(parser.Item(1)), parser.Item(2));
        ++index;
    }
    return structure;
}

FieldStructure InitializeFromCSV(const std::string& path, bool fromANSI) {
    LineReader lines;
    if (!lines.OpenFile(path)) Fail(EXIT_STRUCTURE_OPEN, "No se pudo abrir " + AsTyped(path));
    FieldStructure structure = InitializeFromCSV(lines, fromANSI);
    // ReadRecord stops on a read failure as at the end of input, so only Failed tells them apart.
    if (lines.Failed()) Fail(EXIT_STRUCTURE_OPEN, "No se pudo leer " + AsTyped(path));
    return structure;
}

FieldStructure InitializeFromXML(XMLReader& reader, const std::string& path, bool fromANSI) {
    FieldStructure structure;
    try {
        std::string root;
        if (!reader.GetOpenTag(root)) Fail(EXIT_INPUT, AsTyped(path) + ": malformado");
        std::string closed, text;
        for (;;) {
            // A close tag at this level ends the fields; it must be the root's own.
            if (reader.GetCloseTag(closed)) break;
            reader.GetText(text);
            std::string element;
            if (!reader.GetOpenTag(element) || !StartsWith(element, FIELD_PREFIX))
                continue;  // a foreign element: its closing tag ends the loop
            const unsigned index =
                static_cast<unsigned>(TextNumbers::ReadInt(std::string_view(element).substr(FIELD_PREFIX.size())));
            std::string name;
            // A field without type or size children gets Binary and "0".
            int type = dfAccess::Binary;
            std::string size = "0";
            std::string end;
            for (;;) {
                if (reader.GetCloseTag(end)) break;
                reader.GetText(text);
                std::string child;
                if (!reader.GetOpenTag(child)) continue;
                std::string value;
                // Only children holding text set a value; other children are skipped up to their
                // closing tag.
                if (reader.GetText(value)) {
                    if (child == TAG_NAME)
                        name = GetEncodedString(value, true, fromANSI);
                    else if (child == TAG_SIZE)
                        size = value;
                    else if (child == TAG_TYPE)
                        type = GetTypeFromName(value);
                }
                reader.MatchClosingTag(child);
            }
            structure.names[name] = index;
            structure.PutField(index, name, type, size);
            // The field is stored before its closing tag is verified.
            if (end != element) Fail(EXIT_INPUT, "Error buscando tag <" + AsTyped(element) + ">");
        }
        if (closed != root) Fail(EXIT_INPUT, "Error buscando tag <" + AsTyped(root) + ">");
    } catch (const XML::Exception& e) {
        Fail(EXIT_INPUT, AsTyped(e.message));
    }
    return structure;
}

FieldStructure InitializeFromXML(const std::string& path, bool fromANSI) {
    XMLReader reader;
    try {
        reader.ParseFile(path);
    } catch (const XML::Exception& e) {
        Fail(EXIT_INPUT, AsTyped(e.message));
    }
    return InitializeFromXML(reader, path, fromANSI);
}

}  // namespace Import
