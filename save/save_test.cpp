#include "save/save.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "tests/unit_support.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Each case in a folder of its own, with the templates read from "source.txt".
class SaveTest : public ConsoleFixture {
 protected:
  void SetUp() override {
    ConsoleFixture::SetUp();
    char pattern[] = "/tmp/quorble-save-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    previous = fs::current_path();
    fs::current_path(folder);
  }
  void TearDown() override {
    fs::current_path(previous);
    fs::remove_all(folder);
    ConsoleFixture::TearDown();
  }

  // Reads the templates from source.txt in the folder, as the program does.
  void use_source(const std::string& text) {
    std::ofstream(folder / "source.txt", std::ios::binary) << text;
    std::FILE* source = std::fopen("source.txt", "r");
    ASSERT_NE(source, nullptr);
    TemplateTable table;
    ASSERT_EQ(read_source(table, source, sink), 1);
    grammar.emplace(std::move(table));
    save_file().protect(source);
    std::fclose(source);
    ASSERT_EQ(generate_text(console(), *grammar, stream, false), 1);
  }

  fs::path folder;
  fs::path previous;
};

TEST_F(SaveTest, TheFirstSaveAsksForANameAndLaterSavesAppend) {
  use_source("s: {one text};");
  terminal->type("out.txt\r");
  save_text(save_file(), console(), current_text(stream));
  EXPECT_EQ(row(20), "What file do you want to save it in?  out.txt");
  EXPECT_EQ(slurp("out.txt"), "one text\n") << "written at once, not at exit";

  save_text(save_file(), console(),
            current_text(stream));  // twice without another text: the same text again
  EXPECT_EQ(row(20), "saved...");
  EXPECT_EQ(slurp("out.txt"), "one text\none text\n");
  EXPECT_EQ(terminal->pending_bursts(), 0u);
}

TEST_F(SaveTest, TheFirstSaveEmptiesAnExistingFile) {
  std::ofstream("old.txt") << "old contents that must go\n";
  use_source("s: {new};");
  terminal->type("old.txt\r");
  save_text(save_file(), console(), current_text(stream));
  EXPECT_EQ(slurp("old.txt"), "new\n");
}

TEST_F(SaveTest, ATextWithLineFeedsIsWrittenWithThemAndNoCarriageReturn) {
  use_source("s: {two\nlines};");
  terminal->type("out.txt\r");
  save_text(save_file(), console(), current_text(stream));
  save_text(save_file(), console(), current_text(stream));
  EXPECT_EQ(slurp("out.txt"), "two\nlines\ntwo\nlines\n");
}

TEST_F(SaveTest, ANameThatDoesNotOpenShowsTheMessageBoxAndAsksAgain) {
  fs::create_directory("folder");
  struct Case {
    const char* name;
    const char* keys;
    const char* prompt;  // row 20 while the message box is shown
  };
  const Case cases[] = {
      {"empty, ended by Esc", "\x1b", "What file do you want to save it in?"},
      {"empty, ended by Enter", "\r", "What file do you want to save it in?"},
      {"a directory", "folder\r", "What file do you want to save it in?  folder"},
      {"a missing folder", "no/such/folder/out.txt\r",
       "What file do you want to save it in?  no/such/folder/out.txt"},
  };
  // Each name alone: the box shows the error and waits for a key that never comes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reopen();
    use_source("s: {text};");
    terminal->type(c.keys);
    EXPECT_TRUE(ends_run([this] { save_text(save_file(), console(), current_text(stream)); },
                         RunEnded::Reason::InputEnded));
    EXPECT_EQ(row(20), c.prompt);
    EXPECT_EQ(row(22), " Error: could not open file for writing");
  }

  // All of them in one save, each box cleared by a key, then a name that opens.
  reopen();
  use_source("s: {text};");
  for (const Case& c : cases) {
    terminal->type(c.keys);
    terminal->type(" ");  // the key that clears the message box
  }
  terminal->type("good.txt\x1b");  // Esc after a name opens it like Enter
  save_text(save_file(), console(), current_text(stream));
  EXPECT_EQ(slurp("good.txt"), "text\n");
  EXPECT_EQ(row(20), "What file do you want to save it in?  good.txt");
  EXPECT_EQ(row(22), "") << "the box is cleared after its key";
  EXPECT_EQ(terminal->pending_bursts(), 0u);
}

TEST_F(SaveTest, TheMessageBoxShowsTheErrorUntilAKey) {
  use_source("s: {text};");
  terminal->type("\r");  // an empty name
  // The key for the box never comes: the keyboard ends while the box is shown.
  EXPECT_THROW(save_text(save_file(), console(), current_text(stream)), RunEnded);
  EXPECT_EQ(row(22), " Error: could not open file for writing");
  EXPECT_EQ(row(23), " (press any key to clear message)");
  EXPECT_EQ(console_screen(console()).cursor_row, 23);
  EXPECT_EQ(console_screen(console()).cursor_column, 33);
}

