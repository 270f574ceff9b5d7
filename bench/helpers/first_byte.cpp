// SPDX-License-Identifier: MIT
// A trivial C++ program: it writes one byte and waits to be ended. Next to the trivial C program
// (echo_byte) it shows what loading the shared C++ runtime adds to a start-up.
#include <unistd.h>

#include <stdexcept>

int main() {
  // A call into the C++ runtime, so that it is loaded as the game's is.
  const std::runtime_error e(".");
  if (::write(STDOUT_FILENO, e.what(), 1) != 1) return 1;
  ::pause();
  return 0;
}
