// Kernel: console commands and their argument rules, variables and their
// validators, print capture, the timer, the 3D API state with its shading
// stacks, the call log format, and the GLPort lines with the draw hook.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "zyKernel.h"
#include "zyTestHooks.h"

namespace {

// ---- Console ---------------------------------------------------------------------

struct HandlerCall {
    unsigned int id;
    std::vector<std::string> args;
};
// Shared by the console tests and never emptied by Record, so a test clears it before the command
// lines whose calls it wants to count.
std::vector<HandlerCall> gHandled;

// Handler behind most of the registered commands. It copies the words into strings, so the record
// doesn't depend on how long the console keeps argv alive, and returns 0 so that Execute reports
// success.
long Record(unsigned int id, int argc, char** argv) {
    HandlerCall call{id, {}};
    for (int i = 0; i < argc; ++i) call.args.emplace_back(argv[i]);
    // Checked on every call: the argument list must end in a null pointer at index argc, as it
    // does for main, even when argc is 0.
    EXPECT_EQ(argv[argc], nullptr);
    gHandled.push_back(call);
    return 0;
}

// Handler that fails without recording anything, used to see whether Execute hands back a
// handler's own result.
long Refuse(unsigned int, int, char**) {
    return E_FAIL;
}

TEST(ConsoleTest, ExecuteFindsCommandsAndChecksTheArgumentCount) {
    vekConsole_RegisterCommand("Test", "ShowThing", 1, Record, 11, 0, 0);
    // Two arguments are declared and one of them is optional, so the console must demand 2 - 1 =
    // 1. That is why "Pair" alone fails in the table below while "pair a" runs.
    vekConsole_RegisterCommand("Test", "Pair", 2, Record, 12, 1, 0);
    vekConsole_RegisterCommand("Test", "Reload", 0, Record, 13, 0, 0);
    struct Case {
        const char* line;
        long result;
        // Because 0 marks a line that must not reach a handler, the commands registered above need
        // ids other than 0.
        unsigned int id;  // 0: no handler call
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"ShowThing 1", 0, 11, {"1"}},
        {"showthing\t 7  ", 0, 11, {"7"}},
        {"SHOWTHING 1 2 3", 0, 11, {"1", "2", "3"}},  // extra words are passed on
        {"ShowThing", E_FAIL, 0, {}},
        {"Pair", E_FAIL, 0, {}},
        {"pair a", 0, 12, {"a"}},  // the second one is optional
        {"pair a 0.5", 0, 12, {"a", "0.5"}},
        {"reload", 0, 13, {}},
        {"  Reload  ", 0, 13, {}},
        {"NoSuchCommand 1", E_FAIL, 0, {}},
        {"", E_FAIL, 0, {}},
        {" \t\r\n", E_FAIL, 0, {}},
    };
    for (const Case& k : cases) {
        // Emptied for each line, so that a refused line can be recognised by an empty record and
        // an accepted one by exactly one entry.
        gHandled.clear();
        EXPECT_EQ(vekConsole_Execute(k.line), k.result) << "'" << k.line << "'";
        if (k.id == 0) {
            EXPECT_TRUE(gHandled.empty()) << k.line;
            continue;
        }
        // An assertion that ends the test, since the next lines index element 0 and would read
        // past the end of an empty vector.
        ASSERT_EQ(gHandled.size(), 1u) << k.line;
        EXPECT_EQ(gHandled[0].id, k.id) << k.line;
        EXPECT_EQ(gHandled[0].args, k.args) << k.line;
    }
    EXPECT_EQ(vekConsole_Execute(nullptr), E_FAIL);
}

TEST(ConsoleTest, RegistrationsAreCountedAndReplaceByName) {
    // The count covers the whole process and other tests register commands too, so only the growth
    // from this starting value is compared.
    const unsigned long before = vekConsole_GetRegistrationCount();
    vekConsole_RegisterCommand("A", "Twice", 0, Record, 21, 0, 0);
    vekConsole_RegisterCommand("B", "TWICE", 0, Record, 22, 0, 0);
    vekConsole_RegisterCommand("B", nullptr, 0, Record, 23, 0, 0);  // counted, registers nothing
    // The growth is 3 although just one new name is usable: replacing a command counts, and so
    // does the call with a null name.
    EXPECT_EQ(vekConsole_GetRegistrationCount(), before + 3);
    gHandled.clear();
    EXPECT_EQ(vekConsole_Execute("twice"), 0);
    ASSERT_EQ(gHandled.size(), 1u);
    // "Twice" and "TWICE" are the same name to the console, so the later registration, id 22, has
    // taken the place of id 21.
    EXPECT_EQ(gHandled[0].id, 22u);

    vekConsole_RegisterCommand("A", "Failing", 0, Refuse, 24, 0, 0);
    EXPECT_EQ(vekConsole_Execute("failing"), E_FAIL);  // the handler's failure is passed on
}

