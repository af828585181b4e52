// Shader script parsing: blocks by brace depth (1 the shader, 2 a stage),
// directives one to a line, words compared without regard to case.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "zyshScript.h"

namespace zysh {
namespace {

// Waves count their phase in periods, so this turns a period into radians for std::sin and, in
// ShaderDeformMap, turns the radians of a bulge into periods.
constexpr float kTwoPi = 6.28318531f;
constexpr float kDegreesToRadians = 3.14159265f / 180.0f;

// The C library's isspace, without a call for ASCII.
bool IsBlank(char c) {
    // isspace is defined only for EOF and the values of an unsigned char, so a negative char must
    // not reach it.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80) return u == ' ' || (u >= '\t' && u <= '\r');
    return std::isspace(u) != 0;
}

std::string Lower(std::string text) {
    for (char& c : text) c = LowerByte(c);
    return text;
}

// '/' separators, lower case, no leading separator.
std::string NameKey(const std::string& name) {
    std::string out = name;
    for (char& c : out) c = FoldNameByte(c);
    // Every leading separator goes, not just one; a name of nothing but separators gives an empty
    // key, which ParseScriptFile then treats as no name at all.
    const size_t start = out.find_first_not_of('/');
    return start == std::string::npos ? std::string() : out.substr(start);
}

// The words of a script one at a time, without copying more than the word
// at hand: braces stand alone, quotes group, comments go (a block comment
// may run over lines), and the end of each line is told apart.
class Lexer {
public:
    // LineEnd is a token because the arguments of a directive stop there; a Brace stops them too,
    // so "name {" on one line reads the same as on two. End comes again at each further call.
    enum class Token { Word, Brace, LineEnd, End };
    Lexer(const char* data, size_t size) : data_(data), size_(size) {}
    // The line of the token last read. A LineEnd still counts as part of the line it closes, so an
    // error found while handling it names the right line.
    int Line() const { return line_; }

    // The next token; `word` holds a word's text or the brace.
    Token Next(std::string* word) {
        // A held token goes out before any new reading and before the line count moves on, so a
        // directive whose LineEnd was held is still reported on its own line.
        if (held_) {
            held_ = false;
            word->swap(heldWord_);
            return heldToken_;
        }
        if (lineEnded_ && pos_ < size_) {
            ++line_;
            lineEnded_ = false;
        }
        word->clear();
        while (pos_ < size_) {
            const char c = data_[pos_];
            if (c == '\n') {
                // A pending word goes out first and the newline stays unread, so the next call
                // finds it with an empty word and returns LineEnd. Quotes and braces below wait
                // their turn in the same way.
                if (!word->empty()) return Token::Word;
                ++pos_;
                lineEnded_ = true;
                return Token::LineEnd;
            }
            // The flag outlives the call, and newlines are tested above it, so a block comment
            // over several lines still gives a LineEnd for each. Arguments after such a comment
            // therefore do not belong to the directive before it.
            if (inComment_) {
                // To the next '*' or the end of the line, whichever comes first.
                while (pos_ < size_ && data_[pos_] != '*' && data_[pos_] != '\n') ++pos_;
                if (pos_ < size_ && data_[pos_] == '*') {
                    if (pos_ + 1 < size_ && data_[pos_ + 1] == '/') {
                        inComment_ = false;
                        ++pos_;
                    }
                    ++pos_;
                }
                continue;
            }
            const bool slashNext = c == '/' && pos_ + 1 < size_ && data_[pos_ + 1] == '/';
            const bool starNext = c == '/' && pos_ + 1 < size_ && data_[pos_ + 1] == '*';
            // A word in progress is kept here: for "abc//x" the skip stops at the newline, and the
            // branch above then returns "abc".
            if (slashNext) {
                while (pos_ < size_ && data_[pos_] != '\n') ++pos_;
                continue;
            }
            if (starNext) {
                inComment_ = true;
                pos_ += 2;
                if (!word->empty()) return Token::Word;
                continue;
            }
            if (c == '"') {
                if (!word->empty()) return Token::Word;
                size_t end = pos_ + 1;
                while (end < size_ && data_[end] != '"' && data_[end] != '\n') ++end;
                word->assign(data_ + pos_ + 1, end - pos_ - 1);
                // An unclosed quote ends at its line's end, with the newline left unread so that
                // LineEnd still follows.
                pos_ = end < size_ && data_[end] == '"' ? end + 1 : end;
                // Empty quotes give no token, so they do not take up an argument position.
                if (!word->empty()) return Token::Word;
                continue;
            }
            if (c == '{' || c == '}') {
                if (!word->empty()) return Token::Word;
                ++pos_;
                word->assign(1, c);
                return Token::Brace;
            }
            if (IsBlank(c)) {
                ++pos_;
                if (!word->empty()) return Token::Word;
                continue;
            }
            // A run of plain characters at once.
            size_t end = pos_ + 1;
            while (end < size_ && !IsSpecial(data_[end])) ++end;
            // The first character is taken unchecked, as the tests above have ruled out any
            // special meaning: a lone '/' or '*' is plain text. That also guarantees progress. A
            // path such as "a/b" is built from the runs "a" and "/b".
            word->append(data_ + pos_, end - pos_);
            pos_ = end;
        }
        // The last word of a file without a final newline comes out here; the call after it
        // returns End.
        return word->empty() ? Token::End : Token::Word;
    }

