// The default error handler: a centred alert box with the error's description and a light-bar
// menu of the choices that apply. The screen, colours, cursor, output position and any menu
// prompts of the caller come back exactly as they were when the box closes.
#include <algorithm>
#include <cstddef>

#include "console/console.h"

namespace zt {
namespace {

constexpr std::string_view kAlertColours = "W+/R,N/W";
constexpr std::string_view kAlertTitle = " Error ";
constexpr std::size_t kMaxTextWidth = 56;
constexpr std::size_t kMaxLines = 15;

// Breaks `text` into lines of at most `width` characters at blanks; a word longer than a line
// is cut. Line breaks in the text are kept.
std::vector<std::string> wrap(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t i = 0;
  auto flush = [&] {
    lines.push_back(line);
    line.clear();
  };
  while (i < text.size()) {
    if (text[i] == '\n') {
      flush();
      ++i;
      continue;
    }
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
    std::string_view word = text.substr(i, end - i);
    i = end;
    while (!word.empty()) {
      const std::size_t need = line.empty() ? word.size() : line.size() + 1 + word.size();
      if (need <= width) {
        if (!line.empty()) line += ' ';
        line += word;
        word = {};
      } else if (line.empty()) {
        line = std::string(word.substr(0, width));
        word.remove_prefix(width);
        flush();
      } else {
        flush();
      }
    }
  }
  if (!line.empty() || lines.empty()) flush();
  return lines;
}

}  // namespace

ErrorChoice Console::error(const RuntimeError& err) {
  std::vector<std::pair<std::string_view, ErrorChoice>> choices = {{" Quit ", ErrorChoice::Quit}};
  if (err.can_retry) choices.emplace_back(" Retry ", ErrorChoice::Retry);
  if (err.can_default) choices.emplace_back(" Default ", ErrorChoice::Default);

  std::vector<std::string> lines = wrap(err.description, kMaxTextWidth);
  if (lines.size() > kMaxLines) lines.resize(kMaxLines);

  std::size_t choices_width = 0;
  for (const auto& c : choices) choices_width += c.first.size();
  choices_width += 2 * (choices.size() - 1);
  std::size_t inner = std::max(choices_width, kAlertTitle.size() + 2);
  for (const auto& l : lines) inner = std::max(inner, l.size());

  const int width = static_cast<int>(inner) + 4;          // frame and one blank on each side
  const int height = static_cast<int>(lines.size()) + 4;  // frame, text, blank row, choices
  const int top = (kRows - height) / 2;
  const int left = (kCols - width) / 2;
  const int bottom = top + height - 1;
  const int right = left + width - 1;

  // Everything of the caller's that the box touches, put back however the box is left.
  struct Saved {
    Console& c;
    std::string spec;
    uint8_t attr;
    int row, col;
    bool cursor;
    bool wrap;
    int depth;
    std::vector<Prompt> prompts;
    ScreenImage image;
    int top, left, bottom, right;
    ~Saved() {
      c.restore(top, left, bottom, right, image);
      c.colours_.set(spec);
      c.attr_ = attr;
      c.row_ = row;
      c.col_ = col;
      c.cursor_shown_ = cursor;
      c.menu_wrap_ = wrap;
      c.prompts_ = std::move(prompts);
      // An alert raised inside a buffered update is shown all the same (the player must see
      // it to answer); once it closes, the screen shows what the update had drawn so far.
      if (depth > 0) c.present();
      c.update_depth_ = depth;
    }
  } saved{*this,
          colours_.text(),
          attr_,
          row_,
          col_,
          cursor_shown_,
          menu_wrap_,
          update_depth_,
          std::move(prompts_),
          save(top, left, bottom, right),
          top,
          left,
          bottom,
          right};
  prompts_.clear();
  update_depth_ = 0;
  menu_wrap_ = true;

  colours_.set(kAlertColours);
  attr_ = colours_.pair(kStandard).attribute();
  clear(top, left, bottom, right);
  frame(top, left, bottom, right, 2.0);
  const int title_column = left + (width - static_cast<int>(kAlertTitle.size())) / 2;
  say(top, title_column, kAlertTitle);
  for (std::size_t i = 0; i < lines.size(); ++i)
    say(top + 1 + static_cast<int>(i), left + 2, lines[i]);

  int col = left + 2 + static_cast<int>((inner - choices_width) / 2);
  for (const auto& c : choices) {
    prompt(bottom - 1, col, c.first);
    col += static_cast<int>(c.first.size()) + 2;
  }
  int selection = 1;
  const int picked = menu_to(selection);
  const ErrorChoice choice =
      picked >= 1 ? choices[static_cast<std::size_t>(picked - 1)].second : ErrorChoice::Quit;

  if (choice == ErrorChoice::Quit) {
    std::string message = err.description;
    if (!routines_.empty()) {
      message += "\ncalled from ";
      for (auto it = routines_.rbegin(); it != routines_.rend(); ++it) {
        if (it != routines_.rbegin()) message += ", ";
        message += *it;
      }
    }
    throw QuitProgram{1, std::move(message)};
  }
  return choice;
}

}  // namespace zt
