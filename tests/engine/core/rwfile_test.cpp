// The file-system manager, device prefixes, the default file
// system, open-file records and the Win32 file system, on a temporary folder.
#include "engine/core/rwfile.h"
#include "platform/win32/winfile.h"
#include "tests/support/enginefixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Binary mode keeps the bytes as given, and an existing file is replaced. The stream closes when
// the function returns, so the text is on disk before the next step opens the file.
void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives the path that the Win32 layer reports for a Linux path: "/tmp/a" becomes "C:\tmp\a".
std::string windowsForm(const std::string& linuxPath)
{
    std::string out = "C:";
    for (char c : linuxPath)
        out += c == '/' ? '\\' : c;
    return out;
}

// The game's start-up (Part 5's Framework::MountFileSystems): "unc" at the
// current folder, one file system per drive from B: on, the drive of the
// current folder the default.
RwFileSystem* mountLikeTheGame()
{
    if (!RwFileSystemManagerOpen(-1)) return nullptr;
    char folder[MAX_PATH];
    GetCurrentDirectoryA(sizeof(folder), folder);
    RwFileSystem* unc = RwWin32FileSystemCreate(8, folder, "unc");
    // Upper-casing waits until unc has been created, because unc must keep the folder's own letter
    // case as its prefix. The drive comparison further down needs the capital letter.
    CharUpperA(folder);
    const DWORD drives = GetLogicalDrives();
    for (int letter = 1; letter < 26; ++letter)
    {
        // Bit 0 of the mask stands for A:, so letter 2 tests bit 2, which is C:. Starting at 1
        // leaves A: out.
        if (!(drives & (1u << letter))) continue;
        const char root[4] = {static_cast<char>('A' + letter), ':', '\\', '\0'};
        const UINT type = GetDriveTypeA(root);
        // A set bit alone is not enough: a drive without a usable root gets no file system.
        if (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR) continue;
        const char prefix[3] = {root[0], ':', '\0'};
        const char name[2] = {root[0], '\0'};
        RwFileSystem* drive = RwWin32FileSystemCreate(8, prefix, name);
        if (drive == nullptr) continue;
        RwFileSystemManagerAdd(drive);
        if (root[0] == folder[0]) RwFileSystemManagerSetDefault(drive);
    }
    // unc goes in after the drives, so a search in list order meets the drive prefixes first. A
    // failed creation of unc is reported here, when the drives are already mounted.
    if (unc == nullptr || !RwFileSystemManagerAdd(unc)) return nullptr;
    return unc;
}

// A started engine (for the engine's memory functions) and a temporary
// current folder holding data/X.dff ("0123456789").
class FileSystem : public StartedEngine
{
protected:
    void SetUp() override
    {
        // The engine comes first because file systems take their memory through it.
        StartedEngine::SetUp();
        // mkdtemp writes the chosen name into this array, so it must be writable and not a string
        // literal.
        char pattern[] = "/tmp/rwfileXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // The folder is "Data" and the file "X.dff", while the tests mostly open "data\\x.dff".
        // Those opens succeed only if the lookup ignores case.
        fs::create_directories(folder_ / "Data");
        writeText(folder_ / "Data" / "X.dff", "0123456789");
        oldFolder_ = fs::current_path();
        fs::current_path(folder_);
    }

    void TearDown() override
    {
        // The order matters: the manager closes while the engine's memory functions still exist,
        // the process leaves the temporary folder before it is deleted, and the engine stops last.
        RwFileSystemManagerClose();
        fs::current_path(oldFolder_);
        fs::remove_all(folder_);
        StartedEngine::TearDown();
    }

    // Manager open without a limit, drive C: added and made the default.
    RwFileSystem* openWithDriveC()
    {
        // EXPECT is used instead of ASSERT because ASSERT returns without a value and cannot stand
        // in a function that returns a pointer.
        EXPECT_TRUE(RwFileSystemManagerOpen(-1));
        RwFileSystem* c = RwWin32FileSystemCreate(8, "C:", "C");
        EXPECT_NE(c, nullptr);
        EXPECT_TRUE(RwFileSystemManagerAdd(c));
        RwFileSystemManagerSetDefault(c);
        return c;
    }

    fs::path folder_;
    fs::path oldFolder_;
};
} // namespace