    // The token just read comes again at the next call.
    void Hold(Token token, std::string* word) {
        // There is room for one token only, so a second Hold before the next call to Next would
        // overwrite the first. The swap leaves `word` with old contents, not to be used until Next
        // fills it again.
        held_ = true;
        heldToken_ = token;
        heldWord_.swap(*word);
    }

private:
    // Characters that end a run of a word's plain ones.
    static bool IsSpecial(char c) {
        return c == '\n' || c == '"' || c == '{' || c == '}' || c == '/' || c == '*' || IsBlank(c);
    }

    // Borrowed, not owned: the bytes must outlive the lexer. They need no terminating zero, since
    // each read is checked against size_.
    const char* data_;
    size_t size_;
    size_t pos_ = 0;
    int line_ = 1;
    bool lineEnded_ = false;
    bool inComment_ = false;
    bool held_ = false;
    Token heldToken_ = Token::End;
    std::string heldWord_;
};

// A number, or `fallback` when the word is missing or no number.
float Number(const std::vector<std::string>& args, size_t index, float fallback = 0.0f) {
    if (index >= args.size()) return fallback;
    const char* text = args[index].c_str();
    char* end = nullptr;
    // strtof takes the longest numeric start, so "0.5x" gives 0.5. Text without one leaves `end`
    // at `text`, and an overflow gives infinity; both end in the fallback, as do "inf" and "nan",
    // so no value from here is ever non-finite.
    const float value = std::strtof(text, &end);
    if (end == text || !std::isfinite(value)) return fallback;
    return value;
}

// Compares without regard to case; `out` is left alone when the name is not in the table.
bool ParseFactor(const std::string& word, BlendFactor* out) {
    static const struct {
        const char* name;
        BlendFactor factor;
    } kFactors[] = {
        {"gl_zero", BlendFactor::Zero},
        {"gl_one", BlendFactor::One},
        {"gl_src_color", BlendFactor::SrcColor},
        {"gl_one_minus_src_color", BlendFactor::OneMinusSrcColor},
        {"gl_dst_color", BlendFactor::DstColor},
        {"gl_one_minus_dst_color", BlendFactor::OneMinusDstColor},
        {"gl_src_alpha", BlendFactor::SrcAlpha},
        {"gl_one_minus_src_alpha", BlendFactor::OneMinusSrcAlpha},
        {"gl_dst_alpha", BlendFactor::DstAlpha},
        {"gl_one_minus_dst_alpha", BlendFactor::OneMinusDstAlpha},
        {"gl_src_alpha_saturate", BlendFactor::SrcAlphaSaturate},
    };
    const std::string w = Lower(word);
    for (const auto& f : kFactors) {
        if (w == f.name) {
            *out = f.factor;
            return true;
        }
    }
    return false;
}

// Takes either one of the three short forms or a pair of factors. Both factors are read into
// locals first, so a pair with one bad name leaves the stage's blending as it was.
void ParseBlend(const std::vector<std::string>& args, Stage* stage) {
    if (args.empty()) return;
    const std::string kind = Lower(args[0]);
    BlendFactor source = BlendFactor::One, destination = BlendFactor::Zero;
    if (kind == "add") {
        source = destination = BlendFactor::One;
    } else if (kind == "filter") {
        source = BlendFactor::DstColor;
        destination = BlendFactor::Zero;
    } else if (kind == "blend") {
        source = BlendFactor::SrcAlpha;
        destination = BlendFactor::OneMinusSrcAlpha;
    } else if (args.size() < 2 || !ParseFactor(args[0], &source) || !ParseFactor(args[1], &destination)) {
        return;
    }
    stage->source = source;
    stage->destination = destination;
    // One and Zero simply replace what is there, so "gl_one gl_zero" counts as opaque. FinishStage
    // and FinishShader build their defaults on this flag.
    stage->blended = !(source == BlendFactor::One && destination == BlendFactor::Zero);
}

// Reads "form base amplitude phase frequency" from args[first]. False means a missing or unknown
// form, with `out` untouched, which lets "turb" try again without a form.
bool ParseWave(const std::vector<std::string>& args, size_t first, Wave* out) {
    if (first >= args.size()) return false;
    const std::string form = Lower(args[first]);
    static const struct {
        const char* name;
        WaveForm form;
    } kForms[] = {{"sin", WaveForm::Sin},
                  {"triangle", WaveForm::Triangle},
                  {"square", WaveForm::Square},
                  {"sawtooth", WaveForm::Sawtooth},
                  {"inversesawtooth", WaveForm::InverseSawtooth},
                  {"noise", WaveForm::Noise}};
    bool known = false;
    for (const auto& f : kForms) {
        if (form == f.name) {
            out->form = f.form;
            known = true;
        }
    }
    if (!known) return false;
    // Missing numbers count as 0, so "sin 1" alone is a steady 1.
    out->base = Number(args, first + 1);
    out->amplitude = Number(args, first + 2);
    out->phase = Number(args, first + 3);
    out->frequency = Number(args, first + 4);
    return true;
}

// "( r g b )" or "r g b" after the keyword's first word.
void ParseConstColor(const std::vector<std::string>& args, float out[3]) {
    // Brackets may stand alone or cling to a number, so they are stripped before positions are
    // counted: "( 1 0.5 0 )" and "(1 0.5 0)" both give three numbers.
    std::vector<std::string> numbers;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "(" || args[i] == ")") continue;
        std::string word = args[i];
        word.erase(std::remove(word.begin(), word.end(), '('), word.end());
        word.erase(std::remove(word.begin(), word.end(), ')'), word.end());
        if (!word.empty()) numbers.push_back(word);
    }
    // A missing or unreadable component becomes 1 and the rest are clamped: "( 0.5 2 )" gives 0.5,
    // 1, 1.
    for (size_t k = 0; k < 3; ++k) out[k] = std::clamp(Number(numbers, k, 1.0f), 0.0f, 1.0f);
}

