// The plain line loop the program is measured against: every input line written back.
#include <iostream>
#include <string>

int main() {
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::cout << line << '\n';
  }
  return 0;
}
