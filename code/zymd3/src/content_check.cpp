/*
 * Checks models and whole player folders against the content around them and gathers what is wrong
 * into reports. CheckPaths finds the content root of each requested path and hands the path to
 * that root's checker. A checker runs the byte-level Check first and turns to shader images and
 * skin files only when the model could be walked to its end. CheckPlayer runs the same model check
 * on each file of a player, then compares the parts with the tags they need, with their own
 * lower-detail levels and with animation.cfg.
 */
#include "zymd3/content_check.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "zyFileIO.h"
#include "zyPlayer.h"
#include "zymd3/players.h"
#include "zymd3/skins.h"
#include "zymd3/text.h"

namespace zymd3 {

namespace {

// Either kind of slash ends a folder, so "a/b\c.md3" gives "c.md3". A name without one comes back
// whole.
std::string LeafOf(const std::string& name) {
    const std::size_t cut = name.find_last_of("/\\");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// Gives what stands before the last separator, without it: "models/a/b.md3" gives "models/a". A
// bare file name gives an empty string, which CheckImages takes as no folder to put in front.
std::string FolderOf(const std::string& name) {
    const std::size_t cut = name.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : name.substr(0, cut);
}

// Leaves the last field, refuses, false: these findings concern the content around a model and are
// no reason for the library to refuse the file. The "cannot read" errors below set it to true and
// so are built by hand.
void Add(Report& report, Severity severity, const char* code, std::string message, std::vector<Where> where = {}) {
    report.findings.push_back(Finding{severity, code, std::move(message), std::move(where), false});
}

}  // namespace

// The label only serves the messages, as the place under which an image was not found. Shader
// images are looked up in the same source the models are read from.
ContentChecker::ContentChecker(const ContentSource& source, std::string label)
    : source_(source), label_(std::move(label)), shaders_(source) {}

// Reads the bytes and leaves the rest to the overload below. A failed read gives a report with the
// single error FILE, so a caller gets a report either way.
Report ContentChecker::CheckModel(const std::string& name) {
    Findings read;
    const std::optional<std::vector<uint8_t>> bytes = source_.Read(name, kMaxContentFile, read);
    if (!bytes) {
        Report report;
        // The source may fail without leaving a finding; calling front() on an empty list would be
        // undefined, hence the fixed text for that case.
        const std::string why = read.empty() ? std::string("no such file") : read.front().message;
        report.findings.push_back(Finding{Severity::Error, "FILE", "cannot read: " + why, {}, true});
        return report;
    }
    return CheckModel(name, *bytes);
}

// Check comes first because it fills report.facts, whose surfaces and shader names the two later
// steps go through. Without a finished walk those facts are not complete, so the report ends with
// what Check found.
Report ContentChecker::CheckModel(const std::string& name, std::span<const uint8_t> bytes) {
    Report report = Check(bytes);
    if (!report.facts.walked) return report;
    CheckImages(name, report);
    CheckSkins(source_, name, report);
    return report;
}

// For a model outside the content root: the model and its skins are read from beside, while shader
// images still come from the checker's own source. CheckPaths passes a bare file name, so shader
// names with a drive are reduced to their file name alone.
Report ContentChecker::CheckModelIn(const ContentSource& beside, const std::string& file) {
    Findings read;
    const std::optional<std::vector<uint8_t>> bytes = beside.Read(file, kMaxContentFile, read);
    Report report;
    if (!bytes) {
        const std::string why = read.empty() ? std::string("no such file") : read.front().message;
        report.findings.push_back(Finding{Severity::Error, "FILE", "cannot read: " + why, {}, true});
        return report;
    }
    report = Check(*bytes);
    if (!report.facts.walked) return report;
    CheckImages(file, report);
    CheckSkins(beside, file, report);
    return report;
}

void ContentChecker::CheckImages(const std::string& name, Report& report) {
    // A name with a drive is drawn from the model's own folder, by its file
    // name (the library re-roots such names so).
    const std::string folder = FolderOf(name);
    for (std::size_t i = 0; i < report.facts.surfaces.size(); ++i) {
        const SurfaceFacts& surface = report.facts.surfaces[i];
        for (std::size_t k = 0; k < surface.shaders.size(); ++k) {
            const std::string& shader = surface.shaders[k];
            if (shader.empty()) continue;
            std::string drawn = shader;
            // For the model "models/a/b.md3" the shader "C:\art\skin.tga" is looked up as
            // "models/a/skin.tga". A name with a colon but no separator, such as "C:skin.tga", is
            // looked up unchanged.
            if (shader.find(':') != std::string::npos) {
                const std::size_t cut = shader.find_last_of("\\/");
                if (cut != std::string::npos)
                    drawn = folder.empty() ? shader.substr(cut + 1) : folder + "/" + shader.substr(cut + 1);
            }
            // The lookup uses the re-rooted name, but the message quotes the name as it stands in
            // the model, where the reader has to find it. Both places given are indexes from 0.
            if (!shaders_.ImageFor(drawn))
                Add(report, Severity::Warning, "IMAGE_MISSING",
                    "surface " + std::to_string(i) + " (" + surface.name + "): no image for the shader \"" + shader +
                        "\" under " + label_,
                    {{"surface", static_cast<long long>(i)}, {"shader", static_cast<long long>(k)}});
        }
    }
}

// Needs report.facts.surfaces, so it may run only after Check. The skin files come from the source
// passed in, the images they name from the checker's own.
void ContentChecker::CheckSkins(const ContentSource& skins, const std::string& name, Report& report) {
    const std::string modelFile = LeafOf(name);
    for (const std::string& skin : SkinFilesOf(skins, name)) {
        const std::string skinName = LeafOf(skin);
        Findings read;
        const std::optional<SkinFile> parsed = ReadSkin(skins, skin, modelFile, read);
        // A skin file that cannot be read costs only its own lines; the loop goes on with the next
        // one.
        if (!parsed) {
            for (const Finding& finding : read) {
                // A SKIN_SIZE finding keeps its own severity, message and places. Other read
                // failures are turned into SKIN_IMAGE warnings that name the skin file.
                if (finding.code == "SKIN_SIZE")
                    report.findings.push_back(finding);
                else
                    Add(report, Severity::Warning, "SKIN_IMAGE", "cannot read the skin file: " + finding.message,
                        {{"file", skinName}});
            }
            continue;
        }
        for (const SkinEntry& entry : parsed->entries) {
            // Tag lines name the tags of the model, with no image to draw.
            if (entry.tag) continue;
            const std::vector<Where> where = {{"file", skinName}, {"line", entry.line}};
            // The name in the skin line is matched as a pattern against each surface name, and one
            // match is enough.
            const bool known =
                std::any_of(report.facts.surfaces.begin(), report.facts.surfaces.end(),
                            [&](const SurfaceFacts& sf) { return MatchSkinPattern(sf.name, entry.surface); });
            if (!known)
                Add(report, Severity::Warning, "SKIN_MESH",
                    skinName + " line " + std::to_string(entry.line) + " names the mesh \"" + entry.surface +
                        "\", which the model does not have",
                    where);
            // Tested whether or not the mesh was found, so a single skin line can give both
            // SKIN_MESH and SKIN_IMAGE.
            if (!shaders_.ImageFor(entry.shader))
                Add(report, Severity::Warning, "SKIN_IMAGE",
                    skinName + " line " + std::to_string(entry.line) + ": no image for \"" + entry.shader +
                        "\" under " + label_,
                    where);
        }
    }
}

// The reports of the part files come first and the report of the player as a whole comes last,
// under the folder's name. CheckPaths relies on that order to tell them apart, so a new report
// must not go behind it.
std::vector<FileReport> ContentChecker::CheckPlayer(const std::string& folder) {
    std::vector<FileReport> out;
    Report player;
    const PlayerFiles files = ListPlayer(source_, folder);
    const int maxLevel = MaxPlayerLevel();
    // Facts by part and level. An entry stays empty when the file is absent or could not be
    // walked, and the comparisons below skip it, so one broken file does not bring further
    // findings about its contents.
    std::vector<std::optional<ModelFacts>> levels[kPlayerPartCount];
    for (int part = 0; part < kPlayerPartCount; ++part) {
        levels[part].resize(static_cast<std::size_t>(maxLevel) + 1);
        for (int level = 0; level <= maxLevel; ++level) {
            const std::string& file = files.parts[part][level];
            if (file.empty()) {
                // Only level 0 is required of each part; missing lower-detail levels are passed
                // over in silence.
                if (level == 0) {
                    const std::string name = PlayerPartFile(part, 0);
                    Add(player, Severity::Error, "PLAYER_PART", "the player has no " + name, {{"file", name}});
                }
                continue;
            }
            Report report = CheckModel(file);
            // The facts are copied here because the next line moves the report away.
            if (report.facts.walked) levels[part][level] = report.facts;
            out.push_back(FileReport{file, std::move(report)});
        }
    }
    // Only the model's tag goes through Lower, so the tag asked for must already be written in
    // lower case.
    const auto hasTag = [](const ModelFacts& facts, const char* tag) {
        return std::any_of(facts.tags.begin(), facts.tags.end(), [&](const std::string& t) { return Lower(t) == tag; });
    };
    // Part 0 is the lower body and part 1 the upper, an order the animation check below uses too.
    const std::optional<ModelFacts>& lower = levels[0][0];
    const std::optional<ModelFacts>& upper = levels[1][0];
    if (lower && !hasTag(*lower, "tag_torso"))
        Add(player, Severity::Error, "PLAYER_TAG", "lower.md3 has no tag_torso to carry the upper part",
            {{"file", "lower.md3"}});
    if (upper && !hasTag(*upper, "tag_head"))
        Add(player, Severity::Error, "PLAYER_TAG", "upper.md3 has no tag_head to carry the head",
            {{"file", "upper.md3"}});

    // Each lower-detail level is measured against level 0 of the same part; without facts for
    // level 0 there is nothing to compare with. The tags are compared only when the frame counts
    // agree, so a level gets at most one LOD_MISMATCH.
    for (int part = 0; part < kPlayerPartCount; ++part) {
        if (!levels[part][0]) continue;
        const ModelFacts& base = *levels[part][0];
        for (int level = 1; level <= maxLevel; ++level) {
            if (!levels[part][level]) continue;
            const ModelFacts& lod = *levels[part][level];
            const std::string name = PlayerPartFile(part, level);
            if (lod.frameCount != base.frameCount)
                Add(player, Severity::Warning, "LOD_MISMATCH",
                    name + " has " + std::to_string(lod.frameCount) + " frames, level 0 " +
                        std::to_string(base.frameCount),
                    {{"file", name}});
            else if (lod.tags != base.tags)
                Add(player, Severity::Warning, "LOD_MISMATCH", name + " has other tags than level 0", {{"file", name}});
        }
    }

    Findings read;
    // With no file listed nothing is read, and the empty result leads to the same error branch as
    // a failed read. The message then tells the two cases apart.
    const std::optional<std::vector<uint8_t>> text =
        files.animation.empty() ? std::nullopt : source_.Read(files.animation, kMaxContentFile, read);
    if (!text) {
        const std::string why = read.empty() ? std::string("no such file") : read.front().message;
        Add(player, Severity::Error, "ANIM_FILE",
            files.animation.empty() ? "the player has no animation.cfg" : "cannot read animation.cfg: " + why,
            {{"file", "animation.cfg"}});
    } else {
        zyplayer::AnimationConfig cfg;
        std::string why;
        if (!zyplayer::ParseAnimationConfig(reinterpret_cast<const char*>(text->data()), text->size(), &cfg, &why)) {
            Add(player, Severity::Error, "ANIM_FILE", "animation.cfg: " + why, {{"file", "animation.cfg"}});
        } else {
            // The player module has already applied the legs rule: each
            // first frame indexes the frames of the part it plays on.
            for (int r = 0; r < zyplayer::kAnimationCount; ++r) {
                const zyplayer::Animation& row = cfg.animations[r];
                // A row without frames plays nothing and has no range to test.
                if (row.frames <= 0) continue;
                const zyplayer::Part plays = zyplayer::PartOf(r);
                for (int p = 0; p < 2; ++p) {
                    // A row that belongs to neither the torso nor the legs alone plays on both
                    // parts. It is tested against each and can give two warnings, as the two
                    // models may differ in length.
                    const bool on = p == 0 ? plays != zyplayer::Part::kTorso : plays != zyplayer::Part::kLegs;
                    const std::optional<ModelFacts>& facts = levels[p][0];
                    if (!on || !facts) continue;
                    // The sum is made in 64 bits so that large numbers from the file cannot
                    // overflow an int. With first 90 and 40 frames the last one is 129, which fits
                    // a model of 130 frames but not one of 129.
                    const long long last = static_cast<long long>(row.first) + row.frames - 1;
                    if (row.first >= 0 && last < facts->frameCount) continue;
                    Add(player, Severity::Warning, "ANIM_RANGE",
                        std::string(zyplayer::AnimationName(r)) + " plays frames " + std::to_string(row.first) +
                            " to " + std::to_string(last) + " on " + PlayerPartName(p) + ".md3, which has " +
                            std::to_string(facts->frameCount) + " frames",
                        {{"file", "animation.cfg"}, {"animation", std::string(zyplayer::AnimationName(r))}});
                }
            }
        }
    }
    out.push_back(FileReport{folder, std::move(player)});
    return out;
}

namespace {

namespace fs = std::filesystem;

// Keeps one checker for each content root, so files of the same root share it. The source is
// declared before the checker that was built on it, and members are destroyed in reverse order, so
// the source outlives its checker.
struct Checkers {
    struct One {
        std::unique_ptr<ContentSource> source;
        std::unique_ptr<ContentChecker> checker;
    };
    // A std::map leaves its elements in place when others are added, so a reference from For stays
    // valid while further roots come in.
    std::map<std::string, One> byRoot;

