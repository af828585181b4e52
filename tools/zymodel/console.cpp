// zymodel console FILE LINE...: loads the model, executes each line on the
// kernel's console (where the library registered its group "QModel") and
// prints what the console printed.
//
// Each print of the console goes on a line of its own: its text, then a line
// feed unless the text ends with one. A line the console refuses (an empty
// line, an unknown command or variable, too few arguments, a value a
// validator refused; the console prints nothing for these) stops the run: the lines after it are not
// executed, one line names it on standard error and the exit status is 1, so
// that a script never goes on from a state it did not ask for.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common.h"
#include "load_failure.h"
#include "zyKernel.h"

namespace zymodel {
namespace {

struct Options {
    std::string file;
    std::vector<std::string> lines;
};

void PrintConsoleText(const char* text, void* /*context*/) {
    if (!text) return;
    // The library's lines may carry names from the file: escaped, so that
    // they cannot drive the terminal.
    const std::string safe = TextSafe(text, true);
    std::fputs(safe.c_str(), stdout);
    if (safe.empty() || safe.back() != '\n') std::fputc('\n', stdout);
}

// Sends the console's prints to standard output, one a line, for the life of
// the object; standard output as the console writes it by default after.
class CapturedConsole {
public:
    CapturedConsole() { vekConsole_SetOutput(PrintConsoleText, nullptr); }
    ~CapturedConsole() { vekConsole_SetOutput(nullptr, nullptr); }
    CapturedConsole(const CapturedConsole&) = delete;
    CapturedConsole& operator=(const CapturedConsole&) = delete;
};

// What the console of the "QModel" group offers, for --help and the line
// "help".
constexpr const char kConsoleHelp[] =
    "Commands of the \"QModel\" group (names in any letter case):\n"
    "  ShowDummies N          draw the tag markers (1) or not (0)\n"
    "  ShowNormals N [LEN]    draw the vertex normals (1) or not (0); LEN sets their length (default 1)\n"
    "  LerpDelay [N]          set the stored lerp delay to N, then print \"LerpDelay = N\" (nothing reads it)\n"
    "  BonusAnim N            the bob-and-turn of attached items on (1) or off (0, identity matrices)\n"
    "  ReloadModels           read every loaded model's file again, then print \"OK\"\n"
    "Variables (registered by the library, read by nothing in it):\n"
    "  qm_sceleton [VALUE]    print the variable, or set it to VALUE (0 at start)\n"
    "  qm_cleanhier [VALUE]   print the variable, or set it to VALUE (0 at start)\n"
    "The line \"help\" prints this text.";

int RunConsole(const Options& options) {
    Library library;
    Model model(options.file, false);
    if (!model.Loaded()) {
        PrintError(CannotLoad(options.file));
        return kExitFailure;
    }
    CapturedConsole capture;
    for (std::size_t i = 0; i < options.lines.size(); ++i) {
        const std::string& line = options.lines[i];
        if (line == "help") {
            std::printf("%s\n", kConsoleHelp);
            continue;
        }
        if (vekConsole_Execute(line.c_str()) < 0) {
            std::fflush(stdout);
            PrintError("console line " + std::to_string(i + 1) + " failed: \"" + line +
                       "\" (empty, unknown, too few arguments or a value refused)");
            return kExitFailure;
        }
    }
    std::fflush(stdout);
    return kExitOk;
}

}  // namespace

void RegisterConsole(CLI::App& app, Action& run) {
    auto options = std::make_shared<Options>();
    CLI::App* console = app.add_subcommand(
        "console",
        "Load a model, execute console lines (such as \"LerpDelay 5\" or \"ReloadModels\") and print "
        "what the console printed; stops at the first line that fails");
    console->add_option("FILE", options->file, "MD3 file (\".md3\" is added to a name without any '.')")->required();
    console->add_option("LINE", options->lines, "Console lines, one argument each, executed in order")->required();
    console->footer(std::string(kConsoleHelp) + "\n\n" + kExitStatusHelp);
    console->callback([&run, options] { run = [options] { return RunConsole(*options); }; });
}

}  // namespace zymodel
