// Scenes drawn through the Glide handlers as a game calls them, compared with
// the reference renderer's picture of the same scene.
#include <algorithm>

#include "glide_fixture.h"
#include "scene_checks.h"

namespace {

// Plays a named scene through the Glide entry points, then compares the captured front buffer with
// the reference renderer's picture of that scene. The scene names are the test parameters, and the
// reference run also fills in the pixel counts that the frame statistics have to match.
class GlideScenes : public GlideFixture, public ::testing::WithParamInterface<std::string> {};

TEST_P(GlideScenes, TheFrontBufferIsTheReferencePicture) {
    const std::vector<scenes::Scene> all = scenes::all_scenes();
    const scenes::Scene& scene = *scenes::find_scene(all, GetParam());
    open(scene.scale, 3);
    scenes::GuestMemorySink sink(c, [&](std::string_view name, const std::vector<uint32_t>& args) { call_with(name, args); });
    scenes::play(scene, sink);
    scenes::Counts counts;
    const ref::Frame expected = scenes::reference_picture(scene, &counts);
    const auto picture = glide_capture_rgb(c);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(is_reference_picture(picture->width, picture->height, picture->rgb, scene, expected));
    const auto stats = glide_frame_stats(c);
    // Swaps are counted over the whole scene, one for each Swap step, while the blended and copied
    // numbers must equal what reference_picture wrote into counts.
    EXPECT_EQ(stats->swaps, static_cast<uint64_t>(std::count_if(scene.steps.begin(), scene.steps.end(), [](const auto& step) {
                  return std::holds_alternative<scenes::Swap>(step);
              })));
    EXPECT_EQ(stats->blended_last, counts.blended);
    EXPECT_EQ(stats->copied_last, counts.copied);
}

INSTANTIATE_TEST_SUITE_P(Each, GlideScenes, ::testing::ValuesIn(scenes::scene_names()),
                         [](const auto& info) { return info.param; });

}  // namespace
