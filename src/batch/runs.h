// Many runs from one invocation: a sweep's chunk, carried out one after another by a worker process.
#pragma once

// The usage line of this form of the batch runner.
extern const char* const kRunsUsageText;

// avalanche-batch --runs FILE --results FILE
//
// FILE holds one run a line: its run number, then the batch runner's arguments for it, separated
// by tabs. Each run is carried out as `avalanche-batch ARGUMENTS` alone would (its files, its
// manifest), from the state a program just started has, by a process forked from this one that
// does the runs one after another (without the cost of starting a program, or a process, for
// each); a run that ends that process (a crash) gets its line as below, and a new one does the
// rest. Its summary is appended to the results file as one line
// of tab-separated fields:
//
//   run, exit status, outcome (completed or failed), clock time, training cycles, winner, seed,
//   recall error, recall error cued, recall identified, recall chain broken at (empty: intact),
//   overflow sequence, runaway sequence, SHA-256 of the saved network, message
//
// The SHA-256 is of the network saved where the run's --save says, or else of the bytes its save
// would write. Runs that already have a completed line in the results file are skipped, and a
// line cut short by an earlier end is dropped, so the same chunk can be run again to finish it. A
// run's messages go to standard error, each line led by "run N: ".
//
// Ctrl-C or a termination signal ends the chunk after the current run, which, if the signal cut it
// short, leaves no line. Exit status: 0 every run completed; 1 some run failed; 2 a bad invocation
// or chunk file (nothing run); 128 + the signal after a stop.
int RunChunk(int argc, char** argv);
