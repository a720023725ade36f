// The screen checks' arithmetic on known pictures, their verdicts and lines,
// and the steps that save pictures.
#include <cmath>

#include "png_oracle.h"
#include "script_fixture.h"

namespace {

using Rgb = std::array<uint8_t, 3>;

ScriptShot solid(uint32_t width, uint32_t height, Rgb colour) {
    ScriptShot shot{width, height, {}};
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
        shot.rgb.insert(shot.rgb.end(), colour.begin(), colour.end());
    return shot;
}

// Black and white in alternate pixels.
ScriptShot checkerboard(uint32_t width, uint32_t height) {
    ScriptShot shot{width, height, {}};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t v = (x + y) % 2 ? 255 : 0;
            shot.rgb.insert(shot.rgb.end(), {v, v, v});
        }
    return shot;
}

// Each pixel's grey level names its position: level = (x + 7y) mod 256.
ScriptShot numbered(uint32_t width, uint32_t height) {
    ScriptShot shot{width, height, {}};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            auto v = static_cast<uint8_t>((x + 7 * y) % 256);
            shot.rgb.insert(shot.rgb.end(), {v, v, v});
        }
    return shot;
}

double level_at(uint32_t x, uint32_t y) { return (x + 7 * y) % 256; }

TEST(ScriptPictures, LuminanceWeighsRedGreenAndBlue) {
    const std::pair<Rgb, double> cases[] = {
        {{255, 0, 0}, 76.245}, {{0, 255, 0}, 149.685}, {{0, 0, 255}, 29.07}, {{255, 255, 255}, 255}, {{0, 0, 0}, 0}};
    for (const auto& [colour, luma] : cases) {
        auto samples = luma_grid(solid(4, 4, colour), 0, 0, 1, 1);
        ASSERT_EQ(samples.size(), 1u);
        EXPECT_NEAR(samples[0], luma, 1e-9);
    }
    // A grey level measures exactly itself, so a check for at least that
    // level passes.
    for (int level = 0; level < 256; ++level) {
        auto v = static_cast<uint8_t>(level);
        EXPECT_EQ(luma_grid(solid(1, 1, {v, v, v}), 0, 0, 1, 1).at(0), level);
    }
}

TEST(ScriptPictures, SamplesAreTheNearestPixelOfTheLogicalScreen) {
    struct Case {
        uint32_t width, height;
        uint32_t logical_x, logical_y;
        uint32_t pixel_x, pixel_y;
    };
    const Case cases[] = {
        {640, 480, 0, 0, 0, 0},       {640, 480, 639, 479, 639, 479}, {640, 480, 17, 300, 17, 300},
        {1280, 960, 0, 0, 1, 1},      {1280, 960, 10, 20, 21, 41},    {1280, 960, 639, 479, 1279, 959},
        {320, 240, 1, 1, 0, 0},       {320, 240, 3, 5, 1, 2},         {320, 240, 639, 479, 319, 239},
        {1, 1, 400, 300, 0, 0},       {800, 600, 639, 479, 799, 599},
    };
    for (const auto& [w, h, lx, ly, px, py] : cases) {
        auto samples = luma_grid(numbered(w, h), lx, ly, 1, 1);
        ASSERT_EQ(samples.size(), 1u);
        EXPECT_NEAR(samples[0], level_at(px, py), 1e-9) << w << "x" << h << " at " << lx << "," << ly;
    }
}

