// A whole game as glTF: the list of what to export, the record of what each
// output was made from, and the test of whether it is up to date.
#include "zygltf/batch.h"

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "zymd3/players.h"
#include "zymd3/save.h"
#include "zymd3/text.h"

namespace zygltf {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Deep trees are content, but a folder nested past this is a loop of links
// or a hostile pack, not a game.
constexpr int kMaxDepth = 32;

// Each model's output lies beside it, so "models/a/b.md3" gives "models/a/b.glb". A folder may
// also be listed as one player, in addition to its separate models.
void Walk(const zymd3::ContentSource& source, const std::string& folder, int depth, std::vector<BatchItem>& models,
          std::vector<BatchItem>& players) {
    const std::vector<std::string> files = source.List(folder, "*.md3");
    for (const std::string& file : files) {
        const fs::path p(file);
        models.push_back({file, false, (p.parent_path() / p.stem()).generic_string() + ".glb"});
    }
    // The root has no name to build an output from, and a folder without models cannot be a
    // player, so both skip the player lookup.
    if (!folder.empty() && !files.empty()) {
        const zymd3::PlayerFiles player = zymd3::ListPlayer(source, folder);
        // All three parts need a first entry. The output is named after the folder and lies next
        // to it, not inside.
        if (!player.parts[0][0].empty() && !player.parts[1][0].empty() && !player.parts[2][0].empty())
            players.push_back({folder, true, folder + ".glb"});
    }
    // The test follows the listing, so a folder at depth 32 still gives its models and only its
    // subfolders are left out.
    if (depth >= kMaxDepth) return;
    for (const std::string& sub : source.Folders(folder)) Walk(source, sub, depth + 1, models, players);
}

// A source that passes everything on and writes down each name looked up
// and where it was (or was not) found.
class RecordingSource : public zymd3::ContentSource {
public:
    // Only a reference is kept, so the inner source must outlive this object.
    explicit RecordingSource(const zymd3::ContentSource& inner) : inner_(inner) {}

    std::optional<std::vector<uint8_t>> Read(const std::string& name, std::size_t limit,
                                             zymd3::Findings& findings) const override {
        auto bytes = inner_.Read(name, limit, findings);
        // A read can fail on a file that is there, for instance one over the limit. Exists is
        // asked only then, so that such a file is not recorded as absent.
        Note(name, bytes.has_value() || inner_.Exists(name));
        return bytes;
    }
    bool Exists(const std::string& name) const override {
        const bool there = inner_.Exists(name);
        Note(name, there);
        return there;
    }
    std::vector<std::string> List(const std::string& folder, const std::string& pattern) const override {
        // A file added to a folder that was listed (a new skin set) changes
        // the output: the listing's own files are recorded.
        std::vector<std::string> names = inner_.List(folder, pattern);
        for (const std::string& n : names) Note(n, true);
        return names;
    }
    // Listing subfolders and asking for an origin leave no record.
    std::vector<std::string> Folders(const std::string& folder) const override { return inner_.Folders(folder); }
    std::string Origin(const std::string& name) const override { return inner_.Origin(name); }

    // The records come out in order of their lower-case names, not of lookup, so the same set of
    // files gives the same list.
    std::vector<SourceRecord> Records() const {
        std::vector<SourceRecord> out;
        for (const auto& [key, record] : seen_) out.push_back(record);
        return out;
    }

private:
    void Note(const std::string& name, bool there) const {
        const std::string key = zymd3::Lower(name);
        auto it = seen_.find(key);
        // A record with an origin stays as it is, while one that says "not found" may be replaced
        // by a later successful lookup. Names differing only in case share one record.
        if (it != seen_.end() && !it->second.origin.empty()) return;
        seen_[key] = {name, there ? OriginOf(inner_, name) : std::string()};
    }
    static std::string OriginOf(const zymd3::ContentSource& source, const std::string& name) {
        // An empty origin in a record means "not found", so a file that is present without a known
        // origin gets "?". While the source still gives no origin, UpToDate sees a difference and
        // the item is exported again.
        const std::string origin = source.Origin(name);
        return origin.empty() ? "?" : origin;
    }

    const zymd3::ContentSource& inner_;
    // Mutable because the lookups that fill it are const in the base interface.
    mutable std::map<std::string, SourceRecord> seen_;
};

// The file whose time stands for a source: the pack, or the loose file (an
// origin that is a folder is the folder the name lies under).
std::optional<fs::file_time_type> TimeOf(const std::string& origin, const std::string& name) {
    std::error_code error;
    fs::path path(origin);
    // With the folder "base" as origin, the name is appended and the loose file is timed.
    // Otherwise the origin itself is timed, so one newer pack makes everything taken from it
    // stale.
    if (fs::is_directory(path, error)) path /= name;
    const fs::file_time_type time = fs::last_write_time(path, error);
    if (error) return std::nullopt;
    return time;
}

Json EntryJson(const BatchEntry& e) {
    Json sources = Json::array();
    // Each source is a pair, name then origin; EntryOf reads them back by position.
    for (const SourceRecord& s : e.sources) sources.push_back(Json::array({s.name, s.origin}));
    return {{"output", e.output}, {"settings", e.settings}, {"sources", sources}};
}

bool EntryOf(const Json& j, BatchEntry& e) {
    if (!j.is_object() || !j.contains("output") || !j["output"].is_string() || !j.contains("settings") ||
        !j["settings"].is_string() || !j.contains("sources") || !j["sources"].is_array())
        return false;
    // The entry is built aside and moved at the end, so a bad source pair leaves the caller's
    // entry unchanged. Unknown keys are ignored.
    BatchEntry out;
    out.output = j["output"].get<std::string>();
    out.settings = j["settings"].get<std::string>();
    for (const Json& s : j["sources"]) {
        if (!s.is_array() || s.size() != 2 || !s[0].is_string() || !s[1].is_string()) return false;
        out.sources.push_back({s[0].get<std::string>(), s[1].get<std::string>()});
    }
    e = std::move(out);
    return true;
}

}  // namespace