// Applies one line to the stage being read. `keyword` must already be in lower case, while the
// arguments keep their own case. Unknown keywords and those lacking needed arguments change
// nothing.
void StageDirective(const std::string& keyword, const std::vector<std::string>& args, Stage* stage, bool* rgbGiven) {
    // `white` and `images` are set together, so a later map replaces an earlier one entirely. The
    // name is stored as written; only the comparison is in lower case.
    auto image = [&](const std::string& name) {
        const std::string lower = Lower(name);
        if (lower == "$whiteimage" || lower == "$lightmap" || lower == "*white" || lower == "white") {
            stage->white = true;
            stage->images.clear();
        } else {
            stage->white = false;
            stage->images = {name};
        }
    };
    if ((keyword == "map" || keyword == "clampmap") && !args.empty()) {
        image(args[0]);
        stage->clamp = keyword == "clampmap";
    } else if (keyword == "animmap" && args.size() >= 2) {
        stage->animFrequency = Number(args, 0);
        stage->white = false;
        // args[0] is the frequency, hence the + 1: "animMap 10 a b c" has four arguments, `last`
        // is 4, and the images are args[1] to args[3]. Further images past the cap are dropped.
        const size_t last = std::min(args.size(), kMaxAnimMapImages + 1);
        stage->images.assign(args.begin() + 1, args.begin() + static_cast<long>(last));
    } else if (keyword == "blendfunc") {
        ParseBlend(args, stage);
    } else if (keyword == "alphafunc" && !args.empty()) {
        const std::string v = Lower(args[0]);
        // An unknown test name turns the alpha test off instead of keeping an earlier one.
        stage->alphaTest = v == "gt0"     ? AlphaTest::Gt0
                           : v == "lt128" ? AlphaTest::Lt128
                           : v == "ge128" ? AlphaTest::Ge128
                                          : AlphaTest::None;
    } else if (keyword == "depthwrite") {
        stage->depthWrite = true;
        // Marks the choice as explicit, so FinishStage does not replace it with the default that
        // follows from blending.
        stage->depthWriteSet = true;
    } else if (keyword == "depthfunc" && !args.empty()) {
        stage->depthEqual = Lower(args[0]) == "equal";
    } else if (keyword == "rgbgen" && !args.empty()) {
        // The flag is raised before the kind is known and lowered again for an unknown kind or a
        // wave with an unknown form, which leaves the choice to FinishStage.
        const std::string kind = Lower(args[0]);
        *rgbGiven = true;
        if (kind == "identity" || kind == "identitylighting") {
            stage->rgbGen = RgbGen::Identity;
        } else if (kind == "vertex" || kind == "exactvertex") {
            stage->rgbGen = RgbGen::Vertex;
        } else if (kind == "lightingdiffuse") {
            stage->rgbGen = RgbGen::Lit;
        } else if (kind == "const" || kind == "constant") {
            stage->rgbGen = RgbGen::Const;
            ParseConstColor(args, stage->rgbConst);
        } else if (kind == "wave" && ParseWave(args, 1, &stage->rgbWave)) {
            stage->rgbGen = RgbGen::Wave;
        } else {
            *rgbGiven = false;
        }
    } else if (keyword == "alphagen" && !args.empty()) {
        const std::string kind = Lower(args[0]);
        if (kind == "const" || kind == "constant") {
            stage->alphaGen = AlphaGen::Const;
            stage->alphaConst = std::clamp(Number(args, 1, 1.0f), 0.0f, 1.0f);
        } else if (kind == "vertex") {
            stage->alphaGen = AlphaGen::Vertex;
        } else if (kind == "wave" && ParseWave(args, 1, &stage->alphaWave)) {
            stage->alphaGen = AlphaGen::Wave;
        } else {
            // portal (no portal view here) and the rest: full alpha.
            stage->alphaGen = AlphaGen::Identity;
        }
    } else if (keyword == "tcgen" && !args.empty()) {
        stage->environment = Lower(args[0]) == "environment";
    } else if (keyword == "tcmod" && !args.empty()) {
        const std::string kind = Lower(args[0]);
        // Filled in locally and added only at the end, so a bad line leaves no half-read step.
        // Order in the list matters, as StageTexCoordMap applies the steps one after another.
        TcMod mod;
        if (kind == "scroll") {
            mod.kind = TcModKind::Scroll;
            mod.values[0] = Number(args, 1);
            mod.values[1] = Number(args, 2);
        } else if (kind == "scale") {
            mod.kind = TcModKind::Scale;
            mod.values[0] = Number(args, 1, 1.0f);
            mod.values[1] = Number(args, 2, 1.0f);
        } else if (kind == "rotate") {
            mod.kind = TcModKind::Rotate;
            mod.values[0] = Number(args, 1);
        } else if (kind == "transform") {
            mod.kind = TcModKind::Transform;
            // Positions 0 and 3 are the diagonal of the matrix, so missing values leave the
            // identity with no offset.
            for (size_t k = 0; k < 6; ++k) mod.values[k] = Number(args, k + 1, k == 0 || k == 3 ? 1.0f : 0.0f);
        } else if (kind == "turb") {
            // "turb [sin] base amplitude phase frequency": the form is optional.
            mod.kind = TcModKind::Turb;
            // In "turb 0 0.1 0 0.5" the word "0" is no form, so the numbers are read from args[1];
            // with "sin" in front ParseWave reads the same four from args[2].
            if (!ParseWave(args, 1, &mod.wave)) {
                mod.wave.base = Number(args, 1);
                mod.wave.amplitude = Number(args, 2);
                mod.wave.phase = Number(args, 3);
                mod.wave.frequency = Number(args, 4);
            }
        } else if (kind == "stretch") {
            mod.kind = TcModKind::Stretch;
            if (!ParseWave(args, 1, &mod.wave)) return;
        } else {
            return;
        }
        stage->tcMods.push_back(mod);
    }
}

