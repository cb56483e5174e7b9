#include "abnormal_end.h"
#include "check_run.h"
#include "standard_streams.h"

int main(int argc, char** argv) {
  tamso_sha256::prepare_process();
  return tamso_sha256::guarded_main(argc, argv, tamso_sha256::run_check_program);
}
