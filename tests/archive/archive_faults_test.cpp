/*
 * Puts the archive through failures: a writer killed in the middle of an add, files that are not
 * its own or are damaged, a folder or file without write permission, a disk that fills up, and two
 * processes writing at once. Each hazard runs in a forked child, so a kill, a change of user or a
 * private mount touches only that child. The parent then reopens the file and checks what the
 * child left. Children report through exit codes or a pipe, and each distinct code marks the step
 * that went wrong. Frames() makes numbered, timed frames, so batches never collide as duplicates.
 */
#include "archive/archive.h"

#include "tests/archive/archive_fixture.h"
#include "tests/decoding/test_lines.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <thread>

namespace {

using archive::Archive;
using archive::ArchiveError;
using decoding::UtcMillis;

constexpr UtcMillis kStart = 1765627200000; // 2025-12-13T12:00:00Z

// "count" distinct timed frames, the n-th a minute after the one before, from "first" on.
std::vector<archive::NewFrame> Frames(std::size_t first, std::size_t count, int satellite = 1)
{
    std::vector<archive::NewFrame> frames;
    for (std::size_t n = first; n < first + count; ++n) {
        archive::NewFrame frame;
        std::string digits = std::to_string(n);
        // Pads the number with zeros to eight digits, e.g. n = 42 gives "00000042", so every
        // frame's text differs from the others'.
        digits.insert(0, 8 - digits.size(), '0');
        frame.text = TelemetryLine({ { 76, std::to_string(satellite) }, { 50, digits } });
        frame.source = "test";
        // Frame n lies n minutes after kStart, so a batch starting at 5000 begins 5000 minutes
        // after it.
        frame.time = kStart + static_cast<UtcMillis>(n) * 60000;
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Reads the whole file as raw bytes, so a test can compare a file before and after an open and see
// that no byte changed.
std::string Contents(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

// Runs "body" in a child process and returns its exit status; as root the child first becomes
// the user "nobody" and is given "folder", so that permissions hold for it.
int InChild(const std::string &folder, const std::function<int()> &body)
{
    const pid_t child = fork();
    if (child == 0) {
        // Only as root: root passes every permission check, so the child must become another user
        // before a chmod can shut it out.
        if (geteuid() == 0) {
            constexpr uid_t kNobody = 65534;
            // The iterator lists what is inside the folder but not the folder itself, which gets
            // its own chown below; all of this happens while still root, since an unprivileged
            // process may not give files away.
            for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
                if (chown(entry.path().c_str(), kNobody, kNobody) != 0)
                    _exit(90);
            // setgid comes before setuid, because once the user is no longer root the group can no
            // longer be changed; exit 90 and 91 tell a failed chown apart from a failed change of
            // identity.
            if (chown(folder.c_str(), kNobody, kNobody) != 0 || chmod(folder.c_str(), 0755) != 0
                || setgid(kNobody) != 0 || setuid(kNobody) != 0)
                _exit(91);
        }
        // The body's return value becomes the exit status; _exit skips the exit handlers and
        // stream flushing that a forked copy of the test process would otherwise run.
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal reports 100 plus the signal number, e.g. 109 for SIGKILL, which
    // keeps it apart from the small codes the bodies here return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// A writer killed at any moment of an add: what it committed is there, what it did not is not,
// and the file opens and checks clean.
TEST(ArchiveFaults, KilledWriterLosesNothingCommitted)
{
    TempFolder folder;
    const std::string path = folder.Path("frames.sqlite");
    constexpr std::size_t kBatch = 5000;
    // A fixed seed makes the kill delays the same on every run.
    std::mt19937 random(7);
    // Counts the frames stored by earlier rounds; each round's writer numbers its frames after
    // them.
    std::size_t committedBefore = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int pipeEnds[2];
        // The pipe carries one byte per finished commit from the writer, so the parent knows how
        // much was surely stored before it kills.
        ASSERT_EQ(pipe(pipeEnds), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(pipeEnds[0]);
            try {
                Archive archive(path);
                for (std::size_t batch = 0;; ++batch) {
                    // Starts at the first whole batch after what is stored, e.g. committedBefore
                    // 10000 gives batches from frame 10000, then 15000 and so on, so every add
                    // holds new frames and none is skipped as a duplicate.
                    archive.Add(Frames((committedBefore / kBatch + batch) * kBatch, kBatch));
                    const char committed = 'c';
                    // The byte is written only after Add has returned, so each byte stands for a
                    // finished commit; exits 2 and 3 make a writer that stopped by itself show up
                    // in the status check below.
                    if (write(pipeEnds[1], &committed, 1) != 1)
                        _exit(3);
                }
            } catch (...) {
                _exit(2);
            }
        }
        // The parent closes its write end, so that once the writer is dead, reading the pipe ends
        // at end of file instead of blocking.
        close(pipeEnds[1]);
        // Wait for one or two commits, then kill somewhere inside the next add.
        const int commits = 1 + round % 2;
        char report;
        for (int i = 0; i < commits; ++i)
            ASSERT_EQ(read(pipeEnds[0], &report, 1), 1);
        // A delay of 0 to 40 ms moves the kill to a different point of the next add in each round.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution(0, 40)(random)));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;
        // Reports that were in flight when the kill came.
        std::size_t reported = static_cast<std::size_t>(commits);
        // Reads until end of file, counting commits whose bytes were written before the kill
        // landed.
        while (read(pipeEnds[0], &report, 1) == 1)
            ++reported;
        close(pipeEnds[0]);

        // Existing mode opens the file just as the dead writer left it; the check must find
        // nothing wrong.
        Archive archive(path, Archive::Mode::Existing);
        EXPECT_TRUE(archive.Check().empty());
        const std::size_t count = archive.FrameCount();
        EXPECT_EQ(count % kBatch, 0u) << "a batch was stored in part";
        // The lower bound is every reported commit; the upper bound allows one more commit that
        // landed before its byte was written. E.g. committedBefore 5000 and 2 reports must give
        // 15000 or 20000.
        EXPECT_GE(count, committedBefore + reported * kBatch);
        EXPECT_LE(count, committedBefore + (reported + 1) * kBatch);
        // The next round continues from what is really stored.
        committedBefore = count;
    }
}

// A file the archive cannot take as its own must be refused in every mode with the expected kind
// of error, and must stay byte for byte as it was.
TEST(ArchiveFaults, ForeignOrDamagedFilesAreLeftAlone)
{
    struct Case
    {
        const char *name;
        std::function<void(const std::string &path)> make;
        ArchiveError::Kind kind;
    };
    const Case cases[] = {
        { "a text file",
            [](const std::string &path) {
                std::ofstream(path) << std::string(5000, 'x') << "\nmy notes\n";
            },
            ArchiveError::Kind::NotAnArchive },
        { "another program's SQLite database",
            [](const std::string &path) {
                sqlite3 *db = nullptr;
                sqlite3_open(path.c_str(), &db);
                sqlite3_exec(db, "CREATE TABLE notes (t TEXT); INSERT INTO notes VALUES ('mine')",
                    nullptr, nullptr, nullptr);
                sqlite3_close(db);
            },
            ArchiveError::Kind::NotAnArchive },
        { "an archive whose first page is damaged",
            [](const std::string &path) {
                { Archive(path).Add(Frames(0, 100)); }
                std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
                file.seekp(0);
                // Overwrites the first 200 bytes, which covers SQLite's 100-byte file header.
                file << std::string(200, '\x5A');
            },
            ArchiveError::Kind::NotAnArchive },
        { "an archive of a later layout",
            [](const std::string &path) {
                { Archive(path).Add(Frames(0, 10)); }
                sqlite3 *db = nullptr;
                sqlite3_open(path.c_str(), &db);
                // Raising user_version alone must make the archive refuse the file as TooNew.
                sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
                sqlite3_close(db);
            },
            ArchiveError::Kind::TooNew },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.Path("frames.sqlite");
        c.make(path);
        // Taken before any open, to show below that no mode, Create included, wrote to the file.
        const std::string before = Contents(path);
        for (const Archive::Mode mode :
            { Archive::Mode::Create, Archive::Mode::Existing, Archive::Mode::ReadOnly }) {
            try {
                Archive archive(path, mode);
                // An open that succeeds is followed by an add, so the failure recorded is the
                // worst case: the foreign file both opened and written.
                archive.Add(Frames(1000, 10));
                ADD_FAILURE() << "opened and written";
            } catch (const ArchiveError &e) {
                EXPECT_EQ(e.kind(), c.kind) << e.what();
                // Every refusal must name the file first, as "<path>: ...".
                EXPECT_TRUE(std::string(e.what()).starts_with(path + ": ")) << e.what();
            }
        }
        EXPECT_EQ(Contents(path), before);
    }
}

TEST(ArchiveFaults, DamageInsideIsFoundByTheCheck)
{
    TempFolder folder;
    const std::string path = folder.Path("frames.sqlite");
    { Archive(path).Add(Frames(0, 3000)); }
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // Overwrites 3 × 4096 bytes starting at byte 81920 (20 × 4096), leaving the file's first
        // bytes untouched.
        file.seekp(20 * 4096);
        file << std::string(3 * 4096, '\x33');
    }
    // Either outcome passes: an open that already notices the damage must call it NotAnArchive;
    // otherwise Check must report something.
    try {
        Archive archive(path, Archive::Mode::ReadOnly);
        EXPECT_FALSE(archive.Check().empty());
    } catch (const ArchiveError &e) {
        EXPECT_EQ(e.kind(), ArchiveError::Kind::NotAnArchive) << e.what();
    }
}

TEST(ArchiveFaults, ReadOnlyFolderOrFileIsToldAndStillRead)
{
    TempFolder folder;
    const std::string closed = folder.Path("closed");
    const std::string archived = folder.Path("closed/frames.sqlite");
    std::filesystem::create_directory(closed);
    { Archive(archived).Add(Frames(0, 20)); }
    const std::string locked = folder.Path("locked.sqlite");
    { Archive(locked).Add(Frames(0, 20)); }
    // Runs in a child so that under root the checks run as nobody, for whom the permissions below
    // apply; each return value names the first check that failed.
    const int status = InChild(folder.Path(), [&] {
        if (chmod(closed.c_str(), 0555) != 0 || chmod(locked.c_str(), 0444) != 0)
            return 10;
        // Gives the error's kind as a number, or -1 when both the open and an add went through.
        const auto kindOf = [](const std::string &path, Archive::Mode mode) {
            try {
                Archive archive(path, mode);
                archive.Add(Frames(100, 1));
                return -1;
            } catch (const ArchiveError &e) {
                return static_cast<int>(e.kind());
            }
        };
        const int readOnly = static_cast<int>(ArchiveError::Kind::ReadOnly);
        // A new file cannot be made in a folder without write permission.
        if (kindOf(closed + "/new.sqlite", Archive::Mode::Create) != readOnly)
            return 11;
        if (kindOf(locked, Archive::Mode::Create) != readOnly)
            return 12;
        // An archive in a folder without write permission cannot be opened for writing either.
        if (kindOf(archived, Archive::Mode::Existing) != readOnly)
            return 13;
        // Reading needs no writing.
        try {
            // Both the file in the closed folder and the read-only file open in ReadOnly mode and
            // show all 20 frames.
            if (Archive(archived, Archive::Mode::ReadOnly).FrameCount() != 20)
                return 14;
            if (Archive(locked, Archive::Mode::ReadOnly).FrameCount() != 20)
                return 15;
        } catch (const ArchiveError &) {
            return 16;
        }
        return 0;
    });
    EXPECT_EQ(status, 0) << "see the numbers above";
}

// Mounts a small file system of its own on "folder", seen by this process only; false when
// the machine allows no such thing.
bool SmallDiskOn(const std::string &folder, std::size_t bytes)
{
    // First tries a mount namespace alone, which needs root.
    if (unshare(CLONE_NEWNS) != 0) {
        // Not root: a user namespace of its own, mapped to this user, may mount.
        const uid_t uid = geteuid();
        // The ids are taken before the unshare, because inside a new user namespace they read as
        // the overflow id until the maps are written.
        const gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        // An unprivileged process must deny setgroups before it may write gid_map; each map line
        // maps one id to itself, so files keep their owner.
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << uid << ' ' << uid << " 1";
        std::ofstream("/proc/self/gid_map") << gid << ' ' << gid << " 1";
    }
    // Makes every mount private first, so the tmpfs mounted next does not spread to the namespace
    // the process came from; the tmpfs then covers the folder with a file system of the given
    // size.
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str())
        == 0;
}

// A full disk: the add that does not fit is refused whole and said so; the archive keeps what
// was added before and opens clean.
TEST(ArchiveFaults, FullDiskIsToldAndLosesNothingCommitted)
{
    TempFolder folder;
    const std::string path = folder.Path("frames.sqlite");
    constexpr std::size_t kBatch = 200;
    const pid_t child = fork();
    if (child == 0) {
        // Gives the archive 512 KiB; exit 77 tells the parent to skip.
        if (!SmallDiskOn(folder.Path(), 512 * 1024))
            _exit(77);
        // Counts only the frames of adds that returned, which is exactly what the archive must
        // hold afterwards.
        std::size_t stored = 0;
        // 22 remains if all 1000 batches, 200000 frames, fit on the small disk without any error.
        int status = 22;
        try {
            Archive archive(path);
            for (std::size_t batch = 0; batch < 1000; ++batch) {
                archive.Add(Frames(batch * kBatch, kBatch));
                stored += kBatch;
            }
        } catch (const ArchiveError &e) {
            std::fprintf(stderr, "%s\n", e.what());
            // Only a Full error passes; any other kind gives 21.
            status = e.kind() == ArchiveError::Kind::Full ? 0 : 21;
        }
        // Whatever the archive now says, from a fresh connection on the full disk.
        try {
            // A second connection on the still-full disk must open, hold exactly the committed
            // frames and check clean; 23 and 24 mark its failures.
            Archive archive(path, Archive::Mode::Existing);
            const std::size_t count = archive.FrameCount();
            if (count != stored || !archive.Check().empty())
                status = 23;
        } catch (const ArchiveError &e) {
            std::fprintf(stderr, "%s\n", e.what());
            status = 24;
        }
        _exit(status);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no file system of its own can be mounted here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ArchiveFaults, TwoWritersAtOnceBothSucceed)
{
    TempFolder folder;
    const std::string path = folder.Path("frames.sqlite");
    // Neither finds the file: both make it at once.
    constexpr std::size_t kBatches = 40, kBatch = 500;
    std::vector<pid_t> writers;
    // Both writers are forked before either one opens, so they may race to create the file.
    for (int writer = 0; writer < 2; ++writer) {
        const pid_t child = fork();
        if (child == 0) {
            try {
                Archive archive(path);
                for (std::size_t batch = 0; batch < kBatches; ++batch)
                    if (archive.Add(Frames(batch * kBatch, kBatch, 1 + writer)).added != kBatch)
                        _exit(2);
            } catch (const ArchiveError &e) {
                std::fprintf(stderr, "writer %d: %s\n", writer, e.what());
                _exit(1);
            }
            _exit(0);
        }
        writers.push_back(child);
    }
    for (const pid_t child : writers) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    Archive archive(path, Archive::Mode::ReadOnly);
    // 2 writers × 40 batches × 500 frames = 40000.
    EXPECT_EQ(archive.FrameCount(), 2 * kBatches * kBatch);
    EXPECT_TRUE(archive.Check().empty());
}

} // namespace
