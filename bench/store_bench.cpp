// Record-store benchmarks: opening (index build) against a floor measured in
// the same run, one-by-one insertion against the bulk path, and the peak heap
// taken by opening "cplu.f".
//
// Each benchmark works in a fresh temporary directory of its own.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/catalogue/record_info.h"
#include "core/store/datafile.h"
#include "tests/support/temp_dir.h"

// ---- heap accounting: bytes currently allocated and their peak -----------

namespace {
// Bytes allocated through the replaced operators below. They are measured by malloc_usable_size,
// not by the requested size, so the count can exceed what the code asked for.
std::atomic<std::size_t> heapNow{0};
// Highest value heapNow has reached since the last reset; BM_PeakMemoryOpenCplu resets it before
// each open.
std::atomic<std::size_t> heapPeak{0};

// A zero-byte request still gets a distinct block, and failure throws as operator new must. The
// compare-exchange loop raises the peak only while `now` exceeds it, so a concurrent smaller value
// never lowers it.
void* Counted(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    const std::size_t now = heapNow += malloc_usable_size(p);
    std::size_t peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

// Takes the usable size again, which matches what Counted added for the same block, so heapNow
// stays balanced.
void Uncounted(void* p) {
    if (p == nullptr) return;
    heapNow -= malloc_usable_size(p);
    std::free(p);
}
}  // namespace

// Every allocation in the program, the store's and the benchmark library's alike, passes through
// the counters; the sized deletes ignore the size and measure the block.
void* operator new(std::size_t size) { return Counted(size); }
void* operator new[](std::size_t size) { return Counted(size); }
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { Uncounted(p); }

namespace {

using testsupport::TempDir;

// Writes `records`, each sizeof(T) bytes, after a header whose record count is the only field set
// here. The temporary stream is closed before the function returns.
template <class T>
void WriteDataFile(const std::string& path, const std::vector<T>& records) {
    DatafileFormat::Header header;
    header.recordCount = static_cast<std::uint32_t>(records.size());
    const std::vector<unsigned char> bytes =
        DatafileFormat::FileImage(header, records.data(), records.size(), sizeof(T));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Stores the low PLUCode::SIZE bytes of `value`, lowest first: 0x0102 gives 0x02, 0x01, then
// zeros.
void SetCode(unsigned char* code, std::uint64_t value) {
    for (unsigned i = 0; i < PLUCode::SIZE; ++i) code[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The distinct numbers 1000 to 999 + `count` are shuffled by `seed`, so the file is in no key
// order. The same seed gives the same file, which pairs each open with its floor.
std::vector<PLU> Articles(unsigned count, std::uint32_t seed) {
    std::vector<std::uint64_t> codes(count);
    std::iota(codes.begin(), codes.end(), 1000);
    std::shuffle(codes.begin(), codes.end(), std::mt19937(seed));
    std::vector<PLU> records(count);
    for (unsigned n = 0; n < count; ++n) {
        SetCode(records[n].Codigo, codes[n] * 7919);
        std::snprintf(records[n].Descripcion, sizeof records[n].Descripcion, "Articulo %u", n);
    }
    return records;
}

// Codes are drawn from 15000 values, so they repeat across rows; the date's four bytes are copied
// in host byte order.
std::vector<ConsolidadoPLU> Consolidated(unsigned count, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<ConsolidadoPLU> records(count);
    for (auto& r : records) {
        const std::uint32_t date = 0x20240101 + rng() % 365;
        std::memcpy(r.Fecha, &date, 4);
        SetCode(r.Codigo, rng() % 15000);
        r.Cantidad = 1;
        r.Monto = 2;
    }
    return records;
}

// What any open must at least do: read the file and sort its keys.
template <class T, std::size_t KEY>
void Floor(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes(std::filesystem::file_size(path));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Offsets come from the store itself, so the floor reads each key where an open would, as the
    // first KEY bytes of the record.
    const std::uint64_t count = DatafileFormat::RecordsForLength(bytes.size(), sizeof(T));
    std::vector<std::array<unsigned char, KEY>> keys(count);
    for (std::uint64_t n = 0; n < count; ++n)
        std::memcpy(keys[n].data(), bytes.data() + DataFile<T>::OffsetOf(static_cast<unsigned>(n)), KEY);
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return T::KeyLess(a.data(), b.data()); });
    benchmark::DoNotOptimize(keys.data());
}

template <class T>
void OpenStore(const std::string& path) {
    DataFile<T> db;
    // A failed open aborts rather than being timed as a fast one.
    if (!db.Open(path.c_str())) std::abort();
    benchmark::DoNotOptimize(db.Rows());
}

// ---- open against its floor -------------------------------------------------

// Reads (`read`) a file `name` of state.range(0) records made by `make` from `seed`.
template <class T>
void ReadFileOf(benchmark::State& state, const char* name, std::vector<T> (*make)(unsigned, std::uint32_t),
                std::uint32_t seed, void (*read)(const std::string&)) {
    TempDir dir;
    const std::string path = dir.file(name);
    // The file is written once, outside the timed loop, so only `read` is timed.
    WriteDataFile(path, make(static_cast<unsigned>(state.range(0)), seed));
    for (auto _ : state) read(path);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_OpenPlu(benchmark::State& state) { ReadFileOf(state, "plu.f", Articles, 1, OpenStore<PLU>); }
BENCHMARK(BM_OpenPlu)->Arg(15000)->Unit(benchmark::kMillisecond);

// Same name, maker and seed as BM_OpenPlu, so both read identical bytes.
void BM_FloorPlu(benchmark::State& state) { ReadFileOf(state, "plu.f", Articles, 1, Floor<PLU, 5>); }
BENCHMARK(BM_FloorPlu)->Arg(15000)->Unit(benchmark::kMillisecond);

void BM_OpenCplu(benchmark::State& state) { ReadFileOf(state, "cplu.f", Consolidated, 2, OpenStore<ConsolidadoPLU>); }
BENCHMARK(BM_OpenCplu)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_FloorCplu(benchmark::State& state) { ReadFileOf(state, "cplu.f", Consolidated, 2, Floor<ConsolidadoPLU, 9>); }
BENCHMARK(BM_FloorCplu)->Arg(1000000)->Unit(benchmark::kMillisecond);

// ---- insertion: one by one against the bulk path --------------------------

// Writes state.range(0) new "plu.f" records in random order into a new file,
// one by one (insert and merge) or, when `bulk`, unsorted and sorted once.
void InsertArticles(benchmark::State& state, bool bulk) {
    const auto records = Articles(static_cast<unsigned>(state.range(0)), 3);
    TempDir dir;
    const std::string path = dir.file("plu.f");
    const DatafileField* fields;
    unsigned count;
    dbUtil::GetFields<PLU>(fields, count);
    for (auto _ : state) {
        DataFile<PLU> db;
        // Each iteration creates the store afresh at the same path.
        if (!db.Create(path.c_str(), fields, count)) std::abort();
        for (const PLU& r : records)
            if (!(bulk ? db.WriteRecordNoSort(r) : db.WriteRecord(r))) std::abort();
        // The bulk path pays for its single sort inside the timing.
        if (bulk && !db.SortRecords()) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_InsertOneByOne(benchmark::State& state) { InsertArticles(state, false); }
BENCHMARK(BM_InsertOneByOne)->Arg(15000)->Unit(benchmark::kMillisecond);

void BM_InsertBulk(benchmark::State& state) { InsertArticles(state, true); }
BENCHMARK(BM_InsertBulk)->Arg(15000)->Unit(benchmark::kMillisecond);

// ---- peak heap of opening "cplu.f" -----------------------------------------

void BM_PeakMemoryOpenCplu(benchmark::State& state) {
    TempDir dir;
    const std::string path = dir.file("cplu.f");
    WriteDataFile(path, Consolidated(static_cast<unsigned>(state.range(0)), 4));
    std::size_t peak = 0, held = 0;
    for (auto _ : state) {
        const std::size_t before = heapNow.load();
        // Resetting the peak to present usage makes `peak` the rise above it during the open and
        // the destruction.
        heapPeak = before;
        {
            DataFile<ConsolidadoPLU> db;
            if (!db.Open(path.c_str())) std::abort();
            held = heapNow.load() - before;
        }
        // Read after the store is gone, so a peak during destruction counts too.
        peak = heapPeak.load() - before;
    }
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["held_bytes"] = static_cast<double>(held);
}
// Arg(0), an empty file, gives the baseline; the counters report the last of three iterations.
BENCHMARK(BM_PeakMemoryOpenCplu)->Arg(0)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
