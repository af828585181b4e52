// animation.cfg: the header keywords and the table of animation rows, read
// as the game reads them, and the game's rule for the frame shown at a time.
#define ZYPLAYER_API VEK_EXPORT
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zyFileIO.h"
#include "zyPlayer.h"

namespace zyplayer {
namespace {

// Turns the text of an animation.cfg into an AnimationConfig and works out which two frames to
// blend at a given time. ReadAnimationConfig loads the file and passes it to ParseAnimationConfig,
// which draws words from Words, first for the header and then for rows of four numbers. A row's
// position alone decides which animation it is, so the order of this table matters. CheckFrames
// comes later, once the frame counts of the loaded parts are known, and PoseAt needs just one
// parsed row.
const char* const kNames[kAnimationCount] = {
    "BOTH_DEATH1",    "BOTH_DEAD1",    "BOTH_DEATH2",     "BOTH_DEAD2",   "BOTH_DEATH3",    "BOTH_DEAD3",
    "TORSO_GESTURE",  "TORSO_ATTACK",  "TORSO_ATTACK2",   "TORSO_DROP",   "TORSO_RAISE",    "TORSO_STAND",
    "TORSO_STAND2",   "LEGS_WALKCR",   "LEGS_WALK",       "LEGS_RUN",     "LEGS_BACK",      "LEGS_SWIM",
    "LEGS_JUMP",      "LEGS_LAND",     "LEGS_JUMPB",      "LEGS_LANDB",   "LEGS_IDLE",      "LEGS_IDLECR",
    "LEGS_TURN",      "TORSO_GETFLAG", "TORSO_GUARDBASE", "TORSO_PATROL", "TORSO_FOLLOWME", "TORSO_AFFIRMATIVE",
    "TORSO_NEGATIVE",
};
const char* const kFootsteps[] = {"default", "normal", "boot", "flesh", "mech", "energy"};

// Whitespace-separated words; "//" to the end of the line and "/* */" are
// comments, as in the game's own tokenizer. A word in double quotes may hold
// blanks.
class Words {
public:
    Words(const char* text, size_t size) : p_(text), end_(text + size) {}

