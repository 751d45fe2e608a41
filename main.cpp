// adasmooth: process start-up, the run, and the normal end.
#include "driver/run.h"

int main() {
  adasmooth::run_main();
  return 0;
}
