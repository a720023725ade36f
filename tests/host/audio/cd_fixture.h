// A sound test whose game folder is a temporary folder of its own, where a
// disc image and its cue sheet are found as the game's cue.
#pragma once

#include <string>
#include <vector>

#include "host/cue/cue.h"
#include "host/cue/game_cue_reset.h"
#include "host/mod/host.h"
#include "sound_fixture.h"
#include "support/temp_folder.h"

class CdSoundTest : public SoundTest {
protected:
    void SetUp() override {
        forget_game_cue();
        c.host->game_folder = folder.path();
    }
    void TearDown() override {
        // The player lets go of its track file before the folder goes:
        // Windows removes no file still open.
        if (c.host->audio) audio().cd.reset();
        forget_game_cue();
    }

    // disc.bin and disc.cue written to the folder and found as the game's cue.
    void use_image(const std::string& bin, const std::string& cue) {
        folder.write("disc.bin", bin);
        folder.write("disc.cue", cue);
        testing::internal::CaptureStdout();
        find_game_cue(folder.path());
        testing::internal::GetCapturedStdout();
        ASSERT_NE(game_cue(), nullptr);
    }

    // The messages posted to the game so far.
    std::vector<QueuedMessage> messages() { return {c.host->message_queue.begin(), c.host->message_queue.end()}; }

    TempFolder folder;
};
