// Characters beyond ASCII typed at the prompts, seen from a terminal: in a UTF-8 locale a
// character is one keystroke, shown as one character, rubbed out whole by backspace, and stored
// as the bytes typed (the seed their sum, a file name those bytes); a byte outside a character,
// and every byte in the C locale, keeps its own rule: 128 to 133 end the input like cursor keys.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "program_texts.h"
#include "steps.h"

namespace e2e {
namespace {

// Six draws from ten words: the first texts of two seeds agree only when the seeds do (checked
// below for the neighbouring seed).
const std::string WORDS_SOURCE =
    "s: {$w $w $w $w $w $w};\n"
    "w: {ant} | {bee} | {cat} | {dog} | {eel} | {fox} | {gnu} | {hen} | {ibis} | {jay};\n";

const std::string E_ACUTE = "\xc3\xa9";      // U+00E9, two bytes
const std::string EURO = "\xe2\x82\xac";     // U+20AC, three bytes
const std::string A_OGONEK = "\xc4\x85";     // U+0105, two bytes
const std::string I_DIAERESIS = "\xc3\xaf";  // U+00EF, two bytes

Options in_locale(const std::string& source, bool utf8) {
  Options options = with_source(source);
  options.lang = utf8 ? "C.UTF-8" : "C";
  options.terminal_utf8 = utf8;
  return options;
}

// The seed prompt with `shown` after it, the cursor at `cursor`, and the next key awaited.
::testing::AssertionResult seed_field_shows(Session& s, const std::string& shown, int cursor) {
  const std::string row20 = " " + SEED_PROMPT + " " + shown;
  if (auto seen = s.wait_for_screen(
          [&](const Session& t) {
            return t.screen_row(20) == row20.substr(0, row20.find_last_not_of(' ') + 1) &&
                   t.cursor() == Position{20, cursor};
          },
          "\"" + shown + "\" in the seed field, the cursor at (20, " + std::to_string(cursor) +
              ")");
      !seen) {
    return seen;
  }
  return s.wait_key_awaited();
}

// After the seed word's Enter: the first text, once the bar below it shows.
std::string first_text(Session& s) {
  if (!s.wait_for_text(21, "Options:") || !s.wait_key_awaited()) return "(no first text)";
  return s.screen_row(0);
}

// The first text a plain seed word gives, in a run of its own.
std::string text_of_word(const std::string& word) {
  Session s({"source.txt"}, in_locale(WORDS_SOURCE, true));
  if (!reach_seed_prompt(s)) return "(no seed prompt)";
  s.send(word);
  s.send(keys::ENTER);
  const std::string text = first_text(s);
  s.send("q");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0)) << "seed word \"" << word << "\"";
  return text;
}

TEST(TypedCharacters, ATypedCharacterIsOneCharacterAndTheSeedSumsItsBytes) {
  // 0xC3 + 0xA9 + 0xE2 + 0x82 + 0xAC + "a" + "b" = 1087, as 10 x "c" + "a".
  const std::string wanted = text_of_word("cccccccccca");
  ASSERT_NE(wanted, text_of_word("ccccccccccb")) << "the source must tell the seeds apart";

  Session s({"source.txt"}, in_locale(WORDS_SOURCE, true));
  ASSERT_TRUE(reach_seed_prompt(s));
  s.send(E_ACUTE + EURO + "ab");
  ASSERT_TRUE(seed_field_shows(s, E_ACUTE + EURO + "ab", 68));
  EXPECT_EQ(s.text_at(20, 64, 4), E_ACUTE + EURO + "ab");
  s.send(keys::ENTER);
  EXPECT_EQ(first_text(s), wanted);
  s.send("q");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(s.bells(), 0);
}

TEST(TypedCharacters, BackspaceTakesBackTheWholeCharacter) {
  const std::string wanted = text_of_word("ab");

  Session s({"source.txt"}, in_locale(WORDS_SOURCE, true));
  ASSERT_TRUE(reach_seed_prompt(s));
  s.send(A_OGONEK);
  ASSERT_TRUE(seed_field_shows(s, A_OGONEK, 65));
  s.send(keys::BACKSPACE);
  ASSERT_TRUE(seed_field_shows(s, "", 64));
  s.send("ab");
  ASSERT_TRUE(seed_field_shows(s, "ab", 66));
  s.send(keys::ENTER);
  EXPECT_EQ(first_text(s), wanted);
  s.send("q");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
}

// The message box is cleared by one typed character, whose later bytes reach nothing; the name
// typed next is the file's name, byte for byte, and the file holds the text's bytes.
TEST(TypedCharacters, AFileNameHoldsTheBytesTyped) {
  const std::string text = "Caf" + E_ACUTE + " " + EURO + "5";
  const std::string name = "na" + I_DIAERESIS + "ve" + EURO + ".txt";
  Session s({"source.txt"}, in_locale("s: {" + text + "};\n", true));
  ASSERT_TRUE(reach_seed_prompt(s));
  s.send("seed");
  s.send(keys::ENTER);
  ASSERT_TRUE(s.wait_for_text(21, "Options:"));
  EXPECT_EQ(s.screen_row(0), text);
  s.send("s");
  ASSERT_TRUE(wait_file_prompt(s));
  s.send(keys::ENTER);  // an empty name: the message box
  ASSERT_TRUE(s.wait_for_text(23, "(press any key to clear message)"));
  ASSERT_TRUE(s.wait_key_awaited());
  s.send(EURO);  // its second byte alone would be Left, ending an empty name again
  ASSERT_TRUE(save_as(s, name, text));
  s.send("q");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));

  EXPECT_EQ(s.read_file(name), text + "\n");
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(s.dir())) {
    files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{name, "source.txt"}));
}

// Bytes 128 to 133 typed alone end the input as the cursor keys do, in the C locale also as
// the bytes of a character: the seed word is what came before them.
TEST(TypedCharacters, BytesOf128To133OutsideACharacterEndTheInput) {
  struct Case {
    const char* name;
    bool utf8;
    std::string typed;
    std::string word;  // a plain word of the same byte sum
  };
  const Case cases[] = {
      // 0xE2 is stored, 0x82 ends the input; the command loop ignores 0xAC.
      {"C locale, a three-byte character", false, "ab" + EURO, "aaaa!"},
      {"C locale, 128", false, "ab\x80", "ab"},
      {"C locale, 133", false, "ab\x85", "ab"},
      {"UTF-8 locale, a lone 133", true, "ab\x85", "ab"},
      // A second later 0xE2 is a byte of its own, and 0x82 ends the input.
      {"UTF-8 locale, a character cut short at 130", true, "ab\xe2\x82", "aaaa!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wanted = text_of_word(c.word);
    Session s({"source.txt"}, in_locale(WORDS_SOURCE, c.utf8));
    ASSERT_TRUE(reach_seed_prompt(s));
    s.send(c.typed);
    EXPECT_EQ(first_text(s), wanted);
    s.send("q");
    EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  }
}

}  // namespace
}  // namespace e2e
