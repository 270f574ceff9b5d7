// SPDX-License-Identifier: MIT
// The light-bar menu.
#include "console/menu.h"

#include <cstddef>
#include <cstdint>

namespace zt {
namespace {

uint8_t upper(uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

// Where a key moves the light bar: Up and Left go back, Down and Right forward, round to the
// other end when `wrap`; Home and End go to the first and last. Any other key leaves it.
struct BarMove {
  int count;  // the number of prompts
  bool wrap;

  // The prompt (from 1) the key `k` moves the bar to from prompt `current`.
  int operator()(int k, int current) const {
    switch (k) {
      case key::kUp:
      case key::kLeft:
        if (current > 1) return current - 1;
        return wrap ? count : current;
      case key::kDown:
      case key::kRight:
        if (current < count) return current + 1;
        return wrap ? 1 : current;
      case key::kHome:
        return 1;
      case key::kEnd:
        return count;
      default:
        return current;
    }
  }
};

// The first prompt (from 1) whose first non-blank character is the key's, ignoring case; 0 when
// there is none or the key carries no character.
int menu_hot_key(const auto& prompts, int k) {
  if (!key::is_character(k)) return 0;
  const uint8_t wanted = upper(static_cast<uint8_t>(k));
  for (std::size_t i = 0; i < prompts.size(); ++i) {
    const std::string& text = prompts[i].text;
    const std::size_t first = text.find_first_not_of(' ');
    if (first != std::string::npos && upper(static_cast<uint8_t>(text[first])) == wanted) {
      return static_cast<int>(i + 1);
    }
  }
  return 0;
}

// The prompt (from 1) on whose text a pointer key lands; 0 when none or no pointer key.
int menu_tapped(const auto& prompts, int k) {
  if (!key::is_pointer(k)) return 0;
  const int row = key::pointer_row(k);
  const int col = key::pointer_col(k);
  for (std::size_t i = 0; i < prompts.size(); ++i) {
    const auto& p = prompts[i];
    if (p.at.row == row && col >= p.at.col && col < p.at.col + static_cast<int>(p.text.size())) {
      return static_cast<int>(i + 1);
    }
  }
  return 0;
}

}  // namespace

void LightBarMenu::prompt(CellPos at, std::string_view text) {
  // The prompt is written in the standard pair, which is the console's current attribute.
  console_.say(at, text);
  prompts_.push_back(Prompt{at, std::string(text)});
}

int LightBarMenu::menu_to(int& selection) {
  if (prompts_.empty()) {
    selection = 0;
    return 0;
  }

  // Whatever way the menu ends (a choice, Esc, or an exception from a wait), its prompts are
  // forgotten and the cursor is put back as it was.
  struct Cleanup {
    LightBarMenu& menu;
    bool cursor;
    ~Cleanup() {
      menu.prompts_.clear();
      menu.console_.set_cursor(cursor);
      menu.console_.set_pos({23, 0});
    }
  } cleanup{*this, console_.cursor_shown()};
  console_.set_cursor(false);

  const std::vector<Prompt> prompts = prompts_;
  const int n = static_cast<int>(prompts.size());
  int current = (selection >= 1 && selection <= n) ? selection : 1;
  auto draw = [&](int index, PairIndex pair) {
    const Prompt& p = prompts[static_cast<std::size_t>(index - 1)];
    console_.paint(p.at, p.text, console_.colours().pair(pair).attribute());
  };
  auto move_to = [&](int index) {
    if (index == current) return;
    draw(current, kStandard);
    current = index;
    draw(current, kEnhanced);
  };
  draw(current, kEnhanced);

  const BarMove bar_move{n, wrap_};
  int result = -1;
  while (result < 0) {
    const int k = console_.wait_key();
    switch (k) {
      case key::kEnter:
      case key::kPgUp:
      case key::kPgDn:
        result = current;
        break;
      case key::kEsc:
        result = 0;
        break;
      default:
        if (const int hot = menu_hot_key(prompts, k); hot > 0) {
          move_to(hot);
          result = hot;
        } else if (const int tapped = menu_tapped(prompts, k); tapped > 0) {
          // The first tap moves the light bar there, a tap on the lit prompt chooses it.
          if (tapped == current) result = current;
          move_to(tapped);
        } else {
          move_to(bar_move(k, current));  // other keys are ignored
        }
        break;
    }
  }
  selection = result;
  return result;
}

}  // namespace zt
