// The MD3 writer and the dated backup copy.
//
// A save writes the model as it is in memory, packed: header, the "IDP4" block
// when the model keeps one, frames, tags, then each surface as header, shader
// records, triangles, texture coordinates and vertex records, and the "IDP5"
// block last. Every offset is computed from the counts; shadersOffset is 108
// and the header's endOffset is the length of the file, so that any MD3 reader
// finds what was written. Name fields go out as they were read, all 64 bytes.
//
// vekQModel_SaveModel never writes over the target directly: it writes a
// temporary file of its own beside it (vekFileIO_CreateTemporary: created
// exclusively, never through a link) and renames that over the target only
// once every byte is on disk, so a short write or a kill leaves the old file
// as it was. The target must be a regular file or not exist (a link to a
// regular file saves into that file and stays a link); an existing target
// keeps its permission bits and, where the process may, its owner.
#pragma once

namespace vekq {

// Backup name formats: day tag (year, month, day), backup folder (base, model
// folder, day tag), copy relative to the base (model folder, day tag, file
// name) and the time suffix appended to the copy (hour, minute, second).
// Backups never replace one another.
constexpr const char kBackupDayFormat[] = "%dy%02dm%02dd";
constexpr const char kBackupFolderFormat[] = "%s%s\\backup_%s";
constexpr const char kBackupCopyFormat[] = "%s\\backup_%s\\%s";
constexpr const char kBackupTimeFormat[] = ".%02d_%02d_%02d";
// A second backup within the same second gets a counter after the time
// (copy name, counter from 1): "bot.md3.14_05_09", "bot.md3.14_05_09.1", ...
constexpr const char kBackupCounterFormat[] = "%s.%d";
constexpr int kBackupMaxCounter = 999;

}  // namespace vekq
