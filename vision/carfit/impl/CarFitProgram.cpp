/*
 * Runs one car or bicycle fit from a command line and turns its outcome into an exit status. The
 * entry point parses the options and hands them to a routine that checks them, fills a shared
 * FitContext step by step, runs the particle search on it and has the results written. The order
 * of the steps matters: the viewpoint is adjusted before the azimuth window, scale and part list
 * are derived from it, and the boxes move to the canvas once the image size is known. Failures
 * travel up as exceptions and become statuses at the entry point.
 */
#include "carfit/CarFitProgram.hpp"

#include "RequiredOptions.hpp"

#include "carfit/FitError.hpp"
#include "carfit/FitOutputs.hpp"
#include "carfit/FitSetup.hpp"
#include "carfit/ObjectAlignment.hpp"
#include "carfit/ParticleSearch.hpp"
#include "carfit/ScoreMaps.hpp"

#include "common/OptionError.hpp"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include <boost/program_options/parsers.hpp>
#include <boost/program_options/variables_map.hpp>

namespace po = boost::program_options;

namespace {

// The shape model files of an object class, under config/ of the working directory.
void load_shape_model(FitContext& context) {
    // Class 1 reads config/bicycle_mean_pca.txt and its siblings, the other class
    // config/mean_pca.txt and so on, so object_class has to be set in the context before this is
    // called.
    const std::string prefix = context.object_class == 1 ? "config/bicycle_" : "config/";
    ObjectAlignment::PCA(context.mean, context.components, context.variances,
                         context.object_class, prefix + "mean_pca.txt",
                         prefix + "variance_pca.txt", prefix + "pc_pca.txt");
}

// Returns 0 once the outputs are written; every failure it detects itself leaves as an exception,
// which run_carfit turns into a status.
int fit(const po::variables_map& vm) {
    // Done before the options are read with as<>, which on an absent option throws a cast error
    // that is not a po::error and would end as status 1 instead of 2.
    for (const char* name : {"image-list-file", "conf-file"}) carfit_required::require(vm, name);
    const int image_no = carfit_required::required_int(vm, "image-no");
    // The value is not kept. Asking for it here brings up a problem with it before the long
    // search, not after it when write_fit_outputs asks again.
    carfit_required::required_int(vm, "hypo-no");
    const int invert_vp = carfit_required::required_int(vm, "invert-vp");
    if (invert_vp != 0 && invert_vp != 1)
        throw FitUsageError("--invert-vp is " + std::to_string(invert_vp) +
                            "; it must be 0 (the viewpoint) or 1 (the viewpoint turned by 180 "
                            "degrees)");
    const int object_class = carfit_required::required_int(vm, "object-class");
    if (object_class != 0 && object_class != 1)
        throw FitUsageError("--object-class is " + std::to_string(object_class) +
                       "; it must be 0 (car) or 1 (bicycle)");

    auto context = std::make_unique<FitContext>();
    context->object_class = object_class;
    Parameters& params = context->params;
    params = Parameters();
    std::string image_path;
    ObjectAlignment::LoadParameters(params, vm, image_path);
    validate_parameters(params, vm["conf-file"].as<std::string>());

    std::printf("X1_fullbbx = %.1f, Y1_fullbbx = %.1f, X2_fullbbx = %.1f, Y2_fullbbx = %.1f\n",
                params.X1_fullbbx, params.Y1_fullbbx, params.X2_fullbbx, params.Y2_fullbbx);
    for (int i = 0; i < params.NO_OF_POSELETS; ++i)
        std::printf("X1_poseletbbx = %.1f, Y1_poseletbbx = %.1f, X2_poseletbbx = %.1f, "
                    "Y2_poseletbbx = %.1f, POSELET_ID = %d\n",
                    params.X1_poseletbbx[i], params.Y1_poseletbbx[i], params.X2_poseletbbx[i],
                    params.Y2_poseletbbx[i], params.POSELET_ID[i]);

    // The adjusted angle replaces the loaded one, because the azimuth window, reference height,
    // part list and azimuth candidates below are all derived from this field.
    params.VIEWPOINT = adjust_viewpoint(params.VIEWPOINT, invert_vp);
    // The absolute value makes the height independent of which corner comes first. It is taken
    // before the boxes are moved to the canvas.
    const float box_height = std::fabs(params.Y2_fullbbx - params.Y1_fullbbx);
    std::printf("Angle = %f\n", static_cast<float>(params.VIEWPOINT));
    std::fflush(stdout);

    set_azimuth_window(params, params.VIEWPOINT);
    std::printf("** Azimuth Min = %f, Azimuth Max = %f\n", params.AZIMUTH_MIN, params.AZIMUTH_MAX);

    // The ratio of the box height to the reference height for this viewpoint: a box 150 high
    // against a reference of 100 gives a scale of 1.5.
    context->global_scale = box_height / reference_height(params.VIEWPOINT, object_class);
    std::printf("\n**** Test Image Scale = %f ****", context->global_scale);

    const std::vector<float> values_of_scale = part_scales(params);
    for (std::size_t i = 0; i < values_of_scale.size(); ++i)
        std::printf("values_of_scale[%d] = %f\n", static_cast<int>(i), values_of_scale[i]);
    std::printf("NO OF SCALES = %d\n", params.NO_OF_SCALES);
    // The scale nearest to the global one decides, through part_scale_window_start below, where
    // the window of loaded part scales begins.
    const int nearest = nearest_part_scale(values_of_scale, context->global_scale);

    context->occluders = load_occluders("config/occluders.txt");

    // The call insists on returning a count; the size of the part list is used instead.
    float unused_count = 0;
    ObjectAlignment::viewpoint_part_list(context->parts, unused_count,
                                         static_cast<float>(params.VIEWPOINT), object_class);
    // part_script stops after kMaxParts parts, so a longer list ends the fit here instead of being
    // cut short in the output.
    if (context->parts.size() > static_cast<std::size_t>(kMaxParts))
        throw FitError("the viewpoint part list has more than 36 parts");

    OutputInputs outputs;
    outputs.image_path = image_path;
    outputs.start =
        part_scale_window_start(nearest, params.NO_OF_PART_SCALES_TO_LOAD, params.NO_OF_SCALES);

    std::printf("\n**** image = %s ****", image_path.c_str());
    std::fflush(stdout);
    const cv::Mat image = load_fit_image(image_path);
    context->canvas = make_canvas(image);
    // Needs the size of the loaded image, so it cannot move up to where the parameters are read.
    place_boxes_on_canvas(params, image.cols, image.rows);
    std::printf("%s\n", image_path.c_str());
    std::fflush(stdout);
    std::printf("rows = %d, cols = %d\n", context->canvas.rows, context->canvas.cols);
    std::fflush(stdout);
    // Read after the boxes were placed, so width and height belong to the boxes as they lie on the
    // canvas.
    context->bw = std::fabs(params.X2_fullbbx - params.X1_fullbbx);
    context->bh = std::fabs(params.Y2_fullbbx - params.Y1_fullbbx);

    make_pidx_table(object_class, outputs.pidx_table);
    make_azimuth_candidates(params.VIEWPOINT, outputs.azimuth_candidates, outputs.base);
    load_score_maps(params, image_no, context->parts, outputs.pidx_table, outputs.start,
                    image.cols, image.rows, context->score_maps);
    // Replaces each candidate in place by its geometric angle, truncated towards zero, so 37.9 is
    // kept as 37. From here on the list holds geometric angles, which is what the result writer
    // receives.
    for (int& c : outputs.azimuth_candidates)
        c = static_cast<int>(convert_appearance_angle_to_geometric_angle(static_cast<float>(c)));

    load_shape_model(*context);
    // Not const, because write_fit_outputs may still change the occluder of the winning particle.
    SearchResult result = run_particle_search(*context);
    write_fit_outputs(*context, result, vm, outputs);
    return 0;
}

}  // namespace

