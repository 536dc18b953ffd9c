// The catalogue's side of the record store's seam (core/store/file_rules.h).
#include "core/store/file_rules.h"

#include "core/catalogue/catalogued_types.h"
#include "core/catalogue/dbutil.h"
#include "core/catalogue/record_info.h"

// Resolves the base name to a code (aborting for an uncatalogued name) and answers false, `rules`
// untouched, when that file belongs to another record type; otherwise fills capacity, key length
// and description from the catalogue.
template <class T>
bool GetFileRules(const char* path, FileRules& rules) {
    const Filecodes::Codes code = dbUtil::GetFilecodeFromFilename(dbUtil::Basename(path));
    if (code != dbUtil::GetFilecode<T>()) return false;
    rules.capacity = dbUtil::GetMaxRecordsWithFilename(path);
    rules.keySize = dbUtil::GetKeySize<T>();
    rules.description = dbUtil::GetDescriptionFromFilecode(code);
    return true;
}

#define ZELBRIN_INSTANTIATE_FILE_RULES(T) template bool GetFileRules<T>(const char*, FileRules&);
ZELBRIN_FOR_EACH_CATALOGUED_TYPE(ZELBRIN_INSTANTIATE_FILE_RULES)
#undef ZELBRIN_INSTANTIATE_FILE_RULES
