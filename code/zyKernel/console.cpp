// Console: commands and variables registered by the modules, a host-side
// line executor, and printing to standard output or a host callback.
#define ZYKERNEL_API VEK_EXPORT
#include <strings.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "zyKernel.h"

// Lives as long as the module: the library keeps pointers to its variables.
struct vekVariable {
    std::string name;
    PARAM_TYPE type;
    // Source of both numbers below: StoreNumbers parses them from it, and vekVariable_SetInt
    // writes all three together, so they change as one.
    std::string text;
    int intValue = 0;
    float floatValue = 0.0f;
    // Holds each function at most once. New text is stored only if every one of them returns
    // non-zero for it.
    std::vector<vekVariableValidator> validators;
};

namespace {

// Text of vekVariable_SetInt: "%d" of any int fits with its terminator.
constexpr size_t kIntTextSize = 16;

struct Command {
    std::string group;
    std::string name;
    // Counts the optional arguments too, so a call needs at least argCount - optional of them.
    int argCount;
    int optional;
    vekConsoleHandler handler;
    unsigned long id;
    int flags;
};

// Commands are held by value, so a pointer into that table lasts only until the next registration.
// Variables sit behind unique_ptr, so their addresses survive growth of the vector.
struct Console {
    std::vector<Command> commands;
    std::vector<std::unique_ptr<vekVariable>> variables;
    // Counts calls to vekConsole_RegisterCommand, including refused ones and those that replace a
    // command.
    unsigned long registrations = 0;
    void (*output)(const char* text, void* context) = nullptr;
    void* outputContext = nullptr;
};

Console& TheConsole() {
    static Console* console = new Console;  // outlives every static destructor
    return *console;
}

// Names are plain 8-bit text without zero bytes; the C library's comparison
// ignores case for ASCII letters.
bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// A fixed set of characters, so the result depends neither on the locale nor on the sign of char,
// as isspace would.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// There is no quoting: "  set  a " gives "set" and "a", and a blank line gives no words.
std::vector<std::string> SplitWords(const char* line) {
    std::vector<std::string> words;
    const char* p = line;
    while (*p) {
        while (*p && IsBlank(*p)) ++p;
        const char* start = p;
        while (*p && !IsBlank(*p)) ++p;
        // Trailing blanks leave p at start, and this test keeps them from adding an empty word.
        if (p > start) words.emplace_back(start, p);
    }
    return words;
}

// Returns a pointer into the command vector; adding a command may move the vector and leave the
// pointer dangling.
Command* FindCommand(const std::string& name) {
    for (Command& c : TheConsole().commands)
        if (EqualNoCase(c.name, name)) return &c;
    return nullptr;
}

// Standard decimal conversions; out-of-range values saturate, no digits give 0.
int ReadInt(const char* text) {
    errno = 0;
    // Parsing stops at the first character that is not a digit, so "12abc" gives 12. Where long is
    // wider than int, the two tests below do the narrowing: "3000000000" gives INT_MAX.
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

int TruncateToInt(float value) {
    // Written as a negated range so that NaN also gives 0. INT_MAX rounds up to 2147483648 as a
    // float, so the strict comparison keeps the cast in range. Otherwise the fraction is dropped:
    // -2.9 gives -2.
    if (!(value > static_cast<float>(INT_MIN) && value < static_cast<float>(INT_MAX))) return 0;
    return static_cast<int>(value);
}

void StoreNumbers(vekVariable* var) {
    if (var->type == PARAM_FLOAT) {
        var->floatValue = std::strtof(var->text.c_str(), nullptr);
        var->intValue = TruncateToInt(var->floatValue);
    } else {
        var->intValue = ReadInt(var->text.c_str());
        var->floatValue = static_cast<float>(var->intValue);
    }
}

// Validators see the candidate text while the variable still holds its old value. The first
// refusal ends the check, and a variable without validators accepts everything.
bool Accepted(const vekVariable* var, const char* text) {
    // A copy: a validator may add validators.
    const std::vector<vekVariableValidator> validators = var->validators;
    for (vekVariableValidator validate : validators)
        if (validate(text) == 0) return false;
    return true;
}

void Emit(const std::string& text, bool urgent) {
    Console& console = TheConsole();
    // A callback replaces standard output entirely, and the urgent flag then has no effect.
    if (console.output) {
        console.output(text.c_str(), console.outputContext);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (urgent) std::fflush(stdout);
}

// Formats twice: the first pass only measures, the second fills a string of the right size.
std::string Format(const char* format, va_list args) {
    va_list measure;
    // vsnprintf uses up the list it is given, so the measuring pass needs its own copy.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0) return std::string();
    // One extra byte for the terminator vsnprintf writes; the resize below drops it again.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(length));
    return text;
}

}  // namespace

void vekConsole_RegisterCommand(const char* group, const char* name, int argCount, vekConsoleHandler handler,
                                unsigned long id, int optional, int flags) {
    Console& console = TheConsole();
    ++console.registrations;
    if (!name || !*name || !handler) return;
    if (argCount < 0) argCount = 0;
    if (optional < 0) optional = 0;
    // With this clamp argCount - optional never goes below zero.
    if (optional > argCount) optional = argCount;
    Command command{group ? group : "", name, argCount, optional, handler, id, flags};
    // A name already present, in any letter case, is replaced in place, so the table never holds
    // two commands with one name.
    if (Command* existing = FindCommand(command.name)) {
        *existing = command;
        return;
    }
    console.commands.push_back(command);
}

vekVariable* vekConsole_FindVar(const char* name) {
    if (!name) return nullptr;
    const std::string wanted = name;
    for (auto& v : TheConsole().variables)
        if (EqualNoCase(v->name, wanted)) return v.get();
    return nullptr;
}

// Only the first call for a name uses type and defaultText; later calls return the existing
// variable unchanged and just add their validator. The default is stored without being validated.
vekVariable* vekConsole_GetVar(const char* name, PARAM_TYPE type, const char* defaultText,
                               vekVariableValidator validator) {
    if (!name || !*name) return nullptr;
    vekVariable* var = vekConsole_FindVar(name);
    if (!var) {
        auto created = std::make_unique<vekVariable>();
        created->name = name;
        created->type = type;
        created->text = defaultText ? defaultText : "";
        StoreNumbers(created.get());
        // Taken before the move below empties created.
        var = created.get();
        TheConsole().variables.push_back(std::move(created));
    }
    vekVariable_AddValidator(var, validator);
    return var;
}

void vekVariable_AddValidator(vekVariable* var, vekVariableValidator validator) {
    if (!var || !validator) return;
    for (vekVariableValidator v : var->validators)
        if (v == validator) return;
    var->validators.push_back(validator);
}

int vekVariable_SetInt(vekVariable* var, int value) {
    if (!var) return 0;
    char text[kIntTextSize];
    std::snprintf(text, sizeof text, "%d", value);
    if (!Accepted(var, text)) return 0;
    var->text = text;
    var->intValue = value;
    // Set here rather than through StoreNumbers, which in a PARAM_FLOAT variable would pass the
    // int through float and turn 16777217 into 16777216.
    var->floatValue = static_cast<float>(value);
    return 1;
}

// Returns 1 when stored; on 0 the old text and numbers stay as they were.
int vekVariable_SetText(vekVariable* var, const char* text) {
    if (!var || !text) return 0;
    if (!Accepted(var, text)) return 0;
    var->text = text;
    StoreNumbers(var);
    return 1;
}

int vekVariable_GetInt(const vekVariable* var) {
    return var ? var->intValue : 0;
}

float vekVariable_GetFloat(const vekVariable* var) {
    return var ? var->floatValue : 0.0f;
}

// The pointer is good only until the variable's text next changes.
const char* vekVariable_GetText(const vekVariable* var) {
    return var ? var->text.c_str() : "";
}

void vekConsole_Print(const char* format, ...) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    Emit(text, false);
}

void vekConsole_UrgentPrint(const char* format, ...) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    Emit(text, true);
}