// No option is marked as required here, since notify would then throw for a lone --help before the
// help is printed; fit asks for the options it needs.
po::options_description carfit_options() {
    po::options_description desc("Command line options");
    desc.add_options()
        ("help", "produce help message")
        ("image-list-file", po::value<std::string>(),
         "list of image files to process (alongwith initial bounding box and pose information)")
        ("conf-file", po::value<std::string>(),
         "configuration file with all the parameters and input/output directory locations")
        ("image-no", po::value<int>(), "image number from image-list-file to be processed")
        ("hypo-no", po::value<int>(),
         "hypothesis number under image-no to be processed (for image where only a single car "
         "hypothesis was available this will be 0")
        ("invert-vp", po::value<int>(),
         "whether the viewpoint's 180 degree shifted version is to be considered (1) or the "
         "viewpoint itself (0)")
        ("object-class", po::value<int>(), "car = 0, bicycle = 1");
    return desc;
}

const char* const kCarfitHelpNote =
    "Reads, besides the two files named, config/occluders.txt and the shape model\n"
    "config/mean_pca.txt, config/pc_pca.txt and config/variance_pca.txt of the working\n"
    "folder, and the score-grid files under the configuration's SCOREMAP_LOCATION; writes\n"
    "its results under RESULT_LOCATION.\n"
    "Exit status: 0 when the results are written; 1 after this help and when the fit stops\n"
    "on an error; 2 for a command line it cannot use.\n";

int run_carfit(int argc, const char* const argv[]) {
    try {
        const po::options_description desc = carfit_options();
        po::variables_map vm;
        // An unknown option, a repeated one or a word that is no integer where one is expected
        // throws a po::error here, which ends in status 2.
        po::store(po::parse_command_line(argc, argv, desc), vm);
        po::notify(vm);
        if (vm.count("help")) {
            std::cout << desc << "\n" << kCarfitHelpNote;
            return 1;
        }
        return fit(vm);
    } catch (const po::error& e) {
        // Progress lines still buffered go out first, so the error follows them when both streams
        // share one destination.
        std::fflush(stdout);
        std::cerr << "carfit: " << vision::option_error_text(e, argc, argv)
                  << " (carfit --help lists the options)" << std::endl;
        return 2;
    } catch (const FitUsageError& e) {
        std::fflush(stdout);
        std::cerr << "carfit: " << e.what() << " (carfit --help lists the options)" << std::endl;
        return 2;
    } catch (const std::exception& e) {
        // This general handler has to stay last: po::error is a std::exception too, and its status
        // 2 would turn into 1.
        std::fflush(stdout);
        std::cerr << "carfit: " << e.what() << std::endl;
    }
    return 1;
}
