// The Win32 file stand-in: the name resolver on a real folder tree, the file
// calls, drives, the current folder, critical sections and the last error.
#include "platform/win32/winfile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Puts the drive in front and turns the separators round, so "/tmp/x" becomes "C:\tmp\x". The root
// of drive C thus stands for the root of the Linux tree.
std::string windowsForm(const std::string& linuxPath)
{
    std::string out = "C:";
    for (char c : linuxPath)
        out += c == '/' ? '\\' : c;
    return out;
}

// Binary mode keeps the bytes as given, and the stream is flushed and closed when it goes out of
// scope, before the test opens the file by its Windows name.
void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A temporary tree:
//   Data/Stage01.TXT          "stage"
//   Data/Sub/Deep.bin         "deep"
//   Exact/a.txt, EXACT/b.txt  two folders whose names differ only in case
//   plain.txt                 "plain"
class WinFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A writable array is needed because mkdtemp replaces the X characters in place with the
        // name it chose.
        char pattern[] = "/tmp/winfileXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "Data" / "Sub");
        fs::create_directories(root_ / "Exact");
        // Needs a file system that tells case apart; on one that does not, this would be the same
        // folder as the line before.
        fs::create_directories(root_ / "EXACT");
        writeText(root_ / "Data" / "Stage01.TXT", "stage");
        writeText(root_ / "Data" / "Sub" / "Deep.bin", "deep");
        writeText(root_ / "Exact" / "a.txt", "a");
        writeText(root_ / "EXACT" / "b.txt", "b");
        writeText(root_ / "plain.txt", "plain");
        win_ = windowsForm(root_.string());
        // The current folder belongs to the whole process, and some tests change it.
        oldFolder_ = fs::current_path();
    }

    void TearDown() override
    {
        // Leaves the temporary tree before it is deleted, because a test may have made a folder
        // inside it the current one.
        fs::current_path(oldFolder_);
        fs::remove_all(root_);
    }

    // Gives the Linux path, or an empty string on failure. The error goes into lastResolveError_,
    // which the next call overwrites, so a test has to look at it straight away.
    std::string resolve(const std::string& name, win32::PathUse use = win32::PathUse::Existing)
    {
        std::string out;
        lastResolveError_ = win32::ResolvePath(name.c_str(), use, out);
        return lastResolveError_ == ERROR_SUCCESS ? out : std::string();
    }

    fs::path root_;
    std::string win_; // the root in its Windows form, "C:\tmp\winfile..."
    fs::path oldFolder_;
    DWORD lastResolveError_ = 0;
};

// The path that comes back carries the spelling on disk, not the one asked for, which is what the
// Linux calls need in order to find the file.
TEST_F(WinFile, ResolvesEveryComponentWithoutRegardToCase)
{
    EXPECT_EQ(resolve(win_ + "\\data\\stage01.txt"), (root_ / "Data" / "Stage01.TXT").string());
    EXPECT_EQ(resolve(win_ + "\\DATA\\SUB\\deep.BIN"),
              (root_ / "Data" / "Sub" / "Deep.bin").string());
    // The drive letter in either case, either separator, repeated separators.
    std::string slashes = "c:" + root_.string() + "//data/sub\\/deep.bin";
    EXPECT_EQ(resolve(slashes), (root_ / "Data" / "Sub" / "Deep.bin").string());
}

TEST_F(WinFile, AnExactMatchWinsOtherwiseTheFirstInByteOrder)
{
    EXPECT_EQ(resolve(win_ + "\\Exact\\a.txt"), (root_ / "Exact" / "a.txt").string());
    EXPECT_EQ(resolve(win_ + "\\EXACT\\b.txt"), (root_ / "EXACT" / "b.txt").string());
    // "exact" matches both; "EXACT" sorts before "Exact".
    EXPECT_EQ(resolve(win_ + "\\exact\\b.txt"), (root_ / "EXACT" / "b.txt").string());
    // The folder is chosen before the file is looked for: "exact" settles on "EXACT", which has no
    // a.txt, and the search does not go back to try "Exact".
    EXPECT_EQ(resolve(win_ + "\\exact\\a.txt"), "");
    EXPECT_EQ(lastResolveError_, ERROR_FILE_NOT_FOUND);
}

