#include "program.h"

int main(int argc, char** argv) {
  return tamso_sha256::program_main(argc, argv);
}
