#include "frescoline-base/file_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "bw-test-support/temp_folder.hpp"
#include "frescoline-base/testing/write_trials.hpp"

using namespace fl;
using namespace fl::testing;
namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

Names names_in(const fs::path& folder) {
    Names names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string replaced(const fs::path& path, std::string_view bytes) {
    const int err = replace_file(path, bytes);
    return err == 0 ? "" : os_error(err);
}

const std::string OLD = "precious\0bytes\xff\n" + std::string(3000, 'o');
const std::string NEW(100000, 'n');

}  // namespace

// A write that cannot be finished answers why and leaves the old file and nothing else.
TEST(ReplaceFile, TroubleLeavesTheOldFileAsItWas) {
    struct Case {
        WriteTrouble trouble;
        const char* message;
    };
    const Case cases[] = {
        {WriteTrouble::read_only_folder, "Read-only file system"},
        {WriteTrouble::full_disk, "No space left on device"},
        {WriteTrouble::size_limit, "File too large"},
    };
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TempFolder folder{"bw-file-io"};
        const TrialOutcome got = write_under(c.trouble, folder.path(), "Keep", OLD, NEW, replaced);
        if (!got.skipped.empty()) {
            skipped += std::string(" ") + c.message + ": " + got.skipped + ";";
            continue;
        }
        EXPECT_EQ(got.message, c.message);
        EXPECT_EQ(got.file, OLD);
        EXPECT_EQ(got.names, Names{"Keep"});
    }
    if (!skipped.empty()) GTEST_SKIP() << "cannot make the trouble:" << skipped;
}