// Order log of the validators. Each one adds its own prefix to the text it was offered, which
// shows who was asked, in what sequence and with what text.
std::vector<std::string> gValidated;
int AcceptAll(const char* text) {
    gValidated.push_back(std::string("all:") + text);
    return 1;
}
// Looks at the first character only, which is enough because numbers reach it already written as
// text: "-2147483648" is refused and "42" accepted.
int RefuseNegative(const char* text) {
    gValidated.push_back(std::string("neg:") + text);
    return text[0] != '-';
}
int RefuseEverything(const char* text) {
    gValidated.push_back(std::string("none:") + text);
    return 0;
}

TEST(ConsoleTest, VariablesAreSharedAndTheFirstRefusalWins) {
    // The variable keeps its value for later callers, and a default given for an existing name is
    // ignored. The expected "3" therefore depends on no other test creating this name first.
    vekVariable* v = vekConsole_GetVar("qt_level", PARAM_INT, "3", nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(vekVariable_GetText(v), "3");
    EXPECT_EQ(vekVariable_GetInt(v), 3);
    // Found again by any spelling with its value kept; validators join in order.
    EXPECT_EQ(vekConsole_GetVar("QT_LEVEL", PARAM_INT, "9", AcceptAll), v);
    vekVariable_AddValidator(v, RefuseNegative);
    vekVariable_AddValidator(v, AcceptAll);  // already there
    vekVariable_AddValidator(v, RefuseEverything);
    EXPECT_EQ(vekConsole_FindVar("Qt_Level"), v);
    EXPECT_STREQ(vekVariable_GetText(v), "3");

    gValidated.clear();
    // The smallest int is written as a subtraction because 2147483648 does not fit an int, so
    // negating that literal would not give an int constant. It also checks that the conversion to
    // text copes with the extreme value.
    EXPECT_FALSE(vekVariable_SetInt(v, -2147483647 - 1));
    // The refusal of the second ends the offers; nothing is stored.
    EXPECT_EQ(gValidated, (std::vector<std::string>{"all:-2147483648", "neg:-2147483648"}));
    EXPECT_STREQ(vekVariable_GetText(v), "3");
    EXPECT_EQ(vekVariable_GetInt(v), 3);

    // A null default becomes empty text rather than a null pointer, so the text can be compared
    // straight away.
    vekVariable* open = vekConsole_GetVar("qt_open", PARAM_INT, nullptr, RefuseNegative);
    EXPECT_STREQ(vekVariable_GetText(open), "");
    gValidated.clear();
    // SetInt turns the number into text, offers that text to the validators and stores it only
    // once none of them refuses. Here the single validator sees "42" and lets it through.
    EXPECT_TRUE(vekVariable_SetInt(open, 42));
    EXPECT_EQ(gValidated, (std::vector<std::string>{"neg:42"}));
    EXPECT_STREQ(vekVariable_GetText(open), "42");
    EXPECT_EQ(vekVariable_GetInt(open), 42);

    EXPECT_EQ(vekConsole_GetVar(nullptr, PARAM_INT, "0", nullptr), nullptr);
    EXPECT_FALSE(vekVariable_SetInt(nullptr, 1));
    EXPECT_EQ(vekVariable_GetInt(nullptr), 0);
}

struct Printed {
    std::vector<std::string> texts;
};
// The console hands back the context pointer given to SetOutput, which must point to a Printed for
// this cast to be valid. The text is copied into a string, so it may go away after the call.
void Capture(const char* text, void* context) {
    static_cast<Printed*>(context)->texts.emplace_back(text);
}

TEST(ConsoleTest, PrintsReachTheOutputExactlyAsFormatted) {
    Printed printed;
    vekConsole_SetOutput(Capture, &printed);
    vekConsole_Print("LerpDelay = %d", 5);
    vekConsole_UrgentPrint("\nOK");
    // Far longer than a typical fixed formatting buffer. The "|" after the 5000 characters has to
    // arrive as well, so a cut at the end would show in the comparison.
    const std::string longText(5000, 'x');
    vekConsole_Print("%s|", longText.c_str());
    // The output is taken away before the first ASSERT, because a failing ASSERT leaves the
    // function and the console would keep a pointer to the dead local.
    vekConsole_SetOutput(nullptr, nullptr);
    ASSERT_EQ(printed.texts.size(), 3u);
    EXPECT_EQ(printed.texts[0], "LerpDelay = 5");
    EXPECT_EQ(printed.texts[1], "\nOK");
    EXPECT_EQ(printed.texts[2], longText + "|");

    // With no output set, prints fall back to stdout. The earlier capture must stay at three
    // texts, which shows that it is really detached.
    testing::internal::CaptureStdout();
    vekConsole_Print("to %s\n", "stdout");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout\n");
    EXPECT_EQ(printed.texts.size(), 3u);
}

TEST(ConsoleTest, ExecuteSetsAndShowsVariables) {
    vekVariable* name = vekConsole_GetVar("qt_name", PARAM_STRING, "none", nullptr);
    vekVariable* scale = vekConsole_GetVar("qt_scale", PARAM_FLOAT, "1.5", nullptr);
    // The default "1" is kept although this validator refuses everything: validators judge later
    // changes, not the value a variable is created with.
    vekVariable* strict = vekConsole_GetVar("qt_strict", PARAM_INT, "1", RefuseEverything);
    EXPECT_FLOAT_EQ(vekVariable_GetFloat(scale), 1.5f);
    // Reading a fractional value as int drops the fraction towards zero: 1.5 gives 1, and further
    // down -2.75 gives -2, not -3.
    EXPECT_EQ(vekVariable_GetInt(scale), 1);

    // The words after the name are joined again with single spaces, so the three spaces typed here
    // do not survive in the stored text.
    EXPECT_EQ(vekConsole_Execute("QT_NAME hello   world"), 0);
    EXPECT_STREQ(vekVariable_GetText(name), "hello world");
    EXPECT_EQ(vekConsole_Execute("qt_scale -2.75"), 0);
    EXPECT_FLOAT_EQ(vekVariable_GetFloat(scale), -2.75f);
    EXPECT_EQ(vekVariable_GetInt(scale), -2);
    EXPECT_EQ(vekConsole_Execute("qt_scale abc"), 0);  // no number in it: 0
    EXPECT_FLOAT_EQ(vekVariable_GetFloat(scale), 0.0f);
    // A validator's refusal comes out of Execute as E_FAIL, and the old text stays in place.
    EXPECT_EQ(vekConsole_Execute("qt_strict 5"), E_FAIL);
    EXPECT_STREQ(vekVariable_GetText(strict), "1");

    Printed printed;
    vekConsole_SetOutput(Capture, &printed);
    // A variable's name without a value is a query: it prints "name = value" with a newline and
    // still counts as success.
    EXPECT_EQ(vekConsole_Execute("qt_name"), 0);
    vekConsole_SetOutput(nullptr, nullptr);
    EXPECT_EQ(printed.texts, (std::vector<std::string>{"qt_name = hello world\n"}));
}

// ---- Timer -------------------------------------------------------------------------

TEST(TimerTest, StepsAdvanceFrameTimeAndTicks) {
    // The timer is global state, so the test puts it at zero before it starts and again when it
    // ends.
    vekTimer_Set(0, 0, 0.0f, 0.0f);
    // Summed with the same float additions the timer has to make, so the rounding errors agree and
    // the times can be compared exactly instead of within a tolerance.
    float expected = 0.0f;
    for (int i = 0; i < 3; ++i) {
        vekTimer_Step(0.1f);
        expected += 0.1f;
    }
    EXPECT_EQ(vekTimer_GetFrame(), 3u);
    EXPECT_EQ(vekTimer_GetDeltaTime(0), 0.1f);
    EXPECT_EQ(vekTimer_GetTime(0), expected);
    EXPECT_EQ(vekTimer_GetTicks(0), 300u);                // rounded, though the float sum is not exactly 0.3
    EXPECT_EQ(vekTimer_GetTime(1), vekTimer_GetTime(0));  // one clock for every index

    // A step that is not a number still counts as a frame but moves the clock by 0. If it were
    // added, the time would stay NaN for good, since NaN plus anything is NaN.
    vekTimer_Step(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(vekTimer_GetFrame(), 4u);
    EXPECT_EQ(vekTimer_GetDeltaTime(0), 0.0f);
    EXPECT_EQ(vekTimer_GetTime(0), expected);

    vekTimer_Set(10, 5000, 5.0f, 0.02f);
    EXPECT_EQ(vekTimer_GetFrame(), 10u);
    EXPECT_EQ(vekTimer_GetTicks(0), 5000u);
    EXPECT_EQ(vekTimer_GetTime(0), 5.0f);
    EXPECT_EQ(vekTimer_GetDeltaTime(0), 0.02f);
    // The time may go below zero, 5 - 10 = -5, but the ticks are unsigned and stop at 0 instead of
    // wrapping round to a huge number.
    vekTimer_Step(-10.0f);
    EXPECT_EQ(vekTimer_GetTime(0), -5.0f);
    EXPECT_EQ(vekTimer_GetTicks(0), 0u);
    vekTimer_Set(0, 0, 0.0f, 0.0f);
}

// ---- 3D API ------------------------------------------------------------------------

class Kernel3DTest : public ::testing::Test {
protected:
    // The 3D state is global to the process, so each test starts from the defaults whatever the
    // previous one left behind, full shading stacks included.
    void SetUp() override { vekKernel_ResetState(); }
    void TearDown() override {
        // The hook test registers a pointer to a local vector. Removing the hooks here keeps a
        // later test from drawing into it, even when an ASSERT ended the test early.
        vekKernel_SetDrawHooks(nullptr);
        vekKernel_ResetState();
    }
    // Zeroes the structure first, so a failed read yields zeros and not garbage. It uses EXPECT
    // because the ASSERT macros only work in functions that return void.
    static vekKernelStageState Stage(int stage) {
        vekKernelStageState s{};
        EXPECT_EQ(vekKernel_GetStageState(stage, &s), 0);
        return s;
    }
};

// Direct3D matrices work on row vectors, so the offsets land in the fourth row: x in _41, y in _42
// and z in _43.
D3DXMATRIX Translation(float x, float y, float z) {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

TEST_F(Kernel3DTest, TransformsAndLightingAreKept) {
    D3DXMATRIX m;
    // After a reset the world transform is the identity, sampled here by one diagonal element and
    // one offset.
    ASSERT_EQ(vek3DAPI_GetTransform(VEK3DAPI_TRANSFORM_WORLD, &m), 0);
    EXPECT_EQ(m._11, 1.0f);
    EXPECT_EQ(m._41, 0.0f);
    const D3DXMATRIX t = Translation(1, 2, 3);
    EXPECT_EQ(vek3DAPI_SetTransform(VEK3DAPI_TRANSFORM_WORLD, &t), 0);
    ASSERT_EQ(vek3DAPI_GetTransform(VEK3DAPI_TRANSFORM_WORLD, &m), 0);
    EXPECT_EQ(m._42, 2.0f);
    ASSERT_EQ(vek3DAPI_GetTransform(2, &m), 0);  // other kinds are their own
    EXPECT_EQ(m._42, 0.0f);
    EXPECT_EQ(vek3DAPI_GetTransform(VEK3DAPI_TRANSFORM_WORLD, nullptr), E_FAIL);
    EXPECT_EQ(vek3DAPI_SetTransform(VEK3DAPI_TRANSFORM_WORLD, nullptr), E_FAIL);

    // Starts at a value the getter should not produce, so the 1 read below must have been written
    // by the call.
    int lighting = -1;
    ASSERT_EQ(vek3DAPI_GetLightingEnabled(&lighting), 0);
    EXPECT_EQ(lighting, 1);
    vek3DAPI_SetLightingEnabled(0);
    vek3DAPI_GetLightingEnabled(&lighting);
    EXPECT_EQ(lighting, 0);
    EXPECT_EQ(vek3DAPI_GetLightingEnabled(nullptr), E_FAIL);
}

TEST_F(Kernel3DTest, ShadingStacksSaveTextureShadingAndBlending) {
    int texture = 0;
    // The two stages start with different colour operations, so restoring one stage with the
    // other's values would be noticed after the pops.
    const vekKernelStageState initial0 = Stage(0), initial1 = Stage(1);
    EXPECT_EQ(initial0.colorOp, 4);
    EXPECT_EQ(initial1.colorOp, 1);
    EXPECT_EQ(initial0.blendMode, VEK3DAPI_BLEND_NONE);

    // Each stage has a stack of its own. Both are pushed before anything changes, so that each pop
    // has the initial state to return to.
    ASSERT_EQ(vek3DAPI_PushShading(0), 0);
    ASSERT_EQ(vek3DAPI_PushShading(1), 0);
    vek3DAPI_SetTexture(0, &texture);
    vek3DAPI_SetTexture(1, &texture);
    vek3DAPI_SetupShading(0, 2, 0, 4, 2, 0, 4);
    vek3DAPI_SetupShading(1, 2, 1, 1, 2, 1, 1);
    // A named mode is stored together with its pair of factors, 5 and 6 here. Blending is saved
    // with stage 0 as well: the pop of that stage brings the mode back to none.
    EXPECT_EQ(vek3DAPI_SetupBlending(VEK3DAPI_BLEND_ALPHA), 0);
    const vekKernelStageState changed = Stage(0);
    EXPECT_EQ(changed.texture, &texture);
    EXPECT_EQ(changed.colorOp, 2);
    EXPECT_EQ(changed.colorArg2, 4);
    EXPECT_EQ(changed.alphaArg2, 4);
    EXPECT_EQ(changed.blendSource, 5);
    EXPECT_EQ(changed.blendDestination, 6);
    EXPECT_EQ(changed.pushed, 1u);

    ASSERT_EQ(vek3DAPI_PopShading(0), 0);
    const vekKernelStageState back0 = Stage(0);
    EXPECT_EQ(back0.texture, nullptr);
    EXPECT_EQ(back0.colorOp, initial0.colorOp);
    EXPECT_EQ(back0.colorArg2, initial0.colorArg2);
    EXPECT_EQ(back0.blendMode, VEK3DAPI_BLEND_NONE);
    EXPECT_EQ(back0.pushed, 0u);
    EXPECT_EQ(Stage(1).texture, &texture);  // stage 1 waits for its own pop
    ASSERT_EQ(vek3DAPI_PopShading(1), 0);
    EXPECT_EQ(Stage(1).texture, nullptr);
    EXPECT_EQ(Stage(1).colorOp, initial1.colorOp);

    // The one push on this stage has already been undone, so its stack is empty and a further pop
    // must fail.
    EXPECT_EQ(vek3DAPI_PopShading(0), E_FAIL);
    // The stack of stage 1 is empty again by now, so exactly this many pushes fit and the next one
    // is refused.
    for (int i = 0; i < VEK3DAPI_MAX_SHADING_DEPTH; ++i) ASSERT_EQ(vek3DAPI_PushShading(1), 0);
    EXPECT_EQ(vek3DAPI_PushShading(1), E_FAIL);
    // The two values just outside the valid range, which runs from 0 to VEK3DAPI_STAGE_COUNT - 1.
    for (int stage : {-1, VEK3DAPI_STAGE_COUNT}) {
        EXPECT_EQ(vek3DAPI_PushShading(stage), E_FAIL);
        EXPECT_EQ(vek3DAPI_PopShading(stage), E_FAIL);
        EXPECT_EQ(vek3DAPI_SetTexture(stage, nullptr), E_FAIL);
        EXPECT_EQ(vek3DAPI_SetupShading(stage, 1, 1, 1, 1, 1, 1), E_FAIL);
        vekKernelStageState s;
        EXPECT_EQ(vekKernel_GetStageState(stage, &s), E_FAIL);
    }
}

TEST_F(Kernel3DTest, BlendingModesAndFactorsMeet) {
    struct Case {
        int source, destination;
        int mode;
    };
    const Case cases[] = {{5, 6, VEK3DAPI_BLEND_ALPHA},
                          {2, 2, VEK3DAPI_BLEND_ADD},
                          {9, 1, VEK3DAPI_BLEND_MODULATE},
                          {2, 1, VEK3DAPI_BLEND_NONE},
                          {3, 4, -1}};
    for (const Case& k : cases) {
        // Checks the way from factors to mode. The pair 3, 4 belongs to no named mode and must
        // read back as -1.
        ASSERT_EQ(vek3DAPI_SetupBlending(k.source, k.destination), 0);
        EXPECT_EQ(Stage(0).blendMode, k.mode) << k.source << "," << k.destination;
        if (k.mode < 0) continue;
        // Moves the state to an unrelated pair first. Without this the factors checked below could
        // simply be left over from the call above, and the way from mode to factors would go
        // untested.
        vek3DAPI_SetupBlending(3, 4);
        ASSERT_EQ(vek3DAPI_SetupBlending(static_cast<VEK3DAPI_BLENDMODE>(k.mode)), 0);
        EXPECT_EQ(Stage(0).blendSource, k.source);
        EXPECT_EQ(Stage(0).blendDestination, k.destination);
    }
    EXPECT_EQ(vek3DAPI_SetupBlending(0, 1), E_FAIL);
    EXPECT_EQ(vek3DAPI_SetupBlending(1, 18), E_FAIL);
    EXPECT_EQ(vek3DAPI_SetupBlending(static_cast<VEK3DAPI_BLENDMODE>(7)), E_FAIL);
    // The last table row set 3, 4 and skipped the rest of the loop, so 3 is the source that must
    // have outlived the three refused calls.
    EXPECT_EQ(Stage(0).blendSource, 3);  // refusals change nothing
}

TEST_F(Kernel3DTest, CallLogHasTheDocumentedFormat) {
    const D3DXMATRIX t = Translation(1, 2.5f, -3);
    D3DXMATRIX out;
    int lighting;
    const D3DXVECTOR3 lengths{4, 4, 4}, low{-1, -1, -1}, high{1, 1, 1};
    // Starts the log afresh, since the expected list below is compared by position and by total
    // length.
    vekKernel_ClearCalls();
    vek3DAPI_SetTransform(VEK3DAPI_TRANSFORM_WORLD, &t);
    vek3DAPI_GetTransform(VEK3DAPI_TRANSFORM_WORLD, &out);
    // A call that fails is logged too, with "null" in place of the matrix.
    vek3DAPI_SetTransform(2, nullptr);
    vek3DAPI_GetLightingEnabled(&lighting);
    vek3DAPI_SetLightingEnabled(0);
    vek3DAPI_PushShading(1);
    vek3DAPI_SetTexture(1, nullptr);
    vek3DAPI_SetTexture(0, &lighting);
    vek3DAPI_SetupShading(0, 2, 0, 4, 2, 0, 4);
    // Both overloads log under the same name and differ only in their arguments: one number for a
    // mode, two for a pair of factors.
    vek3DAPI_SetupBlending(VEK3DAPI_BLEND_ALPHA);
    vek3DAPI_SetupBlending(5, 6);
    vek3DAPI_PopShading(1);
    GLPort_SetVertexFormat(0x142);
    GLPort_BeginPrimitive(2);
    GLPort_Diffuse(0xFF0000FF);
    // Floats are logged with up to nine significant digits, enough to tell any two floats apart.
    // So 0.1f appears as 0.100000001, while 0.5f, which is exact, stays short.
    GLPort_Vertex(1, 0.1f, -2, 0.5f);
    GLPort_EndPrimitive();
    GLPort_RenderCoordsAxises(&lengths, 0x80FF0000, 0x8000FF00, 0x800000FF, nullptr);
    GLPort_RenderCoordsAxises(nullptr, 0, 0, 0, &t);
    GLPort_RenderCage(&low, &high, 0x80FFFFFF);

    using Args = std::vector<std::string>;
    // All sixteen elements row by row, which puts the offsets 1, 2.5 and -3 in places 13 to 15.
    const std::string tText = "1 0 0 0 0 1 0 0 0 0 1 0 1 2.5 -3 1";
    const std::vector<std::pair<std::string, Args>> expected = {
        {"vek3DAPI_SetTransform", {"256", tText}},
        {"vek3DAPI_GetTransform", {"256", "ptr"}},
        {"vek3DAPI_SetTransform", {"2", "null"}},
        {"vek3DAPI_GetLightingEnabled", {"ptr"}},
        {"vek3DAPI_SetLightingEnabled", {"0"}},
        {"vek3DAPI_PushShading", {"1"}},
        {"vek3DAPI_SetTexture", {"1", "null"}},
        {"vek3DAPI_SetTexture", {"0", "ptr"}},
        {"vek3DAPI_SetupShading", {"0", "2", "0", "4", "2", "0", "4"}},
        {"vek3DAPI_SetupBlending", {"3"}},
        {"vek3DAPI_SetupBlending", {"5", "6"}},
        {"vek3DAPI_PopShading", {"1"}},
        {"GLPort_SetVertexFormat", {"0x00000142"}},
        {"GLPort_BeginPrimitive", {"2"}},
        {"GLPort_Diffuse", {"0xFF0000FF"}},
        {"GLPort_Vertex", {"1", "0.100000001", "-2", "0.5"}},
        {"GLPort_EndPrimitive", {}},
        {"GLPort_RenderCoordsAxises", {"4 4 4", "0x80FF0000", "0x8000FF00", "0x800000FF", "null"}},
        {"GLPort_RenderCoordsAxises", {"null", "0x00000000", "0x00000000", "0x00000000", tText}},
        {"GLPort_RenderCage", {"-1 -1 -1", "1 1 1", "0x80FFFFFF"}},
    };
    const std::vector<vekKernelCall>& calls = vekKernel_GetCalls();
    // The loop indexes both lists with the same i, so a difference in length has to end the test
    // here.
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].fn, expected[i].first) << i;
        EXPECT_EQ(calls[i].args, expected[i].second) << i << " " << calls[i].fn;
    }
    vekKernel_ClearCalls();
    EXPECT_TRUE(vekKernel_GetCalls().empty());
    // Clearing the calls drops the recorded line vertices as well, and the axes and the cage above
    // had produced some.
    EXPECT_TRUE(vekKernel_GetLineVertices().empty());
}

