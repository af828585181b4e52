/*
 * Walks the bytes of an MD3 file from the header through frames, tags and surfaces to whatever
 * follows, and proves that each array lies inside the file before reading it. One Walker serves
 * several uses: in Read mode it also decodes into a Model, in Check mode it records limits, names
 * and facts. A refusal ends the walk, while warnings and limit errors let it go on. The steps must
 * keep their order, since each takes its counts and position from the one before. Surfaces may
 * share bytes, so a budget of records bounds the work. Read runs the walk and returns a model only
 * when nothing was refused and the budget held.
 */
#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>

#include "walk.h"
#include "zymd3/md3.h"
#include "zymd3/text.h"

namespace zymd3 {
namespace detail {

// Four significant digits are short enough for the buffer with any double, infinities and NaN
// included.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

// The model is kept only in Read mode, so a test of model_ alone tells the later steps whether to
// decode.
Walker::Walker(std::span<const uint8_t> bytes, Findings& findings, Mode mode, Model* model)
    : in_(bytes), findings_(findings), mode_(mode), model_(mode == Mode::Read ? model : nullptr) {
    // The size of the file does not limit the decoded data by itself, because several surfaces may
    // point at the same bytes. The budget allows four times the vertices the file could hold, plus
    // a fixed share for small files: with vertices of 8 bytes, 80000 bytes give 4 * 10000 + 4096 =
    // 44096 records.
    budget_ = budgetTotal_ = 4 * (bytes.size() / kVertexSize) + 4096;
}

// Returns the stored finding so that Refuse can mark it in place. Use the reference at once,
// before another finding is added.
Finding& Walker::Add(Severity severity, const char* code, std::string message, std::vector<Where> where) {
    findings_.push_back(Finding{severity, code, std::move(message), std::move(where), false});
    return findings_.back();
}

// A reason for the library to refuse the file; the walk stops after it.
bool Walker::Refuse(const char* code, std::string message, std::vector<Where> where) {
    Add(Severity::Error, code, std::move(message), std::move(where)).refuses = true;
    return false;
}

std::string Walker::FileHas() const {
    return ", the file has " + std::to_string(in_.Size());
}

// Only the bytes before the first zero are judged; whatever fills the field after it is ignored.
// The caller must have made sure that the field lies inside the file.
void Walker::CheckName(uint64_t at, std::size_t width, const std::string& what, std::vector<Where> where) {
    const std::string_view field = in_.Field(at, width);
    const std::size_t end = field.find('\0');
    if (end == std::string_view::npos) {
        Add(Severity::Warning, "NAME",
            what + " fills all " + std::to_string(width) + " bytes without a terminating zero", std::move(where));
        return;
    }
    for (std::size_t i = 0; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(field[i]);
        if (c < 0x20 || c > 0x7E) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", c);
            Add(Severity::Warning, "NAME",
                what + " holds the byte " + hex + " at " + std::to_string(i) + ", outside printable ASCII",
                std::move(where));
            // One warning a name is enough, and where has been moved into it, so a second one
            // would carry no place.
            return;
        }
    }
}

// An array of `count` records of `size` bytes at `at`: true when it fits in
// the file. The count is known not to be negative.
bool Walker::Fits(int64_t count, uint64_t size, uint64_t at) const {
    // This test must come first: with a start past the end, the subtraction below would wrap
    // around to a huge number.
    if (at > in_.Size()) return false;
    // Dividing the room left avoids multiplying count by size, which could overflow. In a file of
    // 100 bytes with a start at 40 and records of 8 bytes, 60 / 8 = 7 records fit and 8 do not.
    return size == 0 || static_cast<uint64_t>(count) <= (in_.Size() - at) / size;
}

std::string Walker::EndsAt(int64_t count, uint64_t size, uint64_t at) const {
    // Exact in 128 bits would not matter: any value past the size says it.
    const long double end = static_cast<long double>(at) + static_cast<long double>(count) * size;
    char text[48];
    std::snprintf(text, sizeof text, "%.0Lf", end);
    return std::string(" end at byte ") + text + FileHas();
}

// Call this before doing the work the records stand for. False means that the caller must leave
// that work out; it is not a refusal.
bool Walker::Claim(uint64_t records) {
    // Data once dropped stays dropped; a measure skipped for one surface
    // leaves the rest of the budget to those after it.
    if (overBudget_ && mode_ == Mode::Read) return false;
    if (records > budget_) {
        overBudget_ = true;
        // What has been decoded so far is given up at once, since Read returns no model after
        // this.
        if (model_) *model_ = Model{};
        return false;
    }
    budget_ -= records;
    return true;
}

// Only the frames are placed by an offset from the header. The tags are taken to follow the frames
// and the surfaces to follow the tags; the header's other two offsets are merely compared with the
// positions found so.
bool Walker::Walk() {
    int32_t surfacesOffset = 0, tagsOffset = 0;
    if (!WalkHeader(&surfacesOffset, &tagsOffset)) return false;

    if (!Fits(frameCount_, kFrameSize, framesAt_))
        return Refuse("TRUNCATED",
                      "the " + std::to_string(frameCount_) + " frames" + EndsAt(frameCount_, kFrameSize, framesAt_));
    // With frames of 56 bytes and tags of 112, 2 frames at 108 put the tags at 220, and 3 tags in
    // each frame put the surfaces at 220 + 6 * 112 = 892.
    tagsAt_ = framesAt_ + static_cast<uint64_t>(frameCount_) * kFrameSize;
    // A range is noted only once its bytes are known to lie inside the file, here and in the steps
    // that follow.
    ranges_.push_back({framesAt_, tagsAt_, "the frames"});

    // The tags are stored once for every frame. The product of two 32-bit counts needs 64 bits.
    const int64_t tagRecords = static_cast<int64_t>(frameCount_) * tagCount_;
    // The first test is for a model with no frames: it has no tag records at all, so the second
    // test would let any tag count through. The message takes the larger of the two numbers for
    // the same reason.
    if (!Fits(tagCount_, kTagSize, 0) || !Fits(tagRecords, kTagSize, tagsAt_))
        return Refuse("TRUNCATED", "the tags (" + std::to_string(tagCount_) + " in each of " +
                                       std::to_string(frameCount_) + " frames)" +
                                       EndsAt(std::max<int64_t>(tagRecords, tagCount_), kTagSize, tagsAt_));
    const uint64_t surfacesAt = tagsAt_ + static_cast<uint64_t>(tagRecords) * kTagSize;
    ranges_.push_back({tagsAt_, surfacesAt, "the tags"});
    // With no tag records the offset points at nothing and is not judged. Going through uint32_t
    // keeps a value above 2 GB, which reads as negative, comparable with the 64-bit position.
    if (tagRecords > 0 && static_cast<uint64_t>(static_cast<uint32_t>(tagsOffset)) != tagsAt_)
        Add(Severity::Warning, "OFFSET",
            "the header's tags offset is " + std::to_string(tagsOffset) + ", but the tags follow the frames at " +
                std::to_string(tagsAt_));
    if (surfaceCount_ > 0 && static_cast<uint64_t>(static_cast<uint32_t>(surfacesOffset)) != surfacesAt)
        Add(Severity::Warning, "OFFSET",
            "the header's surfaces offset is " + std::to_string(surfacesOffset) +
                ", but the surfaces follow the tags at " + std::to_string(surfacesAt));
    // In Read mode the frames and tags are paid for before the vectors for them are made.
    if (model_ && Claim(static_cast<uint64_t>(frameCount_) + static_cast<uint64_t>(tagRecords))) DecodeFramesAndTags();

    // This is only a lower bound, since a surface also has data behind its header. It turns away
    // an impossible count before the loop starts, and WalkSurface still tests each header where it
    // really lies.
    if (!Fits(surfaceCount_, kSurfaceHeaderSize, surfacesAt))
        return Refuse("TRUNCATED", "the " + std::to_string(surfaceCount_) + " surface headers" +
                                       EndsAt(surfaceCount_, kSurfaceHeaderSize, surfacesAt));
    uint64_t s = surfacesAt;
    // Each surface reports where the next one starts, so s ends up behind the last surface, where
    // WalkExtra goes on.
    for (int i = 0; i < surfaceCount_; ++i)
        if (!WalkSurface(i, s, &s)) return false;
    return WalkExtra(s);
}

bool Walker::WalkHeader(int32_t* surfacesOffset, int32_t* tagsOffset) {
    const std::string notMd3 =
        "not an MD3 file (ident \"" + in_.Text(0, kIdentWidth) + "\"): it does not start with \"" + kIdent + "\"";
    if (!in_.Has(0, kHeaderSize)) {
        // A short file that has enough bytes for an ident, but the wrong one, is reported as
        // another kind of file and not as a truncated one.
        if (in_.Has(0, kIdentWidth) && !in_.IdentIs(0, kIdent)) return Refuse("IDENT", notMd3);
        return Refuse("TRUNCATED", "the header needs " + std::to_string(kHeaderSize) + " bytes" + FileHas());
    }
    if (!in_.IdentIs(0, kIdent)) return Refuse("IDENT", notMd3);
    const int32_t version = in_.I32(4);
    if (version != kVersion)
        return Refuse("IDENT", "version " + std::to_string(version) + ", not " + std::to_string(kVersion));
    // The name can only give warnings, so it is looked at when checking and not when reading.
    if (mode_ == Mode::Check) CheckName(8, kNameWidth, "the model name", {});

    frameCount_ = in_.I32(76);
    tagCount_ = in_.I32(80);
    surfaceCount_ = in_.I32(84);
    const int32_t framesOffset = in_.I32(92);
    *tagsOffset = in_.I32(96);
    *surfacesOffset = in_.I32(100);
    // Equal offsets leave no room for tags between the frames and the surfaces. The count is set
    // to zero before it is tested below, so even a negative count only gives this warning, and
    // Walk then expects the surfaces straight after the frames.
    if (*tagsOffset == *surfacesOffset && tagCount_ != 0) {
        Add(Severity::Warning, "OFFSET",
            "the header declares " + std::to_string(tagCount_) +
                " tags, but its tags offset equals its surfaces offset: read as no tags");
        tagCount_ = 0;
    }
    const std::pair<const char*, int32_t> counts[] = {
        {"frame", frameCount_}, {"tag", tagCount_}, {"surface", surfaceCount_}};
    // Fits turns the count into an unsigned number, so a negative one has to be refused before it
    // gets there.
    for (const auto& [what, count] : counts)
        if (count < 0)
            return Refuse("LIMIT", std::string("the ") + what + " count " + std::to_string(count) + " is negative");
    // Going over the format's limits is an error but no refusal: the walk continues, and modes
    // other than Check do not mention it.
    if (mode_ == Mode::Check) {
        if (frameCount_ > kMaxFrames)
            Add(Severity::Error, "LIMIT",
                std::to_string(frameCount_) + " frames, above the format's " + std::to_string(kMaxFrames));
        if (tagCount_ > kMaxTags)
            Add(Severity::Error, "LIMIT",
                std::to_string(tagCount_) + " tags, above the format's " + std::to_string(kMaxTags));
        if (surfaceCount_ > kMaxSurfaces)
            Add(Severity::Error, "LIMIT",
                std::to_string(surfaceCount_) + " surfaces, above the format's " + std::to_string(kMaxSurfaces));
    }
    ranges_.push_back({0, kHeaderSize, "the header"});
    if (model_) {
        model_->name = FieldName(in_.Field(8, kNameWidth));
        model_->flags = in_.I32(72);
        model_->skinCount = in_.I32(88);
    }

    // These bytes must be present even in a file without a scale block, because the ident they may
    // hold is read from them. A file that ends with its header is therefore refused, even if all
    // its counts are zero.
    if (!in_.Has(kHeaderSize, kScaleBlockSize))
        return Refuse("TRUNCATED", "the 12 bytes after the header are missing" + FileHas());
    if (in_.IdentIs(kHeaderSize, kScaleIdent)) {
        scale_ = in_.F32(kHeaderSize + 8);
        // Zero, negative numbers, infinity and NaN are all refused here.
        if (!std::isfinite(scale_) || !(scale_ > 0.0f))
            return Refuse("SCALE", "the \"IDP4\" scale " + Number(scale_) + " is not a positive number");
        ranges_.push_back({kHeaderSize, kHeaderSize + kScaleBlockSize, "the scale block"});
        if (model_) model_->scale = scale_;
    }
    // An offset equal to the file's size passes, which suits a model with no frames; with frames,
    // Walk refuses it for lack of room.
    if (framesOffset < 0 || static_cast<uint64_t>(framesOffset) > in_.Size())
        return Refuse("TRUNCATED",
                      "the frames offset " + std::to_string(framesOffset) + " lies outside the file" + FileHas());
    framesAt_ = static_cast<uint64_t>(framesOffset);
    return true;
}

// A surface's header, its counts and offsets refused as the library
// refuses them.
bool Walker::SurfaceHeaderAt(uint64_t start, const std::string& which, const std::vector<Where>& at,
                             WalkedSurface* sd) {
    // The caller must have made sure that a whole surface header lies at start.
    sd->start = start;
    sd->h = ReadSurfaceHeader(in_, start);
    SurfaceHeader& h = sd->h;
    const std::pair<const char*, int32_t> counts[] = {
        {"frame", h.frameCount}, {"shader", h.shaderCount}, {"vertex", h.vertexCount}, {"triangle", h.triangleCount}};
    // Negative counts have to go before WalkSurface multiplies them and Fits treats them as
    // unsigned.
    for (const auto& [what, count] : counts)
        if (count < 0)
            return Refuse("LIMIT", which + "'s " + what + " count " + std::to_string(count) + " is negative", at);
    // The shaders offset is left out on purpose of this list: WalkSurface has a fallback for a bad
    // one and does not refuse the file for it.
    const std::pair<const char*, int32_t> offsets[] = {{"triangles", h.trianglesOffset},
                                                       {"texture coordinates", h.texCoordsOffset},
                                                       {"vertices", h.verticesOffset},
                                                       {"end", h.endOffset}};
    for (const auto& [what, offset] : offsets)
        if (offset < 0)
            return Refuse("TRUNCATED", which + "'s " + what + " offset " + std::to_string(offset) + " is negative", at);
    // No overflow here, as start lies inside the file and the end offset has just been found not
    // to be negative.
    const uint64_t end = start + static_cast<uint64_t>(h.endOffset);
    if (end > in_.Size()) return Refuse("TRUNCATED", which + " ends at byte " + std::to_string(end) + FileHas(), at);
    return true;
}

// False means the file is refused. A surface passed over for lack of budget still gives true with
// *next set, so the surfaces behind it are walked as well.
bool Walker::WalkSurface(int index, uint64_t start, uint64_t* next) {
    const std::vector<Where> at = {{"surface", index}};
    const std::string which = "surface " + std::to_string(index);
    if (!in_.Has(start, kSurfaceHeaderSize))
        return Refuse("TRUNCATED", which + "'s header" + EndsAt(1, kSurfaceHeaderSize, start), at);
    WalkedSurface sd;
    if (!SurfaceHeaderAt(start, which, at, &sd)) return false;
    const SurfaceHeader& h = sd.h;
    const uint64_t end = start + static_cast<uint64_t>(h.endOffset);

    // The shader records are where the surface says when they fit inside
    // it, else directly after its header.
    sd.shadersAt = start + kSurfaceHeaderSize;
    const int64_t shaderBytes = static_cast<int64_t>(h.shaderCount) * static_cast<int64_t>(kShaderSize);
    // The lower bound keeps the records from overlapping the header. With a header of 108 bytes
    // and 2 records of 68, an offset of 108 needs an end offset of at least 244. If that is
    // smaller, the fallback gives the same place, and no warning is due.
    if (h.shadersOffset >= static_cast<int32_t>(kSurfaceHeaderSize) &&
        static_cast<int64_t>(h.shadersOffset) + shaderBytes <= static_cast<int64_t>(h.endOffset))
        sd.shadersAt = start + static_cast<uint32_t>(h.shadersOffset);
    else if (h.shaderCount > 0 && h.shadersOffset != static_cast<int32_t>(kSurfaceHeaderSize))
        Add(Severity::Warning, "OFFSET",
            which + "'s shaders offset " + std::to_string(h.shadersOffset) +
                " does not hold its shader records; they are read after its header",
            at);
    sd.trianglesAt = start + static_cast<uint32_t>(h.trianglesOffset);
    sd.texCoordsAt = start + static_cast<uint32_t>(h.texCoordsOffset);
    sd.verticesAt = start + static_cast<uint32_t>(h.verticesOffset);
    // Every frame holds a full set of vertices, so 10 frames of 100 vertices make 1000 records;
    // the product is formed in 64 bits.
    const int64_t vertexRecords = static_cast<int64_t>(h.frameCount) * h.vertexCount;
    struct Array {
        const char* what;
        int64_t count;
        uint64_t size, at;
    };
    const Array arrays[] = {{"shader records", h.shaderCount, kShaderSize, sd.shadersAt},
                            {"triangles", h.triangleCount, kTriangleSize, sd.trianglesAt},
                            {"texture coordinates", h.vertexCount, kTexCoordSize, sd.texCoordsAt},
                            {"vertices", vertexRecords, kVertexSize, sd.verticesAt}};
    // The arrays are held to the size of the file, not to the end of the surface, so surfaces that
    // share data pass.
    for (const Array& a : arrays)
        if (!Fits(a.count, a.size, a.at))
            return Refuse("TRUNCATED", which + "'s " + a.what + EndsAt(a.count, a.size, a.at), at);
    // Must follow the loop above, because it reads the triangles without testing their place
    // again.
    if (!CheckIndices(sd, which, at)) return false;

    ranges_.push_back({start, start + kSurfaceHeaderSize, which + "'s header"});
    const std::string parts[] = {"shader records", "triangles", "texture coordinates", "vertices"};
    for (std::size_t p = 0; p < 4; ++p) {
        const Array& a = arrays[p];
        ranges_.push_back({a.at, a.at + static_cast<uint64_t>(a.count) * a.size, which + "'s " + parts[p]});
    }
    // The next surface starts this one's own length further, whatever
    // becomes of this one's data.
    *next = end;

    // Each frame counts as a record of its own: a surface of a billion frames
    // of no vertices is no less work for being empty.
    const uint64_t geometry = static_cast<uint64_t>(vertexRecords) + static_cast<uint64_t>(h.triangleCount) +
                              static_cast<uint64_t>(h.frameCount);
    if (mode_ == Mode::Read) {
        // Decoding also stores shaders and texture coordinates, so they are paid for too. With 10
        // frames of 100 vertices, 150 triangles and 1 shader, geometry is 1000 + 150 + 10 = 1160
        // and the claim is 1160 + 1 + 100 = 1261.
        const uint64_t records = geometry + static_cast<uint64_t>(h.shaderCount) + static_cast<uint64_t>(h.vertexCount);
        if (Claim(records)) DecodeSurface(sd);
        return true;
    }
    // Any mode besides Read and Check is done once the structure has been proven.
    if (mode_ != Mode::Check) return true;
    SurfaceRules(sd, which, at);
    // Taken before Claim can set the flag, so that the warning is given for the first surface over
    // the budget and not repeated. A later surface small enough for what is left is still
    // measured.
    const bool warned = overBudget_;
    const bool measured = Claim(geometry);
    if (!measured && !warned)
        Add(Severity::Warning, "OVERLAP",
            which +
                " and those after it share their data with the surfaces before them many times over; "
                "their geometry and frames are not measured",
            at);
    // Only measured surfaces are kept in surfaces_, but SurfaceWalked hears of every one and is
    // told which kind it is.
    if (measured) surfaces_.push_back(sd);
    SurfaceWalked(index, sd, measured);
    return true;
}

// Every index must name a vertex of the surface.
bool Walker::CheckIndices(const WalkedSurface& s, const std::string& which, const std::vector<Where>& at) {
    const SurfaceHeader& h = s.h;
    int64_t bad = 0;
    std::string examples;
    std::vector<Where> first = at;
    for (int32_t t = 0; t < h.triangleCount; ++t) {
        for (int k = 0; k < 3; ++k) {
            const int32_t v = in_.I32(s.trianglesAt + static_cast<uint64_t>(t) * kTriangleSize + 4u * k);
            if (v >= 0 && v < h.vertexCount) continue;
            if (bad == 0) first.push_back({"triangle", t});
            // Lists the first five as triangle and offending index, such as "7 (300), 9 (-1)". The
            // count still covers them all, and the finding's place is the first bad triangle.
            if (static_cast<std::size_t>(bad) < 5)
                examples += (bad ? ", " : "") + std::to_string(t) + " (" + std::to_string(v) + ")";
            ++bad;
            // One bad corner settles the matter, so bad counts triangles and not indices.
            break;
        }
    }
    if (bad)
        return Refuse("INDEX",
                      which + ": " + std::to_string(bad) + " triangles index outside its " +
                          std::to_string(h.vertexCount) + " vertices, first " + examples,
                      first);
    return true;
}

// What the checker says of a surface it meets on the walk: its name, its
// counts against the limits, its shader names and texture coordinates.
void Walker::SurfaceRules(const WalkedSurface& s, const std::string& which, const std::vector<Where>& at) {
    const SurfaceHeader& h = s.h;
    // Works as the surface's number because each call adds exactly one entry to facts_.surfaces,
    // at its end. An early return from this method would shift the numbers of the surfaces after
    // it.
    const int index = static_cast<int>(facts_.surfaces.size());
    CheckName(s.start + 4, kNameWidth, which + "'s name", at);
    if (h.shaderCount > kMaxShaders)
        Add(Severity::Error, "LIMIT",
            which + " has " + std::to_string(h.shaderCount) + " shaders, above the format's " +
                std::to_string(kMaxShaders),
            at);
    // Above the format's limit is an error; within it but above what the
    // game's renderer draws, a warning.
    const auto limits = [&](long long count, long long formatLimit, long long engineLimit, const char* noun) {
        const std::string has = which + " has " + std::to_string(count) + " " + noun;
        if (count > formatLimit)
            Add(Severity::Error, "LIMIT", has + ", above the format's " + std::to_string(formatLimit), at);
        else if (count > engineLimit)
            Add(Severity::Warning, "ENGINE_LIMIT",
                has + "; the game's renderer draws at most " + std::to_string(engineLimit), at);
    };
    limits(h.vertexCount, kMaxVertices, kEngineMaxVertices, "vertices");
    limits(h.triangleCount, kMaxTriangles, kEngineMaxTriangles, "triangles");
    // The vertices were measured with the surface's own frame count, so a difference from the
    // model's is an error but does not stop the walk.
    if (h.frameCount != frameCount_)
        Add(Severity::Error, "FRAMECOUNT",
            which + " has " + std::to_string(h.frameCount) + " frames, the model " + std::to_string(frameCount_), at);
    if (h.vertexCount == 0 || h.triangleCount == 0)
        Add(Severity::Warning, "EMPTY_SURFACE",
            which + " (" + h.name + ") has " + std::to_string(h.vertexCount) + " vertices and " +
                std::to_string(h.triangleCount) + " triangles: nothing to draw",
            at);

    SurfaceFacts facts{h.name, {}};
    if (h.shaderCount == 0) Add(Severity::Warning, "NO_SHADER", which + " (" + h.name + ") has no shader", at);
    for (int32_t k = 0; k < h.shaderCount; ++k) {
        const uint64_t record = s.shadersAt + static_cast<uint64_t>(k) * kShaderSize;
        std::vector<Where> where = at;
        where.push_back({"shader", k});
        CheckName(record, kNameWidth, which + "'s shader " + std::to_string(k), where);
        const std::string name = FieldName(in_.Field(record, kNameWidth));
        // A drive is a letter followed by a colon, so "1:x" is not one. The cast matters because
        // isalpha is undefined for negative values, which bytes above 0x7F can give.
        const bool drive = name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
        // A leading slash is named first, then a drive, then backslashes. "C:\art\a.tga" is thus
        // called a path with a drive letter and gets one warning, not two.
        if (!name.empty() && (name[0] == '/' || drive || name.find('\\') != std::string::npos))
            Add(Severity::Warning, "SHADER_PATH",
                which + "'s shader \"" + name + "\" is " +
                    (name[0] == '/' ? "an absolute path"
                     : drive        ? "a path with a drive letter"
                                    : "a path with backslashes"),
                where);
        // Empty names are stored as well, so that a position in this list stays the shader's
        // number; CheckImages reports it as such.
        facts.shaders.push_back(name);
    }

    int64_t nonfinite = 0;
    int32_t firstBad = -1;
    for (int32_t v = 0; v < h.vertexCount; ++v) {
        const uint64_t p = s.texCoordsAt + static_cast<uint64_t>(v) * kTexCoordSize;
        // A pair with one or two bad numbers counts once. All bad pairs end up in one finding that
        // points at the first vertex concerned.
        if (!std::isfinite(in_.F32(p)) || !std::isfinite(in_.F32(p + 4))) {
            if (firstBad < 0) firstBad = v;
            ++nonfinite;
        }
    }
    if (nonfinite)
        Add(Severity::Error, "NONFINITE",
            which + ": " + std::to_string(nonfinite) + " texture coordinates are not finite numbers",
            {{"surface", index}, {"vertex", firstBad}});
    facts_.surfaces.push_back(std::move(facts));
}

// What follows the surfaces: nothing, a single byte, or a block of at least
// 12 bytes, which the library probes for "IDP5".
bool Walker::WalkExtra(uint64_t s) {
    // The test for an empty file keeps the subtraction from wrapping. In a file of 1000 bytes,
    // surfaces ending at 999 or 1000 finish the walk, 995 leaves 5 bytes and is refused, and 988
    // leaves the 12 that can be probed.
    if (in_.Size() == 0 || s >= in_.Size() - 1) return true;
    if (!in_.Has(s, kExtraHeaderSize))
        return Refuse("TRUNCATED", std::to_string(in_.Size() - s) + " bytes follow the surfaces at " +
                                       std::to_string(s) + ", too few for a block (12)");
    // Any other data of this length is accepted without being read.
    if (!in_.IdentIs(s, kExtraIdent)) return true;
    // The size counts from the start of the block, its header included.
    const uint32_t size = in_.U32(s + 4);
    if (!in_.Has(s, size))
        return Refuse("TRUNCATED", "the \"IDP5\" block at " + std::to_string(s) + " of " + std::to_string(size) +
                                       " bytes" + EndsAt(1, size, s));
    ranges_.push_back({s, s + size, "the \"IDP5\" block"});
    // Once the budget is exceeded the model has been emptied and will not be returned, so nothing
    // more is copied into it.
    if (model_ && !overBudget_) {
        Extra extra;
        extra.word = in_.U32(s + 8);
        // A block whose size does not cover its own header carries no data.
        if (size > kExtraHeaderSize) extra.data.assign(in_.At(s + kExtraHeaderSize), in_.At(s + size));
        model_->extra = std::move(extra);
    }
    return true;
}

// Reads without testing bounds. Walk must have proven that the frames and tags fit, and claimed
// their records, before it calls this.
void Walker::DecodeFramesAndTags() {
    Model& m = *model_;
    m.frames.resize(static_cast<std::size_t>(frameCount_));
    for (int32_t f = 0; f < frameCount_; ++f) {
        const uint64_t at = framesAt_ + static_cast<uint64_t>(f) * kFrameSize;
        Frame& frame = m.frames[static_cast<std::size_t>(f)];
        frame.mins = in_.V3(at);
        frame.maxs = in_.V3(at + 12);
        frame.origin = in_.V3(at + 24);
        frame.radius = in_.F32(at + 36);
        frame.name = FieldName(in_.Field(at + 40, kFrameNameWidth));
    }
    // Without tags the outer list stays empty, instead of holding an empty list for each frame.
    if (tagCount_ == 0) return;
    m.tags.assign(static_cast<std::size_t>(frameCount_), std::vector<Tag>(static_cast<std::size_t>(tagCount_)));
    for (int32_t f = 0; f < frameCount_; ++f)
        for (int32_t t = 0; t < tagCount_; ++t) {
            // The tags of one frame lie together: with 3 tags, tag 1 of frame 2 is record 2 * 3 +
            // 1 = 7. The cast makes the whole sum 64 bits wide.
            const uint64_t at = tagsAt_ + (static_cast<uint64_t>(f) * tagCount_ + t) * kTagSize;
            Tag& tag = m.tags[static_cast<std::size_t>(f)][static_cast<std::size_t>(t)];
            tag.name = FieldName(in_.Field(at, kNameWidth));
            tag.origin = in_.V3(at + kNameWidth);
            // The three axis vectors of 12 bytes each follow the name and the origin.
            for (uint64_t k = 0; k < 3; ++k) tag.axis[k] = in_.V3(at + kNameWidth + 12 + 12 * k);
        }
}

// Relies on WalkSurface for the bounds of every array and for the range of the triangle indices,
// and tests nothing itself.
void Walker::DecodeSurface(const WalkedSurface& s) {
    const SurfaceHeader& h = s.h;
    Surface out;
    out.name = h.name;
    // The flags follow the 4-byte ident and the 64-byte name.
    out.flags = in_.I32(s.start + 68);
    out.shaders.resize(static_cast<std::size_t>(h.shaderCount));
    for (std::size_t k = 0; k < out.shaders.size(); ++k) {
        const uint64_t at = s.shadersAt + k * kShaderSize;
        out.shaders[k] = Shader{FieldName(in_.Field(at, kNameWidth)), in_.I32(at + kNameWidth)};
    }
    out.triangles.resize(static_cast<std::size_t>(h.triangleCount));
    for (std::size_t t = 0; t < out.triangles.size(); ++t) {
        const uint64_t at = s.trianglesAt + t * kTriangleSize;
        out.triangles[t] = Triangle{in_.I32(at), in_.I32(at + 4), in_.I32(at + 8)};
    }
    out.texCoords.resize(static_cast<std::size_t>(h.vertexCount));
    for (std::size_t v = 0; v < out.texCoords.size(); ++v) {
        const uint64_t at = s.texCoordsAt + v * kTexCoordSize;
        out.texCoords[v] = TexCoord{in_.F32(at), in_.F32(at + 4)};
    }
    // One list for each frame, all as long as the texture coordinates, since both go by the vertex
    // count.
    out.frames.assign(static_cast<std::size_t>(h.frameCount), std::vector<Vertex>(out.texCoords.size()));
    // The vertices lie frame after frame without gaps, so one running position serves both loops.
    uint64_t at = s.verticesAt;
    for (std::vector<Vertex>& frame : out.frames)
        for (Vertex& v : frame) {
            v = Vertex{in_.I16(at), in_.I16(at + 2), in_.I16(at + 4), in_.U16(at + 6)};
            at += kVertexSize;
        }
    model_->surfaces.push_back(std::move(out));
}

}  // namespace detail

// The result is empty when the file was refused or went over the budget, and findings then holds
// the reason. Warnings may be added even when a model is returned.
std::optional<Model> Read(std::span<const uint8_t> bytes, Findings& findings) {
    Model model;
    Findings walked;
    detail::Walker walker(bytes, walked, detail::Walker::Mode::Read, &model);
    const bool ok = walker.Walk();
    // Done before the outcome is looked at, so warnings reach the caller in both cases. Findings
    // already in the caller's list stay in front.
    findings.insert(findings.end(), std::make_move_iterator(walked.begin()), std::make_move_iterator(walked.end()));
    if (!ok) return std::nullopt;
    // Going over the budget does not make Walk fail, yet by then the model has been emptied.
    // Without this test the caller would get that model as if it had been read.
    if (walker.OverBudget()) {
        Fail(findings, "LIMIT",
             "the surfaces share their data so many times over that reading it would hold more than " +
                 std::to_string(walker.Budget()) + " records for a file of " + std::to_string(bytes.size()) + " bytes");
        return std::nullopt;
    }
    return model;
}

}  // namespace zymd3
