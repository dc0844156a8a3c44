// The recovery copies' files: one file per copy, read whole or not at all; the copies found at
// start, the bound on their number, and what another program holds.
#include "recovery/copy_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/history.hpp"
#include "document/document_file.hpp"
#include "document/file_commands.hpp"
#include "files/files.hpp"
#include "support/document_printers.hpp"
#include "support/temp_dir.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace qm {
namespace {

namespace fs = std::filesystem;
using std::chrono::minutes;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// The names in `folder`, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(path_to_utf8(entry.path().filename()));
  std::ranges::sort(names);
  return names;
}

RecoveryState state_of(const SaveData& document, std::optional<fs::path> path,
                       std::optional<FileIdentity> file = std::nullopt) {
  EditorApp app;
  install_document(app, document);
  app.current_path = std::move(path);
  app.current_file = file;
  CopyBuffers buffers;
  return recovery_state(app, buffers, WriterState::Idle);
}

SaveData document_of(const std::string& id) { return {{{1, "copy " + id}}, "text of " + id}; }

// A copy as an earlier program left it, written `age` ago: its lock file too unless told not.
enum class LockFile { Left, None };
RecoveryFiles leave_copy(const fs::path& folder, const std::string& id, minutes age,
                         std::optional<fs::path> path = std::nullopt,
                         LockFile lock_file = LockFile::Left) {
  const RecoveryFiles files = recovery_files(folder, id);
  EXPECT_TRUE(write_recovery_copy(files, state_of(document_of(id), std::move(path))));
  if (lock_file == LockFile::Left) write_bytes(files.lock, "");
  fs::last_write_time(files.copy, fs::file_time_type::clock::now() - age);
  return files;
}

// The same as an earlier version of the program left it: the document and its path apart.
void leave_old_copy(const fs::path& folder, const std::string& id, minutes age,
                    const std::string& origin) {
  const RecoveryFiles files = recovery_files(folder, id);
  write_bytes(files.old_document, write_document(document_of(id)));
  write_bytes(files.old_origin, origin);
  write_bytes(files.lock, "");
  fs::last_write_time(files.old_document, fs::file_time_type::clock::now() - age);
}

std::vector<std::string> ids_of(const std::vector<FoundCopy>& copies) {
  std::vector<std::string> ids;
  for (const FoundCopy& copy : copies) ids.push_back(path_to_utf8(copy.files.lock.stem()));
  return ids;
}

bool lock_is_free(const fs::path& lock) {
  return try_lock_file(lock, LockOpening::Existing).has_value();
}

std::vector<FoundCopy> find_copies(const fs::path& folder, std::vector<std::string>* lines = nullptr) {
  return find_recovery_copies(folder, [&](std::string_view line) {
    if (lines) lines->emplace_back(line);
  });
}

// ---------------------------------------------------------------------------------------------
// One copy

TEST(RecoveryCopy, HoldsTheTextsThePathAndTheFileInOneFile) {
  const TempDir dir{"qm-recovery-test"};
  const RecoveryFiles files = recovery_files(dir.path(), "0190a1b2c3d4-9f8e7d6c");
  EXPECT_EQ(files.lock, dir / "0190a1b2c3d4-9f8e7d6c.lock");
  EXPECT_EQ(files.copy, dir / "0190a1b2c3d4-9f8e7d6c.qmcopy");
  EXPECT_EQ(files.offer, dir / "0190a1b2c3d4-9f8e7d6c.offer");

  // A saved document first, then one that has no path: the second copy must not keep anything of
  // the first one's.
  const struct {
    std::string name;
    std::optional<fs::path> path;
    std::optional<FileIdentity> file;
    SaveData document;
  } cases[] = {
      {"with a path", fs::path("/home/someone/物語 1\nqmdf"),
       FileIdentity{1234, -5, 0xfedcba9876543210},
       SaveData{{{3, "一つ目"}, {7, "二つ目\r\n\"\\\x01"}}, "一つ目\n\n---\n\n二つ目"}},
      {"without a path", std::nullopt, std::nullopt, SaveData{{{0, ""}}, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditorApp app;
    install_document(app, c.document);
    app.current_path = c.path;
    app.current_file = c.file;
    CopyBuffers buffers;
    const RecoveryState state = recovery_state(app, buffers, WriterState::Idle);
    // What was handed over stays as it was while the document changes on.
    set_text(app, app.plots[0].text, app.plots[0].version, "changed after the hand-over");
    app.current_path = "/elsewhere.qmdf";

    ASSERT_TRUE(write_recovery_copy(files, state).has_value());
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"0190a1b2c3d4-9f8e7d6c.qmcopy"});
    const auto read = read_recovery_copy(files);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->document, c.document);
    EXPECT_EQ(read->path, c.path);
    EXPECT_EQ(read->file, c.file);
  }
}