// Takes a name or a plain number: "additive" gives 10, "9" gives 9, and anything else gives
// kSortOpaque.
float SortValue(const std::string& word) {
    static const struct {
        const char* name;
        float value;
    } kSorts[] = {{"portal", 1}, {"sky", 2},        {"opaque", 3},    {"decal", 4},   {"seethrough", 5},
                  {"banner", 6}, {"underwater", 8}, {"additive", 10}, {"nearest", 16}};
    const std::string w = Lower(word);
    for (const auto& s : kSorts)
        if (w == s.name) return s.value;
    std::vector<std::string> one = {word};
    return Number(one, 0, kSortOpaque);
}

void ShaderDirective(const std::string& keyword, const std::vector<std::string>& args, ShaderScript* shader,
                     bool* sortGiven) {
    // The script's word and the enum's name are opposites: "back" gives Cull::Front, while
    // "front", no word or an unknown word gives Cull::Back.
    if (keyword == "cull") {
        const std::string kind = args.empty() ? std::string("front") : Lower(args[0]);
        if (kind == "none" || kind == "disable" || kind == "twosided") {
            shader->cull = Cull::None;
        } else if (kind == "back" || kind == "backside" || kind == "backsided") {
            shader->cull = Cull::Front;
        } else {
            shader->cull = Cull::Back;
        }
    } else if (keyword == "nomipmaps" || keyword == "nopicmip") {
        shader->noMipmaps = true;
    } else if (keyword == "surfaceparm" && !args.empty()) {
        if (Lower(args[0]) == "nodraw") shader->nodraw = true;
    } else if (keyword == "deformvertexes" && !args.empty()) {
        const std::string kind = Lower(args[0]);
        if (kind == "autosprite" || kind == "autosprite2") {
            shader->autosprite = true;
            return;
        }
        Deform deform;
        if (kind == "wave") {
            deform.kind = DeformKind::Wave;
            float div = Number(args, 1);
            // The game's own stand-in for a spread of nothing.
            if (div == 0.0f) div = 100.0f;
            // Stored as a reciprocal, so a larger number in the script means a smaller spread: 100
            // gives 0.01.
            deform.spread = 1.0f / div;
            if (!ParseWave(args, 2, &deform.wave)) return;
        } else if (kind == "bulge") {
            deform.kind = DeformKind::Bulge;
            for (size_t k = 0; k < 3; ++k) deform.bulge[k] = Number(args, k + 1);
        } else if (kind == "move") {
            deform.kind = DeformKind::Move;
            for (size_t k = 0; k < 3; ++k) deform.move[k] = Number(args, k + 1);
            if (!ParseWave(args, 4, &deform.wave)) return;
        } else if (kind == "normal") {
            deform.kind = DeformKind::Normal;
            deform.normal[0] = Number(args, 1);
            deform.normal[1] = Number(args, 2);
        } else {
            return;
        }
        // Deforms past kMaxDeforms are dropped in silence; the earlier ones keep their order.
        if (shader->deforms.size() < static_cast<size_t>(kMaxDeforms)) shader->deforms.push_back(deform);
    } else if (keyword == "sort" && !args.empty()) {
        shader->sort = SortValue(args[0]);
        *sortGiven = true;
    }
}

