// The entry of qxjobman; see jobman/jobman_main.h.
#include "jobman/jobman_main.h"

int main(int argc, char** argv) { return qx::jobman::JobManagerMain(argc, argv); }