// Positions are compared with the small tolerance gtest allows for floats, colours exactly.
void ExpectVertex(const vekKernelLineVertex& v, float x, float y, float z, unsigned long argb) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
    EXPECT_EQ(v.argb, argb);
}

TEST_F(Kernel3DTest, LinesAreTakenTwoByTwoInWorldSpace) {
    const D3DXMATRIX world = Translation(10, 0, 0);
    vek3DAPI_SetTransform(VEK3DAPI_TRANSFORM_WORLD, &world);
    GLPort_Vertex(9, 9, 9, 0.5f);  // outside a batch
    GLPort_BeginPrimitive(2);
    GLPort_Diffuse(0xFFFFFFFF);
    GLPort_Vertex(0, 0, 0, 0.5f);
    // The colour holds for the vertices that follow until it is changed, even across batches. The
    // last batch sets none and its two vertices still come out as 0xFF0000FF.
    GLPort_Diffuse(0xFF0000FF);
    GLPort_Vertex(1, 2, 3, 0.5f);
    GLPort_Vertex(5, 5, 5, 0.5f);  // odd one out
    GLPort_EndPrimitive();
    GLPort_BeginPrimitive(4);  // not lines
    GLPort_Vertex(1, 1, 1, 1);
    GLPort_Vertex(2, 2, 2, 1);
    GLPort_EndPrimitive();
    GLPort_BeginPrimitive(2);
    GLPort_Vertex(7, 7, 7, 1);  // dropped by the Begin that follows
    GLPort_BeginPrimitive(2);
    GLPort_Vertex(0, 1, 0, 1);
    GLPort_Vertex(0, 2, 0, 1);
    GLPort_EndPrimitive();

    const std::vector<vekKernelLineVertex>& lines = vekKernel_GetLineVertices();
    // Two complete pairs remain: the first two vertices of the first line batch and the two of the
    // last. The stray vertex, the odd one, the other primitive type and the abandoned batch add
    // nothing.
    ASSERT_EQ(lines.size(), 4u);
    ExpectVertex(lines[0], 10, 0, 0, 0xFFFFFFFF);
    // The vertex 1, 2, 3 moved by the world offset of 10 in x. The last argument of GLPort_Vertex,
    // 0.5 or 1 in this test, has no effect on the position.
    ExpectVertex(lines[1], 11, 2, 3, 0xFF0000FF);
    ExpectVertex(lines[2], 10, 1, 0, 0xFF0000FF);
    ExpectVertex(lines[3], 10, 2, 0, 0xFF0000FF);
}

