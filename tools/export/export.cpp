#include "tools/export/export.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/plu.h"
#include "interchange/XML.h"
#include "interchange/dfaccess.h"
#include "interchange/import_export.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/file_commit.h"
#include "platform/file_identity.h"
#include "platform/getopt.h"
#include "tools/export/text_output.h"

namespace Export {
namespace {

// The tool's texts, in code page 850.
const char* const kUsageTail = " [-t] [-a] -[x | c] [-h:archivo_campos] archivo.f archivo_exportado";
const char* const kUsageLines[] = {
    "\t-a: exporta CSV en ANSI",
    "\t-x: exporta a XML",
    "\t-c: exporta a CSV",
    "\t-t: exporta t\xA1"
    "tulos de campos (s\xA2"
    "lo CSV)",
    "\t-h: exporta estructura de campos a archivo_campos",
};
const char* const kChooseCsvOrXml = "Debe elegir entre CSV y XML";
const char* const kTitlesOnlyCsv =
    "La exportaci\xA2"
    "n de t\xA1"
    "tulos s\xA2"
    "lo tiene sentido en CSV";
const char* const kXmlNeedsAnsi = "En XML el modo ANSI es obligatorio";
const char* const kCannotCreate = "No se pudo crear ";
const char* const kSameFileAs = ": es el mismo archivo que ";
const char* const kWriteError = "Error al escribir ";
const char* const kNotInXml = "No se puede exportar a XML: ";
const char* const kControlByte =
    " contiene el car\xA0"
    "cter de control ";

// Ends a run with an exit status; caught in Run. The output files close in
// their destructors: a file written directly keeps what was written, as a
// process that exits does; a file not yet in place is dropped.
struct EndRun {
    int status;
};

using platform::ConsoleText;

// File names are shown as they were typed, not converted as code page 850.
ConsoleText AsTyped(const std::string& name) { return ConsoleText::AsTyped(name); }

void Message(const ConsoleText& text) { platform::ConsoleWriteText(stderr, text + "\n"); }

[[noreturn]] void Usage(const std::string& programName) {
    ConsoleText text = "Uso: " + AsTyped(programName) + kUsageTail + "\n";
    for (const char* line : kUsageLines) text += std::string(line) + "\n";
    platform::ConsoleWriteText(stderr, text);
    throw EndRun{EXIT_USAGE};
}

[[noreturn]] void Fail(const ConsoleText& message, int status) {
    Message(message);
    throw EndRun{status};
}

void AppendDecimal(std::string& out, long long value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

std::string Decimal(long long value) {
    std::string out;
    AppendDecimal(out, value);
    return out;
}

class Exporter {
public:
    explicit Exporter(bool useAnsi) : UseANSI(useAnsi) {}

    int Run(const std::string& dataFile, const std::string& outName, const std::string& structName, bool xml,
            bool titles);

private:
    // With UseANSI the text converted from code page 850 to ISO-8859-1 (same
    // length); otherwise the text itself. The result lives until the next call.
    std::string_view CodePage(std::string_view text);
    // Quote(CodePage(text)), appended to `out` (every name and value of a CSV
    // file goes through here; appending spares a string per value).
    void FormatStringCSV(std::string& out, std::string_view text) { ImportExport::AppendQuoted(out, CodePage(text)); }
    // With tag false the text of an XML element, CodePage(text); with tag true
    // the element name of a field (ImportExport::ElementName), not converted.
    std::string FormatStringXML(std::string_view text, bool tag) {
        return tag ? ImportExport::ElementName(text) : std::string(CodePage(text));
    }
    // Field access failed: its text, status 2 (see Stop).
    [[noreturn]] void Error();
    // Ends the run with status 2 after `message`. Outputs already created
    // are put in place with what they hold: only whole pieces ever reach
    // them (a CSV line, an XML row or descriptor element, the XML
    // declaration and root open tag), so a data file cut short still gives
    // its complete rows. An XML document is left without the close tag of
    // its root: the files carry no count or end mark, and that missing tag
    // is what tells a stopped export from a complete one. The files go in
    // place together or not at all; when they cannot, each that is not in
    // place is named and stays as it was. Before the outputs are created
    // there is nothing to keep, and no existing file is touched.
    [[noreturn]] void Stop(const ConsoleText& message);
    // Puts the finished outputs written under temporary names in place as
    // one step (platform::CommitTogether), the run's last: both files, or,
    // on any failure, neither. Answers the output that failed, or null.
    TextOutput* CommitOutputs();
    void CheckNotSameFile(const std::string& path, const std::string& other, int status);
    void CheckWritten(TextOutput& output, int status);
    // Refuses a text that XML 1.0 cannot carry; `where()` names where it
    // stands (built only then).
    void CheckXmlText(std::string_view text, const auto& where) {
        const int byte = ImportExport::NonXmlByte(text);
        if (byte >= 0) RefuseXmlText(byte, where());
    }
    [[noreturn]] void RefuseXmlText(int byte, const std::string& what);
    // The text of field i of the current row, a PLU field's as its decimal
    // code, in `value`; false when field access fails.
    bool ReadValue(unsigned i, std::string& value);
    void DescriptorPass(bool xml, bool titles);
    void RowPass(bool xml);

    // The tool's ANSI flag, for this run only (Run may be called again in
    // the same process).
    const bool UseANSI;
    std::string converted_;
    std::string rootName_;  // root element of both XML files
    dfAccess access_;
    TextOutput output_;
    TextOutput structure_;
    XMLWriter writer_{false, ImportExport::LINE_END};
    std::vector<std::string> names_;
    std::vector<std::string> elementNames_;
    std::vector<bool> isPLU_;
    // Fields whose text is a number (Integer, Double, PLU): ASCII digits, a
    // sign, a point, or "inf" and "nan", never empty, so that quoting, the
    // code-page conversion and the XML check would give it back unchanged.
    std::vector<bool> isNumber_;
};

std::string_view Exporter::CodePage(std::string_view text) {
    if (!UseANSI) return text;
    const auto isHigh = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
    // Bytes below 0x80 are the same in both code pages: most texts are
    // given back as they are, without a copy.
    const auto high = std::find_if(text.begin(), text.end(), isHigh);
    if (high == text.end()) return text;
    converted_.assign(text);
    for (auto c = converted_.begin() + (high - text.begin()); c != converted_.end(); ++c) {
        if (isHigh(*c)) *c = static_cast<char>(platform::OemToAnsiChar(static_cast<unsigned char>(*c)));
    }
    return converted_;
}

// Refuses to write `path` when it names the same file as `other`: creating
// it would truncate a file the run still needs.
void Exporter::CheckNotSameFile(const std::string& path, const std::string& other, int status) {
    if (platform::SameFile(path.c_str(), other.c_str()))
        Fail(kCannotCreate + AsTyped(path) + kSameFileAs + AsTyped(other), status);
}

void Exporter::CheckWritten(TextOutput& output, int status) {
    if (output.Failed()) Fail(kWriteError + AsTyped(output.Path()), status);
}

void Exporter::RefuseXmlText(int byte, const std::string& what) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(byte));
    Stop(std::string(kNotInXml) + what + kControlByte + code);
}

// Field access's English texts carry the path as it was given: shown as they came.
void Exporter::Error() { Stop(AsTyped(access_.GetLastError())); }

void Exporter::Stop(const ConsoleText& message) {
    Message(message);
    // The field-structure file first: after a failure in the row pass it is
    // complete.
    TextOutput* const outputs[] = {&structure_, &output_};
    bool open[2] = {false, false};
    bool written[2] = {false, false};  // every byte written
    bool pending[2] = {false, false};  // written under a temporary name, to be put in place
    for (int i = 0; i < 2; ++i) {
        open[i] = outputs[i]->IsOpen();
        written[i] = open[i] && outputs[i]->Finish();
        pending[i] = written[i] && outputs[i]->Pending() != nullptr;
    }
    // Either file alone would pair new rows with an old structure, or the
    // reverse: both go in place, or neither.
    const bool committed = written[0] == open[0] && written[1] == open[1] && CommitOutputs() == nullptr;
    for (int i = 0; i < 2; ++i) {
        if (open[i] && !(written[i] && (committed || !pending[i]))) Message(kWriteError + AsTyped(outputs[i]->Path()));
    }
    throw EndRun{EXIT_ACCESS};
}

TextOutput* Exporter::CommitOutputs() {
    TextOutput* outputs[2];
    platform::FileReplacement* files[2];
    size_t count = 0;
    for (TextOutput* output : {&structure_, &output_}) {
        if (platform::FileReplacement* file = output->Pending()) {
            outputs[count] = output;
            files[count++] = file;
        }
    }
    size_t failed = 0;
    if (platform::CommitTogether(std::span(files, count), platform::AfterCommit::RunCommitted, &failed)) return nullptr;
    return outputs[failed];
}

int Exporter::Run(const std::string& dataFile, const std::string& outName, const std::string& structName, bool xml,
                  bool titles) {
    rootName_ = ImportExport::RootElementName(dataFile);
    // Read only, so a write-protected data file can be exported.
    if (!access_.OpenReadOnly(dataFile)) Error();

    // Nothing is created or truncated before these checks.
    CheckNotSameFile(outName, dataFile, EXIT_OUTPUT);
    if (!structName.empty()) {
        CheckNotSameFile(structName, dataFile, EXIT_STRUCTURE);
        CheckNotSameFile(structName, outName, EXIT_STRUCTURE);
        // Two spellings of a file that does not exist yet.
        if (structName == outName || platform::SameTarget(structName.c_str(), outName.c_str()))
            Fail(kCannotCreate + AsTyped(structName) + kSameFileAs + AsTyped(outName), EXIT_STRUCTURE);
    }

    // A regular output file takes its place only once the run has written
    // both files whole (see TextOutput and CommitOutputs), or what they hold
    // when field access fails midway (see Stop): a run that fails here, or
    // that cannot write its files, leaves the files that were there as they
    // were.
    // The XML writer puts the files' CR LF line ends itself (writer_), so
    // only the CSV files go through text mode.
    if (!output_.Create(outName, !xml)) Fail(kCannotCreate + AsTyped(outName), EXIT_OUTPUT);
    if (!structName.empty() && !structure_.Create(structName, !xml))
        Fail(kCannotCreate + AsTyped(structName), EXIT_STRUCTURE);

    DescriptorPass(xml, titles);
    if (xml) output_.Write(writer_.BeginXML(rootName_, ImportExport::XML_ENCODING));
    RowPass(xml);
    if (xml) output_.Write(writer_.EndXML(rootName_));
    // Both files whole before either replaces anything.
    if (structure_.IsOpen() && !structure_.Finish()) CheckWritten(structure_, EXIT_STRUCTURE);
    if (!output_.Finish()) CheckWritten(output_, EXIT_OUTPUT);
    if (TextOutput* failed = CommitOutputs())
        Fail(kWriteError + AsTyped(failed->Path()), failed == &structure_ ? EXIT_STRUCTURE : EXIT_OUTPUT);
    return EXIT_OK;
}

void Exporter::DescriptorPass(bool xml, bool titles) {
    const bool withStructure = structure_.IsOpen();
    if (xml && withStructure) structure_.Write(writer_.BeginXML(rootName_, ImportExport::XML_ENCODING));

    std::string titleLine;
    std::string line;
    const unsigned fields = access_.GetFields();
    for (unsigned i = 0; i < fields; ++i) {
        std::string name;
        dfAccess::FieldTypes type{};
        unsigned size = 0;
        if (!access_.GetFieldInfo(i, name, type, size)) Error();
        if (titles) {
            if (i != 0) titleLine += ',';
            FormatStringCSV(titleLine, name);
        }
        if (withStructure) {
            // The type byte is signed: a stored 200 reads as -56.
            const auto typeCode = static_cast<int8_t>(type);
            if (xml) {
                CheckXmlText(name, [&] { return "el nombre del campo " + Decimal(i); });
                const std::string element = FIELD_PREFIX + Decimal(i);
                structure_.Write(writer_.PutOpenTag(element));
                structure_.Write(writer_.PutOpenTag(TAG_NAME));
                structure_.Write(writer_.PutText(FormatStringXML(name, false)));
                structure_.Write(writer_.PutCloseTag(TAG_NAME));
                structure_.Write(writer_.PutOpenTag(TAG_TYPE));
                structure_.Write(writer_.PutText(GetTypeName(typeCode)));
                structure_.Write(writer_.PutCloseTag(TAG_TYPE));
                structure_.Write(writer_.PutOpenTag(TAG_SIZE));
                structure_.Write(writer_.PutText(Decimal(size)));
                structure_.Write(writer_.PutCloseTag(TAG_SIZE));
                structure_.Write(writer_.PutCloseTag(element));
            } else {
                line.clear();
                FormatStringCSV(line, name);
                line += ',';
                AppendDecimal(line, typeCode);
                line += ',';
                AppendDecimal(line, size);
                line += '\n';
                structure_.Write(line);
            }
            CheckWritten(structure_, EXIT_STRUCTURE);
        }
        names_.push_back(name);
        elementNames_.push_back(FormatStringXML(name, true));
        isPLU_.push_back(ImportExport::IsPLUField(static_cast<int8_t>(type), size));
        isNumber_.push_back(isPLU_.back() || type == dfAccess::Integer || type == dfAccess::Double);
    }
    if (titles) {
        titleLine += '\n';
        output_.Write(titleLine);
    }
    if (xml && withStructure) structure_.Write(writer_.EndXML(rootName_));
}

bool Exporter::ReadValue(unsigned i, std::string& value) {
    if (!isPLU_[i]) return access_.GetField(i, value);
    // GetPLUNumber of the field's Binary text is the little-endian value of
    // its five stored bytes: read from the bytes without the text between.
    const unsigned char* bytes = nullptr;
    if (!access_.GetFieldBytes(i, bytes)) return false;
    value.clear();
    ImportExport::AppendPLUDecimal(value, PLUCode::value(bytes));
    return true;
}

void Exporter::RowPass(bool xml) {
    const unsigned fields = static_cast<unsigned>(elementNames_.size());
    const unsigned rows = access_.GetRows();
    std::string value;
    std::string record;
    std::string line;
    for (unsigned r = 0; r < rows; ++r) {
        if (!access_.GoTo(r)) Error();
        line.clear();
        if (xml) {
            record = RECORD_PREFIX;
            AppendDecimal(record, r);
            writer_.AppendOpenTag(line, record);
        }
        for (unsigned i = 0; i < fields; ++i) {
            if (!ReadValue(i, value)) Error();  // nothing of this row goes out
            if (xml) {
                if (!isNumber_[i])
                    CheckXmlText(value, [&] { return "la fila " + Decimal(r) + ", campo " + names_[i] + ","; });
                writer_.AppendOpenTag(line, elementNames_[i]);
                if (isNumber_[i]) {
                    writer_.AppendToken(line, value, XML::TOKEN_TEXT);  // nothing in it to escape
                } else {
                    writer_.AppendText(line, CodePage(value));
                }
                writer_.AppendCloseTag(line, elementNames_[i]);
            } else {
                if (i != 0) line += ',';
                if (isNumber_[i]) {
                    line += value;  // FormatStringCSV would give it unchanged
                } else {
                    FormatStringCSV(line, value);
                }
            }
        }
        if (xml) {
            writer_.AppendCloseTag(line, record);
        } else {
            line += '\n';
        }
        output_.Write(line);
        CheckWritten(output_, EXIT_OUTPUT);
    }
}

}  // namespace

int Run(int argc, char** argv) {
    const std::string programName = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    try {
        bool csv = false;
        bool xml = false;
        bool ansi = false;
        bool titles = false;
        std::string structName;

        platform::GetOpt options(argc, argv, "xch:atu?");
        for (int letter; (letter = options.next()) != -1;) {
            switch (letter) {
                case 'c': csv = true; break;
                case 'x': xml = true; break;
                case 'a': ansi = true; break;
                case 't': titles = true; break;
                case 'h': structName = options.optarg != nullptr ? options.optarg : ""; break;
                default: Usage(programName);  // -u, -?, an unknown letter, -h without its name
            }
        }
        if (argc - options.optind != 2) Usage(programName);
        if (csv == xml) {
            Message(kChooseCsvOrXml);
            Usage(programName);
        }
        if (xml && titles) {
            Message(kTitlesOnlyCsv);
            Usage(programName);
        }
        if (xml && !ansi) {
            Message(kXmlNeedsAnsi);
            ansi = true;
        }
        Exporter exporter(ansi);
        return exporter.Run(argv[options.optind], argv[options.optind + 1], structName, xml, titles);
    } catch (const EndRun& end) {
        return end.status;
    }
}

}  // namespace Export