// The cases show how letters combine: "+" adds both reading and writing, "r+" also appends but
// does not create, and "a" creates a missing file just when "b" is present, as "a" and "ab" differ
// by the create flag.
TEST(FileModes, ModeStringsGiveTheOpenFlags)
{
    EXPECT_EQ(_rwFileModeFlags("rb"), rwFILEOPENREAD);
    EXPECT_EQ(_rwFileModeFlags("r+"), rwFILEOPENREAD | rwFILEOPENWRITE | rwFILEOPENAPPEND);
    EXPECT_EQ(_rwFileModeFlags("wb"), rwFILEOPENWRITE | rwFILEOPENCREATE);
    EXPECT_EQ(_rwFileModeFlags("w+b"), rwFILEOPENREAD | rwFILEOPENWRITE | rwFILEOPENCREATE);
    EXPECT_EQ(_rwFileModeFlags("a"), rwFILEOPENWRITE | rwFILEOPENAPPEND);
    EXPECT_EQ(_rwFileModeFlags("ab"), rwFILEOPENWRITE | rwFILEOPENAPPEND | rwFILEOPENCREATE);
    EXPECT_EQ(_rwFileModeFlags("a+"), rwFILEOPENREAD | rwFILEOPENWRITE | rwFILEOPENAPPEND);
    EXPECT_EQ(_rwFileModeFlags("br"), rwFILEOPENREAD); // a letter counts wherever it stands
}

TEST_F(FileSystem, TheGamesMountMakesDriveCTheDefaultAndAddsUnc)
{
    RwFileSystem* unc = mountLikeTheGame();
    ASSERT_NE(unc, nullptr);
    EXPECT_EQ(unc->devicePrefix, windowsForm(folder_.string()));
    RwFileSystem* def = RwFileSystemManagerGetDefault();
    ASSERT_NE(def, nullptr);
    EXPECT_STREQ(def->name, "C");
    EXPECT_STREQ(def->devicePrefix, "C:");
    EXPECT_EQ(def->numFiles, 8);
    RwFile* file = RwFileOpen("data\\x.dff", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->fileSystem, def);
    EXPECT_EQ(file->size, 10u);
    RwFileClose(file);
}

