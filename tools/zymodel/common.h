// Shared pieces of the zymodel subcommands: registering a subcommand,
// starting the library, loading a model file into an instance handle, number
// formatting that reads back to the same float, and error output.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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
void RegisterLs(CLI::App& app, Action& run);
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

// ---- Game folders ---------------------------------------------------------------
//
// Every subcommand takes "--game DIR" (repeatable, in search order) and, when
// none is given, the colon-separated list of ZYMODEL_GAME. With game folders,
// FILE and folder arguments name paths inside their search path (packs
// included), falling back to the disk for names it does not hold.

// Takes every "--game DIR" and "--game=DIR" out of the arguments after the
// program name, wherever they stand (edit reads its own arguments), and
// returns the folders in order. A "--game" without a folder is left in place
// for the parser to refuse.
std::vector<std::string> TakeGameFolders(std::vector<std::string>* args);
// Sets the search path from `folders`, else from ZYMODEL_GAME. False, with
// the reason printed, when a folder does not exist.
bool UseGameFolders(const std::vector<std::string>& folders);
// True when a search path is set.
bool GameSet();
// The pack that `file` (or `file` with ".md3", as the library completes a
// name without any '.') comes from, or "" when it is not in a pack.
std::string PackOf(const std::string& file);
// The real path of `file` when the search path has it as a loose file, else
// `file` as given.
std::string DiskPathOf(const std::string& file);
// The refusal for a write over a file read from a pack.
std::string LivesInPack(const std::string& file, const std::string& pack);

}  // namespace zymodel
