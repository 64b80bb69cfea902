// The save command seen from a terminal: the file prompt, the texts written to the file in the
// order of the saves, "saved..." at later saves, the message box for a name that does not open
// and for the source file's own name, saved texts that survive a kill, and a disk that fills up.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "program_texts.h"
#include "steps.h"

namespace e2e {
namespace {

const std::string BOX_HINT = " (press any key to clear message)";
const std::string COULD_NOT_OPEN = " Error: could not open file for writing";
const std::string IS_SOURCE = " Error: that is the source file; choose another name";
const std::string COULD_NOT_WRITE = " Error: could not write the text to the file";

// Types the seed word and waits for the first text with the bar.
::testing::AssertionResult start_loop(Session& s, const std::string& seed,
                                      const std::string& first_text) {
  if (auto prompt = reach_seed_prompt(s); !prompt) return prompt;
  s.send(seed);
  s.send(keys::ENTER);
  return s.wait_for_screen(
      [&](const Session& t) {
        return t.screen_row(0) == first_text && t.screen_row(21) == BAR_DEBUG_OFF;
      },
      "the first text \"" + first_text + "\" and the bar");
}

// The loop's screen after a command: `text` on row 0, `row20` on row 20, the bar on row 21.
::testing::AssertionResult wait_loop(Session& s, const std::string& text, const std::string& row20,
                                     const std::string& bar = BAR_DEBUG_OFF) {
  return s.wait_for_screen(
      [&](const Session& t) {
        return t.screen_row(0) == text && t.screen_row(20) == row20 && t.screen_row(21) == bar &&
               t.screen_row(22).empty();
      },
      "\"" + text + "\" on row 0, \"" + row20 + "\" on row 20 and the bar \"" + bar + "\"");
}

// The message box on rows 22 and 23 under the prompt and the typed name.
::testing::AssertionResult wait_message_box(Session& s, const std::string& name,
                                            const std::string& error_row) {
  return s.wait_for_screen(
      [&](const Session& t) {
        return t.screen_row(20) == (name.empty() ? SAVE_PROMPT : SAVE_PROMPT + "  " + name) &&
               t.screen_row(22) == error_row && t.screen_row(23) == BOX_HINT;
      },
      "the message box \"" + error_row + "\" below the name \"" + name + "\"");
}

// Another text, a debug pass, then two saves to a file that held something else: the first
// save empties it and shows no confirmation, the second appends and says "saved...".
TEST(Save, TextsOfTwoSavesInOrderInTheNamedFile) {
  struct Case {
    std::string seed;
    // The first text, then those of "a", "A", the "a" in debug mode and the "a" between saves.
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"abc", {FOX, FOX, OWL, OWL, FOX}},
      {"xyz", {OWL, FOX, OWL, FOX, OWL}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("seed word \"" + c.seed + "\"");
    Options options = with_source();
    options.files.emplace_back("out.txt", "an older, longer content\n");
    Session s({"source.txt"}, options);
    ASSERT_TRUE(start_loop(s, c.seed, c.texts[0]));
    s.send("a");
    ASSERT_TRUE(wait_loop(s, c.texts[1], ""));
    s.send("A");
    ASSERT_TRUE(wait_loop(s, c.texts[2], ""));
    s.send("x");
    s.send("d");
    ASSERT_TRUE(wait_loop(s, c.texts[2], "", BAR_DEBUG_ON));
    s.send("a");
    ASSERT_TRUE(s.wait_for_text(20, PAUSE));
    s.send(" ");
    ASSERT_TRUE(wait_loop(s, c.texts[3], "", BAR_DEBUG_ON));
    s.send("d");
    ASSERT_TRUE(wait_loop(s, c.texts[3], ""));

    s.send("s");
    // No confirmation: the prompt and the name stay above the bar.
    ASSERT_TRUE(save_as(s, "out.txt", c.texts[3]));
    EXPECT_EQ(s.read_file("out.txt"), c.texts[3] + "\n");

    s.send("a");
    ASSERT_TRUE(wait_loop(s, c.texts[4], ""));
    s.send("s");
    ASSERT_TRUE(wait_loop(s, c.texts[4], "saved..."));
    // Both texts are in the file while the program still runs.
    ASSERT_TRUE(s.wait_key_awaited());
    EXPECT_EQ(s.read_file("out.txt"), c.texts[3] + "\n" + c.texts[4] + "\n");

    s.send("q");
    EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
    EXPECT_TRUE(shows_final_title(s));
    EXPECT_EQ(s.read_file("out.txt"), c.texts[3] + "\n" + c.texts[4] + "\n");
    EXPECT_EQ(s.read_file("source.txt"), FOX_OWL_SOURCE);
    EXPECT_TRUE(settings_restored(s));
    EXPECT_EQ(s.stderr_text(), "");
  }
}

// A line feed inside a text is written as it is, and every line end is the one byte 10.
TEST(Save, TextWithLineFeedsIsWrittenByteForByte) {
  Session s({"source.txt"}, with_source("s: {one\r\n\ttwo};\n"));
  ASSERT_TRUE(start_loop(s, "w", "one"));
  EXPECT_EQ(s.screen_row(1), "        two");
  s.send("s");
  ASSERT_TRUE(save_as(s, "lines.txt", "one"));
  s.send("s");
  ASSERT_TRUE(s.wait_for_text(20, "saved..."));
  s.send("q");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(s.read_file("lines.txt"), "one\n\ttwo\none\n\ttwo\n");
}

// Every save is on disk at once: a kill that gives the program no chance to close the file
// loses none of them.
TEST(Save, KillAfterThreeSavesLosesNone) {
  Session s({"source.txt"}, with_source());
  ASSERT_TRUE(start_loop(s, "xyz", OWL));
  s.send("s");
  ASSERT_TRUE(save_as(s, "kept.txt", OWL));
  s.send("a");
  ASSERT_TRUE(wait_loop(s, FOX, ""));
  s.send("s");
  ASSERT_TRUE(wait_loop(s, FOX, "saved..."));
  s.send("a");
  ASSERT_TRUE(wait_loop(s, OWL, ""));
  s.send("s");
  ASSERT_TRUE(wait_loop(s, OWL, "saved..."));
  ASSERT_TRUE(s.wait_key_awaited());

  s.kill(SIGKILL);
  EXPECT_EQ(s.wait_exit(), ExitStatus::signaled(SIGKILL));
  EXPECT_EQ(s.read_file("kept.txt"), OWL + "\n" + FOX + "\n" + OWL + "\n");
}

// A tmpfs of 64 KiB mounted for a test, unmounted at the end; mounted() false, with the reason,
// when the system does not let the test mount one (not root, or no CAP_SYS_ADMIN).
class SmallDisk {
 public:
  explicit SmallDisk(std::string path) : path_(std::move(path)) {
    std::filesystem::create_directory(path_);
    if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=64k") ==
        0) {
      mounted_ = true;
    } else {
      reason_ = std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }

