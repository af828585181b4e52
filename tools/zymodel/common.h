// Shared pieces of the zymodel subcommands: registering a subcommand,
// starting the library, loading a model file into an instance handle, number
// formatting that reads back to the same float, and error output.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace zymodel {

// JSON documents keep their keys in the order they were set.
using Json = nlohmann::ordered_json;

// Exit statuses of the tool.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;

// A subcommand adds itself to `app` (app.add_subcommand) and sets `run` to the
// action that runs once the command line has been parsed; the action's result
// is the exit status.
using Action = std::function<int()>;
using Registration = void (*)(CLI::App& app, Action& run);

// The subcommands, one source file each; main.cpp lists them.
void RegisterInfo(CLI::App& app, Action& run);
void RegisterConsole(CLI::App& app, Action& run);
void RegisterRender(CLI::App& app, Action& run);
void RegisterEdit(CLI::App& app, Action& run);
void RegisterAnalyze(CLI::App& app, Action& run);
void RegisterBackup(CLI::App& app, Action& run);
void RegisterCheck(CLI::App& app, Action& run);

// Initialises the library for the life of the object and finalises it after.
class Library {
public:
    Library();
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

// One instance handle of a model file, destroyed with the object. The path is
// passed to the library as given: it lower-cases it and adds ".md3" when the
// path holds no '.' at all. withSkins: apply the "*.skin" files of the
// model's folder (the folder before the path's last '/' or '\\'; the current
// folder for a path without one), not of its subfolders.
class Model {
public:
    Model(const std::string& path, bool withSkins);
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    void* Handle() const { return handle_; }

private:
    void* handle_ = nullptr;
};

// A float as text with 9 significant digits ("%.9g"): enough for it to read
// back to the same float.
std::string FormatFloat(float value);
// A float as a JSON number (held as a double of the float's exact value);
// null for NaN and infinities, which JSON cannot hold.
Json JsonFloat(float value);
// The document as JSON text, indented by `indent` spaces per level, with
// every floating-point number written with 9 significant digits ("%.9g" of
// the float), so that it reads back to the same float. Everything else is
// written as nlohmann writes it.
std::string DumpJson(const Json& document, int indent = 2);

// Prints "zymodel: MESSAGE" and a line feed on standard error.
void PrintError(const std::string& message);

}  // namespace zymodel