TEST_F(Kernel3DTest, AxesRunFromTheOriginAlongEachAxis) {
    // Both matrices apply to the axes: the origin goes to 0, 1, 0 by its own placement and then to
    // 10, 1, 0 by the world transform.
    const D3DXMATRIX world = Translation(10, 0, 0), place = Translation(0, 1, 0);
    vek3DAPI_SetTransform(VEK3DAPI_TRANSFORM_WORLD, &world);
    const D3DXVECTOR3 lengths{4, 5, 6};
    GLPort_RenderCoordsAxises(&lengths, 0x80FF0000, 0x8000FF00, 0x800000FF, &place);
    GLPort_RenderCoordsAxises(nullptr, 1, 2, 3, nullptr);  // nothing to draw
    const std::vector<vekKernelLineVertex>& lines = vekKernel_GetLineVertices();
    ASSERT_EQ(lines.size(), 6u);
    ExpectVertex(lines[0], 10, 1, 0, 0x80FF0000);
    ExpectVertex(lines[1], 14, 1, 0, 0x80FF0000);
    ExpectVertex(lines[2], 10, 1, 0, 0x8000FF00);
    // End of the second axis: length 5 on top of the placement's 1 gives y = 6. Unequal lengths
    // make a mix-up of axes visible.
    ExpectVertex(lines[3], 10, 6, 0, 0x8000FF00);
    ExpectVertex(lines[4], 10, 1, 0, 0x800000FF);
    ExpectVertex(lines[5], 10, 1, 6, 0x800000FF);
}

