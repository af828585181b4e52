// zygltf/batch.h: a whole game as glTF, one .glb per model and per player
// folder, and what it takes to tell a written file from a stale one.
//
//   auto items = zygltf::ListBatch(*source, false);
//   zygltf::BatchManifest manifest = zygltf::ReadManifest(bytesOfTheLastRun);
//   for (const auto& item : items)
//       if (!zygltf::UpToDate(*source, folder, manifest.Find(item.output), settings)) {
//           zygltf::BatchEntry entry;
//           zygltf::ExportItem(*source, item, folder, options, entry, findings);
//       }
//
// Nothing here is process-global except what the content source itself
// reads: a search-path source goes through the file module, which is one per
// process and not safe to call from two threads, so a batch runs in parallel
// as processes (the tool's workers), never as threads over one source.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zygltf/export.h"
#include "zymd3/content.h"
#include "zymd3/findings.h"

namespace zygltf {

// One file of a batch: a model (`name` a .md3 of the source) or a player
// folder, and the .glb it becomes, relative to the batch's folder: the
// model's name with ".glb" for its extension, the folder's name with ".glb".
struct BatchItem {
    std::string name;
    bool player = false;
    std::string output;
};

// Every model (*.md3, each name once, as the source lists it) of every
// folder of `source`, walked from its top, then every player folder (one
// holding lower.md3, upper.md3 and head.md3), each list sorted as the source
// sorts names. With `playersOnly`, the players alone.
std::vector<BatchItem> ListBatch(const zymd3::ContentSource& source, bool playersOnly);

// A name an export looked up and where the source had it: its Origin (a
// pack, or the loose file's path), or empty when it was looked for and not
// found (a missing image, say), so that a file added later makes the output
// stale too.
struct SourceRecord {
    std::string name;
    std::string origin;
};

// What one output was made from and with which settings.
struct BatchEntry {
    std::string output;
    std::string settings;
    std::vector<SourceRecord> sources;
};

// The entries of the last run of a batch folder.
struct BatchManifest {
    std::vector<BatchEntry> entries;
    // The entry for `output`, or null.
    const BatchEntry* Find(const std::string& output) const;
    // Adds `entry`, or replaces the one of the same output.
    void Set(BatchEntry entry);
};

// The file a batch folder keeps its manifest in, relative to the folder.
inline constexpr char kManifestName[] = ".zymodel-batch.json";

// The manifest as JSON text, and back. ReadManifest gives an empty manifest
// for bytes that are not one (a first run, a damaged file): everything is
// then made again, nothing is lost.
std::string WriteManifest(const BatchManifest& manifest);
BatchManifest ReadManifest(std::span<const uint8_t> bytes);
// One entry as one line of JSON (no line feed), and back; false for text
// that is not an entry, `entry` then as it was.
std::string EntryLine(const BatchEntry& entry);
bool ParseEntryLine(const std::string& line, BatchEntry& entry);

// Whether the output of `entry` in `folder` is up to date: `entry` is not
// null, was made with `settings`, its file is there, every name it read is
// still found where it was found (and every name it did not find is still
// missing), and no source file on disk (the pack, or the loose file) is newer
// than the output. False whenever any of that cannot be told.
bool UpToDate(const zymd3::ContentSource& source, const std::string& folder, const BatchEntry* entry,
              const std::string& settings);

// The text that stands for the export options in a manifest: outputs made
// with other options are stale.
std::string SettingsOf(const ExportOptions& options);

// Exports `item` from `source` with `options` (its content and stem are set
// here; binary always) to `folder`/item.output, making the folders it needs.
// `entry` receives the output, the settings and every name the export looked
// up, success or not. False, with the export's findings or one error finding
// ("WRITE", "cannot write PATH: REASON"), when the export refuses or the file
// cannot be written; an earlier file of that name is then left whole.
// Warnings are appended on success.
bool ExportItem(const zymd3::ContentSource& source, const BatchItem& item, const std::string& folder,
                ExportOptions options, BatchEntry& entry, zymd3::Findings& findings);

}  // namespace zygltf