// Through a link the file it leads to is replaced and the link stays, wherever the chain
// ends; the temporary file is made there too. A link may be replaced instead when asked.
TEST(ReplaceFile, LinksAreWrittenThroughOrReplacedAsAsked) {
    TempFolder folder{"bw-file-io"};
    const fs::path here = folder.path() / "here", there = folder.path() / "there";
    fs::create_directories(here);
    fs::create_directories(there);
    write(there / "real", "old");
    ::chmod((there / "real").c_str(), 0600);
    fs::create_symlink("../there/real", here / "first");  // relative to its own folder
    fs::create_symlink(here / "first", here / "chain");
    fs::create_symlink("../there/later", here / "dangling");

    ASSERT_EQ(replaced(here / "chain", "through"), "");
    EXPECT_EQ(read(there / "real"), "through");
    EXPECT_TRUE(fs::is_symlink(here / "chain") && fs::is_symlink(here / "first"));
    struct stat st {};
    ASSERT_EQ(::stat((there / "real").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "the replaced file keeps its permissions";

    ASSERT_EQ(replaced(here / "dangling", "made"), "");
    EXPECT_EQ(read(there / "later"), "made");
    EXPECT_TRUE(fs::is_symlink(here / "dangling"));

    ASSERT_EQ(replace_file(here / "first", "instead", LinkRule::replace), 0);
    EXPECT_FALSE(fs::is_symlink(here / "first"));
    EXPECT_EQ(read(here / "first"), "instead");
    EXPECT_EQ(read(there / "real"), "through");
    EXPECT_EQ(names_in(here), (Names{"chain", "dangling", "first"}));
    EXPECT_EQ(names_in(there), (Names{"later", "real"}));

    // The temporary file sits beside the file replaced, not beside the link.
    FileReplacement open;
    ASSERT_EQ(open.begin(here / "dangling"), 0);
    const Names during = names_in(there);
    ASSERT_EQ(during.size(), 3u);
    EXPECT_TRUE(during[0].starts_with(temporary_name_prefix("later"))) << during[0];
    open.discard();
    EXPECT_EQ(names_in(there), (Names{"later", "real"}));
}

// What a signal handler calls: every unfinished replacement's temporary file goes.
TEST(ReplaceFile, UnfinishedTemporaryFilesAreRemovedAtOnce) {
    TempFolder folder{"bw-file-io"};
    write(folder.path() / "a", "kept a");
    std::vector<FileReplacement> open(3);
    for (size_t i = 0; i < open.size(); ++i) {
        ASSERT_EQ(open[i].begin(folder.path() / (i == 0 ? "a" : "b")), 0);
        ASSERT_EQ(open[i].write("half"), 0);
    }
    ASSERT_EQ(names_in(folder.path()).size(), 4u);
    remove_temporary_files();
    EXPECT_EQ(names_in(folder.path()), Names{"a"});
    EXPECT_EQ(read(folder.path() / "a"), "kept a");
}

// Killed mid-write, the writer leaves the old file or the new one, whole; its temporary
// file stays, as nothing runs after SIGKILL.
TEST(ReplaceFile, AKillMidWriteLeavesAWholeFile) {
    TempFolder folder{"bw-file-io"};
    const std::string big(1 << 20, 'b');
    const KillOutcome got =
        kill_while_writing(folder.path(), "Keep", OLD, big, replaced, [](const std::string& n) {
            return n.starts_with(temporary_name_prefix("Keep")) && n.ends_with(".tmp");
        });
    EXPECT_EQ(got.failure, "");
    EXPECT_EQ(got.torn, 0);
    EXPECT_GE(got.caught_mid_write, 3) << got.rounds << " rounds";
    EXPECT_EQ(got.strays, Names{});
}

// Replacements of one file on eight threads at once: each has a temporary file of its own,
// a reader meanwhile finds the file whole, one of the writes, and nothing is left behind.
TEST(ReplaceFile, ReplacementsOnEightThreadsAtOnceEachLandWhole) {
    TempFolder folder{"bw-file-io"};
    const fs::path file = folder.path() / "Keep";
    write(file, OLD);
    std::vector<std::string> versions{OLD};
    for (char c = 'a'; c < 'a' + 8; ++c) versions.push_back(std::string(50000 + c, c));
    std::atomic<int> ready{0}, done{0}, failed{0};
    std::vector<std::thread> writers;
    for (size_t i = 1; i < versions.size(); ++i) {
        writers.emplace_back([&, i] {
            ++ready;
            while (ready.load() < 8) std::this_thread::yield();
            for (int n = 0; n < 50; ++n) failed += replace_file(file, versions[i]) != 0;
            ++done;
        });
    }
    int torn = 0, reads = 0;
    for (; done.load() < 8; ++reads)
        torn += std::find(versions.begin(), versions.end(), read(file)) == versions.end();
    for (std::thread& t : writers) t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(torn, 0) << reads << " reads";
    EXPECT_NE(std::find(versions.begin() + 1, versions.end(), read(file)), versions.end());
    EXPECT_EQ(names_in(folder.path()), Names{"Keep"});
}

TEST(ReplaceFile, LongNamesKeepTheirStartInTheTemporaryName) {
    const std::string name = std::string(62, 'x') + "\u00e9\u00e9";
    EXPECT_EQ(temporary_name_prefix(name), "." + std::string(62, 'x') + "\u00e9.");
    TempFolder folder{"bw-file-io"};
    const std::string longest(255, 'l');
    ASSERT_EQ(replaced(folder.path() / longest, "long"), "");
    EXPECT_EQ(read(folder.path() / longest), "long");
}

namespace {

std::string replaced_unnamed(const fs::path& path, std::string_view bytes) {
    FileReplacement file;
    int err = file.begin(path, LinkRule::write_through, TempFile::unnamed_where_possible);
    if (err == 0) err = file.write(bytes);
    if (err == 0) err = file.commit();
    return err == 0 ? "" : os_error(err);
}

bool unnamed_files_in(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

}  // namespace

// Where the filesystem has files of no name, the bytes have none until they are whole: a
// process killed outright meanwhile leaves nothing. Trouble leaves the old file as named
// temporary files do.
TEST(ReplaceFile, AnUnnamedTemporaryFileIsNamedOnlyOnceWhole) {
    TempFolder folder{"bw-file-io"};
    if (!unnamed_files_in(folder.path())) GTEST_SKIP() << "no files of no name here";
    const fs::path keep = folder.path() / "Keep";
    write(keep, OLD);
    ::chmod(keep.c_str(), 0640);
    for (const bool whole : {false, true}) {
        FileReplacement file;
        ASSERT_EQ(file.begin(keep, LinkRule::write_through, TempFile::unnamed_where_possible), 0);
        ASSERT_EQ(file.write(NEW), 0);
        EXPECT_EQ(names_in(folder.path()), Names{"Keep"}) << "a name while it is written";
        if (whole) {
            ASSERT_EQ(file.commit(), 0);
        } else {
            file.discard();
        }
        EXPECT_EQ(names_in(folder.path()), Names{"Keep"});
        EXPECT_EQ(read(keep), whole ? NEW : OLD);
    }
    struct stat st {};
    ASSERT_EQ(::stat(keep.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file keeps its permissions";
    for (const auto& [trouble, message] :
         {std::pair{WriteTrouble::read_only_folder, "Read-only file system"},
          std::pair{WriteTrouble::full_disk, "No space left on device"},
          std::pair{WriteTrouble::size_limit, "File too large"}}) {
        SCOPED_TRACE(message);
        TempFolder under{"bw-file-io"};
        const TrialOutcome got =
            write_under(trouble, under.path(), "Keep", OLD, NEW, replaced_unnamed);
        if (!got.skipped.empty()) continue;
        EXPECT_EQ(got.message, message);
        EXPECT_EQ(got.file, OLD);
        EXPECT_EQ(got.names, Names{"Keep"});
    }
}

namespace {

// The names that come into being under root's folders while the file at path is replaced,
// in order, each as FOLDER/NAME and a temporary name as FOLDER/TEMP; the kernel tells of
// each, so that no name is missed however briefly it lasts.
Names names_made(const fs::path& root, const Names& folders, const fs::path& path) {
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    std::map<int, std::string> folder_of;
    for (const std::string& f : folders)
        folder_of[::inotify_add_watch(watch, (root / f).c_str(), IN_CREATE | IN_MOVED_TO)] = f;
    if (watch < 0 || folder_of.contains(-1)) return {"cannot watch the folders"};
    Names made;
    if (const std::string failed = replaced_unnamed(path, NEW); !failed.empty())
        made.push_back(failed);
    alignas(inotify_event) char events[16384];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            const std::string name = e->len > 0 ? e->name : "";
            const bool temp = name.starts_with(".") && name.ends_with(".tmp");
            made.push_back(folder_of[e->wd] + "/" + (temp ? "TEMP" : name));
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    ::close(watch);
    return made;
}

}  // namespace

// A new file takes its own name at once and never has another, so that not even SIGKILL
// can leave it under a temporary one. Linux links no file over an old one: a replacement has
// a temporary name for the moment before it is renamed over the old file.
TEST(ReplaceFile, ANewFileNeverHasATemporaryName) {
    TempFolder folder{"bw-file-io"};
    if (!unnamed_files_in(folder.path())) GTEST_SKIP() << "no files of no name here";
    const fs::path here = folder.path() / "here";
    fs::create_directories(here);
    fs::create_directories(folder.path() / "there");
    write(here / "Keep", OLD);
    ::chmod((here / "Keep").c_str(), 0640);
    fs::create_symlink("../there/later", here / "dangling");
    const std::pair<const char*, Names> cases[] = {
        {"New", {"here/New"}},
        {"Keep", {"here/TEMP", "here/Keep"}},
        // Written through the link, where it ends.
        {"dangling", {"there/later"}},
    };
    for (const auto& [name, made] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(names_made(folder.path(), {"here", "there"}, here / name), made);
        EXPECT_EQ(read(here / name), NEW);
    }
    EXPECT_EQ(names_in(here), (Names{"Keep", "New", "dangling"}));
    EXPECT_TRUE(fs::is_symlink(here / "dangling"));
    EXPECT_EQ(names_in(folder.path() / "there"), Names{"later"});
    struct stat st {};
    ASSERT_EQ(::stat((here / "Keep").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file keeps its permissions";
}
