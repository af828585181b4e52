// zymd3/findings.h: the one shape in which every library of the content kit
// reports a problem. A call that fails returns false (or an empty optional)
// and appends at least one finding of severity Error to the caller's list; a
// call that succeeds may still append warnings. No exception leaves a kit
// library.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace zymd3 {

enum class Severity { Error, Warning, Info };

// "error", "warning" or "info".
const char* SeverityName(Severity severity);

// One coordinate of where a finding is: a key such as "file", "surface",
// "triangle", "vertex", "frame", "tag", "line" or "part", and a number or a
// text.
struct Where {
    std::string key;
    std::variant<long long, std::string> value;
};

struct Finding {
    Severity severity = Severity::Error;
    std::string code;     // stable upper-case word: "TRUNCATED", "IMAGE_MISSING", "FILE", ...
    std::string message;  // one line, no trailing full stop
    std::vector<Where> where;
    // The model library refuses to load the file for this reason (checker
    // findings only).
    bool refuses = false;
};

using Findings = std::vector<Finding>;

// Appends an error finding and returns false, for `return Fail(...)`.
bool Fail(Findings& findings, std::string code, std::string message, std::vector<Where> where = {});
// Appends a warning finding.
void Warn(Findings& findings, std::string code, std::string message, std::vector<Where> where = {});

// The first finding of severity Error, or null.
const Finding* FirstError(const Findings& findings);
// Findings of one severity.
int CountOf(const Findings& findings, Severity severity);

// "CODE: message" of a finding, as the tool prints a reason.
std::string Describe(const Finding& finding);

}  // namespace zymd3
