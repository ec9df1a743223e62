// The process entry: hands the command line to the run driver.
#include "run/run_driver.h"

int main(int argc, char** argv) { RunDriver(argc, argv); }
