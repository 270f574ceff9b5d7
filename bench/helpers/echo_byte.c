// SPDX-License-Identifier: MIT
/* The trivial program the benchmarks measure the game against: it puts its terminal in raw
 * mode, writes one byte, then sends back every byte it reads, one at a time, until it reads
 * Ctrl-D (byte 4) or the terminal goes away. Its start-up (exec to the first byte) and its echo
 * (a byte in, the same byte out) are the baselines for the game's start-up and key response. */
#include <termios.h>
#include <unistd.h>

int main(void) {
  struct termios t;
  if (tcgetattr(STDIN_FILENO, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
  }
  char c = '.';
  if (write(STDOUT_FILENO, &c, 1) != 1) return 1;
  while (read(STDIN_FILENO, &c, 1) == 1 && c != 4) {
    if (write(STDOUT_FILENO, &c, 1) != 1) return 1;
  }
  return 0;
}
