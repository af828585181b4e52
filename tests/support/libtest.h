// Shared test support for the model library's tests: a fixture that starts
// and stops the library and checks that nothing leaked, temporary folders,
// and mutable strings for the char* parameters of the exported interface.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vekQModel.h"

namespace zytest {

// The exported interface takes char*; tests keep their texts here.
class MutableString {
public:
    explicit MutableString(std::string text) : text_(std::move(text)) {}
    operator char*() { return text_.data(); }
    char* get() { return text_.data(); }

private:
    std::string text_;
};
inline MutableString S(std::string text) {
    return MutableString(std::move(text));
}

// Live blocks of the memory tracker that are not part of the missing-file
// list (which lives as long as the module, by design).
unsigned long LiveBlocksOutsideMissingList();
// Text listing of those blocks ("file:line" each), for failure messages.
std::string DescribeLiveBlocks();

// A fresh temporary folder, removed with the object. Its path holds no '.',
// since the loader adds ".md3" only to names without one.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // Writes bytes to a file below the folder (folders made as needed).
    std::string Write(const std::string& relative, const std::vector<uint8_t>& bytes) const;
    std::string WriteText(const std::string& relative, const std::string& text) const;

private:
    std::filesystem::path path_;
};

// Initialises the library, makes a temporary folder the current folder, and
// on tear-down finalises and checks that no block is left but the
// missing-file list's.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes `bytes` as `relative` under the temporary folder and loads it.
    // Returns the handle (null on failure).
    void* LoadBytes(const std::string& relative, const std::vector<uint8_t>& bytes, int loadSkins = 0);
    void* Load(const std::string& relative, int loadSkins = 0);

    std::unique_ptr<TempDir> dir_;
    std::filesystem::path previousCwd_;
};

}  // namespace zytest