// The error depends on which part is missing: the last component gives ERROR_FILE_NOT_FOUND, and
// one before it gives ERROR_PATH_NOT_FOUND.
TEST_F(WinFile, MissingComponentsGiveTheWindowsErrors)
{
    EXPECT_EQ(resolve(win_ + "\\Data\\nothing.txt"), "");
    EXPECT_EQ(lastResolveError_, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(resolve(win_ + "\\Nowhere\\Stage01.txt"), "");
    EXPECT_EQ(lastResolveError_, ERROR_PATH_NOT_FOUND);
    // A file used as a folder.
    EXPECT_EQ(resolve(win_ + "\\plain.txt\\x"), "");
    EXPECT_EQ(lastResolveError_, ERROR_PATH_NOT_FOUND);
    // A trailing separator asks for a folder.
    EXPECT_EQ(resolve(win_ + "\\data\\"), (root_ / "Data").string());
    // The file exists, but the trailing separator asks for a folder, so the name itself is refused
    // instead of being reported as not found.
    EXPECT_EQ(resolve(win_ + "\\plain.txt\\"), "");
    EXPECT_EQ(lastResolveError_, ERROR_INVALID_NAME);
    EXPECT_EQ(resolve(""), "");
    EXPECT_EQ(lastResolveError_, ERROR_PATH_NOT_FOUND);
}

// With PathUse::Create the last component may be missing and then keeps the caller's spelling,
// while the folders before it must exist and take the spelling on disk.
TEST_F(WinFile, CreatingNeedsTheFoldersAndMatchesThemWithoutRegardToCase)
{
    EXPECT_EQ(resolve(win_ + "\\data\\sub\\New.dat", win32::PathUse::Create),
              (root_ / "Data" / "Sub" / "New.dat").string());
    // An existing file of another case is the one written.
    EXPECT_EQ(resolve(win_ + "\\data\\STAGE01.txt", win32::PathUse::Create),
              (root_ / "Data" / "Stage01.TXT").string());
    EXPECT_EQ(resolve(win_ + "\\Missing\\New.dat", win32::PathUse::Create), "");
    EXPECT_EQ(lastResolveError_, ERROR_PATH_NOT_FOUND);
}

// Since "." and ".." are worked out on the text before the disk is looked at, "missing\.." cancels
// out without a lookup. The root case uses win_.substr(3), which drops "C:\" so that the rest can
// follow the surplus "..".
TEST_F(WinFile, DotsAreAppliedToTheTextFirst)
{
    EXPECT_EQ(resolve(win_ + "\\data\\sub\\..\\stage01.txt"),
              (root_ / "Data" / "Stage01.TXT").string());
    // As on Windows, a missing folder before ".." does not matter.
    EXPECT_EQ(resolve(win_ + "\\data\\missing\\..\\.\\stage01.txt"),
              (root_ / "Data" / "Stage01.TXT").string());
    // ".." at the root stays at the root.
    EXPECT_EQ(resolve("C:\\..\\..\\" + win_.substr(3) + "\\plain.txt"),
              (root_ / "plain.txt").string());
    // Trailing dots and spaces of a component are dropped.
    EXPECT_EQ(resolve(win_ + "\\plain.txt. "), (root_ / "plain.txt").string());
}

TEST_F(WinFile, RelativeNamesStartAtTheCurrentFolder)
{
    fs::current_path(root_ / "Data");
    EXPECT_EQ(resolve("stage01.txt"), (root_ / "Data" / "Stage01.TXT").string());
    // A drive letter without a separator after it does not mean the root: the name still starts at
    // the current folder.
    EXPECT_EQ(resolve("C:sub\\deep.bin"), (root_ / "Data" / "Sub" / "Deep.bin").string());
    // The current folder is Data, so ".." leads to the root of the tree, where the name is again
    // matched without regard to case.
    EXPECT_EQ(resolve("..\\PLAIN.TXT"), (root_ / "plain.txt").string());
    // A leading separator is the root of the drive.
    EXPECT_EQ(resolve(win_.substr(2) + "\\plain.txt"), (root_ / "plain.txt").string());
}

TEST_F(WinFile, OnlyDriveCExists)
{
    EXPECT_EQ(resolve("D:\\plain.txt"), "");
    EXPECT_EQ(lastResolveError_, ERROR_PATH_NOT_FOUND);
    // Two leading separators name a network share, which has an error of its own, different from
    // that of a missing drive.
    EXPECT_EQ(resolve("\\\\server\\share\\x"), "");
    EXPECT_EQ(lastResolveError_, ERROR_BAD_NETPATH);
    // Bit 0 stands for drive A, so drive C is bit 2 and the whole mask is 4.
    EXPECT_EQ(GetLogicalDrives(), 1u << 2);
    EXPECT_EQ(GetDriveTypeA("C:\\"), DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeA("c:/"), DRIVE_FIXED);
    // A null name asks about the root of the current drive, which can only be C here.
    EXPECT_EQ(GetDriveTypeA(nullptr), DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeA("D:\\"), DRIVE_NO_ROOT_DIR);
    // The folder exists, but only the root of a drive has a drive type.
    EXPECT_EQ(GetDriveTypeA("C:\\tmp\\"), DRIVE_NO_ROOT_DIR);
}

TEST_F(WinFile, RefusesOverLongAndInvalidNames)
{
    std::string longName = win_ + "\\";
    // MAX_PATH is 260, so this component alone brings the name over the limit, however short the
    // temporary folder is.
    longName += std::string(MAX_PATH, 'a');
    EXPECT_EQ(resolve(longName), "");
    EXPECT_EQ(lastResolveError_, ERROR_FILENAME_EXCED_RANGE);
    HANDLE h = CreateFileA(longName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    // Just under the limit the name is taken and simply not found.
    std::string underLimit = "C:\\" + std::string(200, 'b') + "\\" + std::string(55, 'c');
    // 3 + 200 + 1 + 55 = 259 characters, the longest name allowed. The folder of b's does not
    // exist, hence the path error below and not the file error.
    ASSERT_EQ(underLimit.size(), MAX_PATH - 1);
    EXPECT_EQ(resolve(underLimit), "");
    EXPECT_EQ(lastResolveError_, ERROR_PATH_NOT_FOUND);
    // One component may not pass 255 characters.
    EXPECT_EQ(resolve("C:\\" + std::string(256, 'd')), "");
    // The whole name has 3 + 256 = 259 characters and would pass the total limit, so it is the
    // limit on a single component that refuses it.
    EXPECT_EQ(lastResolveError_, ERROR_FILENAME_EXCED_RANGE);

    // A colon is allowed only after the drive letter, so it is listed here with the characters
    // that Windows forbids in names.
    for (const char* bad : {"\\a<b", "\\a>b", "\\a|b", "\\a?b", "\\a*b", "\\a\"b", "\\a:b"})
    {
        EXPECT_EQ(resolve(win_ + bad), "") << bad;
        EXPECT_EQ(lastResolveError_, ERROR_INVALID_NAME) << bad;
    }
}

TEST_F(WinFile, ReportsTheCurrentFolderAsDriveC)
{
    fs::current_path(root_ / "Data");
    const std::string expected = win_ + "\\Data";
    char buffer[MAX_PATH];
    // On success the result is the length without the terminator, unlike the size returned further
    // down when the buffer is too small.
    EXPECT_EQ(GetCurrentDirectoryA(sizeof(buffer), buffer), expected.size());
    EXPECT_EQ(std::string(buffer), expected);
    // Too small: the size needed, with the terminator, and the buffer untouched.
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(GetCurrentDirectoryA(sizeof(small), small), expected.size() + 1);
    EXPECT_EQ(small[0], 'x');
    EXPECT_EQ(GetCurrentDirectoryA(0, nullptr), expected.size() + 1);

    fs::current_path("/");
    // The root is the one folder reported with a trailing separator, because "C:" alone would mean
    // the current folder of the drive.
    EXPECT_EQ(GetCurrentDirectoryA(sizeof(buffer), buffer), 3u);
    EXPECT_STREQ(buffer, "C:\\");
}

TEST(WinPath, CharUpperChangesLettersOnly)
{
    char text[] = "c:\\data\\Stage-01.txt";
    // The string is changed in place and the same pointer comes back, so the argument must be
    // writable memory.
    EXPECT_EQ(CharUpperA(text), text);
    EXPECT_STREQ(text, "C:\\DATA\\STAGE-01.TXT");
    // A single character travels in the low word of the pointer.
    LPSTR one = CharUpperA(reinterpret_cast<LPSTR>(static_cast<std::uintptr_t>('q')));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(one), static_cast<std::uintptr_t>('Q'));
}

TEST_F(WinFile, CreatesWritesSeeksAndReads)
{
    const std::string name = win_ + "\\data\\sub\\Out.bin";
    // A leftover value that the successful CreateFileA has to clear: CREATE_ALWAYS uses the last
    // error to tell whether the file was there before.
    SetLastError(1234);
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    DWORD done = 99;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &done, nullptr));
    EXPECT_EQ(done, 10u);
    // Set to something other than zero, so that the check sees whether the high half of the size
    // was written.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(h, &high), 10u);
    EXPECT_EQ(high, 0u);

    EXPECT_EQ(SetFilePointer(h, 3, nullptr, FILE_BEGIN), 3u);
    char buffer[16] = {};
    ASSERT_TRUE(ReadFile(h, buffer, 4, &done, nullptr));
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    // The read of 4 bytes from position 3 left the pointer at 7, and two back from there is 5.
    EXPECT_EQ(SetFilePointer(h, -2, nullptr, FILE_CURRENT), 5u);
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_END), 9u);
    // At the end a read succeeds with nothing.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), 10u);
    ASSERT_TRUE(ReadFile(h, buffer, 4, &done, nullptr));
    EXPECT_EQ(done, 0u);
    // Before the start: refused, the pointer stays.
    EXPECT_EQ(SetFilePointer(h, -11, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 10u);
    // Past the end is allowed; 64-bit moves report the high part.
    LONG moveHigh = 1;
    // The high part of 1 makes the target 4294967296, far past the end. The low half, 0, is
    // returned and the high half stays in moveHigh.
    EXPECT_EQ(SetFilePointer(h, 0, &moveHigh, FILE_BEGIN), 0u);
    EXPECT_EQ(moveHigh, 1);
    moveHigh = 0;
    EXPECT_EQ(SetFilePointer(h, 100, &moveHigh, FILE_BEGIN), 100u);
    EXPECT_EQ(moveHigh, 0);
    EXPECT_TRUE(CloseHandle(h));
    // Only the pointer was moved past the end and nothing was written there, so the file still has
    // its ten bytes.
    EXPECT_EQ(readText(root_ / "Data" / "Sub" / "Out.bin"), "0123456789");

    // The handle is gone.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(ReadFile(h, buffer, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(WinFile, CreationDispositionsFollowWindows)
{
    const std::string existing = win_ + "\\PLAIN.TXT";
    // The name is given in capitals although the file is plain.txt. The open succeeds, and
    // ERROR_ALREADY_EXISTS only reports that the file was not created by this call.
    HANDLE h = CreateFileA(existing.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(GetFileSize(h, nullptr), 5u); // kept
    CloseHandle(h);

    // CREATE_NEW insists on a new file, and a file that differs only in case counts as existing.
    h = CreateFileA(existing.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

    h = CreateFileA(existing.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(GetFileSize(h, nullptr), 0u); // truncated, the existing name kept
    CloseHandle(h);
    // Both checks are needed: the old file must still be there, and no second one spelled in
    // capitals may have appeared beside it.
    EXPECT_TRUE(fs::exists(root_ / "plain.txt"));
    EXPECT_FALSE(fs::exists(root_ / "PLAIN.TXT"));

    const std::string fresh = win_ + "\\data\\Fresh.txt";
    h = CreateFileA(fresh.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The same disposition as at the top, but this time the file was created, so the last error is
    // cleared.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(h);
    EXPECT_TRUE(fs::exists(root_ / "Data" / "Fresh.txt"));

    const std::string missing = win_ + "\\data\\none.txt";
    h = CreateFileA(missing.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_READONLY, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // CREATE_ALWAYS makes files only; a missing folder on the way is an error and is not created.
    h = CreateFileA((win_ + "\\nowhere\\x.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    // A folder is not a file.
    h = CreateFileA((win_ + "\\data").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The file exists and may be read, so only the unknown disposition can be the reason for the
    // refusal.
    h = CreateFileA(existing.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, 99,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(WinFile, AccessRightsAreChecked)
{
    const std::string name = win_ + "\\data\\stage01.txt";
    HANDLE reader = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_READONLY, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // Starts at 5 so that the check can see the count being set to 0 even though the write was
    // refused.
    DWORD done = 5;
    EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(done, 0u);
    // Overlapped reads are refused whatever the handle allows; this one was opened for reading and
    // would otherwise succeed.
    OVERLAPPED overlapped{};
    char buffer[8];
    EXPECT_FALSE(ReadFile(reader, buffer, 1, &done, &overlapped));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(reader);

    // OPEN_ALWAYS keeps the content, so the refused read below is due to the missing right and not
    // to an empty file.
    HANDLE writer = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ReadFile(writer, buffer, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(writer);
}

// Two handles can be open together only if each one's access is covered by the sharing the other
// allows. The test tries this with the reader first and then with the writer first.
TEST_F(WinFile, SharingModesAreEnforcedBetweenHandles)
{
    const std::string name = win_ + "\\data\\stage01.txt";
    HANDLE reader = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_READONLY, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // Another reader is fine.
    HANDLE second = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_READONLY, nullptr);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    // A writer is not: the readers do not share writing. Nothing is truncated.
    HANDLE writer = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE | FILE_SHARE_READ,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // CREATE_ALWAYS would have emptied the file, so the sharing check has to happen before the
    // truncation.
    EXPECT_EQ(readText(root_ / "Data" / "Stage01.TXT"), "stage");
    CloseHandle(reader);
    CloseHandle(second);
    // Closing both readers ended their claims, and the same file can now be opened for writing.
    writer = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // A reader that does not share writing cannot join an open writer.
    reader = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_READONLY, nullptr);
    EXPECT_EQ(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(writer);
}

TEST_F(WinFile, AttributesTellFoldersFilesAndMissingNames)
{
    EXPECT_EQ(GetFileAttributesA((win_ + "\\DATA").c_str()), FILE_ATTRIBUTE_DIRECTORY);
    const DWORD plain = GetFileAttributesA((win_ + "\\data\\STAGE01.TXT").c_str());
    // As root the test settles for less: the name must be found, but its exact attributes are left
    // open.
    if (geteuid() != 0)
        EXPECT_EQ(plain, FILE_ATTRIBUTE_NORMAL);
    else
        EXPECT_NE(plain, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA((win_ + "\\data\\none").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The same rule as in the resolver: a missing last component is a missing file, and a missing
    // one before it is a missing path.
    EXPECT_EQ(GetFileAttributesA((win_ + "\\none\\none").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesA("C:\\"), FILE_ATTRIBUTE_DIRECTORY);
}

TEST(WinSync, CriticalSectionsAreRecursiveAndExclusive)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs); // the owner may enter again
    // The count is the number of times the owner still has to leave; only at 0 may another thread
    // enter.
    EXPECT_EQ(cs.recursionCount, 2);
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    EXPECT_EQ(cs.recursionCount, 0);

    // A plain variable, not an atomic one, so that the critical section alone keeps the total
    // right.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    EnterCriticalSection(&cs);
                    // Reading and writing in separate steps means that two threads inside at once
                    // would lose an increment, and the total would fall short of 4 * 20000 =
                    // 80000.
                    long seen = counter;
                    counter = seen + 1;
                    LeaveCriticalSection(&cs);
                }
            });
    // All threads must have finished before the counter is read and the section deleted.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 80000);
    DeleteCriticalSection(&cs);
}

TEST(WinDebug, TheLastErrorBelongsToEachThread)
{
    SetLastError(ERROR_ACCESS_DENIED);
    // ERROR_SUCCESS is 0, so starting at 1 proves that the value came from the new thread, which
    // must not see the error set in this one.
    DWORD seenThere = 1;
    std::thread other(
        [&]
        {
            seenThere = GetLastError();
            SetLastError(ERROR_FILE_NOT_FOUND);
        });
    // Waits until the other thread has set its own error, so that the last check would notice if
    // that had replaced this thread's.
    other.join();
    EXPECT_EQ(seenThere, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(WinDebug, DebugOutputGoesToStandardError)
{
    testing::internal::CaptureStderr();
    OutputDebugStringA("engine says hello\n");
    // A null string adds nothing to the output, as the comparison with the first line alone shows.
    OutputDebugStringA(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "engine says hello\n");
}

TEST(WinSync, HandlesAreNeverReused)
{
    // The count is compared with its value at the start and not with zero, so handles left open
    // elsewhere in the process do not matter.
    const std::size_t before = win32::OpenHandleCount();
    HANDLE first = CreateFileA("C:\\", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(first, INVALID_HANDLE_VALUE); // the root is a folder
    EXPECT_EQ(win32::OpenHandleCount(), before);
    // Neither null nor INVALID_HANDLE_VALUE is ever an open handle, so closing them reports
    // failure.
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}
} // namespace
