// The floor of a whole-process run: a C++ program linked statically that
// prints one short text, as `dorvu-ctl version` does, and exits.
#include <iostream>

int main() {
  std::cout << "\n    trivial (0.0.0)\n\n";
  return 0;
}