// Stands in for write(2) on a disk with `room` bytes left: the call that reaches the end writes
// only what fits, and every call after it fails with ENOSPC.
SaveFile::Writer disk_with_room(size_t room) {
  auto left = std::make_shared<size_t>(room);
  return [left](int fd, const void* bytes, size_t count) -> ssize_t {
    if (*left == 0) {
      errno = ENOSPC;
      return -1;
    }
    const ssize_t written = ::write(fd, bytes, std::min(count, *left));
    if (written > 0) *left -= static_cast<size_t>(written);
    return written;
  };
}

// A save that fails part-way leaves the file as it was before it: whatever part of the text
// went out is cut off again, the message box says so, and no "saved..." stands beside it. The
// next save follows the last whole text, with nothing of the cut one between.
TEST_F(SaveTest, ASaveThatFailsPartWayLeavesTheFileAsItWas) {
  use_source("s: {one text};");
  terminal->type("out.txt\r");
  save_text(save_file(), console(), current_text(stream));
  std::string saved = "one text\n";
  // Room for nothing, for part of the text, for the text but not its line feed.
  for (const size_t room : {0, 1, 5, 8}) {
    SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
    save_file().use_writer(disk_with_room(room));
    // The key for the box never comes: the keyboard ends while the box is shown.
    EXPECT_TRUE(ends_run([this] { save_text(save_file(), console(), current_text(stream)); },
                         RunEnded::Reason::InputEnded));
    EXPECT_EQ(row(20), "") << "a failed save says nothing was saved";
    EXPECT_EQ(row(22), " Error: could not write the text to the file");
    EXPECT_EQ(row(23), " (press any key to clear message)");
    EXPECT_EQ(slurp("out.txt"), saved);

    save_file().use_writer({});
    save_text(save_file(), console(), current_text(stream));
    saved += "one text\n";
    EXPECT_EQ(row(20), "saved...");
    EXPECT_EQ(row(22), "");
    EXPECT_EQ(slurp("out.txt"), saved);
  }
}

// The first save has emptied the file when its text fails to go out: the file is left empty,
// the prompt and the name stay above the box, and the next save writes the text whole.
TEST_F(SaveTest, AFirstSaveThatFailsPartWayLeavesTheFileEmpty) {
  std::ofstream("old.txt") << "old contents that must go\n";
  use_source("s: {one text};");
  save_file().use_writer(disk_with_room(4));
  terminal->type("old.txt\r");
  EXPECT_TRUE(ends_run([this] { save_text(save_file(), console(), current_text(stream)); },
                       RunEnded::Reason::InputEnded));
  EXPECT_EQ(row(20), "What file do you want to save it in?  old.txt");
  EXPECT_EQ(row(22), " Error: could not write the text to the file");
  EXPECT_EQ(slurp("old.txt"), "");

  save_file().use_writer({});
  save_text(save_file(), console(), current_text(stream));
  EXPECT_EQ(row(20), "saved...");
  EXPECT_EQ(slurp("old.txt"), "one text\n");
}

// A write that takes only part of the bytes, or is interrupted, is no failure: the rest goes
// out with the next call.
TEST_F(SaveTest, PartialAndInterruptedWritesStillSaveTheWholeText) {
  use_source("s: {two\nlines};");
  auto calls = std::make_shared<int>(0);
  save_file().use_writer([calls](int fd, const void* bytes, size_t) -> ssize_t {
    if (++*calls % 2 == 0) {
      errno = EINTR;
      return -1;
    }
    return ::write(fd, bytes, 1);
  });
  terminal->type("out.txt\r");
  save_text(save_file(), console(), current_text(stream));
  save_text(save_file(), console(), current_text(stream));
  EXPECT_EQ(slurp("out.txt"), "two\nlines\ntwo\nlines\n");
  EXPECT_EQ(row(20), "saved...");
  EXPECT_EQ(row(22), "");
  EXPECT_EQ(terminal->pending_bursts(), 0u);
}

