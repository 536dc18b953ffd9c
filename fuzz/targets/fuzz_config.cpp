// Config::Open over arbitrary bytes, the typed getters over what it read, and
// a rewrite read back.
//
// Properties: no crash; an existing file opens; what Write stores reads back
// as the same sections, keys and values (checked through a second Write,
// which must give the same bytes), except a value ending in '=', which the
// format cannot hold.
//
// The read-back holds by the settings file's own choices where the format
// leaves no written form, each tested in tests/core/base: a key that starts
// with '[' is written behind a '=' and a value that starts with '=' behind a
// blank, and a line ends at an embedded NUL (config_regress_test.cpp); lines
// of any length are read whole, so a rewritten line, which may be a CR longer
// than the line read, is read back too
// (ConfigFile.LongLinesAreReadAndNothingAfterThemIsLost).
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "core/base/rwconfig.h"
#include "fuzz_util.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::ScratchPath("host.a");
    fuzz::WriteFile(path, data, size);

    Config config;
    if (!config.Open(path)) fuzz::Fail("an existing file did not open");

    // The keys the system reads from "host.a".
    config.GetString("Communications", "Driver", "Serial1");
    config.GetInt("Communications", "Node", 32);
    config.GetInt("Serial1", "Baud", 115200);
    config.GetBoolean("Serial1", "RS485", false);
    char buffer[16];
    config.GetString("Communications", "Driver", "", buffer, sizeof buffer);
    config.GetString("Communications", "Driver", "", buffer, 0);

    if (!config.Write()) fuzz::Fail("Write failed");
    const std::string first = ReadAll(path);

    Config again;
    if (!again.Open(path)) fuzz::Fail("the rewritten file did not open");
    if (!again.Write()) fuzz::Fail("the second Write failed");
    // A value that ends with '=' ("k = v= =" stores "v=") has no written form:
    // the reader drops '=' at the end of a line. Only files without one have
    // to read back exactly.
    if (first.find("=\r\n") == std::string::npos && ReadAll(path) != first)
        fuzz::Fail("a rewritten settings file reads back differently");
    return 0;
}
