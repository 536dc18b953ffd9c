// Data files made through field access for the tests: the fields, then the
// rows, each row one text per field. Failures are reported as test failures.
//
// Thread-safety: each call works on its own dfAccess.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interchange/dfaccess.h"

namespace testsupport {

struct FieldDef {
    std::string name;
    dfAccess::FieldTypes type;
    unsigned size;
};

inline void MakeDataFile(const std::string& path, const std::vector<FieldDef>& fields,
                         const std::vector<std::vector<std::string>>& rows) {
    dfAccess data;
    for (unsigned i = 0; i < fields.size(); ++i) data.SetFieldInfo(i, fields[i].name, fields[i].type, fields[i].size);
    ASSERT_TRUE(data.Create(path)) << data.GetLastError();
    for (const auto& row : rows) {
        ASSERT_TRUE(data.NewRow()) << data.GetLastError();
        for (unsigned i = 0; i < row.size(); ++i)
            ASSERT_TRUE(data.SetField(i, row[i])) << data.GetLastError() << " field " << i << ": " << row[i];
    }
}

}  // namespace testsupport
