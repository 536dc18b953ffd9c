/*
 * Feeds input rows to a DataFileBuilder, one NewRow, field values and EndRow per record. The CSV
 * reader takes whole records from CsvParser and requires exactly one item per structure field. The
 * XML reader walks the parsed document with the reader's pull calls: root, record elements, field
 * elements, each closed by a matching tag. Every failure, XML exceptions included, is rethrown
 * through Fail as status 5.
 */
#include "tools/import/input_readers.h"

#include "interchange/XML.h"
#include "tools/import/csv_parser.h"
#include "tools/import/import_failure.h"
#include "tools/import/text_encoding.h"

namespace Import {

namespace {

[[noreturn]] void Fail(platform::ConsoleText message) { throw ImportFailure{EXIT_INPUT, std::move(message)}; }

// File names as typed and element names as read (UTF-8) are shown as they came.
platform::ConsoleText AsTyped(const std::string& name) { return platform::ConsoleText::AsTyped(name); }

}  // namespace

void ReadFromCSV(DataFileBuilder& builder, const FieldStructure& structure, LineReader& lines, const std::string& name,
                 bool fromANSI, bool ignoreTitles) {
    // The mark must be skipped before any line is taken, and whether one was found decides whether
    // the parser reads UTF-8.
    CsvParser parser(fromANSI, lines.SkipByteOrderMark());
    std::string_view titles;
    // The title line is taken raw from the LineReader, not through the parser.
    if (ignoreTitles) lines.ReadLine(titles);
    while (parser.ReadRecord(lines)) {
        // Item counts must match exactly: a record of 3 items against 4 declared fields fails
        // before its row is started.
        if (parser.Count() != structure.count) Fail(AsTyped(name) + " no coincide con el archivo de campos");
        builder.NewRow();
        for (unsigned i = 0; i < structure.count; ++i) builder.SetFieldValue(i, parser.Item(i));
        builder.EndRow();
    }
    // ReadRecord returns false both at the end and on a read error; only Failed() tells them
    // apart.
    if (lines.Failed()) Fail("No se pudo leer " + AsTyped(name));
}

void ReadFromCSV(DataFileBuilder& builder, const FieldStructure& structure, const std::string& path, bool fromANSI,
                 bool ignoreTitles) {
    LineReader lines;
    if (!lines.OpenFile(path)) Fail("No se pudo abrir " + AsTyped(path));
    ReadFromCSV(builder, structure, lines, path, fromANSI, ignoreTitles);
}

void ReadFromXML(DataFileBuilder& builder, const FieldStructure& structure, XMLReader& reader, const std::string& name,
                 bool fromANSI) {
    try {
        std::string root;
        if (!reader.GetOpenTag(root)) Fail(AsTyped(name) + ": malformado");
        std::string closed, text, value;
        for (;;) {
            // At root level, any closing tag ends the loop; the text between elements is read and
            // dropped.
            if (reader.GetCloseTag(closed)) break;
            reader.GetText(text);
            std::string record;
            // Only the start of the name is compared, so any name beginning with RECORD_PREFIX
            // counts as a record.
            if (!reader.GetOpenTag(record) || record.compare(0, RECORD_PREFIX.size(), RECORD_PREFIX) != 0)
                continue;  // a foreign element: its closing tag ends the loop
            builder.NewRow();
            std::string end;
            for (;;) {
                if (reader.GetCloseTag(end)) break;
                reader.GetText(text);
                std::string field;
                if (!reader.GetOpenTag(field)) continue;
                const bool hasValue = reader.GetText(value);
                // The element name gets the same conversion as values before the lookup in the
                // structure's name map.
                const auto found = structure.names.find(GetEncodedString(field, true, fromANSI));
                if (found == structure.names.end()) {
                    // An empty element stores nothing, so its name is not checked.
                    if (hasValue) Fail("Campo '" + AsTyped(field) + "' no encontrado");
                } else if (hasValue) {
                    builder.SetFieldValue(found->second, GetEncodedString(value, true, fromANSI));
                } else {
                    // An empty element leaves the field holding the empty value.
                    builder.ClearField(found->second);
                }
                // Consumes the field's closing tag, so the next pass starts at the following
                // sibling or at the record's end.
                reader.MatchClosingTag(field);
            }
            // The closing tag that ended the inner loop must be the record's own.
            if (end != record) Fail("Error buscando tag <" + AsTyped(record) + ">");
            builder.EndRow();
        }
        if (closed != root) Fail("Error buscando tag <" + AsTyped(root) + ">");
    } catch (const XML::Exception& e) {
        Fail(AsTyped(e.message));
    }
}

void ReadFromXML(DataFileBuilder& builder, const FieldStructure& structure, const std::string& path, bool fromANSI) {
    XMLReader reader;
    try {
        // Parse errors of the whole file surface here, before any row is built.
        reader.ParseFile(path);
    } catch (const XML::Exception& e) {
        Fail(AsTyped(e.message));
    }
    ReadFromXML(builder, structure, reader, path, fromANSI);
}

}  // namespace Import
