#include "program.h"
#include "standard_streams.h"

int main(int argc, char** argv) {
  tamso_sha256::prepare_process();
  return tamso_sha256::program_main(argc, argv);
}