TEST(ScriptPictures, RectanglesAreCutToTheLogicalScreen) {
    const ScriptShot picture = numbered(640, 480);
    struct Case {
        uint32_t x, y, w, h;
        std::size_t samples;
    };
    const Case cases[] = {
        {0, 0, 640, 480, 307200},       {600, 400, 100, 100, 40 * 80}, {639, 479, 1, 1, 1},
        {640, 0, 10, 10, 0},            {0, 480, 10, 10, 0},           {5, 5, 0, 7, 0},
        {10, 10, 0xFFFFFFFFu, 0xFFFFFFFFu, 630 * 470},  // no overflow past 2^32
        {0xFFFFFFFFu, 0, 5, 5, 0},
    };
    for (const auto& [x, y, w, h, count] : cases)
        EXPECT_EQ(luma_grid(picture, x, y, w, h).size(), count) << x << "," << y << "," << w << "," << h;

    // Row by row, left to right.
    auto samples = luma_grid(picture, 600, 400, 100, 100);
    EXPECT_NEAR(samples[0], level_at(600, 400), 1e-9);
    EXPECT_NEAR(samples[39], level_at(639, 400), 1e-9);
    EXPECT_NEAR(samples[40], level_at(600, 401), 1e-9);

    // A picture without pixels, or with fewer bytes than its size, gives none.
    EXPECT_TRUE(luma_grid(ScriptShot{0, 0, {}}, 0, 0, 640, 480).empty());
    EXPECT_TRUE(luma_grid(ScriptShot{2, 2, {1, 2, 3}}, 0, 0, 640, 480).empty());
}

TEST(ScriptPictures, MeanAndSpreadOfSamples) {
    struct Case {
        std::vector<double> samples;
        double mean, spread;
    };
    const Case cases[] = {
        {{}, 0, 0}, {{42}, 42, 0}, {{0, 255}, 127.5, 127.5}, {{2, 4, 4, 4, 5, 5, 7, 9}, 5, 2},
    };
    for (const auto& [samples, mean, spread] : cases) {
        LumaMeasure m = measure_luma(samples);
        EXPECT_DOUBLE_EQ(m.mean, mean);
        EXPECT_DOUBLE_EQ(m.spread, spread);
    }
}

TEST(ScriptPictures, ChangedFractionCountsDifferingPixels) {
    const ScriptShot a = solid(2, 2, {10, 20, 30});
    ScriptShot b = a;
    b.rgb[5] = 31;  // the blue byte of the second pixel
    ScriptShot c = a;
    for (std::size_t i = 0; i < c.rgb.size(); i += 3) c.rgb[i] ^= 1;
    const std::tuple<ScriptShot, ScriptShot, double> cases[] = {
        {a, a, 0.0},
        {a, b, 0.25},
        {a, c, 1.0},
        {a, solid(4, 1, {10, 20, 30}), 1.0},  // another size counts as all changed
        {ScriptShot{0, 0, {}}, ScriptShot{0, 0, {}}, 1.0},
    };
    for (const auto& [first, second, fraction] : cases) EXPECT_DOUBLE_EQ(changed_fraction(first, second), fraction);
}

TEST(ScriptPictures, StaticIsTheShareOfSharpNeighbours) {
    // In a checkerboard every neighbour pair jumps, except where one row's
    // end meets the next row's start (the 400-sample rows have even length).
    EXPECT_DOUBLE_EQ(static_fraction(checkerboard(640, 480)), (96000.0 - 1 - 239) / 96000);
    EXPECT_DOUBLE_EQ(static_fraction(solid(640, 480, {255, 255, 255})), 0.0);
    // Steps of 60 are not sharp; steps of 61 are.
    ScriptShot stripes{640, 480, {}};
    for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 640; ++x) {
            uint8_t v = x % 2 ? 60 : 0;
            stripes.rgb.insert(stripes.rgb.end(), {v, v, v});
        }
    EXPECT_DOUBLE_EQ(static_fraction(stripes), 0.0);
    for (std::size_t i = 0; i < stripes.rgb.size(); ++i)
        if (stripes.rgb[i]) stripes.rgb[i] = 61;
    EXPECT_GT(static_fraction(stripes), 0.99);
}

TEST(ScriptPictures, ColoursAreCountedUpTo256) {
    auto distinct = [](unsigned n) {
        ScriptShot shot{n, 1, {}};
        for (unsigned i = 0; i < n; ++i)
            shot.rgb.insert(shot.rgb.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 7});
        return shot;
    };
    EXPECT_EQ(count_colours(solid(640, 480, {1, 2, 3})), 1u);
    EXPECT_EQ(count_colours(distinct(255)), 255u);
    EXPECT_EQ(count_colours(distinct(256)), 256u);
    EXPECT_EQ(count_colours(distinct(1000)), 256u);
    EXPECT_EQ(count_colours(checkerboard(640, 480)), 2u);
}