TEST_F(Kernel3DTest, CageDrawsTheTwelveEdgesOfTheBox) {
    // The box measures 2, 4 and 6 along x, y and z, so the length of an edge tells which axis it
    // should follow.
    const D3DXVECTOR3 low{-1, -2, -3}, high{1, 2, 3};
    GLPort_RenderCage(&low, &high, 0x80FFFFFF);
    // With one corner missing nothing is drawn, so the 24 vertices counted below all come from the
    // first call.
    GLPort_RenderCage(&low, nullptr, 0x80FFFFFF);
    const std::vector<vekKernelLineVertex>& lines = vekKernel_GetLineVertices();
    ASSERT_EQ(lines.size(), 24u);
    int perAxis[3] = {};
    std::map<std::tuple<float, float, float>, int> cornerUses;
    // The edges are checked by their properties, two vertices at a time, so the test doesn't fix
    // the sequence in which they are drawn.
    for (size_t i = 0; i < lines.size(); i += 2) {
        const vekKernelLineVertex &a = lines[i], &b = lines[i + 1];
        EXPECT_EQ(a.argb, 0x80FFFFFFu);
        const float d[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
        int changed = 0;
        for (int axis = 0; axis < 3; ++axis) {
            if (d[axis] == 0) continue;
            ++changed;
            ++perAxis[axis];
            // The difference is signed, so each edge also has to run from the low side to the high
            // side: 2 for x, 4 for y, 6 for z.
            EXPECT_FLOAT_EQ(d[axis], 2.0f * (axis + 1)) << "edge " << i / 2;
        }
        // Exactly one coordinate may change along an edge, which rules out diagonals and edges of
        // no length.
        EXPECT_EQ(changed, 1) << "edge " << i / 2;
        for (const vekKernelLineVertex* v : {&a, &b}) {
            EXPECT_TRUE(std::abs(v->x) == 1 && std::abs(v->y) == 2 && std::abs(v->z) == 3);
            // Floats are usable as exact keys here because the world transform is the identity
            // after the reset and the corners are small whole numbers.
            ++cornerUses[{v->x, v->y, v->z}];
        }
    }
    EXPECT_EQ(perAxis[0], 4);
    EXPECT_EQ(perAxis[1], 4);
    EXPECT_EQ(perAxis[2], 4);
    EXPECT_EQ(cornerUses.size(), 8u);
    // Twelve edges have 24 ends, and shared among 8 corners that makes 3 for each.
    for (const auto& [corner, uses] : cornerUses) EXPECT_EQ(uses, 3);
}

struct HookBatch {
    std::vector<vekKernelLineVertex> vertices;
    D3DXMATRIX world;
};

// Copies both the vertices and the matrix, so the batches can be examined after the call whatever
// becomes of the pointers.
void RecordBatch(const vekKernelLineVertex* vertices, size_t count, const D3DXMATRIX* world, void* ctx) {
    static_cast<std::vector<HookBatch>*>(ctx)->push_back({{vertices, vertices + count}, *world});
}

TEST_F(Kernel3DTest, DrawHookGetsEachBatchWithTheWorldTransform) {
    std::vector<HookBatch> batches;
    const vekKernelDrawHooks hooks{RecordBatch, &batches};
    vekKernel_SetDrawHooks(&hooks);
    const D3DXMATRIX world = Translation(10, 0, 0), place = Translation(0, 1, 0);
    vek3DAPI_SetTransform(VEK3DAPI_TRANSFORM_WORLD, &world);
    GLPort_BeginPrimitive(2);
    GLPort_Vertex(0, 0, 0, 0.5f);
    GLPort_Vertex(1, 0, 0, 0.5f);
    GLPort_EndPrimitive();
    const D3DXVECTOR3 lengths{4, 4, 4}, low{0, 0, 0}, high{1, 1, 1};
    GLPort_RenderCoordsAxises(&lengths, 1, 2, 3, &place);
    GLPort_RenderCage(&low, &high, 4);
    GLPort_BeginPrimitive(2);  // an empty batch draws nothing
    GLPort_EndPrimitive();

    ASSERT_EQ(batches.size(), 3u);
    ASSERT_EQ(batches[0].vertices.size(), 2u);
    // No colour was set since the reset, so this also shows the default, opaque white. The
    // position is still local, and the offset of 10 arrives separately in the batch's matrix.
    ExpectVertex(batches[0].vertices[1], 1, 0, 0, 0xFFFFFFFF);  // not moved into the world
    EXPECT_EQ(batches[0].world._41, 10.0f);
    ASSERT_EQ(batches[1].vertices.size(), 6u);
    // Index 3 is the end of the second axis: the placement's 1 plus the length 4 gives y = 5, in
    // the second colour. The world offset is again left to the hook.
    ExpectVertex(batches[1].vertices[3], 0, 5, 0, 2);  // placed by its own matrix
    EXPECT_EQ(batches[2].vertices.size(), 24u);

    vekKernel_SetDrawHooks(nullptr);
    GLPort_RenderCage(&low, &high, 4);
    // Hooks may be set with no draw function in them, which must act like having no hooks at all
    // and not call through the null pointer.
    const vekKernelDrawHooks noDraw{nullptr, &batches};
    vekKernel_SetDrawHooks(&noDraw);
    GLPort_RenderCage(&low, &high, 4);
    EXPECT_EQ(batches.size(), 3u);
    // Recording doesn't depend on the hook: 2 line vertices, 6 for the axes and 24 for each of the
    // three cages make 80, although the hook saw only the first cage.
    EXPECT_EQ(vekKernel_GetLineVertices().size(), 2u + 6u + 3 * 24u);  // recorded all the same
}

}  // namespace
