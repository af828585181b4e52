// Running the built command-line tool from the tests: its exit status and
// what it wrote on standard output and standard error.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zytest {

// The tool as the build puts it.
inline const std::string& ToolPath() {
    static const std::string path = std::string(ZYMODEL_BINARY_DIR) + "/bin/zymodel";
    return path;
}

struct ToolRun {
    int status = -1;  // exit status; -1 when the tool did not exit (a signal)
    std::string out;
    std::string err;
};

inline std::string Slurp(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// `text` as one word for the shell.
inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs the tool with `args` (shell words, quoted by the caller) in the folder
// `cwd`; the captured streams go to two files in `scratch`.
inline ToolRun RunToolIn(const std::filesystem::path& cwd, const std::filesystem::path& scratch,
                         const std::string& args) {
    const std::filesystem::path out = scratch / "stdout_txt";
    const std::filesystem::path err = scratch / "stderr_txt";
    const std::string command = "cd " + Quote(cwd.string()) + " && " + Quote(ToolPath()) + " " + args + " >" +
                                Quote(out.string()) + " 2>" + Quote(err.string());
    const int raw = std::system(command.c_str());
    ToolRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
}

}  // namespace zytest
