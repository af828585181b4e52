// Shared pieces of the zymodel subcommands: registering a subcommand,
// starting the library, loading a model file into an instance handle, number
// formatting that reads back to the same float, and error output.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zymodel {

// JSON documents keep their keys in the order they were set.
using Json = nlohmann::ordered_json;

// Exit statuses of the tool: 0 done, 1 failed (a file that does not load or
// write, a value refused for its meaning), 2 a command line not understood.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// The exit statuses as --help shows them.
inline constexpr char kExitStatusHelp[] =
    "Exit status: 0 done; 1 failed (a file that does not load or cannot be written, a value refused);\n"
    "2 the command line is not understood (an unknown option, a missing or malformed value).";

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
void RegisterExport(CLI::App& app, Action& run);
void RegisterImport(CLI::App& app, Action& run);
void RegisterLod(CLI::App& app, Action& run);
void RegisterView(CLI::App& app, Action& run);
void RegisterGallery(CLI::App& app, Action& run);
void RegisterThumbnail(CLI::App& app, Action& run);

// The options and operations of edit, which parses its own arguments (so
// CLI11 does not know them): for the shell completion.
std::vector<std::string> EditOptionNames();

// A bash completion script for `app` and its subcommands, made from their
// option tables: subcommand names first, then each one's options.
std::string BashCompletion(const CLI::App& app);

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

// "WxH" (or "WXH") of two whole numbers from 1 to `max` into *a and *b; false,
// both left as they were, for anything else.
bool ParsePair(const std::string& text, int max, int* a, int* b);
// "RRGGBB" as an opaque 0xAARRGGBB colour; false, *argb left as it was, for
// anything else.
bool ParseColour(const std::string& text, uint32_t* argb);

// A float as text with 9 significant digits ("%.9g"): enough for it to read
// back to the same float.
std::string FormatFloat(float value);
// A float as a JSON number (held as a double of the float's exact value);
// null for NaN and infinities, which JSON cannot hold.
Json JsonFloat(float value);
// The document as JSON text, indented by `indent` spaces per level, with
// every floating-point number written with 9 significant digits ("%.9g" of
// the float), so that it reads back to the same float. Strings (keys too)
// that are valid UTF-8 are written as nlohmann writes them; a string that is
// not is taken as 8-bit text, each byte above 0x7F written as \u00XX (so
// "caf\xe9" becomes "caf\u00e9"): the document is valid JSON for any bytes.
// Everything else is written as nlohmann writes it.
std::string DumpJson(const Json& document, int indent = 2);

// A help formatter whose usage line is the given text (CLI11 builds one from
// the options, which cannot show what a subcommand parses itself).
class UsageFormatter : public CLI::Formatter {
public:
    explicit UsageFormatter(std::string usage) : usage_(std::move(usage)) {}
    std::string make_usage(const CLI::App*, std::string) const override { return "Usage: " + usage_ + "\n"; }

private:
    std::string usage_;
};

// Prints "zymodel: MESSAGE" and a line feed on standard error, with the
// message's control bytes escaped (TextSafe).
void PrintError(const std::string& message);

// Text as it may go to a terminal: control bytes (below 0x20, 0x7F, and the
// C1 controls U+0080 to U+009F), bytes that are not part of valid UTF-8, and
// the backslash before "x" are written as \xHH, so that a name read from a
// file cannot move the cursor or set the terminal's title. Line feeds and
// tabs are kept only where `keepLines` is set (console text, whose lines are
// the library's).
std::string TextSafe(const std::string& text, bool keepLines = false);

// The file the library opens for the model path `path` (".md3" added to a
// name without any '.', letter case and separators forgiven); empty when
// there is none.
std::string ModelFileOnDisk(const std::string& path);
// "cannot write PATH: REASON", the reason found from the path as the kit's
// safe writer finds it (zymd3::WriteFailureReason).
std::string CannotWrite(const std::string& path);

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
