// The parts of an export read from a content source: models through
// zymd3::Read, skin sets by the kit's skin rules, players by the player
// folder's rules.
#include <algorithm>

#include "zygltf/export.h"
#include "zymd3/players.h"
#include "zymd3/skins.h"
#include "zymd3/text.h"

namespace zygltf {
namespace {

// Models are never this large; the search path refuses larger entries too.
constexpr std::size_t kModelLimit = std::size_t{1} << 28;

// Either separator counts, as game names may use both: "models/a/b.md3" gives "models/a". A name
// without a separator gives an empty folder, which Join accepts.
std::string FolderOf(const std::string& name) {
    const auto slash = name.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

std::string FileOf(const std::string& name) {
    // Without a separator, find_last_of returns npos, and npos + 1 wraps to 0, so the whole name
    // comes back.
    return name.substr(name.find_last_of("/\\") + 1);
}

std::string Join(const std::string& folder, const std::string& name) {
    // An empty folder adds no slash: "/x.md3" would be an absolute name, which a content source
    // never finds.
    return folder.empty() ? name : folder + "/" + name;
}

// "cannot read NAME: REASON", the reason from the source's findings.
bool CannotRead(zymd3::Findings& findings, const std::string& name, const zymd3::Findings& read) {
    // Points into `read`, so it is valid only while that list is alive and unchanged.
    const zymd3::Finding* f = zymd3::FirstError(read);
    return zymd3::Fail(findings, "FILE", "cannot read " + name + ": " + (f ? f->message : "no such file"),
                       {{"file", name}});
}

// Searches frame 0 alone, since every frame of a model holds the same tags. Letter case is
// ignored, the first match wins, and -1 means no such tag or a model without frames of tags.
int FindTagIndex(const zymd3::Model& m, const std::string& name) {
    if (m.tags.empty()) return -1;
    for (std::size_t t = 0; t < m.tags[0].size(); ++t)
        if (zymd3::EqualsNoCase(m.tags[0][t].name, name)) return static_cast<int>(t);
    return -1;
}

// One skin set's surface lines; tag lines are no surface's. False for a
// file that is there and will not read; a set without a file, or one passed
// over for its size (a warning), adds nothing.
bool AddSkinSet(const zymd3::ContentSource& source, ScenePart& part, const std::string& set,
                zymd3::Findings& findings) {
    // The skin file is looked up beside the model, so part.file must already be set by LoadPart.
    const std::string name = Join(FolderOf(part.file), zymd3::SkinSetFile(zymd3::SkinStem(part.file), set));
    if (!source.Exists(name)) return true;
    zymd3::Findings read;
    const std::optional<zymd3::SkinFile> skin = zymd3::ReadSkin(source, name, FileOf(part.file), read);
    if (!skin) {
        // No value has two meanings here: with an error in `read` the file is unreadable and the
        // export stops; without one the set was passed over, and its warnings go on to the caller.
        if (zymd3::FirstError(read)) return CannotRead(findings, name, read);
        findings.insert(findings.end(), read.begin(), read.end());
        return true;
    }
    SkinSet out{set, {}};
    for (const zymd3::SkinEntry& e : skin->entries)
        if (!e.tag && !e.surface.empty()) out.shaders.emplace_back(e.surface, e.shader);
    part.skinSets.push_back(std::move(out));
    return true;
}

}  // namespace

// Fills `part` only once the bytes are read and parsed, so a failure leaves it untouched.
// AddSkinSets and FindTagIndex work on what is set here.
bool LoadPart(const zymd3::ContentSource& source, const std::string& name, ScenePart& part, zymd3::Findings& findings) {
    zymd3::Findings read;
    // The limit is 2^28 bytes (256 MiB), four times kMaxContentFile.
    const std::optional<std::vector<uint8_t>> bytes = source.Read(name, kModelLimit, read);
    if (!bytes) return CannotRead(findings, name, read);
    std::optional<zymd3::Model> model = zymd3::Read(*bytes, read);
    if (!model) {
        // The reader's own code, such as "TRUNCATED", is kept, so callers can still tell a
        // malformed model from a missing file.
        const zymd3::Finding* f = zymd3::FirstError(read);
        return zymd3::Fail(findings, f ? f->code : "FILE", name + ": " + (f ? f->message : "not an MD3 model"),
                           {{"file", name}});
    }
    part.model = std::move(*model);
    part.file = name;
    const std::string file = FileOf(name);
    const auto dot = file.rfind('.');
    // Only the last extension is cut: "lower.md3" gives "lower", "a.b.md3" gives "a.b". A name
    // whose only dot comes first, such as ".md3", stays whole, as the label would otherwise be
    // empty.
    part.label = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
    return true;
}

bool AddSkinSets(const zymd3::ContentSource& source, ScenePart& part, const std::string& first, bool all,
                 zymd3::Findings& findings) {
    // `first` leads the list, so it comes first in part.skinSets when its file exists. The
    // comparison below keeps it from being added twice when the folder listing also names it.
    std::vector<std::string> sets{first};
    if (all)
        for (const std::string& set : zymd3::SkinSets(source, FolderOf(part.file), zymd3::SkinStem(part.file)))
            if (!zymd3::EqualsNoCase(set, first)) sets.push_back(set);
    for (const std::string& set : sets)
        if (!AddSkinSet(source, part, set, findings)) return false;
    return true;
}

bool ExportFile(const std::string& file, const std::vector<Attachment>& attachments, const ExportOptions& options,
                ExportOutput& out, zymd3::Findings& findings) {
    if (!options.content) return zymd3::Fail(findings, "EXPORT", "no content to read " + file + " from");
    // Index 0 is the base model; attachments follow in the order given.
    std::vector<ScenePart> parts(1);
    if (!LoadPart(*options.content, file, parts[0], findings)) return false;
    if (options.skins && !AddSkinSets(*options.content, parts[0], options.skinSet, false, findings)) return false;
    for (const Attachment& a : attachments) {
        // An attachment may bring its own source; its model and skin file are then both read from
        // there.
        const zymd3::ContentSource& source = a.content ? *a.content : *options.content;
        ScenePart child;
        if (!LoadPart(source, a.file, child, findings)) return false;
        child.parent = 0;
        // The tag is sought in the base model, not in the attachment, and every attachment hangs
        // directly from part 0.
        child.parentTag = FindTagIndex(parts[0].model, a.tag);
        child.content = a.content;
        if (child.parentTag < 0) return zymd3::Fail(findings, "EXPORT", "no tag \"" + a.tag + "\" in " + file);
        if (options.skins && !AddSkinSets(source, child, options.skinSet, false, findings)) return false;
        parts.push_back(std::move(child));
    }
    return ExportScene(parts, options, out, findings);
}

bool ExportPlayer(const std::string& folder, const ExportOptions& options, ExportOutput& out,
                  zymd3::Findings& findings) {
    if (!options.content) return zymd3::Fail(findings, "EXPORT", "no content to read " + folder + " from");
    const zymd3::ContentSource& source = *options.content;
    // A source has no direct test for a folder, so one with neither files nor subfolders counts as
    // missing.
    if (source.List(folder, "*").empty() && source.Folders(folder).empty())
        return zymd3::Fail(findings, "EXPORT", "no such player folder: " + folder);
    const zymd3::PlayerFiles files = zymd3::ListPlayer(source, folder);
    // Indexed by player part number, so the order must stay lower, upper, head, as in
    // PlayerPartName.
    const Role roles[] = {Role::Legs, Role::Torso, Role::Head};
    std::vector<ScenePart> parts(zymd3::kPlayerPartCount);
    for (int i = 0; i < zymd3::kPlayerPartCount; ++i) {
        const std::string& found = files.parts[i][0];
        // For a missing part the expected name, such as "lower.md3" in the folder, is tried
        // anyway, so that LoadPart's error names the file.
        const std::string name = found.empty() ? Join(folder, zymd3::PlayerPartFile(i, 0)) : found;
        ScenePart& part = parts[static_cast<std::size_t>(i)];
        if (!LoadPart(source, name, part, findings)) return false;
        part.role = roles[i];
        if (!AddSkinSets(source, part, options.skinSet, true, findings)) return false;
    }
    // The parts form a chain: torso on legs, head on torso. The tags can be looked up only after
    // the loop, when the models are loaded.
    parts[1].parent = 0;
    parts[1].parentTag = FindTagIndex(parts[0].model, "tag_torso");
    parts[2].parent = 1;
    parts[2].parentTag = FindTagIndex(parts[1].model, "tag_head");
    if (parts[1].parentTag < 0) return zymd3::Fail(findings, "EXPORT", "lower.md3 of " + folder + " has no tag_torso");
    if (parts[2].parentTag < 0) return zymd3::Fail(findings, "EXPORT", "upper.md3 of " + folder + " has no tag_head");
    // The caller's options are const, so the animation rows go into a copy. Without an animation
    // file the copy keeps the rows the caller gave.
    ExportOptions withRows = options;
    if (!files.animation.empty() && !ReadAnimationRows(source, files.animation, withRows.rows, findings)) return false;
    return ExportScene(parts, withRows, out, findings);
}

}  // namespace zygltf