class ScriptChecks : public ScriptFixture {};

void expect_outcome(const CheckOutcome& outcome, bool passed, std::string_view line, std::string_view step) {
    EXPECT_EQ(outcome.passed, passed) << step;
    EXPECT_EQ(outcome.line, line) << step;
}

struct OutcomeCase {
    std::string_view step;
    bool passed;
    std::string_view line;
};

TEST_F(ScriptChecks, ChangedComparesWithAKeptPicture) {
    store_shot("grey", solid(640, 480, {128, 128, 128}));
    ScriptShot quarter = solid(640, 480, {128, 128, 128});
    for (std::size_t i = 0; i < quarter.rgb.size() / 4; ++i) quarter.rgb[i] = 0;  // a quarter of the pixels, whole
    const OutcomeCase cases[] = {
        {"changed:start", false, "expect failed: only 0.0% of the screen changed from start, not 20%"},
        {"changed:start,0", true, "changed 0.0% from start: ok"},
        {"changed:grey", true, "changed 25.0% from grey: ok"},
        {"changed:grey,25", true, "changed 25.0% from grey: ok"},
        {"changed:grey,30", false, "expect failed: only 25.0% of the screen changed from grey, not 30%"},
        {"changed:grey,12.5", true, "changed 25.0% from grey: ok"},
        {"changed:grey,25.5", false, "expect failed: only 25.0% of the screen changed from grey, not 25.5%"},
    };
    for (const auto& [text, passed, line] : cases) {
        expect_outcome(check_changed(step(text), quarter), passed, line, text);
    }
    // Without a current picture nothing changed; a picture of another size changed all over.
    EXPECT_EQ(check_changed(step("changed:grey"), std::nullopt).line,
              "expect failed: only 0.0% of the screen changed from grey, not 20%");
    EXPECT_EQ(check_changed(step("changed:grey,100"), solid(320, 200, {128, 128, 128})).line,
              "changed 100.0% from grey: ok");
}

TEST_F(ScriptChecks, BrightAndVariedMeasureARectangle) {
    const ScriptShot grey = solid(640, 480, {128, 128, 128});
    const ScriptShot board = checkerboard(1280, 960);  // each logical pixel samples one of its pixels
    const struct {
        std::string_view text;
        const ScriptShot* picture;
        bool passed;
        std::string_view line;
    } cases[] = {
        {"bright:0,0,640,480,0", nullptr, true, "bright 0,0,640,480,0 measured 0.0: ok"},
        {"bright:0,0,640,480,1", nullptr, false, "expect failed: bright 0,0,640,480,1 measured 0.0"},
        {"bright:0,0,640,480,128", &grey, true, "bright 0,0,640,480,128 measured 128.0: ok"},
        {"bright:0,0,640,480,128.5", &grey, false, "expect failed: bright 0,0,640,480,128.5 measured 128.0"},
        {"varied:0,0,640,480,1", &grey, false, "expect failed: varied 0,0,640,480,1 measured 0.0"},
        {"varied:600,400,100,100,0", &board, true, "varied 600,400,100,100,0 measured 0.0: ok"},
        {"bright:-5,-5,2,1,128", &grey, true, "bright -5,-5,2,1,128 measured 128.0: ok"},
        {"bright:1e20,0,10,10,0", &grey, true, "bright 1e20,0,10,10,0 measured 0.0: ok"},
        {"bright:10.9,10.9,1.9,1.9,128", &grey, true, "bright 10.9,10.9,1.9,1.9,128 measured 128.0: ok"},
    };
    for (const auto& [text, picture, passed, line] : cases) {
        std::optional<ScriptShot> current;
        if (picture) current = *picture;
        expect_outcome(check_luma(step(text), current), passed, line, text);
    }
}

