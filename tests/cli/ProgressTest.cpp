// The progress bar: one bar over the whole run, whose fraction only moves
// forward through the stages, drawn only on a terminal and never when quiet.
// The tool runs on a pseudo-terminal here, as in a user's shell. The model of
// the bar is also fed call sequences of the plug-in's kind directly.
#include <regex>

#include "CliTestSupport.h"
#include "cli/RunProgress.h"

using namespace cli_testing;

namespace {

class ProgressTest : public CliTest {};

// One drawing of the bar as read back from the terminal's output. In a batch run the label holds
// the file name as well as the stage, as in "first.png: writing".
struct BarState {
    int percent;
    std::string label;
};

// Returns the drawings in the order they were sent, including those later overwritten on the
// screen, because it scans the raw output rather than the final picture. Output without a bar
// gives an empty vector, which the tests for a missing bar rely on.
std::vector<BarState> barStates(const std::string& screen) {
    std::vector<BarState> states;
    // The label ends at the last lower-case letter before a character outside the set, so a
    // control code such as ESC cuts it off. Capitals are outside the set too, so the image files
    // named in these tests must keep to lower case. Being static, the pattern is compiled once and
    // outlives the iterators that refer to it.
    static const std::regex bar(R"(\[[#.]{30}\] +(\d+)% ([a-z ./0-9:-]*[a-z]))");
    for (auto it = std::sregex_iterator(screen.begin(), screen.end(), bar);
         it != std::sregex_iterator(); ++it)
        states.push_back({std::stoi((*it)[1]), (*it)[2]});
    return states;
}

// The order matters: a stage's index is its rank when the tests check that the bar never goes
// back.
const std::vector<std::string> stages = {"reading", "analysing", "building palette", "writing"};

// Matches the end of the label, so a file name in front does no harm: "first.png: writing" gives
// 3. A label that ends in no known stage gives -1.
int stageIndex(const std::string& label) {
    // The length check must come first. For "writing" against "analysing", 7 - 9 would wrap round
    // to a huge position and compare() would throw.
    for (size_t index = 0; index < stages.size(); ++index)
        if (label.size() >= stages[index].size() &&
            label.compare(label.size() - stages[index].size(), std::string::npos,
                          stages[index]) == 0)
            return int(index);
    return -1;
}

TEST_F(ProgressTest, OneBarMovesForwardThroughTheStagesOnATerminal) {
    writeRgbPng(path("in.png"), manyColors(90, 160));
    for (const char* dither : {"0", "60"}) {
        ToolRun result = runOnTerminal({"-n", "16", "--dither", dither, path("in.png"),
                                        path("out.png")});
        ASSERT_EQ(result.status, 0) << result.err;
        std::vector<BarState> states = barStates(result.err);
        // Keeps the loop below from passing on a handful of drawings that prove little.
        ASSERT_GT(states.size(), 20u) << result.err;
        // Starting at -1 lets the first drawing pass both comparisons, even at 0% and in stage 0.
        int lastPercent = -1, lastStage = -1;
        std::vector<bool> seen(stages.size(), false);
        for (const BarState& state : states) {
            const int stage = stageIndex(state.label);
            // This has to be an ASSERT, since a stage of -1 would index far outside `seen` further
            // down.
            ASSERT_GE(stage, 0) << state.label;
            EXPECT_GE(state.percent, lastPercent) << "the bar went back to " << state.percent;
            // The message indexes `stages` only when the check fails, and the first drawing cannot
            // fail against -1, so lastStage is a valid index by then.
            EXPECT_GE(stage, lastStage) << state.label << " after " << stages[size_t(lastStage)];
            lastPercent = state.percent;
            lastStage = stage;
            seen[size_t(stage)] = true;
        }
        for (size_t index = 0; index < stages.size(); ++index)
            EXPECT_TRUE(seen[index]) << stages[index];
        EXPECT_EQ(states.back().percent, 100);
        // The bar leaves the screen clean: its last drawing is cleared.
        EXPECT_NE(result.err.rfind("\r\033[K"), std::string::npos);
        // The last clearing must come after the last "100%". This needs the check before it: with
        // no clearing at all, rfind gives npos, which is greater than any position and would pass
        // here.
        EXPECT_GT(result.err.rfind("\r\033[K"), result.err.rfind("100%"));
    }
}

TEST_F(ProgressTest, NoBarWhenQuietOrNotATerminal) {
    writeRgbPng(path("in.png"), manyColors(40, 30));
    ToolRun quiet = runOnTerminal({"--quiet", path("in.png"), path("out.png")});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    // The same stderr must be wholly empty here too, so a notice would fail the test as much as a
    // bar.
    ToolRun file = run({path("in.png"), path("out.png")});
    EXPECT_EQ(file.status, 0);
    EXPECT_EQ(file.err, "");
}

TEST_F(ProgressTest, ATerminalThatTakesNoEscapeCodesGetsPlainLinesOnly) {
    // A dumb terminal (or none named) would show the codes as garbage.
    writeRgbPng(path("few.png"), fewColors(10, 10, {0x102030, 0x405060}));
    writeRgbPng(path("in.png"), manyColors(90, 160));
    const struct {
        const char* name;
        // nullptr stands for TERM not being set at all, as distinct from set but empty.
        const char* term;
    } cases[] = {{"dumb", "dumb"}, {"TERM unset", nullptr}, {"TERM empty", ""}};
    for (const auto& item : cases) {
        // The image already has the two colours asked for, so the run has a notice to print.
        // Finding it shows that text still gets through, and that the checks below do not pass
        // merely on silence.
        ToolRun census = runOnTerminal({"-n", "2", path("few.png"), path("out.png")}, item.term);
        EXPECT_EQ(census.status, 0) << item.name;
        EXPECT_NE(census.err.find(" already has 2 colours"), std::string::npos) << item.name;
        ToolRun reduced = runOnTerminal({"-v", "-n", "16", path("in.png"), path("out.png")},
                                        item.term);
        EXPECT_EQ(reduced.status, 0) << item.name;
        EXPECT_NE(reduced.err.find("wrote "), std::string::npos) << item.name;
        for (const ToolRun& result : {census, reduced}) {
            EXPECT_EQ(result.err.find('\033'), std::string::npos)
                << item.name << ": " << result.err;
            EXPECT_TRUE(barStates(result.err).empty()) << item.name;
        }
    }
}

TEST_F(ProgressTest, NoticesAreNeverDrawnIntoTheBar) {
    // Four planes and a PPM target make one run give both notices.
    writeRgbPng(path("in.png"), fewColors(10, 10, {0x102030, 0x405060}, 4));
    ToolRun result = runOnTerminal({"-n", "2", path("in.png"), path("out.ppm")});
    EXPECT_EQ(result.status, 0);
    // Every notice starts on a cleared line.
    for (const char* notice : {" already has 2 colours", "PPM has no alpha"}) {
        const size_t at = result.err.find(notice);
        ASSERT_NE(at, std::string::npos) << result.err;
        // Searching backwards from the notice finds the prefix of its own line, not that of a
        // later one. The four bytes before it must be the clearing code: carriage return, ESC, "["
        // and "K".
        const size_t lineStart = result.err.rfind("zelvocolor: ", at);
        ASSERT_NE(lineStart, std::string::npos);
        EXPECT_EQ(result.err.substr(lineStart - 4, 4), "\r\033[K") << notice;
    }
}

TEST_F(ProgressTest, BatchRunsShowOneBarWithTheFileNames) {
    writeRgbPng(path("first.png"), manyColors(60, 50));
    writeRgbPng(path("second.png"), manyColors(50, 60));
    ToolRun result = runOnTerminal({"-n", "8", "-j", "2", "--out-dir", path("out"),
                                    path("first.png"), path("second.png")});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<BarState> states = barStates(result.err);
    ASSERT_FALSE(states.empty()) << result.err;
    int lastPercent = -1;
    bool first = false, second = false;
    // Only the percentage must never fall here; the stages are not compared, and the two names may
    // turn up in either order.
    for (const BarState& state : states) {
        EXPECT_GE(state.percent, lastPercent);
        lastPercent = state.percent;
        first = first || state.label.find("first.png: ") != std::string::npos;
        second = second || state.label.find("second.png: ") != std::string::npos;
    }
    EXPECT_TRUE(first && second) << result.err;
    EXPECT_EQ(states.back().percent, 100);
}

// The plug-in's calls for a rectangle of `rows` rows as the library tells
// them: the set-up's, four row passes and the palette's scale between the
// second and the third.
std::vector<zelvo_progress> pluginCalls(unsigned rows) {
    const zelvo_stage passes[4] = {ZELVO_STAGE_ANALYSIS, ZELVO_STAGE_COUNTING,
                                   ZELVO_STAGE_ADJUSTMENT, ZELVO_STAGE_OUTPUT};
    std::vector<zelvo_progress> calls{{1, 300, ZELVO_STAGE_SETUP, 0, 0}};
    for (int pass = 0; pass < 4; ++pass) {
        // The palette's scale runs to 300 whatever `rows` is, and repeats a value to cover a call
        // without progress. For 3 rows the whole list is 1 + 4 * 3 + 5 = 18 calls.
        if (pass == 2)
            for (unsigned done : {1u, 1u, 40u, 121u, 300u})
                calls.push_back({done, 300, ZELVO_STAGE_PALETTE, done, 300});
        // Rows count from 0, so a pass ends at rows - 1 and never reports its full total; with one
        // row it only ever reports 0 of 1.
        for (unsigned row = 0; row < rows; ++row)
            calls.push_back({row, rows, passes[pass], row, rows});
    }
    return calls;
}

TEST(RunProgressTest, FractionOnlyRisesAndStagesFollowThePasses) {
    // Covers the smallest images and the row counts just around the palette's total of 300.
    for (unsigned rows : {1u, 2u, 3u, 299u, 300u, 301u, 1000u}) {
        cli::RunProgress progress;
        EXPECT_EQ(progress.stage(), cli::Stage::reading);
        progress.startRun();
        double last = progress.fraction();
        std::vector<cli::Stage> order;
        for (const zelvo_progress& call : pluginCalls(rows)) {
            progress.pluginProgress(call);
            EXPECT_GE(progress.fraction(), last) << rows;
            last = progress.fraction();
            // Only changes of stage are recorded, so a stage that came back would appear twice and
            // break the comparison below. The set-up call must already have left the reading
            // stage, as `expected` starts with analysing.
            if (order.empty() || order.back() != progress.stage()) order.push_back(progress.stage());
        }
        const std::vector<cli::Stage> expected = {cli::Stage::analysing,
                                                  cli::Stage::buildingPalette,
                                                  cli::Stage::writing};
        EXPECT_EQ(order, expected) << rows;
        // The plug-in's last call must leave room, since writing the file still follows; exactly
        // 1.0 is required only after finish().
        EXPECT_LT(progress.fraction(), 1.0);
        progress.startWriting();
        EXPECT_GE(progress.fraction(), last);
        progress.finish();
        EXPECT_EQ(progress.fraction(), 1.0);
    }
}

TEST(RunProgressTest, PaletteScaleIsPlacedBetweenTheSecondAndThirdPass) {
    cli::RunProgress progress;
    progress.startRun();
    progress.pluginProgress({299, 300, ZELVO_STAGE_COUNTING, 299, 300});  // last row of pass 2
    const double endOfAnalysis = progress.fraction();
    EXPECT_EQ(progress.stage(), cli::Stage::analysing);
    progress.pluginProgress({150, 300, ZELVO_STAGE_PALETTE, 150, 300});  // halfway
    EXPECT_EQ(progress.stage(), cli::Stage::buildingPalette);
    // Strictly greater: half the palette's scale must show as movement, while the start of the
    // third pass below may stay level.
    EXPECT_GT(progress.fraction(), endOfAnalysis);
    const double palette = progress.fraction();
    progress.pluginProgress({0, 300, ZELVO_STAGE_ADJUSTMENT, 0, 300});  // the third pass begins
    EXPECT_GE(progress.fraction(), palette);
    progress.pluginProgress({150, 300, ZELVO_STAGE_OUTPUT, 150, 300});  // halfway through output
    EXPECT_EQ(progress.stage(), cli::Stage::writing);
}

}  // namespace
