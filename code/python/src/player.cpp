// Players: the player module's loading of a folder, its animation table and
// skin sets, and a pose placed through the tags as `zymodel render --player`
// draws it.
#include <algorithm>
#include <array>
#include <cmath>

#include "binding.h"
#include "vekQModel.h"
#include "zyPlayer.h"
#include "zymd3/players.h"

namespace zypy {

namespace {

// Part indexes run lower, upper, head throughout: the names, `parts`, PartPath, and the poses and
// matrices built in pose all rely on this order.
constexpr int kParts = 3;
const char* const kPartNames[kParts] = {"lower", "upper", "head"};

// The object behind Python's Player. Load is its only constructor and throws when `player` is
// null, so the properties and pose dereference it without a check.
struct PlayerObject {
    std::unique_ptr<zyplayer::Player> player;
    std::string folder, skinSet;
    std::vector<std::string> sets;
    // Parsed separately from the library's own copies: vertices are computed from these, tag
    // matrices from the handles inside `player`.
    std::array<ModelPtr, kParts> parts;

    ~PlayerObject() {
        // The handles belong to the library's registry, shared by every thread.
        py::gil_scoped_release release;
        // Declared after `release` and so destroyed before it: the mutex is free again before this
        // thread waits for the GIL. The reverse order could deadlock with a thread that holds the
        // GIL and wants the mutex.
        const std::lock_guard<std::mutex> hold(RuntimeLock());
        player.reset();
    }
};

// The matrix of `tag` of a loaded part in its pose; identity when the part
// has no such tag.
std::array<float, 16> TagMatrix(void* handle, const char* tag) {
    // Stays the identity for a null handle or a failed lookup, so a part without the tag is placed
    // at its parent's origin. The tag name is copied because the call takes a mutable char
    // pointer.
    std::array<float, 16> out{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::string name = tag;
    D3DXMATRIX m;
    if (handle && vekQModel_GetTagAnimated(handle, name.data(), &m) >= 0)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) out[4 * r + c] = m.m[r][c];
    return out;
}

// a * b, row vectors (a applied first).
std::array<float, 16> Times(const std::array<float, 16>& a, const std::array<float, 16>& b) {
    // Zero-filled first, since the loops only add to it.
    std::array<float, 16> out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) out[4 * r + c] += a[4 * r + k] * b[4 * k + c];
    return out;
}

// Copies into a new numpy array, so the GIL must be held.
py::array_t<float> Matrix(const std::array<float, 16>& m) {
    py::array_t<float> out({4, 4});
    std::copy(m.begin(), m.end(), out.mutable_data());
    return out;
}

// Every surface of a part at frames a and b blended by `lerp`, in the file's
// axes, placed by `place` (drawing axes, row vectors).
std::vector<float> Placed(const zymd3::Model& model, zyplayer::FramePose pose, const std::array<float, 16>& place) {
    std::vector<float> out;
    // The outer max keeps `last` at 0 for a model without frames, as clamp needs an upper bound no
    // lower than 0. With 10 frames, `last` is 9 and a pose frame of 12 becomes 9.
    const int last = std::max(static_cast<int>(model.frames.size()) - 1, 0);
    const std::size_t a = static_cast<std::size_t>(std::clamp(pose.a, 0, last));
    const std::size_t b = static_cast<std::size_t>(std::clamp(pose.b, 0, last));
    for (const zymd3::Surface& s : model.surfaces) {
        // A surface without frames adds no vertices; the others follow each other in file order,
        // three floats per vertex.
        if (s.frames.empty()) continue;
        const std::size_t v = s.texCoords.size();
        std::vector<float> pa(v * 3), pb(v * 3);
        // Clamped a second time because the surface's own frame list is what gets indexed, and it
        // may be shorter than the model's.
        SurfacePositions(model, s, std::min(a, s.frames.size() - 1), pa.data());
        SurfacePositions(model, s, std::min(b, s.frames.size() - 1), pb.data());
        for (std::size_t i = 0; i < v; ++i) {
            float p[3];
            // With lerp 0.25 a coordinate is 0.75 of frame a plus 0.25 of frame b.
            for (int k = 0; k < 3; ++k) p[k] = pa[3 * i + k] * (1.0f - pose.lerp) + pb[3 * i + k] * pose.lerp;
            // To the drawing axes, through the matrix, and back.
            const float d[3] = {p[0], p[2], p[1]};
            float q[3];
            // The vector counts as having w = 1, so row 3 of the matrix (elements 12 to 14) is the
            // translation. Swapping y and z is its own inverse, so the same swap turns q back into
            // the file's axes.
            for (int c = 0; c < 3; ++c)
                q[c] = d[0] * place[c] + d[1] * place[4 + c] + d[2] * place[8 + c] + place[12 + c];
            out.insert(out.end(), {q[0], q[2], q[1]});
        }
    }
    return out;
}

// Builds the Python object in two passes: the library loads the player for posing, then each
// part's file is parsed again for its vertices. Arguments are checked first, while the GIL is held
// for Python calls and nothing is loaded yet.
std::shared_ptr<PlayerObject> Load(py::object folderObject, const std::string& skinSet, int level) {
    std::string folder;
    if (!AsPath(folderObject, &folder)) throw py::type_error("Player takes a folder name or path");
    if (level < 0 || level > zyplayer::kMaxDetailLevel)
        throw py::value_error("level is 0 to " + std::to_string(zyplayer::kMaxDetailLevel));
    // Created outside the locked block on purpose. If something inside throws, the mutex is
    // released before this object's destructor locks it; the mutex is not recursive.
    auto object = std::make_shared<PlayerObject>();
    object->folder = folder;
    object->skinSet = skinSet;
    std::string error;
    {
        py::gil_scoped_release release;
        const std::lock_guard<std::mutex> hold(RuntimeLock());
        EnsureLibrary();
        object->sets = zyplayer::SkinSets(folder);
        object->player = std::make_unique<zyplayer::Player>();
        if (!object->player->Load(folder, level, skinSet, &error)) {
            // A null `player` is the failure signal tested after the block. It is reset here,
            // under the lock that releasing library handles needs.
            object->player.reset();
        } else {
            for (int i = 0; i < kParts; ++i) {
                auto data = std::make_shared<ModelData>();
                zymd3::Findings findings;
                // The Locked variant, because this thread already holds RuntimeLock and ReadNamed
                // would try to take it again.
                std::optional<zymd3::Model> m = zymd3::Read(ReadNamedLocked(object->player->PartPath(i)), findings);
                if (!m) {
                    error = object->player->PartPath(i) + ": " + Reason(findings, "cannot be read");
                    object->player.reset();
                    break;
                }
                data->model = std::move(*m);
                data->origin = object->player->PartPath(i);
                object->parts[static_cast<std::size_t>(i)] = data;
            }
        }
    }
    if (!object->player) {
        // The kind of failure is known only from the message text, so these two phrases decide
        // between FileNotFoundError and zymodel.Error. Rewording them where they are produced
        // changes the Python exception type.
        if (error.find("no such") != std::string::npos || error.find("cannot load") != std::string::npos)
            throw NotFound(error);
        throw Error("PLAYER: " + error);
    }
    return object;
}

// Turns a name into an index valid for `animations`, or raises ValueError with `what` telling
// which argument was wrong.
int Animation(const std::string& name, const char* what) {
    const int index = zyplayer::FindAnimation(name);
    if (index < 0) throw py::value_error(std::string(what) + " names no animation: " + name);
    return index;
}

}  // namespace

