// Case-insensitive lookups, alone and in batches that share a listing.
#include "host/kernel32/folder_listing.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/temp_folder.h"

namespace {

using Names = std::optional<std::vector<std::string>>;
using List = std::vector<std::string>;

// Names that differ only in case, which only a case-sensitive folder holds
// (Linux's; Wine can't make a folder case-sensitive): every one is given.
TEST(FolderEntriesNocase, GivesEveryEntryOfTheNameInByteOrder) {
    TempFolder folder;
    for (const char* name : {"data", "DATA", "Data", "datas", "dat"}) folder.folder(name);
    for (bool batched : {false, true}) {
        std::optional<FolderListingBatch> batch;
        if (batched) batch.emplace();
        EXPECT_EQ(folder_entries_nocase(folder.path(), "dAtA"), Names(List{"DATA", "Data", "data"}));
    }
}

TEST(FolderEntriesNocase, GivesTheEntryOfTheNameInAnyCaseAndNoneWithoutAListing) {
    TempFolder folder;
    for (const char* name : {"Data", "datas", "dat"}) folder.folder(name);
    folder.write("SK.EXE", "");
    for (bool batched : {false, true}) {
        std::optional<FolderListingBatch> batch;
        if (batched) batch.emplace();
        EXPECT_EQ(folder_entries_nocase(folder.path(), "dAtA"), Names(List{"Data"}));
        EXPECT_EQ(folder_entries_nocase(folder.path(), "sk.exe"), Names(List{"SK.EXE"}));
        EXPECT_EQ(folder_entries_nocase(folder.path(), "SK.EX"), Names(List{}));
        EXPECT_EQ(folder_entries_nocase(folder / "nonexistent", "x"), std::nullopt);
        EXPECT_EQ(folder_entries_nocase(folder / "SK.EXE", "x"), std::nullopt);
    }
}

// A batch answers from the listing it made first, for the thread that holds
// it; other threads, and the same one once the batch has ended, list again.
TEST(FolderListingBatch, AnswersFromItsFirstListingOnItsOwnThreadOnly) {
    TempFolder folder;
    folder.write("SK.EXE", "");
    {
        FolderListingBatch batch;
        EXPECT_EQ(folder_entries_nocase(folder.path(), "init.cfg"), Names(List{}));
        folder.write("INIT.CFG", "");
        {
            FolderListingBatch inner;
            EXPECT_EQ(folder_entries_nocase(folder.path(), "INIT.CFG"), Names(List{}));
        }
        EXPECT_EQ(folder_entries_nocase(folder.path(), "init.cfg"), Names(List{}));
        Names elsewhere;
        std::thread([&] { elsewhere = folder_entries_nocase(folder.path(), "init.cfg"); }).join();
        EXPECT_EQ(elsewhere, Names(List{"INIT.CFG"}));
    }
    EXPECT_EQ(folder_entries_nocase(folder.path(), "Init.Cfg"), Names(List{"INIT.CFG"}));
}

}  // namespace
