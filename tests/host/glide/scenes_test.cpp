// Scenes drawn through the Glide handlers as a game calls them, compared with
// the reference renderer's picture of the same scene.
#include "glide_fixture.h"
#include "scenes.h"

namespace {

class GlideScenes : public GlideFixture, public ::testing::WithParamInterface<std::string> {};

TEST_P(GlideScenes, TheFrontBufferIsTheReferencePicture) {
    const std::vector<scenes::Scene> all = scenes::all_scenes();
    const scenes::Scene& scene = *scenes::find_scene(all, GetParam());
    open(scene.scale, 3);
    scenes::play(c, scene, [&](std::string_view name, std::vector<uint32_t> args) {
        HleHandler handler = glide_export_handler(name);
        EXPECT_NE(handler, nullptr) << name;
        EXPECT_EQ(args.size(), argument_words(name)) << name;
        const uint32_t esp = c.esp;
        for (auto it = args.rbegin(); it != args.rend(); ++it) guest_push(c, *it);
        guest_push(c, kReturnAddress);
        handler(c);
        EXPECT_EQ(c.esp, esp) << name;
        EXPECT_EQ(c.next_eip, kReturnAddress) << name;
        return c.eax;
    });
    scenes::Counts counts;
    const ref::Frame expected = scenes::reference_picture(scene, &counts);
    const auto picture = glide_capture_rgb(c);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width, expected.width);
    ASSERT_EQ(picture->height, expected.height);
    const scenes::Comparison cmp = scenes::compare_rgb(picture->rgb, expected.colour, scene.tolerance);
    EXPECT_LE(static_cast<double>(cmp.beyond), scene.fraction * static_cast<double>(expected.colour.size()))
        << cmp.beyond << " pixels off by more than " << scene.tolerance << ", at worst " << cmp.worst;
    const auto stats = glide_frame_stats(c);
    EXPECT_EQ(stats->swaps, 1u);
    EXPECT_EQ(stats->blended_last, counts.blended);
    EXPECT_EQ(stats->copied_last, counts.copied);
}

std::vector<std::string> scene_names() {
    std::vector<std::string> names;
    for (const scenes::Scene& s : scenes::all_scenes()) names.push_back(s.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Each, GlideScenes, ::testing::ValuesIn(scene_names()),
                         [](const auto& info) { return info.param; });

}  // namespace