// What a stage leaves unsaid, once the whole stage is read.
void FinishStage(Stage* stage, bool first, bool rgbGiven) {
    // Blending may be set on any line of the stage, so this default can only be settled at its
    // closing brace. It must come before FinishShader, which reads depthWrite.
    if (!stage->depthWriteSet) stage->depthWrite = !stage->blended;
    // A first, opaque stage of a model is shaded by the light as the
    // built-in images are; anything laid over it keeps its own colour.
    if (!rgbGiven) stage->rgbGen = (first && !stage->blended) ? RgbGen::Lit : RgbGen::Identity;
}

// Picks a sort only when the script gave none and the first stage is blended. An opaque first
// stage, or no stage at all, keeps the sort that ShaderScript starts with.
void FinishShader(ShaderScript* shader, bool sortGiven) {
    if (sortGiven || shader->stages.empty()) return;
    const Stage& first = shader->stages.front();
    if (first.blended) shader->sort = first.depthWrite ? kSortSeeThrough : kSortBlend;
}

}  // namespace

// Value of the wave at `time`: base + amplitude * f, with f taken from the position within one
// period. A sine with base 0.5, amplitude 0.5, phase 0 and frequency 1 gives 1 at time 0.25.
float WaveValue(const Wave& wave, float time) {
    float x = wave.phase + time * wave.frequency;
    // floor rounds downwards, so negative phases wrap as well: -0.25 becomes 0.75.
    x -= std::floor(x);
    if (!std::isfinite(x)) x = 0.0f;
    float f = 0.0f;
    switch (wave.form) {
        case WaveForm::Sin:
            f = std::sin(x * kTwoPi);
            break;
        case WaveForm::Triangle:
            // Rises from 0 to 1 at a quarter, falls through 0 at a half to -1 at three quarters,
            // then climbs back to 0.
            f = x < 0.25f ? 4 * x : x < 0.75f ? 2 - 4 * x : 4 * x - 4;
            break;
        case WaveForm::Square:
            f = x < 0.5f ? 1.0f : -1.0f;
            break;
        case WaveForm::Sawtooth:
            // Both sawtooths run between 0 and 1, unlike the sine, triangle and square, which
            // swing between -1 and 1.
            f = x;
            break;
        case WaveForm::InverseSawtooth:
            f = 1.0f - x;
            break;
        case WaveForm::Noise:
            f = 0.0f;
            break;
    }
    return wave.base + wave.amplitude * f;
}

