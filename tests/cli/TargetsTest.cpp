// The files a run writes (OUTPUT, the batch outputs, --save-params) are never
// one another nor one of the files it reads (the INPUTs, --params, the
// module): such a command line is a usage error, found before any work, and
// leaves every file as it was. The same file is recognised by its device and
// inode (through hard links, symbolic links and ".." alike) and, for a file
// that does not exist yet, by its name. Only --force lets OUTPUT replace its
// INPUT, in the single-file form.
#include <algorithm>
#include <filesystem>
#include <map>

#include "CliTestSupport.h"

using namespace cli_testing;

namespace {

class TargetsTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        makeFiles();
    }

    // The files every case starts from, made again before each case.
    void makeFiles() {
        for (const std::string& name : files()) std::filesystem::remove_all(path(name));
        writeRgbPng(path("in.png"), manyColors(40, 30));
        writeBytes(path("out.png"), {'k', 'e', 'e', 'p'});
        std::filesystem::create_directory(path("sub"));
        std::filesystem::create_hard_link(path("in.png"), path("in-link.png"));
        std::filesystem::create_symlink("in.png", path("in-symlink.png"));
        std::vector<uint8_t> block = defaultBlock();
        setField(&block, 30, 16);  // numberOfColors
        writeBytes(path("block.png"), block);  // a parameter block named like an image
        // Should the check fail, the run replaces this link, not the build's module.
        std::filesystem::create_symlink(ZELVO_MODULE_PATH, path("module.so"));
        std::filesystem::create_directories(path("c/in"));
        std::filesystem::create_directories(path("c/out/a"));
        writeRgbPng(path("c/in/a.png"), manyColors(20, 20));
        writeRgbPng(path("c/in/b.png"), manyColors(24, 20));
        writeRgbPng(path("c/out/a-16.png"), manyColors(30, 20));
        std::filesystem::create_directory(path("d"));
        std::filesystem::create_hard_link(path("c/in/b.png"), path("d/a.png"));
    }

    // Every file, link and directory of the scratch tree with its contents.
    std::map<std::string, std::string> tree() {
        std::map<std::string, std::string> entries;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path(""))) {
            const std::string name = entry.path().lexically_relative(path("")).string();
            if (entry.is_symlink())
                entries[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
            else if (entry.is_directory())
                entries[name] = "directory";
            else {
                const std::vector<uint8_t> bytes = readBytes(entry.path().string());
                entries[name] = std::string(bytes.begin(), bytes.end());
            }
        }
        return entries;
    }
};

struct ClashCase {
    std::vector<std::string> arguments;  // names in the scratch directory, or options
    std::vector<std::string> named;      // what the one message must name
};

