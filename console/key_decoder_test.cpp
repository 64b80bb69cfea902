#include "console/key_decoder.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <vector>

namespace {

using Reads = std::vector<int>;

struct Case {
  std::string bytes;
  Reads reads;
};

std::string esc(const std::string& rest) { return "\x1b" + rest; }

Reads key(int scan_code) { return {0, scan_code}; }

Reads drain(KeyDecoder& decoder) {
  Reads reads;
  while (decoder.has_read()) reads.push_back(decoder.take_read());
  return reads;
}

Reads feed_all(KeyDecoder& decoder, const std::string& bytes, int64_t now_ms) {
  for (char c : bytes) decoder.feed(static_cast<unsigned char>(c), now_ms);
  return drain(decoder);
}

std::string printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1b) {
      out += "ESC";
    } else if (c < 0x20 || c >= 0x7f) {
      static const char HEX[] = "0123456789abcdef";
      out += "\\x";
      out += HEX[c >> 4];
      out += HEX[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Every case must give its reads as soon as its last byte is in, with nothing
// left waiting, fed in one go, split in two at every position, and one byte
// at a time; and a key typed after it must still come through.
void check_case(const Case& c) {
  SCOPED_TRACE(printable(c.bytes));
  Reads expected = c.reads;
  expected.push_back('z');
  std::string bytes = c.bytes + "z";

  KeyDecoder whole;
  EXPECT_EQ(feed_all(whole, c.bytes, 0), c.reads);
  EXPECT_EQ(whole.deadline(), -1);
  EXPECT_EQ(feed_all(whole, "z", 5), Reads{'z'});

  for (size_t split = 1; split < bytes.size(); ++split) {
    SCOPED_TRACE("split at " + std::to_string(split));
    KeyDecoder decoder;
    Reads reads = feed_all(decoder, bytes.substr(0, split), 1000);
    Reads rest = feed_all(decoder, bytes.substr(split), 1040);
    reads.insert(reads.end(), rest.begin(), rest.end());
    EXPECT_EQ(reads, expected);
    EXPECT_EQ(decoder.deadline(), -1);
  }

  KeyDecoder slow;
  Reads reads;
  int64_t now = 0;
  for (char b : bytes) {
    Reads got = feed_all(slow, std::string(1, b), now);
    reads.insert(reads.end(), got.begin(), got.end());
    now += 30;
  }
  EXPECT_EQ(reads, expected);
}

TEST(KeyDecoderTest, KeysWithoutACharacterBecomeZeroAndTheirScanCode) {
  const std::vector<Case> cases = {
      // Arrows, normal and application cursor mode, with xterm modifiers, rxvt's forms.
      {esc("[A"), key(72)},
      {esc("[B"), key(80)},
      {esc("[C"), key(77)},
      {esc("[D"), key(75)},
      {esc("OA"), key(72)},
      {esc("OB"), key(80)},
      {esc("OC"), key(77)},
      {esc("OD"), key(75)},
      {esc("[1;5A"), key(72)},
      {esc("[1;2B"), key(80)},
      {esc("[1;3C"), key(77)},
      {esc("[1;16D"), key(75)},
      {esc("[a"), key(72)},
      {esc("[b"), key(80)},
      {esc("[c"), key(77)},
      {esc("[d"), key(75)},
      {esc("Oa"), key(72)},
      {esc("Ob"), key(80)},
      {esc("Oc"), key(77)},
      {esc("Od"), key(75)},
      {esc("O5A"), key(72)},
      {esc("O1;5D"), key(75)},
      // Home and End in their letter forms.
      {esc("[H"), key(71)},
      {esc("OH"), key(71)},
      {esc("[1;5H"), key(71)},
      {esc("[F"), key(79)},
      {esc("OF"), key(79)},
      {esc("[1;2F"), key(79)},
      // F1-F4 in their letter forms; the Linux console's F1-F5.
      {esc("OP"), key(59)},
      {esc("OQ"), key(60)},
      {esc("OR"), key(61)},
      {esc("OS"), key(62)},
      {esc("[1;2P"), key(59)},
      {esc("[1;5Q"), key(60)},
      {esc("[1;3R"), key(61)},
      {esc("[1;6S"), key(62)},
      {esc("O2P"), key(59)},
      {esc("[[A"), key(59)},
      {esc("[[B"), key(60)},
      {esc("[[C"), key(61)},
      {esc("[[D"), key(62)},
      {esc("[[E"), key(63)},
      {esc("[Z"), key(15)},
  };
  for (const Case& c : cases) check_case(c);
}

TEST(KeyDecoderTest, TildeFormsInEveryModifierForm) {
  struct Code {
    const char* number;
    int scan_code;
  };
  const Code codes[] = {
      {"1", 71},  {"7", 71},  {"4", 79},  {"8", 79},  {"2", 82},   {"3", 83},   {"5", 73},
      {"6", 81},  {"11", 59}, {"12", 60}, {"13", 61}, {"14", 62},  {"15", 63},  {"17", 64},
      {"18", 65}, {"19", 66}, {"20", 67}, {"21", 68}, {"23", 133}, {"24", 134},
  };
  const char* endings[] = {"~", ";2~", ";5~", ";8~", "$", "^", "@"};
  for (const Code& code : codes) {
    for (const char* ending : endings) {
      check_case({esc("[") + code.number + ending, key(code.scan_code)});
    }
  }
}

TEST(KeyDecoderTest, AltAndALetterOrDigitInEitherCase) {
  struct Row {
    const char* letters;
    int first_code;
  };
  const Row rows[] = {{"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44}, {"1234567890", 120}};
  for (const Row& row : rows) {
    int code = row.first_code;
    for (const char* p = row.letters; *p; ++p, ++code) {
      check_case({esc(std::string(1, *p)), key(code)});
      char upper = static_cast<char>(*p >= 'a' ? *p - 'a' + 'A' : *p);
      // ESC O and ESC P begin sequences; only their lower case is Alt.
      if (upper != 'O' && upper != 'P') check_case({esc(std::string(1, upper)), key(code)});
    }
  }
}

TEST(KeyDecoderTest, PlainBytesPassThroughUnchanged) {
  for (int b = 1; b < 256; ++b) {
    if (b == 0x1b) continue;
    check_case({std::string(1, static_cast<char>(b)), {b}});
  }
  check_case({"\r\n\x7f\b", {13, 10, 127, 8}});
  // A raw 0 would pass for the first of two reads; it is Ctrl-@ as DOS gives it.
  check_case({std::string(1, '\0'), key(3)});
}

TEST(KeyDecoderTest, EscFollowedByANonKeyByteIsEscThenThatByte) {
  const std::vector<Case> cases = {
      {esc(" "), {27, ' '}},
      {esc(","), {27, ','}},
      {esc("\r"), {27, 13}},
      {esc("\x7f"), {27, 127}},
      {esc("\xe9"), {27, 0xe9}},
      {esc(std::string(1, '\0')), {27, 0, 3}},
      {esc("\x1b[A"), {27, 0, 72}},
      {esc("\x1b"
           "q"),
       {27, 0, 16}},
  };
  for (const Case& c : cases) check_case(c);
}

TEST(KeyDecoderTest, UnknownSequencesStringsAndRepliesAreDroppedWhole) {
  const std::vector<Case> cases = {
      // Unknown CSI and SS3 forms.
      {esc("[99~"), {}},
      {esc("[25~"), {}},
      {esc("[5;5;5~"), {}},
      {esc("[2;5$~"), {}},
      {esc("[5$~"), {0, 73, '~'}},  // rxvt's Shift-PgUp ends at "$"
      {esc("[E"), {}},
      {esc("[1;5X"), {}},
      {esc("[2A"), {}},
      {esc("[?1;2A"), {}},
      {esc("[1 q"), {}},
      {esc("[1;5:3A"), {}},
      {esc("[99$0A"), {}},
      {esc("OM"), {}},
      {esc("Ox"), {}},
      {esc("O5~"), {}},
      {esc("[[F"), {}},
      {esc("[[1"), {}},
      {esc("[1[A"), {'A'}},
      // Bracketed paste: the markers go, the text stays.
      {esc("[200~"), {}},
      {esc("[201~"), {}},
      {esc("[200~hi\r") + esc("[201~"), {'h', 'i', 13}},
      // Focus events.
      {esc("[I"), {}},
      {esc("[O"), {}},
      // Replies: cursor position, device attributes, mode reports.
      {esc("[12;40R"), {}},
      {esc("[?1;2c"), {}},
      {esc("[>41;354;0c"), {}},
      {esc("[?62;1;6;9;15;22c"), {}},
      {esc("[?2004;2$y"), {}},
      {esc("[4;1$y"), {}},
      // Control strings up to BEL or ESC\, content of any length and UTF-8.
      {esc("]11;rgb:0000/0000/0000\a"), {}},
      {esc("]0;caf\xc3\xa9") + esc("\\"), {}},
      {esc("P1$r0m") + esc("\\"), {}},
      {esc("P>|xterm(372)") + esc("\\"), {}},
      {esc("_app\a"), {}},
      {esc("^private") + esc("\\"), {}},
      {esc("]") + std::string(300, 'x') + "\a", {}},
      {esc("]\a") + esc("[A"), key(72)},
  };
  for (const Case& c : cases) check_case(c);
}

TEST(KeyDecoderTest, AByteThatCannotContinueASequenceEndsItAndIsReadAfresh) {
  const std::vector<Case> cases = {
      {esc("[1\r"), {13}},
      {esc("[\x7f"), {127}},
      {esc("O\b"), {8}},
      {esc("[1;5\x03"), {3}},
      {esc("[\xe9"), {0xe9}},
      {esc("[1;") + std::string(1, '\0'), {0, 3}},
      {esc("[") + esc("[A"), key(72)},
      {esc("[[\r"), {13}},
      {esc("]title\x03"), {3}},
      {esc("]title\r"), {13}},
      // ESC inside a control string that is not ESC\ begins the next sequence.
      {esc("]title") + esc("[B"), key(80)},
      {esc("]title") + esc("x"), key(45)},
  };
  for (const Case& c : cases) check_case(c);
}

TEST(KeyDecoderTest, LoneEscIsEscAfterFiftyMillisecondsOfSilence) {
  KeyDecoder decoder;
  decoder.feed(0x1b, 1000);
  EXPECT_FALSE(decoder.has_read());
  EXPECT_EQ(decoder.deadline(), 1050);
  decoder.tick(1049);
  EXPECT_FALSE(decoder.has_read());
  decoder.tick(1050);
  EXPECT_EQ(drain(decoder), Reads{27});
  EXPECT_EQ(decoder.deadline(), -1);
  decoder.tick(5000);
  EXPECT_FALSE(decoder.has_read());
}

TEST(KeyDecoderTest, EscThenALetterIsAltOnlyWithinTheWindow) {
  KeyDecoder within;
  within.feed(0x1b, 0);
  within.feed('q', 49);
  EXPECT_EQ(drain(within), key(16));

  KeyDecoder late;
  late.feed(0x1b, 0);
  late.feed('q', 50);
  EXPECT_EQ(drain(late), (Reads{27, 'q'}));

  KeyDecoder bracket_late;
  bracket_late.feed(0x1b, 0);
  bracket_late.feed('[', 50);
  bracket_late.feed('A', 51);
  EXPECT_EQ(drain(bracket_late), (Reads{27, '[', 'A'}));
}

TEST(KeyDecoderTest, EscEscIsEscAndANewEscWithItsOwnWindow) {
  KeyDecoder decoder;
  decoder.feed(0x1b, 0);
  decoder.feed(0x1b, 40);
  EXPECT_EQ(drain(decoder), Reads{27});
  EXPECT_EQ(decoder.deadline(), 90);
  decoder.feed('a', 89);
  EXPECT_EQ(drain(decoder), key(30));
}

TEST(KeyDecoderTest, SequenceWaitsUpToASecondAfterItsLastByte) {
  KeyDecoder decoder;
  decoder.feed(0x1b, 0);
  decoder.feed('[', 10);
  EXPECT_EQ(decoder.deadline(), 1010);
  decoder.tick(1009);
  EXPECT_FALSE(decoder.has_read());
  decoder.feed('A', 1009);
  EXPECT_EQ(drain(decoder), key(72));

  // Every byte starts the wait again.
  decoder.feed(0x1b, 2000);
  decoder.feed('[', 2010);
  decoder.feed('1', 2900);
  decoder.feed(';', 3800);
  EXPECT_EQ(decoder.deadline(), 4800);
  decoder.feed('5', 4700);
  decoder.feed('B', 5600);
  EXPECT_EQ(drain(decoder), key(80));
}

TEST(KeyDecoderTest, TimedOutPrefixIsDroppedAndTheNextByteReadAfresh) {
  const std::vector<std::string> prefixes = {
      esc("["), esc("O"), esc("[1;5"), esc("[["), esc("]title"), esc("Pdata"), esc("]t") + "\x1b",
  };
  for (const std::string& prefix : prefixes) {
    SCOPED_TRACE(printable(prefix));
    KeyDecoder ticked;
    for (char c : prefix) ticked.feed(static_cast<unsigned char>(c), 0);
    EXPECT_EQ(ticked.deadline(), 1000);
    ticked.tick(999);
    EXPECT_FALSE(ticked.has_read());
    ticked.tick(1000);
    EXPECT_FALSE(ticked.has_read());
    EXPECT_EQ(ticked.deadline(), -1);
    EXPECT_EQ(feed_all(ticked, "A", 1500), Reads{'A'});

    // A byte at the deadline, with no tick before it, finds the prefix gone.
    KeyDecoder fed;
    for (char c : prefix) fed.feed(static_cast<unsigned char>(c), 0);
    EXPECT_EQ(feed_all(fed, "A", 1000), Reads{'A'});
    EXPECT_EQ(fed.deadline(), -1);
  }
}

TEST(KeyDecoderTest, ReadsQueueInOrderUntilTaken) {
  KeyDecoder decoder;
  for (char c : esc("[A") + "x" + esc("[6~") + esc("1")) decoder.feed(c, 0);
  EXPECT_EQ(drain(decoder), (Reads{0, 72, 'x', 0, 81, 0, 120}));
  EXPECT_EQ(decoder.take_read(), -1);
}

TEST(KeyDecoderTest, ResetForgetsPendingBytesAndReads) {
  KeyDecoder decoder;
  for (char c : std::string("ab") + esc("[1;")) decoder.feed(c, 0);
  decoder.reset();
  EXPECT_FALSE(decoder.has_read());
  EXPECT_EQ(decoder.deadline(), -1);
  EXPECT_EQ(feed_all(decoder, "A", 1), Reads{'A'});
}

// The keys a decoder has ready, each as the bytes of its reads: a typed
// character whole, the 0 and the scan code of a key without one together.
using Keys = std::vector<std::string>;

Keys take_keys(KeyDecoder& decoder) {
  Keys keys;
  while (decoder.has_read()) {
    const int first = decoder.take_read();
    std::string bytes(1, static_cast<char>(first));
    if (first == 0) bytes += static_cast<char>(decoder.take_read());
    while (decoder.continues_character()) bytes += static_cast<char>(decoder.take_read());
    keys.push_back(bytes);
  }
  EXPECT_FALSE(decoder.continues_character());
  return keys;
}

Keys feed_keys(KeyDecoder& decoder, const std::string& bytes, int64_t now_ms) {
  for (char c : bytes) decoder.feed(static_cast<unsigned char>(c), now_ms);
  return take_keys(decoder);
}

KeyDecoder utf8_decoder() {
  KeyDecoder decoder;
  decoder.set_utf8(true);
  return decoder;
}

// As check_case, in UTF-8 mode and key by key: fed in one go, split in two at
// every position, and one byte at a time, with a "z" after it.
void check_utf8_case(const std::string& bytes, const Keys& keys) {
  SCOPED_TRACE(printable(bytes));
  Keys expected = keys;
  expected.push_back("z");
  const std::string typed = bytes + "z";

  KeyDecoder whole = utf8_decoder();
  EXPECT_EQ(feed_keys(whole, bytes, 0), keys);
  EXPECT_EQ(whole.deadline(), -1);

  for (size_t split = 1; split < typed.size(); ++split) {
    SCOPED_TRACE("split at " + std::to_string(split));
    KeyDecoder decoder = utf8_decoder();
    Keys got = feed_keys(decoder, typed.substr(0, split), 1000);
    Keys rest = feed_keys(decoder, typed.substr(split), 1040);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(decoder.deadline(), -1);
  }

  KeyDecoder slow = utf8_decoder();
  Keys got;
  int64_t now = 0;
  for (char b : typed) {
    Keys some = feed_keys(slow, std::string(1, b), now);
    got.insert(got.end(), some.begin(), some.end());
    now += 30;
  }
  EXPECT_EQ(got, expected);
}

TEST(KeyDecoderTest, InUtf8ModeAWellFormedCharacterIsOneKey) {
  const std::vector<std::pair<std::string, Keys>> cases = {
      {"\xc3\xa9", {"\xc3\xa9"}},                  // U+00E9
      {"\xe2\x82\xac", {"\xe2\x82\xac"}},          // U+20AC
      {"\xf0\x9f\x98\x80", {"\xf0\x9f\x98\x80"}},  // U+1F600
      // The ends of every range: U+0080 (a C1 control, still a key), U+07FF,
      // U+0800, U+D7FF, U+E000, U+FFFF, U+10000, U+10FFFF.
      {"\xc2\x80", {"\xc2\x80"}},
      {"\xdf\xbf", {"\xdf\xbf"}},
      {"\xe0\xa0\x80", {"\xe0\xa0\x80"}},
      {"\xed\x9f\xbf", {"\xed\x9f\xbf"}},
      {"\xee\x80\x80", {"\xee\x80\x80"}},
      {"\xef\xbf\xbf", {"\xef\xbf\xbf"}},
      {"\xf0\x90\x80\x80", {"\xf0\x90\x80\x80"}},
      {"\xf4\x8f\xbf\xbf", {"\xf4\x8f\xbf\xbf"}},
      {"a\xc3\xa9"
       "b\xe2\x82\xac\xe2\x82\xac",
       {"a", "\xc3\xa9", "b", "\xe2\x82\xac", "\xe2\x82\xac"}},
      // ESC[ and a character: the prefix is dropped, the character read afresh.
      {"\x1b[\xc3\xa9", {"\xc3\xa9"}},
      {"\x1b\xe2\x82\xac", {"\x1b", "\xe2\x82\xac"}},
  };
  for (const auto& [bytes, keys] : cases) check_utf8_case(bytes, keys);
}

TEST(KeyDecoderTest, InUtf8ModeBytesOutsideAWellFormedCharacterAreKeysOfTheirOwn) {
  const std::vector<std::pair<std::string, Keys>> cases = {
      // Lone continuation bytes and bytes that begin nothing.
      {"\x80", {"\x80"}},
      {"\x82", {"\x82"}},
      {"\xbf", {"\xbf"}},
      {"\xf5", {"\xf5"}},
      {"\xff", {"\xff"}},
      // Overlong forms.
      {"\xc0\xaf", {"\xc0", "\xaf"}},
      {"\xc1\xbf", {"\xc1", "\xbf"}},
      {"\xe0\x80\xaf", {"\xe0", "\x80", "\xaf"}},
      {"\xe0\x9f\xbf", {"\xe0", "\x9f", "\xbf"}},
      {"\xf0\x80\x80\xaf", {"\xf0", "\x80", "\x80", "\xaf"}},
      {"\xf0\x8f\xbf\xbf", {"\xf0", "\x8f", "\xbf", "\xbf"}},
      // Surrogates, and past U+10FFFF.
      {"\xed\xa0\x80", {"\xed", "\xa0", "\x80"}},
      {"\xed\xbf\xbf", {"\xed", "\xbf", "\xbf"}},
      {"\xf4\x90\x80\x80", {"\xf4", "\x90", "\x80", "\x80"}},
      {"\xf5\x80\x80\x80", {"\xf5", "\x80", "\x80", "\x80"}},
      // Cut short by a byte that cannot continue it, which is read afresh.
      {"\xe2\x82"
       "a",
       {"\xe2", "\x82", "a"}},
      {"\xe2\xc3\xa9", {"\xe2", "\xc3\xa9"}},
      {"\xf0\x9f\x98\xe2\x82\xac", {"\xf0", "\x9f", "\x98", "\xe2\x82\xac"}},
      {"\xc3\r", {"\xc3", "\r"}},
      {"\xc3\x7f", {"\xc3", "\x7f"}},
      {"\xf0\x9f\x03", {"\xf0", "\x9f", "\x03"}},
      {"\xe2\x82\x1b[A", {"\xe2", "\x82", std::string("\0\x48", 2)}},
      {std::string("\xc3\0", 2), {"\xc3", std::string("\0\x03", 2)}},
  };
  for (const auto& [bytes, keys] : cases) check_utf8_case(bytes, keys);
}

TEST(KeyDecoderTest, InUtf8ModeACharacterWaitsASecondAfterItsLastByte) {
  KeyDecoder decoder = utf8_decoder();
  decoder.feed(0xe2, 1000);
  EXPECT_EQ(decoder.deadline(), 2000);
  decoder.tick(1999);
  EXPECT_FALSE(decoder.has_read());
  decoder.feed(0x82, 1999);
  EXPECT_EQ(decoder.deadline(), 2999);
  decoder.feed(0xac, 2998);
  EXPECT_EQ(take_keys(decoder), Keys{"\xe2\x82\xac"});
  EXPECT_EQ(decoder.deadline(), -1);

  // Cut short by the silence: its bytes, each a key.
  decoder.feed(0xf0, 5000);
  decoder.feed(0x9f, 5500);
  decoder.tick(6499);
  EXPECT_FALSE(decoder.has_read());
  decoder.tick(6500);
  EXPECT_EQ(take_keys(decoder), (Keys{"\xf0", "\x9f"}));
  EXPECT_EQ(decoder.deadline(), -1);

  // A byte at the deadline finds the character cut short already.
  decoder.feed(0xc3, 8000);
  decoder.feed(0xa9, 9000);
  EXPECT_EQ(take_keys(decoder), (Keys{"\xc3", "\xa9"}));

  // Reset forgets a character begun.
  decoder.feed(0xc3, 10000);
  decoder.reset();
  EXPECT_EQ(decoder.deadline(), -1);
  EXPECT_EQ(feed_keys(decoder, "\xa9", 10001), Keys{"\xa9"});
}

TEST(KeyDecoderTest, OutsideUtf8ModeEveryByteIsAKeyAtOnce) {
  KeyDecoder decoder;
  for (const std::string& bytes :
       {std::string("\xc3\xa9"), std::string("\xe2\x82\xac"), std::string("\xf0\x9f\x98\x80")}) {
    SCOPED_TRACE(printable(bytes));
    Keys singles;
    for (char c : bytes) singles.emplace_back(1, c);
    EXPECT_EQ(feed_keys(decoder, bytes, 0), singles);
    EXPECT_EQ(decoder.deadline(), -1);
  }
}

// What the heap holds in use now; 0 where the allocator cannot tell (a
// sanitizer's allocator), which only makes the check below weaker.
size_t heap_in_use() { return mallinfo2().uordblks; }

TEST(KeyDecoderTest, HostileLongSequencesNeitherGrowMemoryNorLeakBytes) {
  const size_t MEGABYTE = 1 << 20;
  struct Flood {
    std::string start;
    char filler;
    std::string end;
  };
  const Flood floods[] = {
      {esc("["), '1', "A"}, {esc("[1;"), ';', "~"}, {esc("[1"), ' ', "q"},
      {esc("O"), '9', "P"}, {esc("]"), 'x', "\a"},  {esc("P"), '7', esc("\\")},
  };
  for (const Flood& flood : floods) {
    SCOPED_TRACE(printable(flood.start) + " and " + flood.filler);
    KeyDecoder decoder;
    int64_t now = 0;
    for (char c : flood.start) decoder.feed(static_cast<unsigned char>(c), now);
    size_t before = heap_in_use();
    for (size_t i = 0; i < MEGABYTE; ++i) {
      decoder.feed(static_cast<unsigned char>(flood.filler), now);
      if (i % 4096 == 0) ++now;
    }
    EXPECT_LE(heap_in_use(), before + 4096);
    EXPECT_FALSE(decoder.has_read());
    for (char c : flood.end) decoder.feed(static_cast<unsigned char>(c), now);
    EXPECT_FALSE(decoder.has_read());
    EXPECT_EQ(decoder.deadline(), -1);
    EXPECT_EQ(feed_all(decoder, esc("[B") + "k", now), (Reads{0, 80, 'k'}));
  }
}

}  // namespace