// Reads tokens and tracks the brace depth, handing each directive to the shader or the stage that
// is open. The first structural error stops the reading: file.error is set, shaders closed before
// it stay in the result, and the one still open is not added. Null data gives an empty result
// without an error.
ScriptFile ParseScriptFile(const char* data, std::size_t size) {
    ScriptFile file;
    if (!data) return file;
    // Bytes past the cap are not read, so a longer script may be reported as ending inside a
    // shader.
    size = std::min(size, kMaxScriptBytes);
    using Token = Lexer::Token;
    Lexer lexer(data, size);
    int depth = 0;
    bool sortGiven = false, rgbGiven = false;
    std::string pending;
    ShaderScript shader;
    Stage stage;
    std::string word;
    std::vector<std::string> args;
    auto fail = [&](const std::string& why) { file.error = "line " + std::to_string(lexer.Line()) + ": " + why; };
    while (file.error.empty()) {
        const Token token = lexer.Next(&word);
        if (token == Token::End) break;
        if (token == Token::LineEnd) continue;
        if (token == Token::Brace && word == "{") {
            if (depth == 0) {
                if (pending.empty()) {
                    fail("a block without a shader name");
                    break;
                }
                // A fresh value is needed each time, since the last shader was moved into the file
                // and its remains are unspecified. The same holds for `stage` below.
                shader = ShaderScript{};
                shader.name = pending;
                pending.clear();
                sortGiven = false;
            } else if (depth == 1) {
                stage = Stage{};
                rgbGiven = false;
            } else {
                fail("a block inside a stage");
                break;
            }
            ++depth;
            continue;
        }
        if (token == Token::Brace) {
            if (depth == 0) {
                fail("a '}' outside any shader");
                break;
            }
            if (depth == 2) {
                // stages.empty() must be asked before the push, as it tells FinishStage whether
                // this is the shader's first stage.
                FinishStage(&stage, shader.stages.empty(), rgbGiven);
                shader.stages.push_back(std::move(stage));
            } else if (depth == 1) {
                FinishShader(&shader, sortGiven);
                file.shaders.push_back(std::move(shader));
            }
            --depth;
            continue;
        }
        // A directive: the word and the rest of the line up to a brace, of
        // which only the first words are kept.
        const std::string keyword = Lower(word);
        // Saved now because the loop below reuses `word` for the arguments.
        const std::string first = word;
        args.clear();
        // Counts the dropped words too, so the check after a shader name does not depend on how
        // many words are kept.
        size_t words = 0;
        for (;;) {
            const Token next = lexer.Next(&word);
            if (next == Token::Word) {
                ++words;
                if (args.size() < kMaxDirectiveWords) args.push_back(word);
                continue;
            }
            // The brace or line end belongs to the main loop, so it is handed back; End needs no
            // holding because Next returns it again.
            if (next != Token::End) lexer.Hold(next, &word);
            break;
        }
        if (depth == 0) {
            if (!pending.empty()) {
                fail("\"" + pending + "\" is not followed by a block");
                break;
            }
            // The name waits here over line ends until a '{' takes it. A second name before that
            // is an error.
            pending = NameKey(first);
            if (words != 0) {
                fail("words after the shader name \"" + pending + "\"");
                break;
            }
        } else if (depth == 1) {
            ShaderDirective(keyword, args, &shader, &sortGiven);
        } else {
            StageDirective(keyword, args, &stage, &rgbGiven);
        }
    }
    // With depth above 0 `shader` is still the open one and not yet moved from, so its name can be
    // used.
    if (file.error.empty() && depth != 0) fail("the file ends inside \"" + shader.name + "\"");
    if (file.error.empty() && !pending.empty()) fail("\"" + pending + "\" is not followed by a block");
    return file;
}