    // The checker of a content root (an absolute path, or "" for the search
    // path alone).
    ContentChecker& For(const std::string& root) {
        One& one = byRoot[root];
        if (!one.checker) {
            // A plain folder source is used only when there is a root and no game folders are set
            // up. In the other cases the source is the search path, with the root passed along.
            one.source = root.empty() || vekFileIO_GameFolderCount() > 0 ? SearchPathSource(root) : FolderSource(root);
            one.checker = std::make_unique<ContentChecker>(*one.source, root.empty() ? "the search path" : root);
        }
        return *one.checker;
    }
};

// The path need not exist, since it is only made absolute and tidied as text. lexically_normal
// keeps a trailing slash, so that is cut off: "/a/../b/" gives "/b", while "/" stays. If the
// absolute path cannot be formed, the result is empty.
std::string Absolute(const std::string& path) {
    std::error_code error;
    std::string out = fs::absolute(path, error).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// An absolute name, or any name while no game folders are set up, is left to be looked for on
// disk. A folder counts as found only when listing its contents gives at least one entry.
bool InSearchPath(const std::string& name, bool folder) {
    if (vekFileIO_GameFolderCount() == 0 || name.empty() || name[0] == '/') return false;
    if (!folder) return vekFileIO_FindFile(name.c_str(), nullptr, 0, nullptr, 0, nullptr) != VEKFILEIO_NOT_FOUND;
    std::string files = name;
    std::replace(files.begin(), files.end(), '\\', '/');
    while (files.size() > 1 && files.back() == '/') files.pop_back();
    files += "/*";
    return vekFileIO_ListFiles(
               files.c_str(), [](const char*, const char*, unsigned long long, int, void*) { return 0; }, nullptr) > 0;
}

// The content root (absolute) and the name in it of a path on disk; the name
// is empty when the path lies outside the root.
std::pair<std::string, std::string> Locate(const std::string& path, bool folder, const std::string& game) {
    // Split on the absolute path, so that a file given from inside its models
    // folder still finds the content above it.
    const std::string root = game.empty() ? SplitAtContentRoot(Absolute(path), folder).root : Absolute(game);
    // The comparison works on the text of the paths. With the root "/g", "/g/models/a.md3" becomes
    // "models/a.md3", while "/h/a.md3" becomes "../h/a.md3" and counts as outside.
    const fs::path relative = fs::path(Absolute(path)).lexically_relative(root);
    const std::string name = relative.generic_string();
    // A folder may be the root itself and is then named "."; a file can have no such name.
    if (name.empty() || name == "." || name.starts_with("..")) return {root, folder && name == "." ? "." : ""};
    return {root, name};
}

}  // namespace

// Files are reported before players, each in the order requested. A name is tried in the search
// path first, then on disk inside its content root, and last as something that lies outside it.
std::vector<FileReport> CheckPaths(const CheckRequest& request) {
    Checkers checkers;
    std::vector<FileReport> out;
    const std::string gameRoot = request.game.empty() ? std::string() : Absolute(request.game);
    for (const std::string& file : request.files) {
        if (InSearchPath(file, false)) {
            // A name from the search path is passed on as it was given. The root only chooses the
            // checker, and a game folder in the request goes before one worked out from the path.
            const std::string root = gameRoot.empty() ? SplitAtContentRoot(Absolute(file)).root : gameRoot;
            out.push_back(FileReport{file, checkers.For(root).CheckModel(file)});
            continue;
        }
        const auto [root, name] = Locate(file, false, request.game);
        if (!name.empty()) {
            out.push_back(FileReport{file, checkers.For(root).CheckModel(name)});
            continue;
        }
        // Outside its content root: read from its own folder.
        const fs::path absolute = Absolute(file);
        // Made for this one file and dropped after it; the checker for the root still supplies the
        // images.
        const std::unique_ptr<ContentSource> beside = FolderSource(absolute.parent_path().string());
        out.push_back(FileReport{file, checkers.For(root).CheckModelIn(*beside, absolute.filename().string())});
    }
    for (const std::string& player : request.players) {
        // Trailing separators go, so that joining a file name below does not double them.
        std::string shown = player;
        while (shown.size() > 1 && (shown.back() == '/' || shown.back() == '\\')) shown.pop_back();
        std::vector<FileReport> reports;
        std::error_code error;
        if (InSearchPath(player, true)) {
            const std::string root = gameRoot.empty() ? SplitAtContentRoot(Absolute(player), true).root : gameRoot;
            reports = checkers.For(root).CheckPlayer(shown);
        } else if (!fs::is_directory(player, error)) {
            Report report;
            report.findings.push_back(Finding{Severity::Error, "PLAYER_PART", "not a folder", {}, false});
            out.push_back(FileReport{player, std::move(report)});
            continue;
        } else {
            const auto [root, name] = Locate(player, true, request.game);
            if (!name.empty()) {
                reports = checkers.For(root).CheckPlayer(name);
            } else {
                // A player folder outside the game folder: its own root.
                const std::string own = Absolute(player);
                reports = checkers.For(own).CheckPlayer(".");
            }
        }
        for (FileReport& r : reports) {
            // CheckPlayer puts the folder's own report last, and that one keeps the path as the
            // caller wrote it. For "./x/" the others become names such as "./x/lower.md3",
            // whatever root they were read from.
            const bool isFolder = &r == &reports.back();
            r.name = isFolder ? player : shown + "/" + LeafOf(r.name);
            out.push_back(std::move(r));
        }
    }
    return out;
}

}  // namespace zymd3
