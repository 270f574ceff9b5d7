// SPDX-License-Identifier: MIT
// The alert box.
#include "console/alert.h"

#include <algorithm>
#include <cstddef>

#include "console/menu.h"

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

namespace {

using AlertChoices = std::vector<std::pair<std::string_view, ErrorChoice>>;

// "Quit" always; "Retry" and "Default" when the error allows them.
AlertChoices alert_choices(const RuntimeError& err) {
  AlertChoices choices = {{" Quit ", ErrorChoice::Quit}};
  if (err.can_retry) choices.emplace_back(" Retry ", ErrorChoice::Retry);
  if (err.can_default) choices.emplace_back(" Default ", ErrorChoice::Default);
  return choices;
}

// The box's text lines and place: centred on the screen, wide enough for its longest line, its
// title and its row of choices.
struct AlertLayout {
  std::vector<std::string> lines;
  std::size_t choices_width;  // the choices with two blanks between each
  std::size_t inner;          // the width inside the frame, less one blank on each side
  int width;
  CellRect rect;
};

AlertLayout alert_layout(std::string_view description, const AlertChoices& choices) {
  AlertLayout box{};
  box.lines = wrap(description, kMaxTextWidth);
  if (box.lines.size() > kMaxLines) box.lines.resize(kMaxLines);

  for (const auto& c : choices) box.choices_width += c.first.size();
  box.choices_width += 2 * (choices.size() - 1);
  box.inner = std::max(box.choices_width, kAlertTitle.size() + 2);
  for (const auto& l : box.lines) box.inner = std::max(box.inner, l.size());

  box.width = static_cast<int>(box.inner) + 4;                // frame and one blank on each side
  const int height = static_cast<int>(box.lines.size()) + 4;  // frame, text, blank row, choices
  const int top = (kRows - height) / 2;
  const int left = (kCols - box.width) / 2;
  box.rect = CellRect{top, left, top + height - 1, left + box.width - 1};
  return box;
}

// Draws the box in the current colours, its choices registered as the prompts of `menu`.
void draw_alert(Console& console, const AlertLayout& box, const AlertChoices& choices,
                LightBarMenu& menu) {
  const CellRect& r = box.rect;
  console.clear(r);
  console.frame(r, FrameStyle::numbered(2));
  const int title_column = r.left + (box.width - static_cast<int>(kAlertTitle.size())) / 2;
  console.say({r.top, title_column}, kAlertTitle);
  for (std::size_t i = 0; i < box.lines.size(); ++i)
    console.say({r.top + 1 + static_cast<int>(i), r.left + 2}, box.lines[i]);

  int col = r.left + 2 + static_cast<int>((box.inner - box.choices_width) / 2);
  for (const auto& c : choices) {
    menu.prompt({r.bottom - 1, col}, c.first);
    col += static_cast<int>(c.first.size()) + 2;
  }
}

// What "Quit" reports: the description, then the chain of calling routines, innermost first.
std::string quit_message(const std::string& description, const std::vector<std::string>& routines) {
  std::string message = description;
  if (!routines.empty()) {
    message += "\ncalled from ";
    for (auto it = routines.rbegin(); it != routines.rend(); ++it) {
      if (it != routines.rbegin()) message += ", ";
      message += *it;
    }
  }
  return message;
}

}  // namespace

ErrorChoice alert_box(Console& console, const RuntimeError& err) {
  const AlertChoices choices = alert_choices(err);
  const AlertLayout box = alert_layout(err.description, choices);

  // Everything of the caller's that the box touches, put back however the box is left. An alert
  // raised inside a buffered update is shown all the same (the player must see it to answer);
  // once it closes, the screen shows what the update had drawn so far.
  struct Saved {
    Console& c;
    std::string spec;
    CellPos pos;
    bool cursor;
    int depth;
    CellRect rect;
    ScreenImage image;
    ~Saved() {
      c.restore(rect, image);
      c.set_color(spec);
      c.set_pos(pos);
      c.set_cursor(cursor);
      c.resume_updates(depth);
    }
  } saved{console,
          console.color(),
          console.pos(),
          console.cursor_shown(),
          console.suspend_updates(),
          box.rect,
          console.save(box.rect)};

  console.set_color(kAlertColours);
  LightBarMenu menu(console);
  menu.set_wrap(true);
  draw_alert(console, box, choices, menu);

  int selection = 1;
  const int picked = menu.menu_to(selection);
  const ErrorChoice choice =
      picked >= 1 ? choices[static_cast<std::size_t>(picked - 1)].second : ErrorChoice::Quit;

  if (choice == ErrorChoice::Quit) {
    throw QuitProgram{1, quit_message(err.description, console.routines())};
  }
  return choice;
}

}  // namespace zt
