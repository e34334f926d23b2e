/*
 * Carries a model's visualization and viewer settings between the model's text parameters and
 * option structures. Construction runs mech_import_viz_options on the model and then fills the
 * cached fOptions; setOptions replaces that cache and writes it back on request, while getOptions
 * copies it and can reread three settings. Viewer options bypass the cache. Number parsers leave a
 * field unchanged where the text holds no number, and they accept the bracketed lists that the
 * format functions write.
 */
#include "mech/view/VisModel.hpp"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "corvex/cx.h"
#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxCleaner.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/CxArrayCleaner.hpp"
#include "mech/data/EngineData.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/ModelEnvironment.hpp"

namespace {

const char* const kSource = "vismodel";

// The length of the longest number at s: optional sign, digits, a decimal point and an
// exponent; for an integer sign and digits only. 0 when s starts with no number.
std::size_t numberLength(const char* s, bool integer) {
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    std::size_t i = 0;
    if (s[i] == '+' || s[i] == '-') ++i;
    std::size_t digits = 0;
    while (digit(s[i])) ++i, ++digits;
    // For an integer "12.7" gives 2, so the caller reads 12 and the next read starts at ".7" and
    // fails.
    if (integer) return digits ? i : 0;
    if (s[i] == '.') {
        std::size_t j = i + 1, fraction = 0;
        while (digit(s[j])) ++j, ++fraction;
        // A point counts with digits on either side, so "5." and ".5" are taken whole, while a
        // lone "." leaves digits at 0.
        if (digits || fraction) i = j;
        digits += fraction;
    }
    if (!digits) return 0;
    if (s[i] == 'e' || s[i] == 'E') {
        std::size_t j = i + 1, exponent = 0;
        if (s[j] == '+' || s[j] == '-') ++j;
        while (digit(s[j])) ++j, ++exponent;
        if (exponent) i = j;
    }
    return i;
}

// Reads the number after the blanks at p and moves p past it; false when there is none.
template <class T>
bool readNumber(const char*& p, T& value) {
    constexpr bool integer = std::is_integral<T>::value;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const std::size_t length = numberLength(p, integer);
    if (!length) return false;
    // Only the measured text is converted, since strtod alone would take more, such as
    // hexadecimal: from "0x10" this reads 0 and leaves "x10".
    const std::string number(p, length);
    if (integer) {
        const long long v = std::strtoll(number.c_str(), nullptr, 10);
        // Clamps instead of wrapping: "3000000000" becomes 2147483647. strtoll itself stops at the
        // ends of long long, which are clamped too.
        value = static_cast<T>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
    } else if (std::is_same<T, float>::value) {
        // Read as float: a double beyond float's range may not be converted.
        value = static_cast<T>(std::strtof(number.c_str(), nullptr));
    } else {
        value = static_cast<T>(std::strtod(number.c_str(), nullptr));
    }
    p += length;
    return true;
}

template <class T>
void parseNumbers(T* out, const pmu::string& text, int n) {
    // A single value is read from the text as it is, without removing brackets, so "[5]" leaves
    // out[0] unchanged. formatNumbers writes single values without brackets to match.
    if (n == 1) {
        const char* p = text.c_str();
        readNumber(p, out[0]);
        return;
    }
    pmu::string list = text;
    for (char& c : list)
        if (c == ';' || c == ',') c = ' ';
    for (char bracket : {'[', ']'}) {
        const std::size_t at = list.find(bracket);
        if (at != pmu::string::npos) list.erase(at, 1);
    }
    const char* p = list.c_str();
    // Values are stored as they are read: "[1;2]" with n = 3 sets two elements and keeps the
    // third, so out needs usable values beforehand. Numbers beyond n are ignored.
    for (int k = 0; k < n; ++k)
        if (!readNumber(p, out[k])) return;
}

// The %g format keeps six significant digits, so 0.123456789 is written as 0.123457 and read back
// as that.
void formatNumber(char* buffer, std::size_t size, double value) { std::snprintf(buffer, size, "%g", value); }
void formatNumber(char* buffer, std::size_t size, int value) { std::snprintf(buffer, size, "%d", value); }

template <class T, class Stored = T>
pmu::string formatNumbers(const T* values, int n) {
    char buffer[64];
    if (n == 1) {
        formatNumber(buffer, sizeof buffer, static_cast<Stored>(values[0]));
        return pmu::string(buffer);
    }
    // Each value is followed by a semicolon, the last one too: 1, 0.5 and 0 become "[1;0.5;0;]".
    // parseNumbers turns separators into blanks, so the trailing one does not matter.
    pmu::string text("[");
    for (int k = 0; k < n; ++k) {
        formatNumber(buffer, sizeof buffer, static_cast<Stored>(values[k]));
        text += buffer;
        text += ";";
    }
    text += "]";
    return text;
}

// Model parameters as text (empty for a value that is no text).
class ParameterReader {
public:
    explicit ParameterReader(double model) : fModel(model) {}
    pmu::string text(const char* name) const {
        cxArray* value = getParam(name, fModel);
        CxArrayCleaner cleaner(value);
        pmu::string out;
        cxArrayToString(value, out);
        return out;
    }
    bool onOff(const char* name) const {
        pmu::string t = text(name);
        return mech::parseOnOff(t);
    }

private:
    double fModel;
};

// A negative count would make the animation's frame divisor zero or negative.
int32_t framesToSkip(int32_t frames) { return frames < 0 ? 0 : frames; }

// Modes other than 1 and 2 are written as "off". The spelling must match the comparisons in
// readOptions, which are case-sensitive.
const char* autoFitText(int32_t mode) {
    return mode == 1 ? "TIGHTFIT" : mode == 2 ? "GROWTOFIT" : "off";
}

}  // namespace