// Models come before players. The whole tree is walked even for players only, since they are found
// by the same pass.
std::vector<BatchItem> ListBatch(const zymd3::ContentSource& source, bool playersOnly) {
    std::vector<BatchItem> models, players;
    Walk(source, "", 0, models, players);
    if (playersOnly) return players;
    models.insert(models.end(), players.begin(), players.end());
    return models;
}

// The pointer refers into `entries`, so a later Set that appends can invalidate it. Outputs are
// compared exactly, case included.
const BatchEntry* BatchManifest::Find(const std::string& output) const {
    for (const BatchEntry& e : entries)
        if (e.output == output) return &e;
    return nullptr;
}

void BatchManifest::Set(BatchEntry entry) {
    for (BatchEntry& e : entries)
        if (e.output == entry.output) {
            // Replacing in place keeps the entry's position and avoids a second entry for the same
            // output.
            e = std::move(entry);
            return;
        }
    entries.push_back(std::move(entry));
}

std::string WriteManifest(const BatchManifest& manifest) {
    Json entries = Json::array();
    for (const BatchEntry& e : manifest.entries) entries.push_back(EntryJson(e));
    // File names need not be UTF-8. The replace handler substitutes bad bytes, where the default
    // would throw.
    return Json{{"entries", entries}}.dump(1, ' ', false, Json::error_handler_t::replace) + "\n";
}

BatchManifest ReadManifest(std::span<const uint8_t> bytes) {
    BatchManifest manifest;
    // With exceptions off, malformed text gives a discarded value that is not an object, so a
    // damaged manifest reads as an empty one.
    const Json j = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!j.is_object() || !j.contains("entries") || !j["entries"].is_array()) return manifest;
    for (const Json& e : j["entries"]) {
        BatchEntry entry;
        // One bad entry discards the whole manifest, including entries already read. The cost is
        // exporting again, not trusting a partly damaged record.
        if (!EntryOf(e, entry)) return {};
        manifest.entries.push_back(std::move(entry));
    }
    return manifest;
}

std::string EntryLine(const BatchEntry& entry) {
    // An indent of -1 puts everything on one line, and JSON escapes newlines inside strings, so an
    // entry cannot spill onto a second line.
    return EntryJson(entry).dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool ParseEntryLine(const std::string& line, BatchEntry& entry) {
    return EntryOf(Json::parse(line, nullptr, false), entry);
}

bool UpToDate(const zymd3::ContentSource& source, const std::string& folder, const BatchEntry* entry,
              const std::string& settings) {
    // An entry without sources proves nothing about its inputs, so it counts as stale.
    if (!entry || entry->settings != settings || entry->sources.empty()) return false;
    std::error_code error;
    const fs::path output = fs::path(folder) / entry->output;
    if (!fs::is_regular_file(output, error)) return false;
    const fs::file_time_type made = fs::last_write_time(output, error);
    if (error) return false;
    for (const SourceRecord& s : entry->sources) {
        if (s.origin.empty()) {
            // The export looked for this name and did not find it. If it exists now, the result
            // could differ.
            if (source.Exists(s.name)) return false;
            continue;
        }
        // A changed origin means the name is now served from another place, such as a different
        // pack, even if that file is older than the output.
        if (!source.Exists(s.name) || source.Origin(s.name) != s.origin) return false;
        const auto time = TimeOf(s.origin, s.name);
        // Only a strictly newer source makes the output stale; equal times pass. A time that
        // cannot be read counts as stale.
        if (!time || *time > made) return false;
    }
    return true;
}

// UpToDate compares this text as a whole, so an option that changes the output has to appear in
// it, or older outputs would still match. The skin set is named only when skins are exported.
std::string SettingsOf(const ExportOptions& options) {
    return std::string(options.quantized ? "quantized" : "float") + " fps=" + std::to_string(options.fps) +
           (options.skins ? " skins=" + options.skinSet : std::string());
}

bool ExportItem(const zymd3::ContentSource& source, const BatchItem& item, const std::string& folder,
                ExportOptions options, BatchEntry& entry, zymd3::Findings& findings) {
    // The wrapper lives only for this call, and `options` is a copy, so the pointer to it stored
    // below does not reach the caller's options.
    RecordingSource recorded(source);
    options.binary = true;
    options.content = &recorded;
    options.stem = fs::path(item.output).stem().string();
    ExportOutput out;
    zymd3::Findings found;
    const bool ok =
        item.player ? ExportPlayer(item.name, options, out, found) : ExportFile(item.name, {}, options, out, found);
    // The entry is filled in even when the export or the save fails, so a caller must check the
    // result before keeping it.
    entry.output = item.output;
    entry.settings = SettingsOf(options);
    entry.sources = recorded.Records();
    // Findings are passed on before the success test, so the reasons for a failed export reach the
    // caller too.
    findings.insert(findings.end(), found.begin(), found.end());
    if (!ok) return false;
    const fs::path path = fs::path(folder) / item.output;
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error)
        return zymd3::Fail(findings, "WRITE", "cannot write " + path.string() + ": " + error.message(),
                           {{"file", path.string()}});
    return zymd3::SaveFile(path.string(), out.main, findings);
}

}  // namespace zygltf
