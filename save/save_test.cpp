#include "save/save.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    save_reset();
    fs::current_path(previous);
    fs::remove_all(folder);
    ConsoleFixture::TearDown();
  }

  // Reads the templates from source.txt in the folder, as the program does.
  void use_source(const std::string& text) {
    std::ofstream(folder / "source.txt", std::ios::binary) << text;
    std::FILE* source = std::fopen("source.txt", "r");
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(read_source(source), 1);
    engine_prepare();
    save_protect_source(source);
    std::fclose(source);
    ASSERT_EQ(generate_text(false), 1);
  }

  fs::path folder;
  fs::path previous;
};

TEST_F(SaveTest, TheFirstSaveAsksForANameAndLaterSavesAppend) {
  use_source("s: {one text};");
  terminal->type("out.txt\r");
  EXPECT_EQ(save_text(), 1);
  EXPECT_EQ(row(20), "What file do you want to save it in?  out.txt");
  EXPECT_EQ(slurp("out.txt"), "one text\n") << "written at once, not at exit";

  EXPECT_EQ(save_text(), 1);  // twice without another text: the same text again
  EXPECT_EQ(row(20), "saved...");
  EXPECT_EQ(slurp("out.txt"), "one text\none text\n");
  EXPECT_EQ(terminal->pending_bursts(), 0u);
}

TEST_F(SaveTest, TheFirstSaveEmptiesAnExistingFile) {
  std::ofstream("old.txt") << "old contents that must go\n";
  use_source("s: {new};");
  terminal->type("old.txt\r");
  save_text();
  EXPECT_EQ(slurp("old.txt"), "new\n");
}

TEST_F(SaveTest, ATextWithLineFeedsIsWrittenWithThemAndNoCarriageReturn) {
  use_source("s: {two\nlines};");
  terminal->type("out.txt\r");
  save_text();
  save_text();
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
    EXPECT_TRUE(ends_run(save_text, RunEnded::Reason::InputEnded));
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
  EXPECT_EQ(save_text(), 1);
  EXPECT_EQ(slurp("good.txt"), "text\n");
  EXPECT_EQ(row(20), "What file do you want to save it in?  good.txt");
  EXPECT_EQ(row(22), "") << "the box is cleared after its key";
  EXPECT_EQ(terminal->pending_bursts(), 0u);
}

TEST_F(SaveTest, TheMessageBoxShowsTheErrorUntilAKey) {
  use_source("s: {text};");
  terminal->type("\r");  // an empty name
  // The key for the box never comes: the keyboard ends while the box is shown.
  EXPECT_THROW(save_text(), RunEnded);
  EXPECT_EQ(row(22), " Error: could not open file for writing");
  EXPECT_EQ(row(23), " (press any key to clear message)");
  EXPECT_EQ(console_screen().cursor_row, 23);
  EXPECT_EQ(console_screen().cursor_column, 33);
}

// A save whose bytes do not reach the file says so in the message box instead of passing for
// saved; the file stays open and the next save tries again.
TEST_F(SaveTest, ATextThatCannotBeWrittenIsReportedNotTakenForSaved) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to stand for a full disk";
  use_source("s: {text};");
  terminal->type("/dev/full\r");
  // The key for the box never comes: the keyboard ends while the box is shown.
  EXPECT_THROW(save_text(), RunEnded);
  EXPECT_EQ(row(20), "What file do you want to save it in?  /dev/full");
  EXPECT_EQ(row(22), " Error: could not write the text to the file");
  EXPECT_EQ(row(23), " (press any key to clear message)");

  terminal->type(" ");
  EXPECT_EQ(save_text(), 1);
  EXPECT_EQ(row(20), "saved...");
  EXPECT_EQ(row(22), "") << "cleared after its key";
  EXPECT_EQ(terminal->pending_bursts(), 0u) << "the failed save waited for its key";
}

TEST_F(SaveTest, NoPermissionIsAFailureToo) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root: permissions do not stop an open";
  std::ofstream("locked.txt") << "x";
  fs::permissions("locked.txt", fs::perms::owner_read);
  use_source("s: {text};");
  terminal->type("locked.txt\r");
  EXPECT_THROW(save_text(), RunEnded);
  EXPECT_EQ(row(22), " Error: could not open file for writing");
}

TEST_F(SaveTest, ACursorKeyClearingTheBoxStartsTheNameWithItsScanCode) {
  use_source("s: {text};");
  terminal->type("\r");      // empty: the box
  terminal->type("\x1b[D");  // Left: 0 clears the box, 75 ("K") starts the name
  terminal->type("ey.txt\r");
  save_text();
  EXPECT_EQ(slurp("Key.txt"), "text\n");
}

TEST_F(SaveTest, ATypedCharacterClearsTheBoxAsOneKeyAndANameHoldsTheBytesTyped) {
  use_source("s: {text \xc3\xa9};");
  terminal->type("\r");             // empty: the box
  terminal->type("\xe2\x82\xac");  // one key, though its second byte alone would be Left
  terminal->type("na\xc3\xafve\xe2\x82\xac.txt\r");
  save_text();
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
  save_text();
  EXPECT_EQ(slurp("source.txt"), source);
  EXPECT_EQ(slurp("elsewhere.txt"), "text\n");
}

TEST_F(SaveTest, TheSourceFileMessageUsesTheSameBox) {
  use_source("s: {text};");
  terminal->type("source.txt\r");
  EXPECT_THROW(save_text(), RunEnded);
  EXPECT_EQ(row(22), " Error: that is the source file; choose another name");
  EXPECT_EQ(row(23), " (press any key to clear message)");
}

}  // namespace
