// The whole script read before it runs: which steps can't run as written,
// and the line that names each.
#include <string>
#include <vector>

#include "script_fixture.h"

namespace {

using Lines = std::vector<std::string>;

struct CheckCase {
    std::string script;
    Lines problems;
};

TEST(ScriptCheck, StepsThatCanRunAsWrittenPass) {
    const std::string_view scripts[] = {
        "",
        "wait:5 shot:title bright:0,0,640,480,10 record:music,5 wait:6 quit",
        "errors:4b1000 watch:tarna.exe peek:0",  // the game thread's own steps, at the front
        "watch:x expect:2000,ff,+ff00 expect:2000,1,",
        "look:a changed:a changed:a,12.5 changed:a,-inf shot:b changed:b,20",
        "look changed changed:,5",  // an empty name kept by "look" alone
        "varied:600,400,100,100,1 bright:+1,2e1,inf,0.5,0",
        "blended blended: blended:5 copied copied:18446744073709551615",
        "noisy noisy:intro noisy:a,b,,c",
        "key:13 key:+32 key:4294967295",
        // Other steps keep their warning and default when they run.
        "wait:x move:a,b click:1,2,3 poke:zz hold:x trigger:xx pad:nosuch record:r,abc answer:maybe launcher",
        "window:w record:r launcher:start launcher:caf\u00e9",
    };
    for (std::string_view script : scripts) EXPECT_EQ(script_problems(script), Lines{}) << script;
}

TEST(ScriptCheck, StepsThatCantRunAsWrittenAreNamedWithWhy) {
    const CheckCase cases[] = {
        {"expekt:7000,1 Quit quit:", {"script step expekt:7000,1: there is no such step",
                                      "script step Quit: there is no such step"}},
        // The game thread takes these only at the front.
        {"peek:0 errors:1 watch:x", {"script step errors:1: there is no such step",
                                     "script step watch:x: there is no such step"}},
        {"watch:x errors:1", {"script step errors:1: there is no such step"}},
        {"expect:7000,zz",
         {"script step expect:7000,zz: \"zz\" (the value) isn't a hexadecimal number of 32 bits (written without 0x)"}},
        {"expect:0x7000,1",
         {"script step expect:0x7000,1: \"0x7000\" (the address) isn't a hexadecimal number of 32 bits (written "
          "without 0x)"}},
        {"expect:7000", {"script step expect:7000: the value is missing"}},
        {"expect", {"script step expect: the address is missing"}},
        {"expect:,5", {"script step expect:,5: the address is missing"}},
        {"expect:1,2,x", {"script step expect:1,2,x: \"x\" (the mask) isn't a hexadecimal number of 32 bits (written "
                          "without 0x)"}},
        {"expect:1,2,3,4", {"script step expect:1,2,3,4: it takes at most 3 values"}},
        {"expect:1,100000000", {"script step expect:1,100000000: \"100000000\" (the value) isn't a hexadecimal number "
                                "of 32 bits (written without 0x)"}},
        {"changed:nosuch,0",
         {"script step changed:nosuch,0: no \"shot\" or \"look\" before it keeps a picture named \"nosuch\""}},
        {"changed:a shot:a", {"script step changed:a: no \"shot\" or \"look\" before it keeps a picture named \"a\""}},
        {"shot:a,b changed:a",
         {"script step changed:a: no \"shot\" or \"look\" before it keeps a picture named \"a\""}},
        {"look:a changed:a,x", {"script step changed:a,x: \"x\" (the percentage) isn't a real number"}},
        {"look:a changed:a,NaN", {"script step changed:a,NaN: \"NaN\" (the percentage) isn't a real number"}},
        {"look:a changed:a,1,2", {"script step changed:a,1,2: it takes at most 2 values"}},
        {"bright:0,0,640,480", {"script step bright:0,0,640,480: the least brightness is missing"}},
        {"varied", {"script step varied: X is missing"}},
        {"varied:0,0,,480,1", {"script step varied:0,0,,480,1: W is missing"}},
        {"bright:0,0,640,480,nan", {"script step bright:0,0,640,480,nan: \"nan\" (the least brightness) isn't a real "
                                    "number"}},
        {"bright:0,0,640,480,0,1", {"script step bright:0,0,640,480,0,1: it takes at most 5 values"}},
        {"blended:-1", {"script step blended:-1: \"-1\" (the least count) isn't a decimal number of 64 bits"}},
        {"copied:1e3", {"script step copied:1e3: \"1e3\" (the largest count) isn't a decimal number of 64 bits"}},
        {"copied:1,2", {"script step copied:1,2: it takes at most 1 value"}},
        {"key:enter", {"script step key:enter: \"enter\" (the key code) isn't a decimal number of 32 bits"}},
        {"key:0x0d", {"script step key:0x0d: \"0x0d\" (the key code) isn't a decimal number of 32 bits"}},
        {"key", {"script step key: the key code is missing"}},
        {"key:13,1", {"script step key:13,1: it takes at most 1 value"}},
        // Names of files: never empty, never leaving the folder, no control
        // characters (shown escaped in the line).
        {"shot shot: window: record record:,2 launcher:",
         {"script step shot: a file name can't be empty", "script step shot:: a file name can't be empty",
          "script step window:: a file name can't be empty", "script step record: a file name can't be empty",
          "script step record:,2: a file name can't be empty", "script step launcher:: a file name can't be empty"}},
        {"shot:../x record:a/b,1 window:a\\b launcher:..",
         {"script step shot:../x: a file name can't hold \"/\", \"\\\" or \"..\"",
          "script step record:a/b,1: a file name can't hold \"/\", \"\\\" or \"..\"",
          "script step window:a\\b: a file name can't hold \"/\", \"\\\" or \"..\"",
          "script step launcher:..: a file name can't hold \"/\", \"\\\" or \"..\""}},
        {"shot:a\x1b[31mb window:\x7f record:x\x01,1 launcher:\u0080",
         {"script step shot:a\\x1b[31mb: a file name can't hold control characters",
          "script step window:\\x7f: a file name can't hold control characters",
          "script step record:x\\x01,1: a file name can't hold control characters",
          "script step launcher:\\u0080: a file name can't hold control characters"}},
        {std::string("shot:a\0b", 8), {"script step shot:a\\x00b: a file name can't hold control characters"}},
        {"e\x1bxpect:1", {"script step e\\x1bxpect:1: there is no such step"}},
        // One step can fail more than one way.
        {"changed:\x02,x",
         {"script step changed:\\x02,x: \"x\" (the percentage) isn't a real number",
          "script step changed:\\x02,x: no \"shot\" or \"look\" before it keeps a picture named \"\\x02\""}},
    };
    for (const auto& [script, problems] : cases) EXPECT_EQ(script_problems(script), problems) << script;
}

}  // namespace
