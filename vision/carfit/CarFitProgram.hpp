// The carfit program: one fit of the car (object class 0) or bicycle (1) wireframe model to one
// object hypothesis of one image, from the part detector's score grids of that image.
//
// Files read besides the two named on the command line, relative to the working directory:
//   config/occluders.txt                      occluder count, masks and table
//   config/mean_pca.txt, config/variance_pca.txt, config/pc_pca.txt
//                                             the car's shape model (60 values per shape)
//   config/bicycle_mean_pca.txt, config/bicycle_variance_pca.txt, config/bicycle_pc_pca.txt
//                                             the bicycle's shape model, same format with 44
//   SCOREMAP_LOCATION imgidx<i>-pidx<p>-o0-scoregrid.cxd, one per part of the viewpoint
#ifndef CARFIT_CARFITPROGRAM_HPP
#define CARFIT_CARFITPROGRAM_HPP

#include <boost/program_options/options_description.hpp>

// The options "help", "image-list-file", "conf-file", "image-no", "hypo-no", "invert-vp" and
// "object-class", titled "Command line options".
boost::program_options::options_description carfit_options();

// Runs the program: 1 after printing the help, 0 when every result is written, 1 after
// printing to standard error why the fit stopped (nothing further is written then; files
// already written stay), 2 after printing why the command line cannot be used.
int run_carfit(int argc, const char* const argv[]);

#endif
