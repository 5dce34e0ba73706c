#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "fuzz.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    hx::fuzz::run_one(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  if (argc == 1) hx::fuzz::run_one(std::string(std::istreambuf_iterator<char>(std::cin), {}));
  return 0;
}
