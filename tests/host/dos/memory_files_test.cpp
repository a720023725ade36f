// The files INT 21h 3Dh answers from memory: the sound-driver descriptions
// and a corrected INIT.CFG, leaving the file on disk as it is.
#include <gtest/gtest.h>

#include "host/dos/dos.h"
#include "host/dos/dos_internal.h"
#include "host/kernel32/guest_file.h"
#include "host/machine_fixture.h"

namespace {

// Opens files through INT 21h on the test machine and checks whether the bytes come from memory or
// from the folder on disk. The open_and_read helper puts a path at PATH, opens it, asks the host's
// handle tables what kind of file answered, and reads it into BUFFER. The INIT.CFG tests write the
// file and the speech folders before the open, because the answer depends on what lies there at
// that moment. Messages go to standard output, so those tests capture it around the open.
constexpr uint32_t PATH = 0x60000, BUFFER = 0x70000;
const std::string SOUND_DRIVER =
    "DEVICE_NAME Recompiled runtime\r\nDRIVER_NAME RUNTIME\r\nIO_ADDR 220\r\nIRQ 7\r\nDMA_8_BIT 1\r\nDMA_16_BIT 5\r\n";

class MemoryFilesTest : public MachineTest {
protected:
    // Opens with 3Dh and reads everything: whether it came from memory, and
    // the bytes.
    std::pair<bool, std::string> open_and_read(std::string_view path, uint8_t access = 0) {
        put_string(PATH, path);
        // The values go to eax, ebx, ecx, edx in that order. The access mode shares AL with the
        // function number: access 2 makes 0x3D02, open for reading and writing.
        interrupt(0x21, {0x3D00u | access, 0, 0, PATH});
        EXPECT_EQ(c.cf, 0) << path;
        const uint16_t handle = c.eax & 0xFFFF;
        // A DOS handle takes two steps to resolve: file_handles turns it into the key of
        // open_files, whose entry holds the file.
        const bool from_memory =
            c.host->open_files.at(c.host->dos->file_handles.at(handle)).file->is_memory();
        // One read of at most 4096 bytes: a test file longer than that would come back cut short
        // and compare unequal.
        interrupt(0x21, {0x3F00, handle, 4096, BUFFER});
        // The read leaves its byte count in eax, so bytes left in BUFFER by an earlier, longer
        // file don't get into the comparison.
        return {from_memory, guest_bytes(BUFFER, c.eax)};
    }
};

TEST_F(MemoryFilesTest, SoundDriverDescriptionsComeFromMemory) {
    folder.write("DIG.INI", "the game's own file");
    // DIG.INI exists on disk with other contents and the \nowhere folder was not made, so the last
    // part of the path decides, in either letter case.
    for (const char* path : {"C:\\SOUND\\dIg.InI", "DIG.INI", "mdi.ini", "D:\\nowhere\\MDI.INI"}) {
        // Opening for writing gets the memory file too, unlike INIT.CFG below.
        for (uint8_t access : {0, 2}) {
            auto [from_memory, bytes] = open_and_read(path, access);
            EXPECT_TRUE(from_memory) << path;
            EXPECT_EQ(bytes, SOUND_DRIVER) << path;
        }
    }
    EXPECT_EQ(SOUND_DRIVER.size(), 100u);
    put_string(PATH, "DIG.INI");
    interrupt(0x21, {0x3D00, 0, 0, PATH});
    // 4202h seeks from the end with offset CX:DX, here 0. The new position comes back in DX:AX,
    // and its low half is enough for 100.
    interrupt(0x21, {0x4202, c.eax & 0xFFFF, 0, 0});
    EXPECT_EQ(c.eax & 0xFFFF, 100u) << "a seek to the end gives the size";

    testing::internal::CaptureStdout();
    put_string(PATH, "DIG.INI2");
    interrupt(0x21, {0x3D00, 0, 0, PATH});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.cf, 1) << "only the exact names";
}

TEST_F(MemoryFilesTest, InitCfgIsCorrectedWhereItAsksForTheImpossible) {
    struct Case {
        const char* given;
        // Which speech folder exists in this case. The table pairs SPEAK_D with value 0 and
        // SPEAK_E with value 1.
        bool speak_d, speak_e;
        const char* served;  // null: the file from disk
        const char* message;
    };
    // Modes 64, 0 and 3 become 32, while 128 and 1 pass. An empty or overlong number is left as it
    // stands. A speech value changes only if the other folder is there to switch to: with neither,
    // SPEAK=1 stays. The last case shows that both corrections can meet in one file and that a
    // byte which isn't UTF-8 comes through intact.
    const Case cases[] = {
        {"A=1\r\nLORESOLUTION_METHODE=64\r\nB=2\r\n", false, false, "A=1\r\nLORESOLUTION_METHODE=32\r\nB=2\r\n",
         "INIT.CFG names video mode 64, which isn't offered here: the game is given 32\n"},
        {"LORESOLUTION_METHODE=128\r\n", false, false, nullptr, ""},
        {"LORESOLUTION_METHODE=1\r\n", false, false, nullptr, ""},
        {"LORESOLUTION_METHODE=0\r\n", false, false, "LORESOLUTION_METHODE=32\r\n",
         "INIT.CFG names video mode 0, which isn't offered here: the game is given 32\n"},
        {"LORESOLUTION_METHODE=\r\n", false, false, nullptr, ""},
        {"LORESOLUTION_METHODE=99999999999\r\n", false, false, nullptr, ""},
        {"X=1\r\nSPEAK=1\r\n", true, false, "X=1\r\nSPEAK=0\r\n",
         "INIT.CFG names speech 1, whose folder isn't there: the game is given 0\n"},
        {"X=1\r\nSPEAK=5\r\n", false, true, "X=1\r\nSPEAK=1\r\n",
         "INIT.CFG names speech 5, whose folder isn't there: the game is given 1\n"},
        {"X=1\r\nSPEAK=1\r\n", false, false, nullptr, ""},
        {"X=1\r\nSPEAK=0\r\n", true, true, nullptr, ""},
        {"SPEAK=1\r\n", true, false, nullptr, ""},  // not after a line end
        {"LORESOLUTION_METHODE=3\nSPEAK=1\n\xE4\n", true, false, "LORESOLUTION_METHODE=32\nSPEAK=0\n\xE4\n",
         "INIT.CFG names video mode 3, which isn't offered here: the game is given 32\n"
         "INIT.CFG names speech 1, whose folder isn't there: the game is given 0\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.given);
        // Folders made for the previous case would otherwise still count as present in this one.
        std::filesystem::remove_all(folder / "DATA.SFX");
        if (k.speak_d) folder.folder("DATA.SFX/SPEAK_D");
        if (k.speak_e) folder.folder("DATA.SFX/speak_e");
        folder.write("INIT.CFG", k.given);
        testing::internal::CaptureStdout();
        auto [from_memory, bytes] = open_and_read("C:\\INIT.CFG");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), k.message);
        EXPECT_EQ(from_memory, k.served != nullptr);
        EXPECT_EQ(bytes, k.served ? k.served : k.given);
        EXPECT_EQ(read_file(folder / "INIT.CFG"), k.given) << "the file on disk stays";
    }
}

TEST_F(MemoryFilesTest, InitCfgOpenedForWritingIsTheFileOnDisk) {
    folder.write("INIT.CFG", "LORESOLUTION_METHODE=64\r\n");
    testing::internal::CaptureStdout();
    auto [from_memory, bytes] = open_and_read("INIT.CFG", 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(from_memory);
    EXPECT_EQ(bytes, "LORESOLUTION_METHODE=64\r\n");
}

}  // namespace
