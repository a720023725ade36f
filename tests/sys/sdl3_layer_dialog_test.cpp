// The layer's file and folder choosers, with stand-ins for zenity and kdialog
// on PATH that record the argument vector they were given and answer as the
// test tells them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "sys/layer_lookup.h"

namespace {

namespace fs = std::filesystem;

// What the callback was given: no list (an error), or the paths.
using Answer = std::optional<std::vector<std::string>>;

void receive(void* userdata, const char* const* list, int) {
    auto* promise = static_cast<std::promise<Answer>*>(userdata);
    if (list == nullptr) return promise->set_value(std::nullopt);
    std::vector<std::string> paths;
    for (; *list; ++list) paths.emplace_back(*list);
    promise->set_value(paths);
}

class Chooser : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(sdl3_layer_library(), nullptr);
        root = fs::temp_directory_path() / ("chooser-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (root / "bin").c_str(), 1);
        setenv("CHOOSER_ARGS", (root / "args").c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", saved_path.c_str(), 1);
        fs::remove_all(root);
    }

    // A stand-in that writes its arguments NUL-separated, prints `output`
    // and exits with `status`.
    void install(const std::string& name, const std::string& output, int status) {
        fs::path program = root / "bin" / name;
        std::ofstream(program) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$CHOOSER_ARGS\"\nprintf '%s' '" << output
                               << "'\nexit " << status << "\n";
        fs::permissions(program, fs::perms::owner_all);
    }

    std::vector<std::string> arguments() {
        std::ifstream in(root / "args", std::ios::binary);
        std::vector<std::string> args;
        std::string arg;
        while (std::getline(in, arg, '\0')) args.push_back(arg);
        return args;
    }

    Answer wait(std::future<Answer>& answer) {
        EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return answer.get();
    }

    fs::path root;
    std::string saved_path;
};

TEST_F(Chooser, FolderChooserPassesTheStartFolderAsOneArgument) {
    // A name a shell would expand: it must reach the program unchanged.
    fs::path start = root / "games $(touch injected) 'and' *";
    fs::create_directories(start);
    install("zenity", "/picked/folder\n", 0);
    std::promise<Answer> promise;
    auto answer = promise.get_future();
    LAYER(SDL_ShowOpenFolderDialog)(receive, &promise, nullptr, start.c_str(), false);
    Answer got = wait(answer);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, std::vector<std::string>{"/picked/folder"});
    EXPECT_EQ(arguments(), (std::vector<std::string>{"--file-selection", "--directory",
                                                     "--filename=" + start.string() + "/"}));
    EXPECT_FALSE(fs::exists("injected"));
    EXPECT_FALSE(fs::exists(root / "injected"));
}

TEST_F(Chooser, FileChooserAnswersForEveryOutcome) {
    SDL_DialogFileFilter filters[] = {{"Disc images", "iso;cue"}};
    struct Case {
        const char* what;
        std::string output;
        int status;
        bool many;
        Answer expected;
    } cases[] = {
        {"one file", "/a/disc.iso\n", 0, false, std::vector<std::string>{"/a/disc.iso"}},
        {"several files", "/a/1.iso\n/a/2.cue\n", 0, true, std::vector<std::string>{"/a/1.iso", "/a/2.cue"}},
        {"only the first when one was asked for", "/a/1.iso\n/a/2.cue\n", 0, false,
         std::vector<std::string>{"/a/1.iso"}},
        {"cancelled", "", 1, false, std::vector<std::string>{}},
        {"failed", "", 5, false, std::nullopt},
    };
    for (const Case& c : cases) {
        install("zenity", c.output, c.status);
        std::promise<Answer> promise;
        auto answer = promise.get_future();
        LAYER(SDL_ShowOpenFileDialog)(receive, &promise, nullptr, filters, 1, nullptr, c.many);
        EXPECT_EQ(wait(answer), c.expected) << c.what;
        std::vector<std::string> expected_args = {"--file-selection"};
        if (c.many) expected_args.insert(expected_args.end(), {"--multiple", "--separator=\n"});
        expected_args.push_back("--file-filter=Disc images | *.iso *.cue");
        EXPECT_EQ(arguments(), expected_args) << c.what;
    }
}

TEST_F(Chooser, KdialogServesWhenZenityIsMissing) {
    install("kdialog", "/b/game.cue\n", 0);
    SDL_DialogFileFilter filters[] = {{"Cue sheets", "cue"}, {"Everything", "*"}};
    std::promise<Answer> promise;
    auto answer = promise.get_future();
    LAYER(SDL_ShowOpenFileDialog)(receive, &promise, nullptr, filters, 2, root.c_str(), false);
    EXPECT_EQ(wait(answer), (std::vector<std::string>{"/b/game.cue"}));
    EXPECT_EQ(arguments(), (std::vector<std::string>{"--getopenfilename", root.string() + "/",
                                                     "Cue sheets (*.cue)\nEverything (*)"}));
}

TEST_F(Chooser, NothingIsChosenWithoutAChooserProgram) {
    std::promise<Answer> promise;
    auto answer = promise.get_future();
    LAYER(SDL_ShowOpenFileDialog)(receive, &promise, nullptr, nullptr, 0, nullptr, false);
    EXPECT_EQ(wait(answer), std::vector<std::string>{});
}

}  // namespace
