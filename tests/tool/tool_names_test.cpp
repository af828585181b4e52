// Names that come from packs reach the terminal escaped: a pack entry named
// with a line feed, a carriage return, a tab, an escape sequence or a C1
// control cannot forge a row of `ls` or drive the terminal, and the JSON
// listing holds them as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "libtest.h"
#include "support/pack_fixture.h"
#include "support/tool_run.h"

namespace {

TEST(ToolNamesTest, LsEscapesEveryControlByteOfAnEntryName) {
    zytest::TempDir dir;
    const std::set<std::string> names = {"models/a\nforged\t1\tpak0.pk3.md3", "models/b\r.md3", "models/c\x1b[2J.md3",
                                         "models/d\xc2\x85.md3", "models/plain.md3"};
    std::vector<packtest::PackEntry> entries;
    for (const std::string& name : names) entries.push_back({name, "IDP3"});
    ASSERT_TRUE(packtest::WritePack(dir.path() / "base/pak0.pk3", entries));

    const zytest::ToolRun text = zytest::RunToolIn(dir.path(), dir.path(), "ls --game base");
    ASSERT_EQ(text.status, 0) << text.err;
    // One row per entry, each of three fields, no byte that moves the cursor.
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), static_cast<long>(names.size())) << text.out;
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\t'), static_cast<long>(2 * names.size())) << text.out;
    for (const char bad : {'\r', '\x1b'}) EXPECT_EQ(text.out.find(bad), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("\xc2\x85"), std::string::npos) << text.out;
    for (const char* shown : {"models/a\\x0aforged\\x091\\x09pak0.pk3.md3", "models/b\\x0d.md3", "models/c\\x1b[2J.md3",
                              "models/d\\xc2\\x85.md3", "models/plain.md3"})
        EXPECT_NE(text.out.find(shown), std::string::npos) << shown << "\n" << text.out;

    const zytest::ToolRun json = zytest::RunToolIn(dir.path(), dir.path(), "ls --game base --json");
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json rows = nlohmann::json::parse(json.out);
    std::set<std::string> listed;
    for (const auto& row : rows) listed.insert(row["path"].get<std::string>());
    EXPECT_EQ(listed, names);
}

}  // namespace
