// The preference store: the records of "prefs.f", each a section, a variable
// number and a value text.
//
// Database<T> is a record cursor over the catalogue's shared store of T
// (opened, backed up or recovered on first use; the catalogue keeps it open).
// Each object has its own cursor and positions the shared store on it before
// every read. dbPreferences adds typed getters with defaults and typed
// putters, addressed by section and variable (only the variable's low 8 bits
// count). A value stored without its NUL is read up to the field's width.
//
// Thread-safety: none beyond the store's own lock; one thread at a time. All
// objects share the store and its single read position.
#pragma once

#include <cstdint>

#include "core/base/error_handling.h"
#include "core/base/numerics.h"
#include "core/catalogue/dbutil.h"
#include "core/catalogue/records.h"
#include "core/store/datafile.h"

template <class T>
class Database {
public:
    Database() : datafile(&dbUtil::GetDatabase<T>(true)), cursor(0) {}
    // The store belongs to the catalogue and stays open.
    virtual ~Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Inserts the record or replaces the one with the same key.
    virtual bool Put(const T& record) {
        if (datafile->WriteRecord(record)) return true;
        ErrorHandling::WarningLastError(true);
        return false;
    }

    virtual unsigned Count() const { return datafile->Rows(); }

    // The record at the cursor; false for an empty store.
    virtual bool GetCur(T& record) {
        if (Count() == 0) return false;
        if (datafile->Goto(cursor) && datafile->ReadRecord(record)) return true;
        ErrorHandling::WarningLastError(true);
        return false;
    }

    virtual bool GetFirst(T& record) {
        if (Count() == 0) return false;
        cursor = 0;
        return GetCur(record);
    }

    // False, with the cursor unchanged, when there is no next row.
    virtual bool GetNext(T& record) {
        if (cursor + 1 >= Count()) return false;
        ++cursor;
        return GetCur(record);
    }

    virtual bool GetPrev(T& record) {
        if (cursor == 0) return false;
        --cursor;
        return GetCur(record);
    }

    virtual bool GetLast(T& record) {
        if (Count() == 0) return false;
        cursor = Count() - 1;
        return GetCur(record);
    }

protected:
    DataFile<T>* datafile;
    std::uint32_t cursor;  // row in key order
};

// Key equality: two preferences are equal when neither key orders before the
// other (the value text is not compared).
bool operator==(const Preference& a, const Preference& b);
bool operator!=(const Preference& a, const Preference& b);

class dbPreferences : public Database<Preference> {
public:
    dbPreferences() = default;
    ~dbPreferences() override = default;

    // Reads the record of (section, variable); false, silently, when absent.
    bool Get(Preference::Sections section, unsigned variable, Preference& p);

    // The value read as a C integer (leading blanks, sign, digits; 0 without
    // digits); `def` when absent.
    int GetInt(Preference::Sections section, unsigned variable, int def);
    // Writes at most len - 1 characters of the value (or of `def` when absent)
    // and a NUL into `buf`; returns the characters written. A `len` of 0
    // writes nothing and gives 0.
    int GetString(Preference::Sections section, unsigned variable, const char* def, char* buf, unsigned len);
    // True when the value starts with one of 1 S T V Y s t v y; `def` when
    // absent.
    bool GetBoolean(Preference::Sections section, unsigned variable, bool def);
    // The value read as a C floating-point number, without precision and
    // without rounding; a copy of `def` when absent.
    real GetReal(Preference::Sections section, unsigned variable, const real& def);

    bool PutInt(Preference::Sections section, unsigned variable, int value);
    // Stores the first 80 characters of `text`.
    bool PutString(Preference::Sections section, unsigned variable, const char* text);
    // Stores "Si" with an accented i (CP850 bytes 0x53 0xA1) or "No".
    bool PutBoolean(Preference::Sections section, unsigned variable, bool value);
    bool PutReal(Preference::Sections section, unsigned variable, const real& value);

    bool DoPut(const Preference& p) { return Put(p); }

private:
    // The value text of (section, variable), NUL-terminated within `text`;
    // false when absent.
    bool GetValue(Preference::Sections section, unsigned variable, char (&text)[sizeof(Preference::Valor) + 1]);
    bool PutValue(Preference::Sections section, unsigned variable, const char* text);
};