TEST_F(TargetsTest, TargetsThatAreOneFileOrAnInputAreRefusedWithStatus1AndNothingChanges) {
    const ClashCase cases[] = {
        // --save-params over OUTPUT would leave 38 bytes where the image goes.
        {{"--save-params", "out.png", "in.png", "out.png"}, {"out.png", "--save-params"}},
        {{"--save-params", "sub/../out.png", "in.png", "out.png"}, {"sub/../out.png", "out.png"}},
        {{"--save-params", "fresh.png", "in.png", "fresh.png"}, {"fresh.png", "OUTPUT"}},
        {{"--save-params", "sub/../fresh.png", "in.png", "./fresh.png"},
         {"sub/../fresh.png", "./fresh.png"}},
        // --save-params over INPUT would destroy the photograph.
        {{"--save-params", "in.png", "in.png", "out.png"}, {"in.png", "INPUT"}},
        {{"--save-params", "in-link.png", "in.png", "out.png"}, {"in-link.png", "in.png"}},
        {{"--save-params", "in-symlink.png", "in.png", "out.png"}, {"in-symlink.png", "in.png"}},
        {{"--save-params", "in.png", "in-symlink.png", "out.png"}, {"in.png", "in-symlink.png"}},
        // OUTPUT = INPUT without --force.
        {{"in.png", "in.png"}, {"in.png", "--force"}},
        {{"in.png", "sub/../in.png"}, {"sub/../in.png", "in.png"}},
        {{"in.png", "in-link.png"}, {"in-link.png", "in.png"}},
        {{"in.png", "in-symlink.png"}, {"in-symlink.png", "in.png"}},
        {{"in-symlink.png", "in.png"}, {"in.png", "in-symlink.png"}},
        // --force is for OUTPUT = INPUT only.
        {{"--force", "--save-params", "in.png", "in.png", "out.png"}, {"--save-params", "INPUT"}},
        {{"--force", "--save-params", "in.png", "in.png", "in.png"}, {"--save-params", "in.png"}},
        {{"--force", "--save-params", "out.png", "in.png", "out.png"}, {"--save-params", "OUTPUT"}},
        // The other files the run reads.
        {{"--plugin", "module.so", "--save-params", "module.so", "in.png", "out.png"},
         {"module.so", "--plugin"}},
        {{"--params", "block.png", "in.png", "block.png"}, {"block.png", "--params"}},
        {{"--force", "--params", "block.png", "in.png", "block.png"}, {"block.png", "--params"}},
        // A batch output over another input, which a later worker reads.
        {{"-n", "16", "--suffix", "-16", "--out-dir", "c/out", "c/in/a.png", "c/out/a-16.png"},
         {"c/in/a.png", "c/out/a-16.png"}},
        {{"--out-dir", "d", "c/in/a.png", "c/in/b.png"}, {"d/a.png", "c/in/b.png"}},  // a link
        {{"--out-dir", "c", "--save-params", "c/b.png", "c/in/b.png"}, {"c/b.png", "--save-params"}},
        {{"--out-dir", "c/out", "--save-params", "c/in/a.png", "c/in/a.png", "c/in/b.png"},
         {"c/in/a.png", "--save-params"}},
        {{"--out-dir", "c/out", "--save-params", "c/out/../in/b.png", "c/in/a.png", "c/in/b.png"},
         {"c/out/../in/b.png", "c/in/b.png"}},
        // The --palette file is a target like the others.
        {{"--palette", "out.png", "in.png", "out.png"}, {"--palette", "OUTPUT"}},
        {{"--palette", "in.png", "in.png", "out.png"}, {"--palette", "INPUT"}},
        {{"--palette", "in-symlink.png", "in.png", "out.png"}, {"--palette", "in.png"}},
        {{"--palette", "sub/../p.png", "--save-params", "p.png", "in.png", "out.png"},
         {"--palette", "--save-params"}},
        {{"--force", "--palette", "in.png", "in.png", "in.png"}, {"--palette", "in.png"}},
        {{"--palette", "block.png", "--params", "block.png", "in.png", "out.png"},
         {"--palette", "--params"}},
        // A suffix that leaves the output directory.
        {{"--suffix", "/../../escaped", "--out-dir", "c/out", "c/in/a.png"}, {"--suffix", "/"}},
        {{"--suffix", "/inside", "--out-dir", "c/out", "c/in/a.png"}, {"--suffix", "/inside"}},
    };
    const std::map<std::string, std::string> before = tree();
    for (const ClashCase& c : cases) {
        makeFiles();
        std::vector<std::string> arguments;
        std::string what;
        for (const std::string& argument : c.arguments) {
            const bool option = argument[0] == '-' || argument == "16";
            const bool suffixValue = !arguments.empty() && arguments.back() == "--suffix";
            arguments.push_back(option || suffixValue ? argument : path(argument));
            what += argument + " ";
        }
        ToolRun result = run(arguments);
        EXPECT_EQ(result.status, 1) << what << result.err;
        EXPECT_EQ(result.err.rfind("zelvocolor: ", 0), 0u) << what << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << what << result.err;
        for (const std::string& name : c.named)
            EXPECT_NE(result.err.find(name), std::string::npos) << what << "names " << name << ": "
                                                                << result.err;
        EXPECT_EQ(tree(), before) << what;
    }
}

TEST_F(TargetsTest, ForceReplacesTheInputOfASingleFileRunAndNothingElse) {
    const std::vector<uint8_t> original = readBytes(path("in.png"));
    ASSERT_EQ(run({"-n", "16", path("in.png"), path("reduced.png")}).status, 0);
    const std::vector<uint8_t> reduced = readBytes(path("reduced.png"));
    ToolRun forced = run({"-n", "16", "--force", path("in.png"), path("in.png")});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.err, "");
    EXPECT_EQ(readBytes(path("in.png")), reduced);
    EXPECT_EQ(readBytes(path("in-link.png")), original) << "a hard link keeps the old file";
    EXPECT_EQ(files(), (std::vector<std::string>{"block.png", "c", "d", "in-link.png",
                                                 "in-symlink.png", "in.png", "module.so", "out.png",
                                                 "reduced.png", "sub"}));

    // A batch never replaces its inputs.
    ToolRun batch = run({"--force", "--out-dir", path("fresh"), path("c/in/a.png")});
    EXPECT_EQ(batch.status, 1);
    EXPECT_NE(batch.err.find("--force"), std::string::npos) << batch.err;
    EXPECT_FALSE(fileExists(path("fresh")));
}

// The block a run started from may be saved over with the block it used.
TEST_F(TargetsTest, SaveParamsMayUpdateTheParamsFile) {
    ToolRun result = run({"--params", path("block.png"), "-n", "24", "--save-params",
                          path("block.png"), path("in.png"), path("reduced.png")});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<uint8_t> expected = defaultBlock();
    setField(&expected, 30, 24);
    EXPECT_EQ(readBytes(path("block.png")), expected);
}

}  // namespace
