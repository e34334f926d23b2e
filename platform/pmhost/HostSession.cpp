#include "HostSession.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "corvex/cx.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/cxe.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/script.hpp"
#include "corvex_standin/ut_system.hpp"
#include "pmhost/SvgPicture.hpp"

namespace pmhost {

namespace fs = std::filesystem;
namespace interp = corvex_standin::interp;

namespace {

// The language module's constructor is looked up by name in the global scope, as the host
// finds the module libraries it loaded.
void loadGlobally(const char* path) {
    if (!::dlopen(path, RTLD_NOW | RTLD_GLOBAL)) {
        const char* why = ::dlerror();
        throw std::runtime_error(std::string("cannot load ") + path + ": " + (why ? why : "unknown error"));
    }
}

std::string scratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path root = tmp && *tmp ? fs::path(tmp) : fs::temp_directory_path();
    const fs::path folder = root / ("pmhost_" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (!fs::create_directories(folder, ec) || ec)
        throw std::runtime_error("cannot make the scratch folder " + folder.string() + ": " + ec.message());
    fs::permissions(folder, fs::perms::owner_all, ec);
    return folder.string();
}

[[noreturn]] void pictureError(const std::string& message) { cxErrMsgIdAndTxt("pmhost:svg_picture:Invalid", "%s", message.c_str()); }

std::string textInput(const cxArray* a, const char* what) {
    if (!a || !cxIsChar(a)) pictureError(std::string("The ") + what + " of svg_picture must be text.");
    return corvex_standin::cx::textOf(a);
}

std::vector<double> numbersOf(const cxArray* a, const char* field, std::size_t k) {
    if (!a || !cxIsDouble(a) || cxIsComplex(a))
        pictureError("The field " + std::string(field) + " of series " + std::to_string(k + 1) +
                     " must be real numbers.");
    const double* p = cxGetPr(a);
    return std::vector<double>(p, p + cxGetNumberOfElements(a));
}

// svg_picture(file, xLabel, yLabel, series): the struct array series (fields x, y, label and,
// optionally, points: true for dots instead of a line) drawn into an SVG file.
void svgPicture(int, cxArray**, int nrhs, cxArray** prhs) {
    if (nrhs != 4) pictureError("svg_picture takes a file, the labels of both axes and the series.");
    svg_picture::Picture picture;
    const std::string file = textInput(prhs[0], "file");
    picture.xLabel = textInput(prhs[1], "x label");
    picture.yLabel = textInput(prhs[2], "y label");
    const cxArray* series = prhs[3];
    if (!series || !cxIsStruct(series)) pictureError("The series of svg_picture must be a struct array.");
    for (std::size_t k = 0; k < cxGetNumberOfElements(series); ++k) {
        svg_picture::Series s;
        s.x = numbersOf(cxGetField(series, k, "x"), "x", k);
        s.y = numbersOf(cxGetField(series, k, "y"), "y", k);
        if (s.x.size() != s.y.size())
            pictureError("Series " + std::to_string(k + 1) + " has " + std::to_string(s.x.size()) + " x values and " +
                         std::to_string(s.y.size()) + " y values.");
        if (const cxArray* label = cxGetField(series, k, "label")) s.label = textInput(label, "label of a series");
        if (const cxArray* points = cxGetField(series, k, "points")) s.points = cxGetScalar(points) != 0;
        picture.series.push_back(std::move(s));
    }
    try {
        svg_picture::write(file, picture);
    } catch (const std::runtime_error& e) {
        pictureError(e.what());
    }
}

}  // namespace

HostSession::HostSession(const std::string& scriptFolder) : fScratch(scratchFolder()) {
    corvex_standin::ut::setPreferencesDirectory(fScratch + "/prefs");
    interp::setModuleFolder(fScratch + "/modules/");
    std::vector<std::string> path{scriptFolder, PMHOST_LIBRARY_FOLDER};
    for (const std::string& folder : interp::defaultPath()) path.push_back(folder);
    interp::setPath(path);

    loadGlobally(PMHOST_LANGHOST);
    const struct {
        const char* name;
        const char* library;
    } modules[] = {{"ne_kqi", PMHOST_NETHOST}, {"dnvl_kqi", PMHOST_LANGHOST}, {"dm_kqi", PMHOST_DATAHOST}};
    for (const auto& m : modules)
        interp::defineModuleRows(m.name, std::make_shared<corvex_standin::cxe::Host>(m.library, m.name));

    // The registry "pmhost_units.qs" of the units folder runs as the data manager first needs units.
    interp::definePrivate("dm_private", "dm_getunitregistries", [](int nlhs, cxArray** plhs, int, cxArray**) {
        plhs[0] = cxCreateCellMatrix(1, 1);
        cxSetCell(plhs[0], 0, cxCreateString(PMHOST_UNITS_FOLDER));
        if (nlhs > 1) plhs[1] = cxCreateString("pmhost_units");
    });
    interp::addBuiltin("svg_picture", svgPicture);
}

HostSession::~HostSession() {
    std::error_code ec;
    fs::remove_all(fScratch, ec);
}

}  // namespace pmhost
