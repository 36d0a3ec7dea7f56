// Until the desktop shell is built, the program has nothing to show.
#include <cstdio>

int main() {
  std::fprintf(stderr, "pebblenook: the desktop shell is not built yet; run the tests instead\n");
  return 1;
}