// A file that is not regular cannot be cut back: a text that does not reach it is reported at
// every save, and the file stays open for the next.
TEST_F(SaveTest, ATextThatCannotBeWrittenIsReportedNotTakenForSaved) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to stand for a full disk";
  use_source("s: {text};");
  terminal->type("/dev/full\r");
  // The key for the box never comes: the keyboard ends while the box is shown.
  EXPECT_TRUE(ends_run([this] { save_text(save_file(), console(), current_text(stream)); },
                       RunEnded::Reason::InputEnded));
  EXPECT_EQ(row(20), "What file do you want to save it in?  /dev/full");
  EXPECT_EQ(row(22), " Error: could not write the text to the file");
  EXPECT_EQ(row(23), " (press any key to clear message)");

  EXPECT_TRUE(ends_run([this] { save_text(save_file(), console(), current_text(stream)); },
                       RunEnded::Reason::InputEnded));
  EXPECT_EQ(row(20), "") << "not \"saved...\"";
  EXPECT_EQ(row(22), " Error: could not write the text to the file");
}

// Run as a user whom permissions stop: the unprivileged user nobody when the tests run as root
// (whom no permission stops), in a child process so that the tests keep their own user.
TEST_F(SaveTest, NoPermissionIsAFailureToo) {
  constexpr uid_t NOBODY = 65534;
  constexpr gid_t NOGROUP = 65534;
  const bool root = geteuid() == 0;
  std::ofstream("locked.txt") << "x";
  fs::permissions("locked.txt", fs::perms::owner_read);
  if (root) {
    // The folder open to others, the file nobody's own without its write permission.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(chown("locked.txt", NOBODY, NOGROUP), 0) << std::strerror(errno);
  }
  use_source("s: {text};");
  terminal->type("locked.txt\r");

  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    close(report[0]);
    if (root && (setgroups(0, nullptr) != 0 || setresgid(NOGROUP, NOGROUP, NOGROUP) != 0 ||
                 setresuid(NOBODY, NOBODY, NOBODY) != 0)) {
      _exit(3);
    }
    std::string shown = "the run did not end";
    try {
      save_text(save_file(), console(), current_text(stream));
    } catch (const RunEnded&) {
      // The box waits for a key that never comes.
      shown = row(20) + "\n" + row(22);
    } catch (...) {
      _exit(4);
    }
    const bool written =
        write(report[1], shown.data(), shown.size()) == static_cast<ssize_t>(shown.size());
    _exit(written ? 0 : 5);
  }
  close(report[1]);
  std::string shown;
  char buffer[256];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  ASSERT_NE(WEXITSTATUS(status), 3) << "could not become the user nobody";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(shown,
            "What file do you want to save it in?  locked.txt\n"
            " Error: could not open file for writing");
  EXPECT_EQ(slurp("locked.txt"), "x");
}

TEST_F(SaveTest, ACursorKeyClearingTheBoxStartsTheNameWithItsScanCode) {
  use_source("s: {text};");
  terminal->type("\r");      // empty: the box
  terminal->type("\x1b[D");  // Left: 0 clears the box, 75 ("K") starts the name
  terminal->type("ey.txt\r");
  save_text(save_file(), console(), current_text(stream));
  EXPECT_EQ(slurp("Key.txt"), "text\n");
}

TEST_F(SaveTest, ATypedCharacterClearsTheBoxAsOneKeyAndANameHoldsTheBytesTyped) {
  use_source("s: {text \xc3\xa9};");
  terminal->type("\r");            // empty: the box
  terminal->type("\xe2\x82\xac");  // one key, though its second byte alone would be Left
  terminal->type("na\xc3\xafve\xe2\x82\xac.txt\r");
  save_text(save_file(), console(), current_text(stream));
  EXPECT_EQ(slurp("na\xc3\xafve\xe2\x82\xac.txt"), "text \xc3\xa9\n");
  EXPECT_EQ(row(22), "");
  EXPECT_EQ(terminal->pending_bursts(), 0u);
}

TEST_F(SaveTest, TheSourceFileIsNeverOpenedForSaving) {
  const std::string source = "s: {text};";
  use_source(source);
  fs::create_symlink("source.txt", "link.txt");
  const std::string absolute = (folder / "source.txt").string();
  for (const std::string& name : {std::string("source.txt"), absolute, std::string("link.txt"),
                                  std::string("./source.txt")}) {
    terminal->type(name + "\r");
    terminal->type(" ");
  }
  terminal->type("elsewhere.txt\r");
  save_text(save_file(), console(), current_text(stream));
  EXPECT_EQ(slurp("source.txt"), source);
  EXPECT_EQ(slurp("elsewhere.txt"), "text\n");
}

TEST_F(SaveTest, TheSourceFileMessageUsesTheSameBox) {
  use_source("s: {text};");
  terminal->type("source.txt\r");
  EXPECT_THROW(save_text(save_file(), console(), current_text(stream)), RunEnded);
  EXPECT_EQ(row(22), " Error: that is the source file; choose another name");
  EXPECT_EQ(row(23), " (press any key to clear message)");
}

}  // namespace