long vekConsole_Execute(const char* line) {
    if (!line) return E_FAIL;
    const std::vector<std::string> words = SplitWords(line);
    if (words.empty()) return E_FAIL;
    const int given = static_cast<int>(words.size()) - 1;

    // Commands are tried first, so a command hides a variable of the same name.
    if (const Command* found = FindCommand(words[0])) {
        // Copied: the handler may register commands and move the table.
        const Command command = *found;
        // Only too few arguments are refused: with argCount 3 and optional 1, two are enough.
        // Extra ones reach the handler, which sees the true count in given.
        if (given < command.argCount - command.optional) return E_FAIL;
        // The handler gets writable copies, ended by a null pointer as in main. They live only
        // until it returns.
        std::vector<std::string> args(words.begin() + 1, words.end());
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const long result = command.handler(static_cast<unsigned int>(command.id), given, argv.data());
        // Failures pass through unchanged; any other result becomes S_OK.
        return result < 0 ? result : S_OK;
    }

    if (vekVariable* var = vekConsole_FindVar(words[0].c_str())) {
        if (given == 0) {
            vekConsole_Print("%s = %s\n", var->name.c_str(), var->text.c_str());
            return S_OK;
        }
        std::string value = words[1];
        // Words are rejoined with single blanks, so a value typed as "a   b" is stored as "a b".
        for (size_t i = 2; i < words.size(); ++i) value += " " + words[i];
        return vekVariable_SetText(var, value.c_str()) ? S_OK : E_FAIL;
    }
    return E_FAIL;
}

void vekConsole_SetOutput(void (*output)(const char* text, void* context), void* context) {
    Console& console = TheConsole();
    console.output = output;
    console.outputContext = output ? context : nullptr;
}

unsigned long vekConsole_GetRegistrationCount(void) {
    return TheConsole().registrations;
}
