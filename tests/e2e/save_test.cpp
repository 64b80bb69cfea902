// The save command seen from a terminal: the file prompt, the texts written to the file in the
// order of the saves, "saved..." at later saves, the message box for a name that does not open
// and for the source file's own name, and saved texts that survive a kill.
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "program_texts.h"
#include "steps.h"

namespace e2e {
namespace {

const std::string kBoxHint = " (press any key to clear message)";
const std::string kCouldNotOpen = " Error: could not open file for writing";
const std::string kIsSource = " Error: that is the source file; choose another name";

// Types the seed word and waits for the first text with the bar.
::testing::AssertionResult start_loop(Session& s, const std::string& seed,
                                      const std::string& first_text) {
  if (auto prompt = reach_seed_prompt(s); !prompt) return prompt;
  s.send(seed);
  s.send(keys::kEnter);
  return s.wait_for_screen(
      [&](const Session& t) {
        return t.screen_row(0) == first_text && t.screen_row(21) == kBarDebugOff;
      },
      "the first text \"" + first_text + "\" and the bar");
}

// The loop's screen after a command: `text` on row 0, `row20` on row 20, the bar on row 21.
::testing::AssertionResult wait_loop(Session& s, const std::string& text, const std::string& row20,
                                     const std::string& bar = kBarDebugOff) {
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
        return t.screen_row(20) == (name.empty() ? kSavePrompt : kSavePrompt + "  " + name) &&
               t.screen_row(22) == error_row && t.screen_row(23) == kBoxHint;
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
      {"abc", {kFox, kFox, kOwl, kOwl, kFox}},
      {"xyz", {kOwl, kFox, kOwl, kFox, kOwl}},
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
    ASSERT_TRUE(wait_loop(s, c.texts[2], "", kBarDebugOn));
    s.send("a");
    ASSERT_TRUE(s.wait_for_text(20, kPause));
    s.send(" ");
    ASSERT_TRUE(wait_loop(s, c.texts[3], "", kBarDebugOn));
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
    EXPECT_EQ(s.read_file("source.txt"), kFoxOwlSource);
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
  ASSERT_TRUE(start_loop(s, "xyz", kOwl));
  s.send("s");
  ASSERT_TRUE(save_as(s, "kept.txt", kOwl));
  s.send("a");
  ASSERT_TRUE(wait_loop(s, kFox, ""));
  s.send("s");
  ASSERT_TRUE(wait_loop(s, kFox, "saved..."));
  s.send("a");
  ASSERT_TRUE(wait_loop(s, kOwl, ""));
  s.send("s");
  ASSERT_TRUE(wait_loop(s, kOwl, "saved..."));
  ASSERT_TRUE(s.wait_key_awaited());

  s.kill(SIGKILL);
  EXPECT_EQ(s.wait_exit(), ExitStatus::signaled(SIGKILL));
  EXPECT_EQ(s.read_file("kept.txt"), kOwl + "\n" + kFox + "\n" + kOwl + "\n");
}

// Names that do not open bring the message box; a key clears it and the prompt comes again,
// as often as needed, until a name opens. Nothing is created or changed on the way.
TEST(Save, NameThatDoesNotOpenShowsMessageBoxThenAsksAgain) {
  struct Case {
    std::string name;
    std::string error_row;
  };
  const Case cases[] = {
      {"", kCouldNotOpen},                    // Enter alone
      {"adir", kCouldNotOpen},                // a directory
      {".", kCouldNotOpen},                   // the working directory itself
      {"nowhere/out.txt", kCouldNotOpen},     // a folder that does not exist
      {"source.txt", kIsSource},              // the file the templates came from
      {"./adir/../source.txt", kIsSource},    // the same file by another name
      {"link.txt", kIsSource},                // and through a symbolic link
  };
  Session s({"source.txt"}, with_source());
  std::filesystem::create_directory(s.dir() + "/adir");
  std::filesystem::create_symlink("source.txt", s.dir() + "/link.txt");
  ASSERT_TRUE(start_loop(s, "abc", kFox));
  s.send("s");
  for (const Case& c : cases) {
    SCOPED_TRACE("name \"" + c.name + "\"");
    ASSERT_TRUE(wait_file_prompt(s));
    s.send(c.name);
    s.send(keys::kEnter);
    ASSERT_TRUE(wait_message_box(s, c.name, c.error_row));
    // The text stays above the prompt; the bar was erased with the rest below row 20.
    EXPECT_EQ(s.screen_row(0), kFox);
    EXPECT_EQ(s.screen_row(21), "");
    EXPECT_EQ(s.read_file("source.txt"), kFoxOwlSource);
    ASSERT_TRUE(s.wait_key_awaited());
    s.send("z");
  }
  ASSERT_TRUE(save_as(s, "good.txt", kFox));
  s.send("q");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(s.read_file("good.txt"), kFox + "\n");
  EXPECT_EQ(s.read_file("source.txt"), kFoxOwlSource);
  EXPECT_TRUE(std::filesystem::is_directory(s.dir() + "/adir"));
  EXPECT_TRUE(std::filesystem::is_empty(s.dir() + "/adir"));
  EXPECT_FALSE(std::filesystem::exists(s.dir() + "/nowhere"));
}

// Clearing the box with a key that has no character takes only its first read: the Left
// arrow's scan code, "K", begins the name at the prompt that follows.
TEST(Save, ArrowThatClearsTheMessageBoxLeavesItsScanCodeForTheName) {
  Session s({"source.txt"}, with_source());
  ASSERT_TRUE(start_loop(s, "abc", kFox));
  s.send("s");
  ASSERT_TRUE(wait_file_prompt(s));
  s.send(keys::kEnter);
  ASSERT_TRUE(wait_message_box(s, "", kCouldNotOpen));
  ASSERT_TRUE(s.wait_key_awaited());
  s.send(keys::kLeft);
  ASSERT_TRUE(s.wait_for_screen(
      [](const Session& t) {
        return t.screen_row(20) == kSavePrompt + "  K" && t.screen_row(22).empty() &&
               t.cursor() == Position{20, 39};
      },
      "the prompt again with \"K\" typed"));
  s.send("ept.txt");
  s.send(keys::kEnter);
  ASSERT_TRUE(wait_loop(s, kFox, kSavePrompt + "  Kept.txt"));
  s.send("q");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(s.read_file("Kept.txt"), kFox + "\n");
}

}  // namespace
}  // namespace e2e