    // False means the end of the text. A quoted "" returns true with an empty word, so callers
    // must go by the result and not by the word.
    bool Next(std::string* word) {
        word->clear();
        for (;;) {
            while (p_ < end_ && static_cast<unsigned char>(*p_) <= ' ') ++p_;
            if (p_ + 1 < end_ && p_[0] == '/' && p_[1] == '/') {
                while (p_ < end_ && *p_ != '\n') ++p_;
            } else if (p_ + 1 < end_ && p_[0] == '/' && p_[1] == '*') {
                p_ += 2;
                while (p_ + 1 < end_ && !(p_[0] == '*' && p_[1] == '/')) ++p_;
                // A comment left open swallows the rest of the text.
                p_ = p_ + 1 < end_ ? p_ + 2 : end_;
            } else {
                break;
            }
        }
        if (p_ >= end_) return false;
        if (*p_ == '"') {
            ++p_;
            while (p_ < end_ && *p_ != '"') word->push_back(*p_++);
            if (p_ < end_) ++p_;
            return true;
        }
        while (p_<end_&& static_cast<unsigned char>(*p_)> ' ') {
            // A comment may touch the word before it: "12//x" gives "12".
            if (p_ + 1 < end_ && p_[0] == '/' && (p_[1] == '/' || p_[1] == '*')) break;
            word->push_back(*p_++);
        }
        return true;
    }
    // The next word without taking it.
    bool Peek(std::string* word) {
        const char* keep = p_;
        const bool any = Next(word);
        p_ = keep;
        return any;
    }

private:
    const char* p_;
    const char* end_;
};

bool ParseInt(const std::string& word, int* out) {
    // strtol would stop at the terminator of an empty word and the check below would take it for
    // 0.
    if (word.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(word.c_str(), &end, 10);
    // The whole word must be used up, so "12.0" is refused. The limit of a million leaves room in
    // an int for the negation and subtraction done on rows later.
    if (*end || errno == ERANGE || value < -1000000 || value > 1000000) return false;
    *out = static_cast<int>(value);
    return true;
}

bool ParseFloat(const std::string& word, float* out) {
    if (word.empty()) return false;
    char* end = nullptr;
    const float value = std::strtof(word.c_str(), &end);
    // strtof accepts "inf" and "nan" and returns infinity on overflow; none of them may reach the
    // frame arithmetic.
    if (*end || !std::isfinite(value)) return false;
    *out = value;
    return true;
}

bool StartsRow(const std::string& word) {
    // "-5" starts a row, a lone "-" does not. Words such as ".5" or "+5" are still taken as header
    // words.
    return !word.empty() && ((word[0] >= '0' && word[0] <= '9') || (word[0] == '-' && word.size() > 1));
}

std::string Fail(std::string* error, std::string why) {
    if (error) *error = why;
    return why;
}

}  // namespace

const char* AnimationName(int index) {
    return index >= 0 && index < kAnimationCount ? kNames[index] : nullptr;
}

int FindAnimation(const std::string& name) {
    for (int i = 0; i < kAnimationCount; ++i)
        if (strcasecmp(name.c_str(), kNames[i]) == 0) return i;
    return -1;
}

// In the order of kNames, rows 0 to 5 belong to both parts and 13 to 24 to the legs. Torso rows
// lie on either side of the legs, hence the fall-through.
Part PartOf(int index) {
    if (index < TORSO_GESTURE) return Part::kBoth;
    if (index >= LEGS_WALKCR && index < TORSO_GETFLAG) return Part::kLegs;
    return Part::kTorso;
}

bool ParseAnimationConfig(const char* text, size_t size, AnimationConfig* out, std::string* error) {
    if (!out || (!text && size)) {
        Fail(error, "no text");
        return false;
    }
    if (size > kMaxConfigBytes) {
        Fail(error, "larger than " + std::to_string(kMaxConfigBytes) + " bytes");
        return false;
    }
    // Filled locally and moved to the caller at the very end, so a failed parse leaves *out as it
    // was.
    AnimationConfig config;
    Words words(text ? text : "", size);
    std::string word;
    // The header: keywords until the first word that starts a number.
    while (words.Peek(&word) && !StartsRow(word)) {
        words.Next(&word);
        if (strcasecmp(word.c_str(), "footsteps") == 0) {
            std::string kind;
            if (!words.Next(&kind)) break;
            bool known = false;
            for (const char* k : kFootsteps) {
                if (strcasecmp(kind.c_str(), k) == 0) {
                    // Takes the spelling of the table, whatever case the file uses.
                    config.footsteps = k;
                    known = true;
                }
            }
            if (!known) config.warnings.push_back("unknown footsteps \"" + kind + "\": default");
        } else if (strcasecmp(word.c_str(), "headoffset") == 0) {
            for (float& v : config.headOffset) {
                std::string number;
                if (!words.Next(&number) || !ParseFloat(number, &v)) {
                    Fail(error, "headoffset wants three numbers");
                    return false;
                }
            }
        } else if (strcasecmp(word.c_str(), "sex") == 0) {
            std::string kind;
            if (!words.Next(&kind)) break;
            // The first letter decides: "Female" gives 'f', and anything but f or n ends up as
            // 'm'.
            const char c = kind.empty() ? 'm' : static_cast<char>(std::tolower(static_cast<unsigned char>(kind[0])));
            config.sex = (c == 'f' || c == 'n') ? c : 'm';
        } else if (strcasecmp(word.c_str(), "fixedlegs") == 0) {
            config.fixedLegs = true;
        } else if (strcasecmp(word.c_str(), "fixedtorso") == 0) {
            config.fixedTorso = true;
        } else {
            // Just this one word is skipped; if a number follows it, the header ends there and the
            // rows begin.
            config.warnings.push_back("unknown word \"" + word + "\" skipped");
        }
    }

    int skip = 0;
    int row = 0;
    for (; row < kAnimationCount; ++row) {
        std::string fields[4];
        int got = 0;
        while (got < 4 && words.Next(&fields[got])) ++got;
        // The text may end between two rows but not inside one. Line breaks play no part, as Words
        // treats them as blanks.
        if (got == 0) break;
        const std::string where = std::string("row ") + std::to_string(row + 1) + " (" + kNames[row] + ")";
        if (got < 4) {
            Fail(error, where + " has " + std::to_string(got) + " of its 4 numbers");
            return false;
        }
        Animation& a = config.animations[row];
        float fps = 0;
        if (!ParseInt(fields[0], &a.first) || !ParseInt(fields[1], &a.frames) || !ParseInt(fields[2], &a.loop) ||
            !ParseFloat(fields[3], &fps)) {
            Fail(error,
                 where + " is not four numbers: " + fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3]);
            return false;
        }
        // A negative count means the row plays backwards: -8 becomes 8 frames with the reversed
        // flag, which PoseAt applies.
        if (a.frames < 0) {
            a.frames = -a.frames;
            a.reversed = true;
        }
        if (a.first < 0 || a.loop < 0 || fps < 0) {
            Fail(error, where + " has a negative first frame, loop or speed");
            return false;
        }
        a.fps = fps == 0 ? 1.0f : fps;
        // The legs file holds no torso-only frames: its rows start that much
        // earlier than the numbering of the file, which counts them.
        if (row == LEGS_WALKCR) skip = a.first - config.animations[TORSO_GESTURE].first;
        // With TORSO_GESTURE at 90 and LEGS_WALKCR at 150, skip is 60: that row moves to 90, and a
        // legs row at 160 to 100. skip is taken from the first legs row before its own shift and
        // serves all later ones.
        if (PartOf(row) == Part::kLegs) a.first -= skip;
    }
    if (row < kRequiredRows) {
        Fail(error, std::to_string(row) + " animation rows; " + std::to_string(kRequiredRows) + " are needed");
        return false;
    }
    config.rows = row;
    // Rows the file leaves out play the gesture, so each index holds a usable animation;
    // config.rows tells how many were really read.
    for (int i = row; i < kAnimationCount; ++i) config.animations[i] = config.animations[TORSO_GESTURE];
    if (words.Next(&word)) config.warnings.push_back("text after the last row ignored: \"" + word + "\"");
    *out = std::move(config);
    return true;
}

bool ReadAnimationConfig(const std::string& path, AnimationConfig* out, std::string* error) {
    void* data = nullptr;
    size_t size = 0;
    if (vekFileIO_ReadFile(path.c_str(), &data, &size, kMaxConfigBytes) != 0) {
        Fail(error, path + ": " + vekFileIO_LastReadError());
        return false;
    }
    const bool ok = ParseAnimationConfig(static_cast<const char*>(data), size, out, error);
    // Can go now, whether or not the parse succeeded, because Words copies each word out of the
    // buffer.
    vekFileIO_FreeFile(data);
    if (!ok && error) *error = path + ": " + *error;
    return ok;
}

void CheckFrames(AnimationConfig* config, int lowerFrames, int upperFrames) {
    if (!config) return;
    for (int i = 0; i < kAnimationCount; ++i) {
        Animation& a = config->animations[i];
        const Part part = PartOf(i);
        // A row for both parts must fit the one with fewer frames.
        const int count = part == Part::kLegs    ? lowerFrames
                          : part == Part::kTorso ? upperFrames
                                                 : std::min(lowerFrames, upperFrames);
        // A row of no frames still counts as one, since PoseAt shows its first. First 90 with 40
        // frames gives an end of 130, so a part of 130 frames fits and one of 129 does not.
        const long end = static_cast<long>(a.first) + (a.frames > 0 ? a.frames : 1);
        // The first frame can be negative here although the parser refuses negative input: the
        // legs shift may have taken it below 0.
        a.fits = a.first >= 0 && end <= count;
        if (!a.fits) {
            const char* on = part == Part::kLegs ? "lower" : part == Part::kTorso ? "upper" : "lower and upper";
            config->warnings.push_back(std::string(kNames[i]) + ": frames " + std::to_string(a.first) + " to " +
                                       std::to_string(end - 1) + " lie outside the " + std::to_string(count) +
                                       " frames of " + on);
        }
    }
}

FramePose PoseAt(const Animation& animation, float seconds) {
    FramePose pose;
    const long long n = animation.frames;
    pose.a = pose.b = animation.first;
    if (n <= 0) return pose;
    double f = static_cast<double>(seconds) * animation.fps;
    if (!(f > 0)) f = 0;  // NaN and times before the start show the first frame
    // Keeps the conversion to long long below within range.
    f = std::min(f, 1e15);
    const long long whole = static_cast<long long>(std::floor(f));
    // A loop longer than the row means the whole row.
    const long long loop = std::min<long long>(animation.loop, n);
    // The frame of the row shown at step j of the animation.
    const auto step = [&](long long j) {
        // With n = 10 and loop = 4, steps 0 to 9 play once, step 10 gives 6, step 13 gives 9 and
        // step 14 gives 6 again.
        if (j < n) return j;
        if (loop > 0) return n - loop + (j - n) % loop;
        return n - 1;
    };
    // Passing the next step through the same rule blends across the loop's seam: in that example f
    // = 9.25 mixes frame 9 with frame 6 by 0.25.
    const long long a = step(whole), b = step(whole + 1);
    const bool holding = whole >= n - 1 && loop == 0;
    const auto frame = [&](long long k) {
        // Reversal comes after looping, so a backward row loops over its earliest frames: with
        // first 20 and n = 10, k = 0 shows 29 and k = 9 shows 20.
        return animation.first + static_cast<int>(animation.reversed ? n - 1 - k : k);
    };
    pose.a = frame(a);
    pose.b = frame(b);
    pose.lerp = holding ? 0.0f : static_cast<float>(f - static_cast<double>(whole));
    return pose;
}

}  // namespace zyplayer