TEST_F(ScriptChecks, VariedSeesTheSpreadOfAPatternTheSamplingResolves) {
    // Sampled pixel for pixel, a checkerboard's spread is half the range.
    CheckOutcome outcome = check_luma(step("varied:0,0,640,480,127"), checkerboard(640, 480));
    EXPECT_TRUE(outcome.passed);
    EXPECT_EQ(outcome.line, "varied 0,0,640,480,127 measured 127.5: ok");
}

TEST_F(ScriptChecks, NoisyLooksForStaticInKeptPictures) {
    EXPECT_EQ(check_noisy(step("noisy:intro")).line, "expect failed: no shot intro* shows static (most 0%)");
    store_shot("intro-1", solid(640, 480, {0, 0, 0}));
    store_shot("intro-2", checkerboard(640, 480));
    store_shot("menu", solid(640, 480, {0, 0, 0}));
    const OutcomeCase cases[] = {
        {"noisy:intro", true, "noisy intro: 100% static: ok"},
        {"noisy:intro-1", false, "expect failed: no shot intro-1* shows static (most 0%)"},
        {"noisy:menu", false, "expect failed: no shot menu* shows static (most 0%)"},
        {"noisy", true, "noisy : 100% static: ok"},  // an empty prefix takes every kept picture
    };
    for (const auto& [text, passed, line] : cases) {
        expect_outcome(check_noisy(step(text)), passed, line, text);
    }
}

TEST_F(ScriptChecks, BlendedAndCopiedReadTheLastGlideFrame) {
    GlideFrameStats stats;
    stats.blended_last = 20;
    stats.copied_last = 10;
    const struct {
        std::string_view text;
        bool glide_open;
        bool passed;
        std::string_view line;
    } cases[] = {
        {"blended", false, false, "expect failed: the last frame blended 0 pixels of 2D, not 1"},
        {"blended", true, true, "blended 20 pixels: ok"},
        {"blended:20", true, true, "blended 20 pixels: ok"},
        {"blended:21", true, false, "expect failed: the last frame blended 20 pixels of 2D, not 21"},
        {"copied", false, true, "copied 0 pixels: ok"},
        {"copied", true, true, "copied 10 pixels: ok"},
        {"copied:10", true, true, "copied 10 pixels: ok"},
        {"copied:9", true, false, "expect failed: the last frame copied 10 pixels of 2D, more than 9"},
        {"copied:0", false, true, "copied 0 pixels: ok"},
    };
    for (const auto& [text, glide_open, passed, line] : cases) {
        std::optional<GlideFrameStats> glide;
        if (glide_open) glide = stats;
        expect_outcome(text.starts_with("blended") ? check_blended(step(text), glide) : check_copied(step(text), glide),
                       passed, line, text);
    }
}

TEST_F(ScriptChecks, ExpectTestsAMaskedGuestDword) {
    store_u32(c, 0x2000, 0x1234AB78);
    store_u32(c, 0xFFFFFFFC, 0xCAFEF00D);
    const OutcomeCase cases[] = {
        {"expect:2000,1234ab78", true, "expect 2000 = 0x1234ab78: ok"},
        {"expect:2000,+1234AB78", true, "expect 2000 = 0x1234ab78: ok"},
        {"expect:2000,1234ab79", false, "expect failed: 2000 holds 0x1234ab78, not 0x1234ab79"},
        {"expect:2000,ab00,ff00", true, "expect 2000 = 0xab00: ok"},
        {"expect:2000,0,ff00", false, "expect failed: 2000 holds 0xab00, not 0x0"},
        {"expect:2000,ffffab00,ff00", true, "expect 2000 = 0xab00: ok"},
        {"expect:0x2000,0", true, "expect 0 = 0x0: ok"},  // the prefix makes the address 0
        {"expect:2000", false, "expect failed: 2000 holds 0x1234ab78, not 0x0"},
        {"expect:fffffffc,cafef00d", true, "expect fffffffc = 0xcafef00d: ok"},
        {"expect:fffffffd,0", false, "expect failed: fffffffd is past the end of the game's memory"},
        {"expect:ffffffff,0,0", false, "expect failed: ffffffff is past the end of the game's memory"},
    };
    for (const auto& [text, passed, line] : cases) {
        CheckOutcome outcome;
        printed_by([&] { outcome = check_expect(step(text)); });
        expect_outcome(outcome, passed, line, text);
    }
}