// The copy is replaced whole, so a reader gets one copy or none; and one cut short or damaged in
// any field is no copy at all, never a document paired with another's path.
TEST(RecoveryCopy, IsReadWholeOrNotAtAll) {
  const TempDir dir{"qm-recovery-test"};
  const RecoveryFiles files = recovery_files(dir.path(), "c");
  const std::string bytes = recovery_copy_bytes(
      state_of(SaveData{{{1, "text"}}, "out"}, fs::path("/docs/a.qmdf"), FileIdentity{4, 5, 6}));
  ASSERT_TRUE(bytes.starts_with("Quillmere recovery copy 1\npath 12\n/docs/a.qmdf\nfile 4 5 "));

  std::vector<std::pair<std::string, std::string>> damaged = {
      {"empty", ""},
      {"another format", "Quillmere recovery copy 2" + bytes.substr(bytes.find('\n'))},
      {"a document file", write_document(SaveData{{{1, "text"}}, "out"})},
      {"a longer document", bytes + " "},
      {"a path's length too long", [&] {
         std::string b = bytes;
         b.replace(b.find("path 12"), 7, "path 99");
         return b;
       }()},
      {"a file line of two numbers", [&] {
         std::string b = bytes;
         b.replace(b.find("file 4 5 "), 9, "file 4 ");
         return b;
       }()},
  };
  for (std::size_t cut = 1; cut < bytes.size(); cut += 7)
    damaged.emplace_back("cut after " + std::to_string(cut) + " bytes", bytes.substr(0, cut));
  for (const auto& [name, damage] : damaged) {
    SCOPED_TRACE(name);
    write_bytes(files.copy, damage);
    EXPECT_FALSE(read_recovery_copy(files));
  }
  write_bytes(files.copy, bytes);
  EXPECT_TRUE(read_recovery_copy(files));
}

TEST(RecoveryCopy, OfAnEarlierVersionIsFoundReadAndDeleted) {
  const TempDir dir{"qm-recovery-test"};
  leave_old_copy(dir.path(), "old", minutes(5), "/docs/old.qmdf");
  std::vector<FoundCopy> found = find_copies(dir.path());
  ASSERT_EQ(ids_of(found), std::vector<std::string>{"old"});
  EXPECT_EQ(found[0].document_path, fs::path("/docs/old.qmdf"));
  EXPECT_TRUE(found[0].file_changed) << "it knew nothing of its file";
  const auto read = read_recovery_copy(found[0].files);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->document, document_of("old"));
  EXPECT_EQ(read->path, fs::path("/docs/old.qmdf"));
  EXPECT_FALSE(read->file);
  EXPECT_TRUE(discard_recovery_copy(found[0]));
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(RemoveRecoveryCopy, RemovesTheCopyAndItsLeftoversButNotItsLockOrOtherCopies) {
  const TempDir dir{"qm-recovery-test"};
  const std::string id = "0190a1b2c3d4-0000000a";
  const std::string other = "0190a1b2c3d4-0000000b";
  for (const std::string& name :
       {id + ".lock", id + ".offer", id + ".qmcopy", id + ".qmdf", id + ".path",
        "." + id + ".qmcopy.4242-0.tmp", "." + id + ".path.4242-3.tmp",
        // Cut short to fit a long path on Windows: its beginning kept.
        "." + id + ".qm.4242-1.tmp", "." + id + ".4242-2.tmp",
        // Cut shorter than the id, which any copy's could be; and no temporary at all.
        "." + id.substr(0, 8) + ".4242-4.tmp", "." + id + ".qmcopy.tmp",
        // Another copy's, one of them named as if its id began with this one's.
        other + ".lock", other + ".qmcopy", "." + other + ".qmcopy.77-0.tmp",
        "." + id + "0.qmcopy.77-0.tmp"})
    write_bytes(dir / name, "x");

  remove_recovery_copy(recovery_files(dir.path(), id));
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"." + id.substr(0, 8) + ".4242-4.tmp",
                                      "." + id + ".qmcopy.tmp", "." + id + "0.qmcopy.77-0.tmp",
                                      "." + other + ".qmcopy.77-0.tmp", id + ".lock",
                                      id + ".offer", other + ".lock", other + ".qmcopy"}));
}

// ---------------------------------------------------------------------------------------------
// The copies found at start