void RegisterPlayer(py::module_& m) {
    py::class_<PlayerObject, std::shared_ptr<PlayerObject>>(m, "Player")
        .def(py::init(&Load), py::arg("folder"), py::arg("skin_set") = "default", py::arg("level") = 0)
        .def_property_readonly("folder", [](const PlayerObject& p) { return p.folder; })
        .def_property_readonly("skin_set", [](const PlayerObject& p) { return p.skinSet; })
        .def_property_readonly("skin_sets", [](const PlayerObject& p) { return p.sets; })
        .def_property_readonly("level", [](const PlayerObject& p) { return p.player->Level(); })
        .def_property_readonly("parts",
                               [](const PlayerObject& p) {
                                   // The dictionary is new on each access but its values share
                                   // ownership of the parsed parts, so a part stays valid after
                                   // the Player is gone.
                                   py::dict parts;
                                   for (int i = 0; i < kParts; ++i)
                                       parts[kPartNames[i]] = p.parts[static_cast<std::size_t>(i)];
                                   return parts;
                               })
        .def_property_readonly("part_paths",
                               [](const PlayerObject& p) {
                                   py::dict paths;
                                   for (int i = 0; i < kParts; ++i) paths[kPartNames[i]] = p.player->PartPath(i);
                                   return paths;
                               })
        .def_property_readonly("sex", [](const PlayerObject& p) { return std::string(1, p.player->Config().sex); })
        .def_property_readonly("footsteps", [](const PlayerObject& p) { return p.player->Config().footsteps; })
        .def_property_readonly("head_offset",
                               [](const PlayerObject& p) {
                                   // Copied into a tuple, so Python keeps no pointer into the
                                   // player's configuration.
                                   const float* o = p.player->Config().headOffset;
                                   return py::make_tuple(o[0], o[1], o[2]);
                               })
        .def_property_readonly("warnings", [](const PlayerObject& p) { return p.player->Config().warnings; })
        .def_property_readonly("animations",
                               [](const PlayerObject& p) {
                                   py::list out;
                                   const zyplayer::AnimationConfig& c = p.player->Config();
                                   // The list keeps the library's animation order, so a position
                                   // in it equals the index that FindAnimation gives.
                                   for (int i = 0; i < zyplayer::kAnimationCount; ++i) {
                                       const zyplayer::Animation& a = c.animations[i];
                                       py::dict d;
                                       d["name"] = zyplayer::AnimationName(i);
                                       d["first"] = a.first;
                                       d["frames"] = a.frames;
                                       d["loop"] = a.loop;
                                       d["fps"] = a.fps;
                                       d["reversed"] = a.reversed;
                                       d["fits"] = a.fits;
                                       out.append(d);
                                   }
                                   return out;
                               })
        .def(
            "pose",
            [](PlayerObject& p, const std::string& legsName, const std::string& torsoName, float time) {
                const int legs = Animation(legsName, "legs");
                const int torso = Animation(torsoName, "torso");
                // isfinite comes first because a NaN would pass the `time < 0` test.
                if (!std::isfinite(time) || time < 0)
                    throw py::value_error("time needs a number of seconds, 0 or more");
                const zyplayer::AnimationConfig& c = p.player->Config();
                // The legs animation drives the lower part and the torso animation the upper; the
                // head has no animation and takes a default FramePose.
                const zyplayer::FramePose poses[kParts] = {
                    zyplayer::PoseAt(c.animations[legs], time), zyplayer::PoseAt(c.animations[torso], time), {}};
                std::array<float, 16> torsoTag{}, headTag{};
                std::array<std::vector<float>, kParts> placed;
                {
                    py::gil_scoped_release release;
                    {
                        const std::lock_guard<std::mutex> hold(RuntimeLock());
                        // Pose changes state kept in the player, and the tag lookups read that
                        // state. All three stay under one lock so that another thread cannot pose
                        // the same player in between.
                        p.player->Pose(legs, torso, time);
                        torsoTag = TagMatrix(p.player->Lower(), "tag_torso");
                        // Head to upper part first, then upper to lower: the product puts the head
                        // straight into the lower part's space, which is the space of the whole
                        // result.
                        headTag = Times(TagMatrix(p.player->Upper(), "tag_head"), torsoTag);
                    }
                    const std::array<float, 16> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
                    // Placed works on the parsed parts and not on library handles, so it runs
                    // after the lock is dropped and other threads can use the library meanwhile.
                    const std::array<float, 16>* places[kParts] = {&identity, &torsoTag, &headTag};
                    for (int i = 0; i < kParts; ++i)
                        placed[static_cast<std::size_t>(i)] =
                            Placed(p.parts[static_cast<std::size_t>(i)]->model, poses[i], *places[i]);
                }
                py::dict out;
                py::dict frames;
                for (int i = 0; i < kParts; ++i) {
                    const std::vector<float>& v = placed[static_cast<std::size_t>(i)];
                    // One row per vertex: 24 floats become an array of shape (8, 3). Arrays are
                    // made only here, once the GIL is held again.
                    py::array_t<float> a({static_cast<py::ssize_t>(v.size() / 3), py::ssize_t{3}});
                    std::copy(v.begin(), v.end(), a.mutable_data());
                    out[kPartNames[i]] = a;
                    // The frames as PoseAt gave them; Placed clamps its own copy, so a number here
                    // can exceed the part's last frame.
                    frames[kPartNames[i]] = py::make_tuple(poses[i].a, poses[i].b, poses[i].lerp);
                }
                // The matrices are in the drawing axes while the vertex arrays are in the file's
                // axes, with y and z swapped. Code applying a matrix to file vertices has to swap
                // before and after, as Placed does.
                py::dict tags;
                tags["tag_torso"] = Matrix(torsoTag);
                tags["tag_head"] = Matrix(headTag);
                out["tags"] = tags;
                out["frames"] = frames;
                return out;
            },
            py::arg("legs") = "LEGS_IDLE", py::arg("torso") = "TORSO_STAND", py::arg("time") = 0.0f)
        .def("__repr__", [](const PlayerObject& p) { return "<zymodel.Player " + p.folder + ">"; });
}

}  // namespace zypy