class ScriptShots : public ScriptFixture {
protected:
    ScriptShots() : folder(fresh_folder()) { use_script("", folder.string()); }
    ~ScriptShots() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_F(ScriptShots, AShotIsSavedCountedAndKept) {
    const ScriptShot picture = checkerboard(640, 480);
    std::string out = printed_by([&] { save_shot(step("shot:title"), picture); });
    EXPECT_EQ(out, "frame 0 saved as title.png, 2 colours\n");
    Decoded back = read_with_libpng((folder / "title.png").string());
    EXPECT_EQ(back.width, 640u);
    EXPECT_EQ(back.height, 480u);
    EXPECT_TRUE(back.rgb == picture.rgb);
    EXPECT_TRUE(pngcheck_accepts((folder / "title.png").string()));
    auto kept = get_shot("title");
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->rgb == picture.rgb);

    // The same name again replaces both the file and the kept picture.
    out = printed_by([&] { save_shot(step("shot:title"), solid(2, 2, {9, 9, 9})); });
    EXPECT_EQ(out, "frame 0 saved as title.png, 1 colours\n");
    EXPECT_EQ(read_with_libpng((folder / "title.png").string()).width, 2u);
    EXPECT_EQ(get_shot("title")->width, 2u);
}

TEST_F(ScriptShots, AShotThatCannotBeWrittenIsNotCalledSaved) {
    use_script("", (folder / "missing").string());
    bool saved = true;
    std::string out = printed_by([&] { saved = save_shot(step("shot:lost"), solid(4, 4, {1, 1, 1})); });
    // The out folder as given, then the shot's name; the step ends the run.
    EXPECT_EQ(out, fmt::format("couldn't write {}/lost.png: No such file or directory\n", (folder / "missing").string()));
    EXPECT_FALSE(saved);
    EXPECT_TRUE(get_shot("lost").has_value()) << "the picture is still kept for later checks";

    ScriptShot broken{4, 4, std::vector<uint8_t>(47)};
    out = printed_by([&] { saved = save_shot(step("shot:broken"), broken); });
    EXPECT_EQ(out.find("saved as"), std::string::npos) << out;
    EXPECT_NE(out.find("couldn't write"), std::string::npos) << out;
    EXPECT_FALSE(saved);

    // No picture at all is said and is no failure.
    out = printed_by([&] { saved = save_shot(step("shot:none"), std::nullopt); });
    EXPECT_EQ(out, "no frame yet for none\n");
    EXPECT_TRUE(saved);
}

TEST_F(ScriptShots, AWindowPictureThatCannotBeWrittenIsNotCalledSaved) {
    use_script("", (folder / "missing").string());
    bool saved = true;
    const std::string out = printed_by([&] { saved = save_window(step("window:lost"), numbered(8, 8)); });
    EXPECT_EQ(out,
              fmt::format("couldn't write {}/lost.png: No such file or directory\n", (folder / "missing").string()));
    EXPECT_FALSE(saved);
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST_F(ScriptShots, AWindowPictureIsSavedAtItsOwnSizeAndNotKept) {
    const ScriptShot picture = numbered(1280, 960);
    std::string out = printed_by([&] { save_window(step("window:big"), picture); });
    EXPECT_EQ(out, "window saved as big.png\n");
    Decoded back = read_with_libpng((folder / "big.png").string());
    EXPECT_EQ(back.width, 1280u);
    EXPECT_EQ(back.height, 960u);
    EXPECT_TRUE(back.rgb == picture.rgb);
    EXPECT_FALSE(get_shot("big").has_value());
}

}  // namespace