// A FileLock of this test holds a lock as another program would: the lock is its opening's.
TEST(FindRecoveryCopies, OffersTheCopiesNoRunningProgramHoldsNewestFirst) {
  const TempDir dir{"qm-recovery-test"};
  leave_copy(dir.path(), "old", minutes(180), "/docs/old.qmdf");
  leave_copy(dir.path(), "mid", minutes(120));
  leave_copy(dir.path(), "new", minutes(60), std::nullopt, LockFile::None);
  // A running program's copy, the newest of all.
  leave_copy(dir.path(), "held", minutes(10));
  write_bytes(dir / ".held.qmcopy.12-0.tmp", "being written");
  const auto held = try_lock_file(dir / "held.lock", LockOpening::Existing);
  // A running program that has written no copy yet, and one that ended before its first.
  write_bytes(dir / "running.lock", "");
  write_bytes(dir / ".running.qmcopy.13-0.tmp", "being written");
  const auto running = try_lock_file(dir / "running.lock", LockOpening::Existing);
  write_bytes(dir / "gone.lock", "");
  write_bytes(dir / "gone.offer", "");
  write_bytes(dir / ".gone.qmcopy.14-0.tmp", "cut short");
  ASSERT_TRUE(held && running);

  std::vector<FoundCopy> found = find_copies(dir.path());
  EXPECT_EQ(ids_of(found), (std::vector<std::string>{"new", "mid", "old"}));
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].document_path, std::nullopt);
  EXPECT_EQ(found[2].document_path, fs::path("/docs/old.qmdf"));
  EXPECT_TRUE(found[2].file_changed) << "/docs/old.qmdf is not there";
  EXPECT_GT(found[0].written, found[1].written);
  EXPECT_GT(found[1].written, found[2].written);
  for (const FoundCopy& copy : found) {
    SCOPED_TRACE(path_to_utf8(copy.files.lock));
    EXPECT_FALSE(lock_is_free(copy.files.lock)) << "the finder holds each copy it offers";
    EXPECT_FALSE(lock_is_free(copy.files.offer)) << "and says that it offers it";
  }
  const auto read = read_recovery_copy(found[2].files);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->document, document_of("old"));

  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{".held.qmcopy.12-0.tmp", ".running.qmcopy.13-0.tmp",
                                      "held.lock", "held.qmcopy", "mid.lock", "mid.offer",
                                      "mid.qmcopy", "new.lock", "new.offer", "new.qmcopy",
                                      "old.lock", "old.offer", "old.qmcopy", "running.lock"}));

  // A second program starting meanwhile offers none of them, and counts none as a running one's.
  EXPECT_TRUE(find_copies(dir.path()).empty());
}

TEST(FindRecoveryCopies, TellsWhenTheDocumentsFileChangedSince) {
  const TempDir dir{"qm-recovery-test"};
  const fs::path story = dir / "story.qmdf";
  write_bytes(story, "saved");
  const auto identity = identity_of(story, "saved");
  ASSERT_TRUE(identity);
  const fs::path folder = dir / "recovery";
  fs::create_directory(folder);
  for (const std::string id : {"same", "changed", "gone"}) {
    const fs::path path = id == "gone" ? dir / "gone.qmdf" : story;
    ASSERT_TRUE(write_recovery_copy(recovery_files(folder, id),
                                    state_of(document_of(id), path, identity)));
  }
  // "changed" was written before the file changed; the others see it as it is now.
  write_bytes(story, "saved again, longer");
  const auto now = identity_of(story, "saved again, longer");
  ASSERT_TRUE(write_recovery_copy(recovery_files(folder, "same"),
                                  state_of(document_of("same"), story, now)));

  for (const FoundCopy& copy : find_copies(folder)) {
    const std::string id = path_to_utf8(copy.files.lock.stem());
    SCOPED_TRACE(id);
    EXPECT_EQ(copy.file_changed, id != "same");
  }
}