// Index of the image to show at `time`. Gives 0 for an empty list as well, so a caller must check
// that there are images before using it.
std::size_t StageImageIndex(const Stage& stage, float time) {
    if (stage.images.size() < 2) return 0;
    double at = static_cast<double>(time) * static_cast<double>(stage.animFrequency);
    if (!std::isfinite(at) || at < 0) at = 0;
    // The remainder is taken as a double, because converting a huge value to size_t first would be
    // undefined. With three images at frequency 10, time 0.35 gives step 3 and so image 0 again.
    const size_t index = static_cast<size_t>(std::fmod(std::floor(at), static_cast<double>(stage.images.size())));
    return std::min(index, stage.images.size() - 1);
}

namespace {

// Fraction of a phase in periods: only it moves the picture, and keeping it
// small keeps precision; a phase that is no number stands still.
float Fraction(float x) {
    const float f = x - std::floor(x);
    return std::isfinite(f) ? f : 0.0f;
}

// map := step o map, for the affine step (s, t) -> m (s, t) + c.
void Compose(TexCoordMap* map, const float m[4], const float c[2]) {
    // Copies, because the new s and the new t each need both old rows.
    const float s[3] = {map->s[0], map->s[1], map->s[2]}, t[3] = {map->t[0], map->t[1], map->t[2]};
    for (int j = 0; j < 3; ++j) {
        map->s[j] = m[0] * s[j] + m[1] * t[j];
        map->t[j] = m[2] * s[j] + m[3] * t[j];
    }
    // Added after the multiplication, so a step scales earlier offsets but not its own: scroll
    // 0.25 then scale 2 gives an offset of 0.5, while the reverse order gives 0.25.
    map->s[2] += c[0];
    map->t[2] += c[1];
    // Each turbMix is a 2 by 2 matrix in row order. Later steps multiply it as they do the
    // coordinates, but the offset c is left out, since a displacement does not shift with the
    // origin.
    for (int k = 0; k < map->turbs; ++k) {
        float* x = map->turbMix[k];
        const float old[4] = {x[0], x[1], x[2], x[3]};
        x[0] = m[0] * old[0] + m[1] * old[2];
        x[1] = m[0] * old[1] + m[1] * old[3];
        x[2] = m[2] * old[0] + m[3] * old[2];
        x[3] = m[2] * old[1] + m[3] * old[3];
    }
}

}  // namespace

