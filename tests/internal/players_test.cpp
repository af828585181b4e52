// Real player models of the corpus: three parts joined by tags (the upper
// part on the lower part's "tag_torso", the head on the upper part's
// "tag_head"), hung with the file-name attach, skinned from the skin files
// beside them and posed. The animated tag matrices and the boxes are checked
// against a second reading of the files and a computation of their own.
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "corpus.h"
#include "libtest.h"
#include "md3_independent.h"
#include "pose_models.h"
#include "tag_reference.h"

using namespace zytest;
using posemodels::Inst;

namespace fs = std::filesystem;

namespace {

// ---- The skins a player part should get ------------------------------------------

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Mesh name patterns: '*' ends the comparison with a match.
bool Matches(const std::string& mesh, const std::string& pattern) {
    for (size_t i = 0;; ++i) {
        if (i < pattern.size() && pattern[i] == '*') return true;
        if (i == pattern.size() || i == mesh.size()) return i == pattern.size() && i == mesh.size();
        if (pattern[i] != mesh[i]) return false;
    }
}

// Every "mesh,shader" (or "mesh shader") line of every skin file of the
// folder, in case-insensitive file order, that names this mesh. The corpus
// holds no "$file" lines; a file with one is reported rather than guessed.
std::vector<std::string> SkinLinesFor(const std::string& folder, const std::string& mesh) {
    std::vector<std::string> files;
    for (const std::string& file : CorpusFiles((folder + "/*.skin").c_str()))
        if (file.find('/', folder.size() + 1) == std::string::npos) files.push_back(file);
    std::sort(files.begin(), files.end(),
              [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    std::vector<std::string> shaders;
    for (const std::string& file : files) {
        const std::vector<uint8_t> bytes = ReadGameFile(file);
        std::string line;
        std::istringstream lines(Lower(std::string(bytes.begin(), bytes.end())));
        while (std::getline(lines, line)) {
            line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
            line = line.substr(std::min(line.size(), line.find_first_not_of(" \t")));
            if (line.rfind("$file", 0) == 0) {
                ADD_FAILURE() << file << ": a \"$file\" line, which this reading does not follow";
                break;
            }
            if (line.empty() || line[0] == ';') continue;
            size_t sep = line.find(',');
            if (sep == std::string::npos) sep = line.find(' ');
            if (sep == std::string::npos) continue;
            const std::string shader = Trim(line.substr(sep + 1));
            if (!shader.empty() && Matches(mesh, line.substr(0, sep))) shaders.push_back(shader.substr(0, 63));
        }
    }
    return shaders;
}

// ---- Boxes and tags from the second reading ------------------------------------------

tagref::Mat TagAt(const md3indep::Model& m, int frameA, int frameB, float f, const std::string& name) {
    const auto names = m.TagNames();
    const auto it = std::find_if(names.begin(), names.end(),
                                 [&](const std::string& n) { return strcasecmp(n.c_str(), name.c_str()) == 0; });
    EXPECT_NE(it, names.end()) << name;
    const int t = static_cast<int>(it - names.begin());
    auto unpack = [&](int frame, float o[3], float a[3][3]) {
        const md3indep::Tag& tag = m.TagAt(frame, t);
        o[0] = tag.origin.x, o[1] = tag.origin.y, o[2] = tag.origin.z;
        for (int r = 0; r < 3; ++r) {
            const md3indep::Vec3& v = tag.axis[static_cast<size_t>(r)];
            a[r][0] = v.x, a[r][1] = v.y, a[r][2] = v.z;
        }
    };
    float oa[3], ob[3], aa[3][3], ab[3][3];
    unpack(frameA, oa, aa);
    if (m.frameCount < 2) return tagref::TagMatrix(oa, aa);
    unpack(frameB, ob, ab);
    return tagref::BlendedTagMatrix(oa, aa, ob, ab, f);
}

// Empty for a model without geometry (a player's upper part can be tags only).
tagref::Box StoredBox(const md3indep::Model& m) {
    tagref::Box b;
    const auto box = m.Frame0Box();
    if (!box) return b;
    const float lo[3] = {box->first.x, box->first.y, box->first.z};
    const float hi[3] = {box->second.x, box->second.y, box->second.z};
    b.Add(lo);
    b.Add(hi);
    return b;
}

// The blended packed coordinates of the pose, 1/64 units, in the file's axes;
// a mesh of one frame counts with its first frame.
tagref::Box PosedBox(const md3indep::Model& m, int frameA, int frameB, float f) {
    tagref::Box b;
    const float wb = f / 64.0f, wa = (1.0f - f) / 64.0f;
    for (size_t i = 0; i < m.meshes.size(); ++i) {
        const md3indep::Mesh& mesh = m.meshes[i];
        if (!mesh.HasGeometry()) continue;
        for (int v = 0; v < mesh.vertexCount; ++v) {
            if (mesh.frameCount < 2) {
                const md3indep::Vec3 p = m.Position(static_cast<int>(i), 0, v);
                const float q[3] = {p.x, p.y, p.z};
                b.Add(q);
                continue;
            }
            const md3indep::Vertex& va = mesh.At(std::min(frameA, mesh.frameCount - 1), v);
            const md3indep::Vertex& vb = mesh.At(frameA < mesh.frameCount ? frameB : 0, v);
            const float q[3] = {wb * vb.x + wa * va.x, wb * vb.y + wa * va.y, wb * vb.z + wa * va.z};
            b.Add(q);
        }
    }
    return b;
}

void ExpectBox(void* h, long (*query)(void*, void*, void*), const tagref::Box& want, const char* what) {
    ASSERT_FALSE(want.Empty()) << what;
    D3DXVECTOR3 lo{1e30f, 0, 0}, hi{};
    ASSERT_EQ(query(h, &lo, &hi), 0);
    ASSERT_NE(lo.x, 1e30f) << what << ": no box";
    const float got[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
    const float exp[6] = {want.lo[0], want.lo[1], want.lo[2], want.hi[0], want.hi[1], want.hi[2]};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(got[k], exp[k], 1e-3f) << what << " component " << k;
}

void ExpectMatrix(const D3DXMATRIX& got, const tagref::Mat& want, const char* what) {
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(got.m[i / 4][i % 4], want[static_cast<size_t>(i)]) << what << " element " << i;
}

class PlayersTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ZYTEST_NEED_CORPUS();
        search_ = std::make_unique<CorpusSearchPath>();
        ASSERT_TRUE(search_->ok()) << CorpusDescription();
    }
    void TearDown() override {
        LibraryTest::TearDown();
        search_.reset();
    }
    std::unique_ptr<CorpusSearchPath> search_;
};

TEST_F(PlayersTest, PartsJoinedByTagsPoseAndMeasure) {
    const std::vector<std::string> players = CorpusPlayers();
    ASSERT_FALSE(players.empty());
    for (const std::string& player : players) {
        SCOPED_TRACE(player);
        std::string folder = player + "/";
        std::replace(folder.begin(), folder.end(), '/', '\\');
        std::string error;
        const auto lower = md3indep::Read(ReadGameFile(player + "/lower.md3"), &error);
        const auto upper = md3indep::Read(ReadGameFile(player + "/upper.md3"), &error);
        const auto head = md3indep::Read(ReadGameFile(player + "/head.md3"), &error);
        ASSERT_TRUE(lower && upper && head) << error;

        void* legs = Load(folder + "lower", 1);
        ASSERT_NE(legs, nullptr);
        int torsoTag = -1, headTag = -1;
        ASSERT_EQ(vekQModel_FindTag(legs, S("tag_torso"), &torsoTag), 0);
        ASSERT_EQ(vekQModel_AttachModel(legs, torsoTag, S(folder + "upper")), 0);
        void* torso = Inst(legs)->Slot(torsoTag)->attached;
        ASSERT_NE(torso, nullptr);
        ASSERT_EQ(vekQModel_FindTag(torso, S("tag_head"), &headTag), 0);
        ASSERT_EQ(vekQModel_AttachModel(torso, headTag, S(folder + "head")), 0);
        void* face = Inst(torso)->Slot(headTag)->attached;
        ASSERT_NE(face, nullptr);

        // Skins: each mesh's own shader records, then the skin files' lines
        // that name it (the file-name attach applies skins too).
        for (auto [h, model] : {std::pair{legs, &*lower}, std::pair{torso, &*upper}, std::pair{face, &*head}}) {
            for (size_t i = 0; i < model->meshes.size(); ++i) {
                const md3indep::Mesh& mesh = model->meshes[i];
                // A mesh without vertices is never drawn and has no skin.
                std::vector<std::string> want;
                if (mesh.HasGeometry()) {
                    for (const std::string& s : mesh.shaders) want.push_back(s.substr(0, 63));
                    if (want.empty()) want.push_back("");
                    for (const std::string& s : SkinLinesFor(player, Lower(mesh.name))) want.push_back(s);
                }
                int count = 0;
                ASSERT_EQ(vekQModel_GetNumMeshSkins(h, static_cast<int>(i), &count), 0);
                std::vector<std::string> got;
                for (int j = 0; j < count; ++j) {
                    char name[64];
                    ASSERT_EQ(vekQModel_GetMeshSkinName(h, static_cast<int>(i), j, name), 0);
                    got.push_back(name);
                }
                EXPECT_EQ(got, want) << mesh.name;
            }
        }

        // A pose for the legs and another for the torso; the head has one frame.
        const int la = lower->frameCount / 3, ua = (2 * upper->frameCount) / 3;
        const float lf = 0.25f, uf = 0.625f;
        ASSERT_EQ(vekQModel_RewindAnimation(legs, la, la + 1, lf), 0);
        ASSERT_EQ(vekQModel_RewindAnimation(torso, ua, ua + 1, uf), 0);

        D3DXMATRIX m;
        ASSERT_EQ(vekQModel_GetTagAnimated(legs, S("tag_torso"), &m), 0);
        ExpectMatrix(m, TagAt(*lower, la, la + 1, lf, "tag_torso"), "lower tag_torso");
        for (const char* tag : {"tag_head", "tag_weapon"}) {
            ASSERT_EQ(vekQModel_GetTagAnimated(torso, S(tag), &m), 0);
            ExpectMatrix(m, TagAt(*upper, ua, ua + 1, uf, tag), tag);
        }
        ASSERT_EQ(vekQModel_GetTagLocal(legs, S("tag_torso"), &m), 0);
        ExpectMatrix(m, TagAt(*lower, 0, 0, 0.0f, "tag_torso"), "lower tag_torso, first frame");

        // Stored boxes with the attachments on their first-frame tags...
        tagref::Box upperBox = StoredBox(*upper);
        upperBox.Add(tagref::MovedByDrawingMatrix(StoredBox(*head), TagAt(*upper, 0, 0, 0.0f, "tag_head")));
        ExpectBox(torso, vekQModel_GetInstBox, upperBox, "upper");
        tagref::Box whole = StoredBox(*lower);
        whole.Add(tagref::MovedByDrawingMatrix(upperBox, TagAt(*lower, 0, 0, 0.0f, "tag_torso")));
        ExpectBox(legs, vekQModel_GetInstBox, whole, "whole");
        // ...and the posed box: the legs' blended vertices, the upper part
        // (with its head) by the animated torso tag.
        tagref::Box posed = PosedBox(*lower, la, la + 1, lf);
        posed.Add(tagref::MovedByDrawingMatrix(upperBox, TagAt(*lower, la, la + 1, lf, "tag_torso")));
        // The posed box comes in the drawing axes.
        tagref::Box drawn;
        const float lo[3] = {posed.lo[0], posed.lo[2], posed.lo[1]}, hi[3] = {posed.hi[0], posed.hi[2], posed.hi[1]};
        drawn.Add(lo);
        drawn.Add(hi);
        ExpectBox(legs, vekQModel_GetInstBoxI, drawn, "posed");

        // The legs take everything hung on them along.
        ASSERT_EQ(vekQModel_DestroyModel(&legs), 0);
        EXPECT_EQ(LiveBlocksOutsideMissingList(), 0u) << DescribeLiveBlocks();
    }
}

}  // namespace
