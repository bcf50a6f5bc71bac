// Writes tarnwick-cli's manual page, from the text of its --help, to standard output.
#include <iostream>

#include "cli/help.hpp"

int main() {
  std::cout << tarnwick::cli::manual_page(TARNWICK_VERSION);
  return 0;
}