TEST_F(FileSystem, ANameWithoutPrefixGoesToTheDefaultAsADriveRelativePath)
{
    openWithDriveC();
    RwFileSystem* d = RwWin32FileSystemCreate(8, "D:", "D");
    ASSERT_NE(d, nullptr);
    RwChar path[rwFILESYSTEMPATHMAX + 1];
    // Building a path is text work and needs no existing drive, so D: serves here. No backslash
    // follows the colon, which keeps the path relative to the drive's current folder.
    ASSERT_TRUE(_rwWin32FileSystemBuildPath(d, "data\\x.dff", path));
    EXPECT_STREQ(path, "D:data\\x.dff");
    RwFileSystemManagerAdd(d);

    // On drive C: (the only drive here) the same name opens from the current
    // folder, without regard to case.
    RwFile* file = RwFileOpen("data\\x.dff", "rb");
    ASSERT_NE(file, nullptr);
    char buffer[11] = {};
    EXPECT_EQ(RwFileRead(buffer, 1, 10, file), 10u);
    EXPECT_STREQ(buffer, "0123456789");
    RwFileClose(file);
    // The D: prefix picks the D file system, which has no drive to open on.
    EXPECT_EQ(RwFileOpen("d:data\\x.dff", "rb"), nullptr);
    EXPECT_EQ(RwFileSystemManagerGetLastOSError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(FileSystem, APrefixIsComparedWithoutRegardToCaseAndSlashesAreTurned)
{
    RwFileSystem* c = openWithDriveC();
    RwChar path[rwFILESYSTEMPATHMAX + 1];
    ASSERT_TRUE(_rwWin32FileSystemBuildPath(c, "c:/a/b.txt", path));
    EXPECT_STREQ(path, "C:\\a\\b.txt");

    // This absolute name mixes three differences at once: a lower-case drive letter, forward
    // slashes and the wrong case in both folder and file name.
    const std::string name = "c:" + folder_.string() + "/DATA/x.DFF";
    RwFile* file = RwFileOpen(name.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->fileSystem, c);
    RwFileClose(file);
    EXPECT_TRUE(RwFileExists(name.c_str()));
    EXPECT_TRUE(RwFileExists("DATA\\X.DFF"));
    EXPECT_FALSE(RwFileExists("data\\y.dff"));
}

TEST_F(FileSystem, FileSystemsAreChosenByPrefixInListOrderElseTheDefault)
{
    ASSERT_TRUE(RwFileSystemManagerOpen(-1));
    RwFileSystem* c = RwWin32FileSystemCreate(8, "C:", "C");
    ASSERT_TRUE(RwFileSystemManagerAdd(c));
    RwFileSystem* data = RwWin32FileSystemCreate(2, "MEDIA:", "media");
    ASSERT_TRUE(RwFileSystemManagerAdd(data));
    // No default and no matching prefix: nothing opens.
    EXPECT_EQ(RwFileOpen("data\\x.dff", "rb"), nullptr);
    EXPECT_FALSE(RwFileExists("data\\x.dff"));
    // "media:" selects the second file system, whose prefix replaces it.
    RwChar path[rwFILESYSTEMPATHMAX + 1];
    // The typed prefix is cut off and the file system's own spelling put in its place, so
    // "media:x" comes out as "MEDIA:x".
    ASSERT_TRUE(_rwWin32FileSystemBuildPath(data, "media:x", path));
    EXPECT_STREQ(path, "MEDIA:x");
    // A prefix longer than 127 characters matches nothing.
    RwFileSystemManagerSetDefault(c);
    // 130 letters and a colon exceed the prefix limit, so the name falls to the default, C:. The
    // open fails there too, and the record it tried must be free again.
    std::string longPrefix(130, 'q');
    longPrefix += ":x";
    RwFile* viaDefault = RwFileOpen(longPrefix.c_str(), "rb");
    EXPECT_EQ(viaDefault, nullptr);
    EXPECT_EQ(c->files[0].status, rwFILESTATUSFREE);
}

TEST_F(FileSystem, NoFileSystemNoFile)
{
    ASSERT_TRUE(RwFileSystemManagerOpen(-1));
    EXPECT_EQ(RwFileOpen("data\\x.dff", "rb"), nullptr);
    EXPECT_FALSE(RwFileExists("data\\x.dff"));
}

TEST_F(FileSystem, AFailedOpenLeavesTheRecordFree)
{
    RwFileSystem* c = openWithDriveC();
    EXPECT_EQ(RwFileOpen("data\\none.dff", "r"), nullptr);
    EXPECT_EQ(RwFileSystemManagerGetLastOSError(), ERROR_FILE_NOT_FOUND);
    // A record left in use by a failed open would be lost for good, and eight such failures would
    // use up the file system.
    for (RwInt32 i = 0; i < c->numFiles; ++i)
        EXPECT_EQ(c->files[i].status, rwFILESTATUSFREE);
}

TEST_F(FileSystem, AppendCreatesAMissingFileAndStartsAtTheEndOfAnExistingOne)
{
    openWithDriveC();
    RwFile* file = RwFileOpen("data\\log.txt", "ab");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(RwFileTell(file), 0);
    EXPECT_EQ(file->status, rwFILESTATUSIDLE);
    EXPECT_EQ(RwFileWrite("abc", 1, 3, file), 3u);
    EXPECT_EQ(RwFileTell(file), 3);
    RwFileClose(file);

    file = RwFileOpen("DATA\\LOG.TXT", "ab");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(RwFileTell(file), 3);
    // The last error is set even though this open succeeded, so a caller must judge success by the
    // returned pointer and not by the error value.
    EXPECT_EQ(RwFileSystemManagerGetLastOSError(), ERROR_ALREADY_EXISTS);
    // The result counts items, not bytes: one item of two bytes gives 1, and the file grows from 3
    // to 5 bytes.
    EXPECT_EQ(RwFileWrite("de", 2, 1, file), 1u);
    RwFileClose(file);
    EXPECT_EQ(readText(folder_ / "Data" / "log.txt"), "abcde");

    // "wb" starts the file again.
    file = RwFileOpen("data\\log.txt", "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size, 0u);
    RwFileClose(file);
    EXPECT_EQ(readText(folder_ / "Data" / "log.txt"), "");
}

TEST_F(FileSystem, TheNinthOpenOnAFileSystemFails)
{
    RwFileSystem* c = openWithDriveC();
    std::vector<RwFile*> files;
    for (int i = 0; i < 8; ++i)
    {
        files.push_back(RwFileOpen("data\\x.dff", "rb"));
        ASSERT_NE(files.back(), nullptr);
        EXPECT_EQ(files.back(), &c->files[i]); // the first free record by index
    }
    EXPECT_EQ(RwFileOpen("data\\x.dff", "rb"), nullptr);
    EXPECT_EQ(RwFileSystemManagerGetLastOSError(), rwFILESYSTEMNORECORDERROR);
    // With all eight records in use, closing number 3 makes it the lowest free index, so the next
    // open must return that same record.
    RwFileClose(files[3]);
    RwFile* again = RwFileOpen("data\\x.dff", "rb");
    EXPECT_EQ(again, &c->files[3]);
    for (int i = 0; i < 8; ++i)
        RwFileClose(&c->files[i]);
    // Closing twice does nothing more.
    EXPECT_EQ(RwFileClose(&c->files[0]), 0);
}

TEST_F(FileSystem, SeekTellAndAtEnd)
{
    openWithDriveC();
    RwFile* file = RwFileOpen("data\\x.dff", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(RwFileAtEnd(file));
    // The third argument is the origin: 0 is the start, 1 the current position and 2 the end.
    // Below, 4 from the start and then 2 from the current position give 6.
    EXPECT_EQ(RwFileSeek(file, 0, 2), 0);
    EXPECT_EQ(RwFileTell(file), 10); // the game's way of taking the size
    EXPECT_TRUE(RwFileAtEnd(file));
    EXPECT_EQ(RwFileSeek(file, 4, 0), 0);
    EXPECT_EQ(RwFileSeek(file, 2, 1), 0);
    EXPECT_EQ(RwFileTell(file), 6);
    // Origin 3 is refused and nothing moves.
    EXPECT_EQ(RwFileSeek(file, 1, 3), -1);
    EXPECT_EQ(RwFileTell(file), 6);
    // A seek before the start fails: the position becomes all ones.
    EXPECT_EQ(RwFileSeek(file, -20, 1), 0);
    EXPECT_EQ(RwFileTell(file), -1);
    EXPECT_TRUE(RwFileAtEnd(file));
    RwFileClose(file);
}

TEST_F(FileSystem, ReadsCountWholeItems)
{
    openWithDriveC();
    RwFile* file = RwFileOpen("data\\x.dff", "rb");
    ASSERT_NE(file, nullptr);
    char buffer[16] = {};
    // Ten bytes hold two whole items of four. The two bytes left over are consumed as well, so the
    // position ends at 10 and not at 8.
    EXPECT_EQ(RwFileRead(buffer, 4, 3, file), 2u); // 10 bytes left
    EXPECT_EQ(RwFileTell(file), 10);
    EXPECT_EQ(RwFileRead(buffer, 0, 3, file), 0u);
    RwFileSeek(file, 0, 0);
    EXPECT_EQ(RwFileRead(buffer, 4, 1, file), 1u);
    RwFileClose(file);
}

TEST_F(FileSystem, AFailedWriteLeavesTheRecordInErrorAndLaterReadsGetNothing)
{
    openWithDriveC();
    RwFile* file = RwFileOpen("data\\x.dff", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(RwFileWrite("zz", 1, 2, file), 0u); // opened for reading only
    EXPECT_EQ(file->status, rwFILESTATUSERROR);
    EXPECT_EQ(RwFileSystemManagerGetLastOSError(), ERROR_ACCESS_DENIED);
    char buffer[4];
    // The error status stays on the record after the failed write, so even a read that the open
    // mode permits returns nothing.
    EXPECT_EQ(RwFileRead(buffer, 1, 4, file), 0u);
    RwFileClose(file);
    EXPECT_EQ(readText(folder_ / "Data" / "X.dff"), "0123456789");
}

TEST_F(FileSystem, APathOverTheLimitFails)
{
    RwFileSystem* c = openWithDriveC();
    std::string name(254, 'a'); // "C:" and 254 characters: 256
    RwChar path[rwFILESYSTEMPATHMAX + 1];
    EXPECT_FALSE(_rwWin32FileSystemBuildPath(c, name.c_str(), path));
    EXPECT_EQ(RwFileOpen(name.c_str(), "rb"), nullptr);
    EXPECT_EQ(c->files[0].status, rwFILESTATUSFREE);
    EXPECT_FALSE(RwFileExists(name.c_str()));
    // One letter fewer leaves "C:" plus 253 characters, 255 in total. The buffer has one more
    // place for the terminator.
    name.pop_back(); // 255 is allowed
    EXPECT_TRUE(_rwWin32FileSystemBuildPath(c, name.c_str(), path));
    EXPECT_EQ(std::strlen(path), 255u);
}

TEST_F(FileSystem, CreationRefusesLongNamesAndClashes)
{
    ASSERT_TRUE(RwFileSystemManagerOpen(-1));
    // Mended: the name field holds 7 characters.
    EXPECT_EQ(RwWin32FileSystemCreate(8, "X:", "toolong8"), nullptr);
    RwFileSystem* seven = RwWin32FileSystemCreate(8, "X:", "seven77");
    ASSERT_NE(seven, nullptr);
    EXPECT_STREQ(seven->name, "seven77");
    ASSERT_TRUE(RwFileSystemManagerAdd(seven));
    // The same name, or the same prefix in another case, is refused.
    EXPECT_EQ(RwWin32FileSystemCreate(8, "Y:", "seven77"), nullptr);
    EXPECT_EQ(RwWin32FileSystemCreate(8, "x:", "other"), nullptr);
    EXPECT_EQ(RwWin32FileSystemCreate(8, std::string(300, 'p').c_str(), "long"), nullptr);
    EXPECT_EQ(RwWin32FileSystemCreate(-1, "Z:", "neg"), nullptr);
    EXPECT_EQ(RwWin32FileSystemCreate(8, nullptr, "null"), nullptr);
    // Two file systems that were created but not added may share a name; the
    // manager then takes only the first.
    RwFileSystem* a = RwWin32FileSystemCreate(1, "A:", "twin");
    RwFileSystem* b = RwWin32FileSystemCreate(1, "B:", "twin");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(RwFileSystemManagerAdd(a));
    EXPECT_FALSE(RwFileSystemManagerAdd(b));
    // The manager refused b and will not release it at close, so the test frees it: the records
    // and the prefix first, since their pointers are read from the structure freed last. The
    // accepted one is left to the manager.
    RwFree(b->files);
    RwFree(b->devicePrefix);
    RwFree(b);
}

TEST_F(FileSystem, TheMaximumLimitsTheManager)
{
    ASSERT_TRUE(RwFileSystemManagerOpen(1));
    RwFileSystem* first = RwWin32FileSystemCreate(8, "C:", "C");
    // Both are created while the manager is still empty, so the limit of one takes effect at the
    // second add.
    RwFileSystem* second = RwWin32FileSystemCreate(8, "D:", "D");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(RwFileSystemManagerAdd(first));
    EXPECT_FALSE(RwFileSystemManagerAdd(second));
    // Creation refuses too once the manager is full.
    EXPECT_EQ(RwWin32FileSystemCreate(8, "E:", "E"), nullptr);
    // The refused file system still belongs to the test and is released by hand, members before
    // the structure.
    RwFree(second->files);
    RwFree(second->devicePrefix);
    RwFree(second);
}

TEST_F(FileSystem, ReopeningTheManagerStartsAfresh)
{
    openWithDriveC();
    // This file is deliberately left open. Reopening the manager invalidates the pointer, so it
    // must not be used or closed afterwards.
    RwFile* open = RwFileOpen("data\\x.dff", "rb");
    ASSERT_NE(open, nullptr);
    // The old file systems and their open files go.
    ASSERT_TRUE(RwFileSystemManagerOpen(-1));
    EXPECT_EQ(RwFileSystemManagerGetDefault(), nullptr);
    EXPECT_EQ(RwFileOpen("data\\x.dff", "rb"), nullptr);
    // Name "C" and prefix "C:" are accepted again, which shows that the earlier file system no
    // longer takes part in the clash check.
    RwFileSystem* c = RwWin32FileSystemCreate(8, "C:", "C");
    EXPECT_TRUE(RwFileSystemManagerAdd(c));
}