namespace mech {

// The caller's string is lowered in place, so "ON" is accepted, but blanks are not trimmed and "on
// " fails. The function relies on throwAssertion not returning.
bool parseOnOff(pmu::string& text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text == "on") return true;
    if (text == "off") return false;
    throwAssertion(kSource, __LINE__, nullptr, "Invalid value for boolean parameter");
}

pmu::string formatOnOff(bool value) { return pmu::string(value ? "on" : "off"); }

void parseFloats(float* out, const pmu::string& text, int n) { parseNumbers(out, text, n); }
void parseDoubles(double* out, const pmu::string& text, int n) { parseNumbers(out, text, n); }
void parseInts(int* out, const pmu::string& text, int n) { parseNumbers(out, text, n); }

pmu::string formatFloats(const float* values, int n) { return formatNumbers<float, double>(values, n); }
pmu::string formatDoubles(const double* values, int n) { return formatNumbers(values, n); }
pmu::string formatInts(const int* values, int n) { return formatNumbers(values, n); }

VisModel::VisModel(double modelHandle) : pm_vis::GroupData(true), fModelHandle(modelHandle) {
    {
        pmc::CxCleaner cleaner;
        cxArray* in[1] = {cleaner.createScalarDouble(modelHandle)};
        // Runs before readOptions so that the cached options show the parameters as the import
        // leaves them. The argument comes from cleaner, which therefore has to outlive the call.
        pmc::call_corvex(0, nullptr, 1, in, pmu::string("mech_import_viz_options"));
    }
    readOptions(fOptions);
}

VisModel::~VisModel() = default;

std::string VisModel::signature() const { return "mech::VisModel"; }

void VisModel::readOptions(pm_vis::MechModelOptions& o) const {
    const ParameterReader read(fModelHandle);
    // An on/off parameter with other text throws and leaves o partly filled; the numeric and
    // enumeration fields below keep their old values instead.
    o.highlightModel = read.onOff("HighlightModel");
    o.showOnlyPortCS = read.onOff("ShowOnlyPortCS");
    o.showCS = read.onOff("ShowCS");
    o.showCG = read.onOff("ShowCG");
    o.disableBodyVisControl = read.onOff("DisableBodyVisControl");
    o.enableVisSimulationTime = read.onOff("EnableVisSimulationTime");
    parseDoubles(&o.visSampleTime, read.text("VisSampleTime"), 1);
    // A text outside an enumeration keeps the field as it was.
    const int32_t mdl = stringToMDLBodyVisualizationType(read.text("MDLBodyVisualizationType"));
    if (mdl >= 0) o.defaultBodyVisType = mdl;
    const int32_t ovr = stringToOVRRIDBodyVisualizationType(read.text("OVRRIDBodyVisualizationType"));
    if (ovr >= 0) o.overRidingBodyVisType = ovr;
    parseFloats(o.defaultBodyColor, read.text("DefaultBodyColor"), 3);
    parseInts(&o.framesToBeSkipped, read.text("FramesToBeSkipped"), 1);
    o.framesToBeSkipped = framesToSkip(o.framesToBeSkipped);
    parseDoubles(&o.animationDelay, read.text("AnimationDelay"), 1);
    const pmu::string fit = read.text("AutoFitVis");
    if (fit == "off")
        o.autoFitMode = 0;
    else if (fit == "TIGHTFIT")
        o.autoFitMode = 1;
    else if (fit == "GROWTOFIT")
        o.autoFitMode = 2;
}