TexCoordMap StageTexCoordMap(const Stage& stage, float time) {
    TexCoordMap map;
    // The steps are folded in script order into one affine map, with each turb kept apart as a
    // phase and a mix matrix.
    for (const TcMod& mod : stage.tcMods) {
        float m[4] = {1.0f, 0.0f, 0.0f, 1.0f}, c[2] = {0.0f, 0.0f};
        switch (mod.kind) {
            case TcModKind::Scroll:
                c[0] = Fraction(mod.values[0] * time);
                c[1] = Fraction(mod.values[1] * time);
                break;
            case TcModKind::Scale:
                m[0] = mod.values[0];
                m[3] = mod.values[1];
                break;
            case TcModKind::Rotate: {
                // About the middle of the image, clockwise for positive rates.
                const float angle = -mod.values[0] * time * kDegreesToRadians;
                const float cosine = std::cos(angle), sine = std::sin(angle);
                m[0] = cosine, m[1] = -sine, m[2] = sine, m[3] = cosine;
                // This offset keeps (0.5, 0.5) in place. At 90 degrees a second and time 1, cosine
                // is 0 and sine -1, so c is (0, 1) and the middle maps to itself.
                c[0] = 0.5f - 0.5f * cosine + 0.5f * sine;
                c[1] = 0.5f - 0.5f * sine - 0.5f * cosine;
                break;
            }
            case TcModKind::Turb:
                if (map.turbs < kMaxTurbs) {
                    const int k = map.turbs++;
                    map.turbPhase[k] = Fraction(mod.wave.phase + time * mod.wave.frequency);
                    map.turbMix[k][0] = map.turbMix[k][3] = mod.wave.amplitude;
                    map.turbMix[k][1] = map.turbMix[k][2] = 0.0f;
                }
                // Continues the loop over the steps, passing over Compose: a turb adds no affine
                // step, and its own matrix must be multiplied only by the steps after it. Turbs
                // past kMaxTurbs are ignored.
                continue;
            case TcModKind::Stretch: {
                const float value = WaveValue(mod.wave, time);
                // The coordinates are divided by the wave about the middle: a value of 2 gives p =
                // 0.5 and offset 0.25, and 0.5 stays 0.5. A wave at zero leaves the coordinates as
                // they are.
                const float p = value != 0.0f ? 1.0f / value : 1.0f;
                m[0] = m[3] = p;
                c[0] = c[1] = 0.5f - 0.5f * p;
                break;
            }
            case TcModKind::Transform:
                // The script gives the matrix column by column, so values 1 and 2 change places
                // here: s becomes v0 s + v2 t + v4, and t becomes v1 s + v3 t + v5.
                m[0] = mod.values[0], m[1] = mod.values[2], m[2] = mod.values[1], m[3] = mod.values[3];
                c[0] = mod.values[4];
                c[1] = mod.values[5];
                break;
        }
        Compose(&map, m, c);
    }
    return map;
}

DeformMap ShaderDeformMap(const ShaderScript& shader, float time) {
    // Time is worked into each phase here, so the result holds for this one moment and must be
    // made anew when time moves on.
    DeformMap map;
    using Along = DeformMap::Along;
    for (const Deform& deform : shader.deforms) {
        if (map.count >= kMaxDeforms) break;
        DeformMap::One& one = map.deforms[map.count++];
        switch (deform.kind) {
            case DeformKind::Wave:
            case DeformKind::Move:
                one.along = deform.kind == DeformKind::Wave ? Along::Normal : Along::Vector;
                one.form = deform.wave.form;
                one.base = deform.wave.base;
                one.amplitude = deform.wave.amplitude;
                one.phase = Fraction(deform.wave.phase + time * deform.wave.frequency);
                // Only a wave deform has a spread; a move gets 0, so its phase does not vary with
                // position.
                one.spreadXyz = deform.kind == DeformKind::Wave ? deform.spread : 0.0f;
                for (int k = 0; k < 3; ++k) one.vector[k] = deform.move[k];
                break;
            case DeformKind::Bulge:
                // HEIGHT sin(s WIDTH + time SPEED) in periods of the sine.
                one.along = Along::Normal;
                one.amplitude = deform.bulge[1];
                // The script's speed is in radians a second, so a speed of 6.28318531 comes to one
                // period a second.
                one.phase = Fraction(time * deform.bulge[2] / kTwoPi);
                one.spreadS = deform.bulge[0] / kTwoPi;
                break;
            case DeformKind::Normal:
                one.along = Along::NormalTurn;
                one.amplitude = deform.normal[0];
                one.phase = Fraction(time * deform.normal[1]);
                one.spreadXyz = 1.0f / kDeformNormalPeriod;
                break;
        }
        // A tiny but nonzero divisor in the script, such as 1e-40, makes the reciprocal overflow
        // to infinity; it then counts as no spread.
        if (!std::isfinite(one.spreadXyz)) one.spreadXyz = 0.0f;
        if (!std::isfinite(one.spreadS)) one.spreadS = 0.0f;
    }
    return map;
}

}  // namespace zysh
