// Sheet poses and the labels written on cells.
#include "zyview/sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "zyPlayer.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#if __has_include(<stb/stb_easy_font.h>)
#include <stb/stb_easy_font.h>
#else
#include <stb_easy_font.h>
#endif
#pragma GCC diagnostic pop

namespace zyview {

// Gives one pose per cell, from first to last inclusive: seconds for a player, frame numbers
// otherwise. Zero cells means the count is worked out here, and a negative count gives an empty
// list. `start` is used for players alone.
std::vector<float> SpreadPoses(const Scene& scene, int cells, float start) {
    if (cells < 0) return {};
    if (scene.IsPlayer()) {
        const float span = scene.PlayerSpan();
        // The count is one cell for each frame's worth of the span plus one for its end, held to
        // at least 2 so that both ends show.
        if (cells == 0) cells = std::clamp(static_cast<int>(span * kFramesPerSecond) + 1, 2, kMaxAnimationFrames);
        std::vector<float> times;
        // Dividing by cells - 1 puts the last cell exactly on the end of the span; a single cell
        // would divide by zero, so it takes `start`.
        for (int i = 0; i < cells; ++i) times.push_back(cells == 1 ? start : start + span * i / (cells - 1));
        return times;
    }
    // At least one frame is assumed, so that count - 1 below cannot go negative.
    const int count = std::max(scene.Frames(), 1);
    if (cells == 0) cells = std::min(count, kMaxAnimationFrames);
    std::vector<float> frames;
    // Rounding down keeps whole frames: 6 frames in 4 cells give 0, 1, 3 and 5. With more cells
    // than frames, some repeat: 2 frames in 3 cells give 0, 0 and 1.
    for (int i = 0; i < cells; ++i)
        frames.push_back(cells == 1 ? 0.0f : std::floor(static_cast<float>(i) * (count - 1) / (cells - 1)));
    return frames;
}

// Turns the poses from SpreadPoses into seconds to show each one, in the same order and number.
std::vector<float> PoseDurations(const Scene& scene, const std::vector<float>& poses) {
    std::vector<float> seconds;
    for (std::size_t i = 0; i < poses.size(); ++i) {
        // A pose lasts until the next one. The last has no next and borrows the step before it; a
        // lone pose gets a step of 1, which is a second for a player and a frame for a model.
        const float step = i + 1 < poses.size() ? poses[i + 1] - poses[i] : (i > 0 ? poses[i] - poses[i - 1] : 1.0f);
        // Player poses are already in seconds, while model steps are frames and must be divided by
        // the rate. Both are raised to at least one frame's time, so repeated poses, whose step is
        // 0, still get a duration.
        seconds.push_back(scene.IsPlayer() ? std::max(step, 1.0f / kFramesPerSecond)
                                           : std::max(step, 1.0f) / kFramesPerSecond);
    }
    return seconds;
}

namespace {

// Two decimals, without a trailing ".00" for whole numbers of frames.
std::string Decimals(float value, bool keepWhole) {
    if (!std::isfinite(value)) return "?";
    char text[64];
    // Above 1e9 a whole number keeps its decimals. The longest float still fits the 64 bytes: 39
    // digits, a sign, the point and two decimals.
    if (!keepWhole && value == std::floor(value) && std::fabs(value) < 1e9f) {
        std::snprintf(text, sizeof text, "%.0f", static_cast<double>(value));
    } else {
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    }
    return text;
}

}  // namespace

std::string PoseLabel(const Scene& scene, const std::string& legs, const std::string& torso, float pose) {
    if (!scene.IsPlayer()) return "frame " + Decimals(pose, false);
    std::string label = legs + " " + torso + " " + Decimals(pose, true) + " s";
    const zyplayer::AnimationConfig* config = scene.PlayerAnimations();
    const int a = zyplayer::FindAnimation(legs), b = zyplayer::FindAnimation(torso);
    // Without the animation table, or with a name it does not know, the label stays at its first
    // line; the index -1 must not reach the lookup below.
    if (!config || a < 0 || b < 0) return label;
    // Legs and torso run separate animations at the same time, so each gets its own frame number.
    // Between two frames the nearer one is named, and a lerp of exactly 0.5 names the second.
    auto frame = [&](int animation) {
        const zyplayer::FramePose at = zyplayer::PoseAt(config->animations[animation], pose);
        return std::to_string(at.lerp < 0.5f ? at.a : at.b);
    };
    return label + "\nlegs " + frame(a) + " torso " + frame(b);
}

// Writes white text on a dark box straight into an RGBA picture, with x and y as the top left
// corner of the box.
void Label(std::vector<uint8_t>* rgba, int width, int height, int x, int y, const std::string& text, int scale) {
    // The buffer must hold exactly width * height pixels of four bytes, because `fill` clips
    // against width and height and not against the buffer.
    if (!rgba || width <= 0 || height <= 0 || rgba->size() != static_cast<std::size_t>(width) * height * 4) return;
    constexpr int kVertexBytes = 16;  // x, y, z floats and a colour
    std::vector<char> chars(text.begin(), text.end());
    chars.push_back('\0');
    // Room for 64 quads per character, each of four vertices: 4096 bytes a character, the closing
    // zero included.
    std::vector<unsigned char> vertices(chars.size() * 4 * 64 * kVertexBytes);
    const int quads =
        stb_easy_font_print(0, 0, chars.data(), nullptr, vertices.data(), static_cast<int>(vertices.size()));
    // Fills a rectangle whose right and bottom edges are excluded. Clipping to the picture lets a
    // label hang over its border.
    auto fill = [&](int x0, int y0, int x1, int y1, uint8_t value) {
        for (int py = std::max(0, y0); py < std::min(height, y1); ++py)
            for (int px = std::max(0, x0); px < std::min(width, x1); ++px) {
                uint8_t* p = &(*rgba)[(static_cast<std::size_t>(py) * width + px) * 4];
                p[0] = p[1] = p[2] = value;
                // Opaque, so that the label also shows on a transparent ground.
                p[3] = 255;
            }
    };
    const int textWidth = stb_easy_font_width(chars.data()) * scale,
              textHeight = stb_easy_font_height(chars.data()) * scale;
    // The extra width is a margin of one `scale` on either side of the text, which itself starts
    // one `scale` in from the box's corner.
    fill(x, y, x + textWidth + 2 * scale, y + textHeight + scale, 0x10);
    for (int q = 0; q < quads; ++q) {
        // Only x and y, the first eight of a vertex's 16 bytes, are wanted. They are copied out
        // because the buffer is plain bytes, not floats.
        float corners[4][2];
        for (int v = 0; v < 4; ++v)
            std::memcpy(corners[v], &vertices[(static_cast<std::size_t>(q) * 4 + v) * kVertexBytes], sizeof corners[v]);
        const float qx0 = std::min({corners[0][0], corners[1][0], corners[2][0], corners[3][0]});
        const float qx1 = std::max({corners[0][0], corners[1][0], corners[2][0], corners[3][0]});
        const float qy0 = std::min({corners[0][1], corners[1][1], corners[2][1], corners[3][1]});
        const float qy1 = std::max({corners[0][1], corners[1][1], corners[2][1], corners[3][1]});
        fill(x + scale + static_cast<int>(qx0 * scale), y + scale + static_cast<int>(qy0 * scale),
             x + scale + static_cast<int>(qx1 * scale), y + scale + static_cast<int>(qy1 * scale), 0xFF);
    }
}

void LabelCells(std::vector<uint8_t>* rgba, int width, int height, int cols, const std::vector<std::string>& texts) {
    if (cols < 1 || texts.empty()) return;
    // Rounded up, so a part-filled last row counts: 7 texts in 3 columns give (7 + 2) / 3 = 3
    // rows.
    const int rows =
        static_cast<int>((texts.size() + static_cast<std::size_t>(cols) - 1) / static_cast<std::size_t>(cols));
    const int cellWidth = width / cols, cellHeight = height / std::max(rows, 1);
    // Letters grow with the cells: a cell 512 pixels high gives a scale of 2, and anything under
    // 512 gives 1.
    const int scale = std::max(1, cellHeight / 256);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Texts run along a row before the next row starts, so text 4 of 3 columns lands in column
        // 1, row 1, counting from 0.
        const int col = static_cast<int>(i) % cols, row = static_cast<int>(i) / cols;
        Label(rgba, width, height, col * cellWidth + 2, row * cellHeight + 2, texts[i], scale);
    }
}

}  // namespace zyview
