// Helpers of the fault tests: the built tools run as child processes under a
// file-size limit or killed midway, data files made through field access, and
// directory listings to see what a run left behind.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interchange/dfaccess.h"

namespace faults {

namespace fs = std::filesystem;

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Sorted names of the files in a directory.
inline std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A program of the build, started in `dir` with its standard output and
// error sent to files in `logs`.
struct Launch {
    std::string program;             // name in the build's bin directory
    std::vector<std::string> args;   // after the program name
    fs::path dir;
    fs::path logs;
    long fileSizeLimit = -1;         // RLIMIT_FSIZE in bytes, -1 for none
};

// Starts the program and returns its process id (the child never returns).
inline pid_t Start(const Launch& launch) {
    const std::string path = std::string(ZELBRIN_BIN_DIR) + "/" + launch.program;
    const std::string out = (launch.logs / (launch.program + ".out")).string();
    const std::string err = (launch.logs / (launch.program + ".err")).string();
    std::vector<std::string> words{path};
    words.insert(words.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid != 0) return pid;
    // Child: only async-signal-safe calls until exec.
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(launch.dir.c_str()) != 0) _exit(127);
    if (launch.fileSizeLimit >= 0) {
        // A write past the limit then fails with EFBIG instead of killing the
        // process with SIGXFSZ (an ignored signal stays ignored across exec).
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(launch.fileSizeLimit);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    execv(path.c_str(), argv.data());
    _exit(127);
}

// Exit status of a finished child, or 1000 + the signal that ended it.
inline int Wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
    return -1;
}

inline int RunTool(const Launch& launch) { return Wait(Start(launch)); }

// The department file of the interchange examples ("dtos.f" shape): Numero
// Integer 2, Descripcion String 24, EsEnvase Bool 1, IVA Integer 1,
// ImpuestoInterno Double 8; rows numbered from 1.
inline void MakeDepartments(const std::string& path, unsigned rows) {
    dfAccess file;
    file.SetFieldInfo(0, "Numero", dfAccess::Integer, 2);
    file.SetFieldInfo(1, "Descripcion", dfAccess::String, 24);
    file.SetFieldInfo(2, "EsEnvase", dfAccess::Bool, 1);
    file.SetFieldInfo(3, "IVA", dfAccess::Integer, 1);
    file.SetFieldInfo(4, "ImpuestoInterno", dfAccess::Double, 8);
    ASSERT_TRUE(file.Create(path)) << file.GetLastError();
    for (unsigned r = 1; r <= rows; ++r) {
        ASSERT_TRUE(file.NewRow());
        ASSERT_TRUE(file.SetField(0, std::to_string(r % 30000)));
        ASSERT_TRUE(file.SetField(1, "Departamento " + std::to_string(r)));
        ASSERT_TRUE(file.SetField(2, r % 2 ? "Yes" : "No"));
        ASSERT_TRUE(file.SetField(3, std::to_string(r % 3)));
        ASSERT_TRUE(file.SetField(4, std::to_string(r) + ".25"));
    }
}

inline const char* kDepartmentStructureCsv =
    "Numero,0,2\r\nDescripcion,1,24\r\nEsEnvase,3,1\r\nIVA,0,1\r\nImpuestoInterno,2,8\r\n";

inline std::string DepartmentStructureXml() {
    const char* names[] = {"Numero", "Descripcion", "EsEnvase", "IVA", "ImpuestoInterno"};
    const char* types[] = {"Integer", "String", "Bool", "Integer", "Double"};
    const int sizes[] = {2, 24, 1, 1, 8};
    std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<dtos.f>\r\n";
    for (int i = 0; i < 5; ++i) {
        xml += "\t<Campo" + std::to_string(i) + ">\r\n\t\t<Nombre>" + names[i] + "</Nombre>\r\n\t\t<Tipo>" +
               types[i] + "</Tipo>\r\n\t\t<Bytes>" + std::to_string(sizes[i]) + "</Bytes>\r\n\t</Campo" +
               std::to_string(i) + ">\r\n";
    }
    return xml + "</dtos.f>\r\n";
}

// CSV rows of the department structure, numbered from `first`.
inline std::string DepartmentRowsCsv(unsigned first, unsigned count) {
    std::string text;
    for (unsigned r = first; r < first + count; ++r)
        text += std::to_string(r % 30000) + ",\"Dto " + std::to_string(r) + "\",No,1," + std::to_string(r) + ".5\r\n";
    return text;
}

inline std::string DepartmentRecordsXml(unsigned first, unsigned count) {
    std::string text;
    for (unsigned r = first; r < first + count; ++r) {
        text += "\t<Rec" + std::to_string(r) + ">\r\n\t\t<Numero>" + std::to_string(r % 30000) +
                "</Numero>\r\n\t\t<Descripcion>Dto " + std::to_string(r) +
                "</Descripcion>\r\n\t\t<EsEnvase>No</EsEnvase>\r\n\t\t<IVA>1</IVA>\r\n\t\t<ImpuestoInterno>" +
                std::to_string(r) + ".5</ImpuestoInterno>\r\n\t</Rec" + std::to_string(r) + ">\r\n";
    }
    return text;
}

}  // namespace faults
