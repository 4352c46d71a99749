// Entry of the batch runner.
#include "batch/batch.h"

int main(int argc, char** argv) { return BatchMain(argc, argv); }
