// zymodel-sample OUTDIR: writes the built-in sample (sample.h) into
// OUTDIR/models/sample/ and prints that folder.
#include <cstdio>
#include <filesystem>
#include <string>

#include "sample.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zymodel-sample OUTDIR\n");
        return 2;
    }
    const std::string error = md3build::WriteSample(argv[1]);
    if (!error.empty()) {
        std::fprintf(stderr, "zymodel-sample: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", (std::filesystem::path(argv[1]) / md3build::kSampleFolder).c_str());
    return 0;
}
