/*
 * Builds findings and answers simple questions about a list of them: the first error, how many of
 * one severity, and the text to show.
 */
#include "zymd3/findings.h"

#include <algorithm>

namespace zymd3 {

const char* SeverityName(Severity severity) {
    switch (severity) {
        case Severity::Error:
            return "error";
        case Severity::Warning:
            return "warning";
        case Severity::Info:
            return "info";
    }
    // Reached only by a value that matches none of the cases above.
    return "error";
}

// The fixed false lets a caller record an error and return in one statement.
bool Fail(Findings& findings, std::string code, std::string message, std::vector<Where> where) {
    findings.push_back(Finding{Severity::Error, std::move(code), std::move(message), std::move(where), false});
    return false;
}

void Warn(Findings& findings, std::string code, std::string message, std::vector<Where> where) {
    findings.push_back(Finding{Severity::Warning, std::move(code), std::move(message), std::move(where), false});
}

// The pointer leads into the given list and holds only while that list is unchanged.
const Finding* FirstError(const Findings& findings) {
    for (const Finding& f : findings)
        if (f.severity == Severity::Error) return &f;
    return nullptr;
}

int CountOf(const Findings& findings, Severity severity) {
    return static_cast<int>(
        std::count_if(findings.begin(), findings.end(), [&](const Finding& f) { return f.severity == severity; }));
}

std::string Describe(const Finding& finding) {
    return finding.code + ": " + finding.message;
}

}  // namespace zymd3
