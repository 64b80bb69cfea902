// The screen model's own helpers.
#include "console/screen_model.h"

std::string ScreenModel::row_text(int r) const {
  std::string text;
  text.reserve(static_cast<size_t>(columns));
  for (int c = 0; c < columns; ++c) text.push_back(static_cast<char>(at(r, c).ch));
  return text;
}
