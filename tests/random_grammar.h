// Random grammars for the tests that compare a program's texts with a loop of their own: small
// story-like sources whose templates refer onwards and now and then back, with templates of one
// alternative (which draw nothing), texts that may hold line feeds, quotes, backslashes and
// bytes past ASCII, well-formed or not, so that every way of writing a text out is met.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace random_grammar {

inline std::string source(unsigned seed) {
  std::mt19937 random(seed);
  const auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
  const std::vector<std::string> pieces = {
      "fox",         "old",          "a",    " ",
      "\n",          "\"",           "\\q",  "\t",
      "caf\xc3\xa9", "\xe6\x97\xa5", "\xff", "\xe2\x82",
      "\x7f",        "\x1b[1m",      "7",    "\xf0\x9f\x98\x80"};
  const size_t templates = 3 + pick(6);
  std::string text;
  for (size_t t = 0; t < templates; ++t) {
    const size_t count = t + 1 == templates || pick(5) == 0 ? 1 : 2 + pick(6);
    text += "t" + std::to_string(t) + ":";
    for (size_t k = 0; k < count; ++k) {
      std::string alternative = pieces[pick(pieces.size())];
      // The first alternative plain, so that every text can end.
      const size_t references = k == 0 ? 0 : 1 + pick(2);
      for (size_t r = 0; r < references; ++r) {
        const size_t target = pick(5) == 0 ? pick(t + 1) : t + 1 + pick(templates - t - 1 + 1);
        // A blank or a piece after each reference ends its name.
        alternative += "$t" + std::to_string(target) + " " + pieces[pick(pieces.size())];
      }
      text += (k == 0 ? " {" : " | {") + alternative + "}";
    }
    text += ";\n";
  }
  return text;
}

}  // namespace random_grammar
