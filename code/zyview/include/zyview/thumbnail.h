// zyview/thumbnail.h: small pictures of one file for a file manager - a
// model, a pack's player, level shot or largest model - on a transparent
// ground and framed tight on what they show.
//
// A thumbnailer sees the one file it is handed and nothing of the folder
// around it (a file manager runs it in a sandbox), so images it cannot find
// draw as neutral grey, not as the missing-image checker. Every function
// here sets the file module's search path and the shader library's
// missing-image colour for the rest of the process, may change the current
// folder (EnterContentRoot), and draws into an offscreen target of its own:
// the model library must be initialised and no other offscreen target may
// exist while one runs. Every failure is an error finding; nothing throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zymd3/findings.h"
#include "zymd3/md3.h"

namespace zyview {

inline constexpr int kDefaultThumbnailSize = 256;
inline constexpr int kMaxThumbnailSize = 2048;
// The three-quarter view of every thumbnail, degrees (as framing.h's).
inline constexpr float kThumbnailYaw = 40.0f;
inline constexpr float kThumbnailPitch = 15.0f;

enum class ThumbnailKind { Model, Player, LevelShot };

struct Thumbnail {
    int width = 0, height = 0;  // the longer of the two is the size asked for
    std::vector<uint8_t> rgba;  // top row first
    ThumbnailKind kind = ThumbnailKind::Model;
    std::string subject;  // the game name or file drawn
};

// What a file is by its first bytes: an MD3 ("IDP3"), a zip archive (a pack,
// "PK\3\4" or the empty archive's "PK\5\6"), or neither (also when it cannot
// be read).
enum class FileKind { Md3, Pack, Other };
FileKind SniffFile(const std::string& path);

// The thumbnail of a file on disk, `size` (1 to kMaxThumbnailSize) its
// longer edge. An MD3 is drawn at frame 0 with the skin files beside it;
// its images are found below its content root (zymd3::SplitAtContentRoot),
// and when that root is a game folder (the path holds a "models" folder) in
// its packs too. A pack is drawn by the first of: its first player folder
// (by name) that loads, assembled and standing; its first level shot
// (levelshots/*.jpg or *.tga); its largest model. Any search path set
// before is dropped. False, with an error finding, for a size out of range
// ("SIZE"), a file that is neither ("KIND", "not an MD3 model or a pack"), a
// model that does not load or draws nothing ("LOAD", "DRAW"), a pack with
// nothing to show or that cannot be read ("PACK"), or no render target
// ("GL"); *out is then left as it was.
bool ThumbnailOfFile(const std::string& path, int size, Thumbnail* out, zymd3::Findings& findings);

// The thumbnail of `name` in the search path as it stands: a model file
// ("models/x/y.md3") or a player folder ("models/players/x"). Failures as
// ThumbnailOfFile's; the search path is kept, the base folder restored to
// its default (vekFileIO_SetFolder).
bool ThumbnailOfGameName(const std::string& name, int size, Thumbnail* out, zymd3::Findings& findings);

// What a batch draws from the search path as it stands, sorted by name: each
// player folder (one with lower, upper and head), then every model that is
// no part of one and has triangles (a hand model, a tag alone, has none). Empty without a search path.
std::vector<std::string> ThumbnailSubjects();

// A small faceted gem with a ring round it, needing no game content: for
// the tool's own icon and for tests of drawing without files.
zymd3::Model BuiltinModel();
// The thumbnail of BuiltinModel, size x size (an icon: the gem centred),
// drawn from a temporary folder that is removed after. Failures as ThumbnailOfFile's, and "WRITE" when the
// temporary file cannot be written.
bool BuiltinThumbnail(int size, Thumbnail* out, zymd3::Findings& findings);

// Cuts the width x height RGBA picture to the box of its pixels that are not
// fully transparent and scales that to `size` on its longer edge (alpha
// weighted, so the ground's colour does not bleed into edges). False when
// every pixel is transparent, the size is out of range or the pixels do not
// match; *out is then left as it was (its kind and subject are never set).
bool FrameTight(const std::vector<uint8_t>& rgba, int width, int height, int size, Thumbnail* out);

}  // namespace zyview