void VisModel::writeOptions(const pm_vis::MechModelOptions& o) const {
    auto set = [this](const char* name, const pmu::string& text) { setParam(name, text.c_str(), fModelHandle); };
    auto enumText = [](const char* text) { return pmu::string(text ? text : ""); };
    set("HighlightModel", formatOnOff(o.highlightModel));
    set("ShowOnlyPortCS", formatOnOff(o.showOnlyPortCS));
    set("ShowCS", formatOnOff(o.showCS));
    set("ShowCG", formatOnOff(o.showCG));
    set("DisableBodyVisControl", formatOnOff(o.disableBodyVisControl));
    set("EnableVisSimulationTime", formatOnOff(o.enableVisSimulationTime));
    set("VisSampleTime", formatDoubles(&o.visSampleTime, 1));
    set("MDLBodyVisualizationType",
        enumText(mdlBodyVisualizationTypeToString(static_cast<uint32_t>(o.defaultBodyVisType))));
    set("OVRRIDBodyVisualizationType",
        enumText(ovrridBodyVisualizationTypeToString(static_cast<uint32_t>(o.overRidingBodyVisType))));
    set("DefaultBodyColor", formatFloats(o.defaultBodyColor, 3));
    set("FramesToBeSkipped", formatInts(&o.framesToBeSkipped, 1));
    set("AnimationDelay", formatDoubles(&o.animationDelay, 1));
    set("AutoFitVis", pmu::string(autoFitText(o.autoFitMode)));
}

void VisModel::setOptions(const pm_vis::MechModelOptions& options, bool save) {
    fOptions = options;
    // The cached copy is limited, not the caller's structure, and this copy is what gets written.
    // Without save the model's parameters stay as they were.
    fOptions.framesToBeSkipped = framesToSkip(fOptions.framesToBeSkipped);
    if (save) writeOptions(fOptions);
}

void VisModel::getOptions(pm_vis::MechModelOptions& options, bool refresh) {
    options = fOptions;
    if (!refresh) return;
    // Rereads all options into a separate structure but takes over three settings; the rest come
    // from fOptions, which is not updated. An invalid on/off parameter therefore throws here even
    // when its setting is not among the three.
    pm_vis::MechModelOptions current;
    readOptions(current);
    options.showOnlyPortCS = current.showOnlyPortCS;
    for (int k = 0; k < 3; ++k) options.defaultBodyColor[k] = current.defaultBodyColor[k];
    options.defaultBodyVisType = current.defaultBodyVisType;
}

void VisModel::getViewerOptions(pm_vis::ViewerOptions& o) {
    const ParameterReader read(fModelHandle);
    o.enableSelection = read.onOff("EnableSelection");
    // From here on a parameter that holds no number leaves the caller's value in place, so o
    // should come in filled.
    parseFloats(o.backgroundColor, read.text("VisBackgroundColor"), 3);
    parseDoubles(o.lastWindowPosition, read.text("LastVizWinPosition"), 4);
    parseDoubles(o.camPosition, read.text("CamPosition"), 3);
    parseDoubles(o.camTarget, read.text("CamTarget"), 3);
    parseDoubles(o.camUpVector, read.text("CamUpVector"), 3);
    parseDoubles(&o.camHeight, read.text("CamHeight"), 1);
    parseDoubles(&o.camViewAngle, read.text("CamViewAngle"), 1);
}

// Writes straight to the model without touching fOptions. The list lengths must agree with those
// in getViewerOptions, for instance four for the window position.
void VisModel::saveViewerOptions(const pm_vis::ViewerOptions& o) {
    auto set = [this](const char* name, const pmu::string& text) { setParam(name, text.c_str(), fModelHandle); };
    set("EnableSelection", formatOnOff(o.enableSelection));
    set("VisBackgroundColor", formatFloats(o.backgroundColor, 3));
    set("LastVizWinPosition", formatDoubles(o.lastWindowPosition, 4));
    set("CamPosition", formatDoubles(o.camPosition, 3));
    set("CamTarget", formatDoubles(o.camTarget, 3));
    set("CamUpVector", formatDoubles(o.camUpVector, 3));
    set("CamHeight", formatDoubles(&o.camHeight, 1));
    set("CamViewAngle", formatDoubles(&o.camViewAngle, 1));
}

}  // namespace mech