TEST(FindRecoveryCopies, NeverDeletesACopyBeforeItWasOfferedOnceNorCountsCopiesOfferedElsewhere) {
  static_assert(MAX_RECOVERY_COPIES == 20);
  const struct {
    std::string name;
    int fresh;            // never offered, the newest
    int offered_before;   // offered once and left, older
    int running;          // running programs' own copies, older still
    int offered_elsewhere;  // another program offers them now
    int found;            // how many this start offers
  } cases[] = {
      {"room for all", 3, 2, 2, 0, 5},
      {"as many as there is room for", 0, 19, 0, 0, 19},
      {"one too many: the oldest offered one goes", 0, 20, 0, 0, 19},
      {"running programs' copies count and stay", 1, 18, 3, 0, 16},
      {"fresh crash copies stay whatever the count", 25, 0, 0, 0, 25},
      {"fresh ones stay, offered ones make room", 5, 10, 10, 0, 9},
      {"copies offered elsewhere do not count", 1, 0, 0, 19, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir{"qm-recovery-test"};
    int age = 0;
    std::vector<std::string> expected;
    for (int i = 0; i < c.fresh; ++i) {
      leave_copy(dir.path(), "f" + std::to_string(i), minutes(++age));
      expected.push_back("f" + std::to_string(i));
    }
    for (int i = 0; i < c.offered_before; ++i) {
      const std::string id = "o" + std::to_string(100 + i);
      write_bytes(leave_copy(dir.path(), id, minutes(++age)).offer, "");
      if (static_cast<int>(expected.size()) < c.found) expected.push_back(id);
    }
    std::vector<FileLock> holders;
    for (int i = 0; i < c.running; ++i)
      holders.push_back(*try_lock_file(
          leave_copy(dir.path(), "r" + std::to_string(100 + i), minutes(++age)).lock,
          LockOpening::Existing));
    for (int i = 0; i < c.offered_elsewhere; ++i) {
      const RecoveryFiles files = leave_copy(dir.path(), "e" + std::to_string(100 + i), minutes(++age));
      write_bytes(files.offer, "");
      holders.push_back(*try_lock_file(files.lock, LockOpening::Existing));
      holders.push_back(*try_lock_file(files.offer, LockOpening::Existing));
    }

    const std::vector<FoundCopy> found = find_copies(dir.path());
    EXPECT_EQ(ids_of(found), expected);
    // What was not offered was deleted, whole, and only that.
    std::size_t copies = 0;
    for (const std::string& name : names_in(dir.path())) copies += name.ends_with(".qmcopy");
    EXPECT_EQ(copies, c.found + c.running + c.offered_elsewhere);
    for (int i = c.found - c.fresh; i < c.offered_before; ++i) {
      const RecoveryFiles files = recovery_files(dir.path(), "o" + std::to_string(100 + i));
      EXPECT_FALSE(fs::exists(files.copy) || fs::exists(files.offer) || fs::exists(files.lock));
    }
  }
}

TEST(FindRecoveryCopies, FindsNoneInAMissingFolderAndMakesNone) {
  const TempDir dir{"qm-recovery-test"};
  EXPECT_TRUE(find_copies(dir / "recovery").empty());
  EXPECT_FALSE(fs::exists(dir / "recovery"));
}

// A folder this user may not write (remounted read-only, or another user's): its copies are still
// offered, since a lock needs no more than reading, and a line says they cannot be deleted.
TEST(FindRecoveryCopies, OffersCopiesItCannotDeleteAndSaysSo) {
  const TempDir dir{"qm-recovery-test", 0755};
  leave_copy(dir.path(), "a", minutes(1), fs::path("/docs/a.qmdf"));
  leave_copy(dir.path(), "b", minutes(2));
  for (const std::string name : {"a.lock", "b.lock"})
    fs::permissions(dir / name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
#ifdef _WIN32
  // The read-only attribute keeps out writing for every user.
  std::vector<std::string> lines;
  const std::vector<FoundCopy> found = find_copies(dir.path(), &lines);
  EXPECT_EQ(ids_of(found), (std::vector<std::string>{"a", "b"}));
  for (const std::string name : {"a.lock", "b.lock"}) fs::permissions(dir / name, fs::perms::all);
#else
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  // As another user than the folder's owner; root is let through everywhere, so the child becomes
  // nobody first.
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(90);
        std::vector<std::string> lines;
        const std::vector<FoundCopy> found = find_copies(dir.path(), &lines);
        const bool said = lines.size() == 1 && lines[0].find("cannot be deleted") != std::string::npos;
        std::_Exit(ids_of(found) == std::vector<std::string>{"a", "b"} && said ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

TEST(DiscardRecoveryCopy, DeletesTheCopyThenItsOfferAndLockAndLetsGo) {
  const TempDir dir{"qm-recovery-test"};
  leave_copy(dir.path(), "a", minutes(1), fs::path("/docs/a.qmdf"));
  leave_copy(dir.path(), "b", minutes(2), fs::path("/docs/b.qmdf"));
  write_bytes(dir / ".a.qmcopy.5-0.tmp", "cut short");
  std::vector<FoundCopy> found = find_copies(dir.path());
  ASSERT_EQ(ids_of(found), (std::vector<std::string>{"a", "b"}));

  EXPECT_TRUE(discard_recovery_copy(found[0]));
  EXPECT_FALSE(found[0].lock.held());
  EXPECT_FALSE(found[0].offer_lock.held());
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"b.lock", "b.offer", "b.qmcopy"}));
  EXPECT_FALSE(lock_is_free(found[1].files.lock));
}

}  // namespace
}  // namespace qm
