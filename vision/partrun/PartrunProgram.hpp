// partrun: runs the random-forest part detectors over a range of test images of an experiment
// and writes one score-grid file per image and part.
#ifndef PARTRUN_PARTRUNPROGRAM_HPP
#define PARTRUN_PARTRUNPROGRAM_HPP

// Runs the program on its command line: 0 after a detection run, 1 after printing the help,
// in modes 0 and 1, for an unknown mode and after printing to standard error why the run
// stopped, 2 after printing why the command line cannot be used.
int run_partrun(int argc, const char* const argv[]);

#endif
