// Animation rows as glTF animations: a morph weight per frame on each mesh,
// each tag's translation and rotation keyed per frame; and the rows of a
// player's animation.cfg.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "exporter.h"
#include "zyPlayer.h"

namespace zygltf {
namespace {

// Frame `f` of a part clamped to what the part has.
std::size_t Clamp(const ScenePart& p, long long f) {
    const long long last = static_cast<long long>(std::max<std::size_t>(1, p.model.frames.size())) - 1;
    return static_cast<std::size_t>(std::clamp<long long>(f, 0, last));
}

// LINEAR, the default, between consecutive frames.
int AddSampler(Json& samplers, int input, int output) {
    samplers.push_back({{"input", input}, {"output", output}});
    return static_cast<int>(samplers.size() - 1);
}

}  // namespace

Role RoleOfRow(std::string_view name) {
    if (name.rfind("LEGS_", 0) == 0) return Role::Legs;
    if (name.rfind("TORSO_", 0) == 0) return Role::Torso;
    return Role::Any;
}

bool ReadAnimationRows(const zymd3::ContentSource& source, const std::string& name, std::vector<AnimationRow>& rows,
                       zymd3::Findings& findings) {
    zymd3::Findings read;
    const auto bytes = source.Read(name, zyplayer::kMaxConfigBytes, read);
    if (!bytes) {
        const zymd3::Finding* f = zymd3::FirstError(read);
        return zymd3::Fail(findings, "FILE", "cannot read " + name + ": " + (f ? f->message : "no such file"),
                           {{"file", name}});
    }
    zyplayer::AnimationConfig config;
    std::string why;
    if (!zyplayer::ParseAnimationConfig(reinterpret_cast<const char*>(bytes->data()), bytes->size(), &config, &why))
        return zymd3::Fail(findings, "ANIMATION_CFG", name + ": " + why, {{"file", name}});
    // Only the rows the file gave: the optional rows it left out are copies
    // of TORSO_GESTURE, which would only repeat that animation.
    for (int i = 0; i < config.rows && i < zyplayer::kAnimationCount; ++i) {
        const zyplayer::Animation& a = config.animations[i];
        AnimationRow row;
        row.name = zyplayer::AnimationName(i);
        row.first = a.first;
        row.frames = a.frames;
        row.loop = a.loop;
        row.fps = a.fps;
        row.reversed = a.reversed;
        row.hasLoop = true;
        rows.push_back(row);
    }
    return true;
}

void Exporter::BuildAnimations() {
    std::vector<AnimationRow> rows = o_.rows;
    if (rows.empty()) {
        std::size_t frames = 0;
        for (const auto& p : parts_) frames = std::max(frames, p.model.frames.size());
        if (frames < 2) return;
        rows.push_back(AnimationRow{"frames", 0, static_cast<int>(frames), 0, o_.fps, false, false});
    }
    // No row keys more frames than the parts hold: frames past them show
    // nothing new, and a row of a million frames would make a file to match.
    std::size_t held = 1;
    for (const auto& p : parts_) held = std::max(held, p.model.frames.size());
    for (const AnimationRow& row : rows) {
        const Role role = RoleOfRow(row.name);
        Json channels = Json::array(), samplers = Json::array();
        const int count = std::min(std::max(1, std::abs(row.frames)), static_cast<int>(held));
        const float fps = row.fps > 0 ? row.fps : o_.fps;
        std::vector<double> times;
        for (int k = 0; k < count; ++k) times.push_back(static_cast<float>(k) / fps);
        int input = -1;
        bool keyed = false;  // a channel of the row holds every key time
        for (std::size_t i = 0; i < parts_.size(); ++i) {
            const ScenePart& p = parts_[i];
            // The head keeps its first frame, as in the game.
            if (p.model.frames.size() < 2 || p.role == Role::Head) continue;
            if (!o_.rows.empty() && !(role == Role::Any || p.role == Role::Any || p.role == role)) continue;
            std::vector<std::size_t> frames;
            for (int k = 0; k < count; ++k) frames.push_back(Clamp(p, row.first + (row.reversed ? count - 1 - k : k)));
            if (input < 0) input = acc_.Data(Attribute{kFloat, false, 1, times}, false, true);
            AnimatePart(i, frames, input, keyed, channels, samplers);
        }
        if (channels.empty()) continue;
        Json anim = {{"name", row.name}, {"channels", channels}, {"samplers", samplers}};
        Json extras = {{"firstFrame", row.first}, {"frames", count}, {"fps", Num(fps)}};
        if (row.hasLoop) extras["loopFrames"] = row.loop;
        if (row.reversed) extras["reversed"] = true;
        anim["extras"] = extras;
        doc_["animations"].push_back(std::move(anim));
    }
}

// The channels of one part in one row: its mesh's weights, then its tags.
bool Exporter::AnimatePart(std::size_t i, const std::vector<std::size_t>& frames, int& input, bool& keyed,
                           Json& channels, Json& samplers) {
    const std::size_t targets = targets_[i];
    if (meshNode_[i] >= 0 && targets) {
        // One frame's target at full weight per key (none for the first
        // frame): nearly all zeros, which a sparse accessor leaves out.
        Attribute w{o_.quantized ? kUnsignedByte : kFloat, o_.quantized, 1, {}};
        w.values.assign(frames.size() * targets, 0.0);
        const double full = o_.quantized ? 255.0 : 1.0;
        for (std::size_t k = 0; k < frames.size(); ++k) {
            const std::size_t f = std::min(frames[k], targets);
            if (f > 0) w.values[k * targets + f - 1] = full;
        }
        channels.push_back({{"sampler", AddSampler(samplers, input, acc_.Data(w, true, false))},
                            {"target", {{"node", meshNode_[i]}, {"path", "weights"}}}});
        keyed = true;
    }
    for (std::size_t t = 0; t < tagNodes_[i].size(); ++t) AnimateTag(i, t, frames, input, keyed, channels, samplers);
    return true;
}

void Exporter::AnimateTag(std::size_t i, std::size_t t, const std::vector<std::size_t>& frames, int input, bool& keyed,
                          Json& channels, Json& samplers) {
    const ScenePart& p = parts_[i];
    Attribute tr{kFloat, false, 3, {}}, rot{kFloat, false, 4, {}};
    std::array<double, 4> prev{0, 0, 0, 1};
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const zymd3::Tag& tag = p.model.tags[frames[k]][t];
        tr.values.insert(tr.values.end(), {tag.origin.x, tag.origin.y, tag.origin.z});
        auto q = QuatOfAxes(tag);
        // Keep neighbours on one hemisphere so that the interpolation takes
        // the short way.
        if (k && q[0] * prev[0] + q[1] * prev[1] + q[2] * prev[2] + q[3] * prev[3] < 0)
            for (double& c : q) c = -c;
        prev = q;
        for (double c : q) rot.values.push_back(static_cast<float>(c));
    }
    for (auto [a, path] : {std::pair{&tr, "translation"}, std::pair{&rot, "rotation"}}) {
        // A tag that keeps still through the row needs one key, once another
        // channel holds every key time (which an import samples).
        int in = input;
        const std::size_t n = a->n;
        if (keyed &&
            std::equal(a->values.begin() + static_cast<std::ptrdiff_t>(n), a->values.end(), a->values.begin())) {
            a->values.resize(n);
            in = acc_.Data(Attribute{kFloat, false, 1, {0.0}}, false, true);
        }
        keyed = true;
        channels.push_back({{"sampler", AddSampler(samplers, in, acc_.Data(*a, false, false))},
                            {"target", {{"node", tagNodes_[i][t]}, {"path", path}}}});
    }
}

}  // namespace zygltf
