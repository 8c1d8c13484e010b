#include <cstdio>

int main() {
  std::puts("Gloamhold");
  return 0;
}
