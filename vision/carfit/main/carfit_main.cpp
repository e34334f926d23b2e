/*
 * Passes the command line to run_carfit and returns its status.
 */
#include "carfit/CarFitProgram.hpp"

int main(int argc, char** argv) { return run_carfit(argc, argv); }