  // Fills every byte still free with a file of its own; whether it ended on a full disk.
  bool fill() const {
    const int fd = ::open((path_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
  }
  // Gives the room back.
  void empty() const { std::filesystem::remove(path_ + "/filler"); }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string reason_;
};

// Saves onto a disk that fills up: the save that runs out of room part-way through its text
// leaves the file with its whole texts only, says so in the message box with no "saved..."
// beside it, and once there is room again the next save follows the last whole text.
TEST(Save, ASaveOntoAFullDiskLeavesTheFileWithWholeTextsOnly) {
  // 1500 bytes, rows 0 to 18: two fit in the disk's last free page with room for part of a third.
  std::string text;
  while (text.size() < 1500) text += "0123456789";
  const std::string first_row = text.substr(0, 80);
  Session s({"source.txt"}, with_source("s: {" + text + "};\n"));
  SmallDisk disk(s.dir() + "/disk");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.reason();

  ASSERT_TRUE(start_loop(s, "w", first_row));
  s.send("s");
  ASSERT_TRUE(save_as(s, "disk/out.txt", first_row));
  ASSERT_TRUE(disk.fill());
  s.send("s");
  ASSERT_TRUE(wait_loop(s, first_row, "saved..."));
  ASSERT_TRUE(s.wait_key_awaited());
  EXPECT_EQ(s.read_file("disk/out.txt"), text + "\n" + text + "\n");

  s.send("s");
  ASSERT_TRUE(s.wait_for_screen(
      [](const Session& t) {
        return t.screen_row(20).empty() && t.screen_row(22) == COULD_NOT_WRITE &&
               t.screen_row(23) == BOX_HINT;
      },
      "the message box with nothing on row 20"));
  ASSERT_TRUE(s.wait_key_awaited());
  EXPECT_EQ(s.read_file("disk/out.txt"), text + "\n" + text + "\n") << "cut back";

  disk.empty();
  s.send(" ");
  ASSERT_TRUE(wait_loop(s, first_row, ""));
  s.send("s");
  ASSERT_TRUE(wait_loop(s, first_row, "saved..."));
  s.send("q");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(s.read_file("disk/out.txt"), text + "\n" + text + "\n" + text + "\n");
  EXPECT_EQ(s.stderr_text(), "");
}

// Names that do not open bring the message box; a key clears it and the prompt comes again,
// as often as needed, until a name opens. Nothing is created or changed on the way.
TEST(Save, NameThatDoesNotOpenShowsMessageBoxThenAsksAgain) {
  struct Case {
    std::string name;
    std::string error_row;
  };
  const Case cases[] = {
      {"", COULD_NOT_OPEN},                 // Enter alone
      {"adir", COULD_NOT_OPEN},             // a directory
      {".", COULD_NOT_OPEN},                // the working directory itself
      {"nowhere/out.txt", COULD_NOT_OPEN},  // a folder that does not exist
      {"source.txt", IS_SOURCE},            // the file the templates came from
      {"./adir/../source.txt", IS_SOURCE},  // the same file by another name
      {"link.txt", IS_SOURCE},              // and through a symbolic link
  };
  Session s({"source.txt"}, with_source());
  std::filesystem::create_directory(s.dir() + "/adir");
  std::filesystem::create_symlink("source.txt", s.dir() + "/link.txt");
  ASSERT_TRUE(start_loop(s, "abc", FOX));
  s.send("s");
  for (const Case& c : cases) {
    SCOPED_TRACE("name \"" + c.name + "\"");
    ASSERT_TRUE(wait_file_prompt(s));
    s.send(c.name);
    s.send(keys::ENTER);
    ASSERT_TRUE(wait_message_box(s, c.name, c.error_row));
    // The text stays above the prompt; the bar was erased with the rest below row 20.
    EXPECT_EQ(s.screen_row(0), FOX);
    EXPECT_EQ(s.screen_row(21), "");
    EXPECT_EQ(s.read_file("source.txt"), FOX_OWL_SOURCE);
    ASSERT_TRUE(s.wait_key_awaited());
    s.send("z");
  }
  ASSERT_TRUE(save_as(s, "good.txt", FOX));
  s.send("q");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(s.read_file("good.txt"), FOX + "\n");
  EXPECT_EQ(s.read_file("source.txt"), FOX_OWL_SOURCE);
  EXPECT_TRUE(std::filesystem::is_directory(s.dir() + "/adir"));
  EXPECT_TRUE(std::filesystem::is_empty(s.dir() + "/adir"));
  EXPECT_FALSE(std::filesystem::exists(s.dir() + "/nowhere"));
}

// Clearing the box with a key that has no character takes only its first read: the Left
// arrow's scan code, "K", begins the name at the prompt that follows.
TEST(Save, ArrowThatClearsTheMessageBoxLeavesItsScanCodeForTheName) {
  Session s({"source.txt"}, with_source());
  ASSERT_TRUE(start_loop(s, "abc", FOX));
  s.send("s");
  ASSERT_TRUE(wait_file_prompt(s));
  s.send(keys::ENTER);
  ASSERT_TRUE(wait_message_box(s, "", COULD_NOT_OPEN));
  ASSERT_TRUE(s.wait_key_awaited());
  s.send(keys::LEFT);
  ASSERT_TRUE(s.wait_for_screen(
      [](const Session& t) {
        return t.screen_row(20) == SAVE_PROMPT + "  K" && t.screen_row(22).empty() &&
               t.cursor() == Position{20, 39};
      },
      "the prompt again with \"K\" typed"));
  s.send("ept.txt");
  s.send(keys::ENTER);
  ASSERT_TRUE(wait_loop(s, FOX, SAVE_PROMPT + "  Kept.txt"));
  s.send("q");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(s.read_file("Kept.txt"), FOX + "\n");
}

}  // namespace
}  // namespace e2e
