// Figures drawn by PLplot: one new stream per file, drawing into a memory stream that is then
// written to the file, so that the file's own errors are ours to report.
#include <plplot/plplot.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvex_standin/plot.hpp"

namespace corvex_standin {
namespace plot {

namespace {

// Colour map 0: the background, the frame and its text, the grid, then one entry per series
// (the legend takes its colours from this map too).
constexpr PLINT kBackground = 0, kInk = 1, kGrid = 2, kFirstSeries = 3;

const Colour kPalette[] = {{0, 114, 189}, {217, 83, 25}, {237, 177, 32}, {126, 47, 142},
                           {119, 172, 48}, {77, 190, 238}, {162, 20, 47}};

// PLplot's fatal errors would end the process; its warnings would only be printed.
std::string& warning() {
    static std::string text;
    return text;
}

int onFatal(PLCHAR_VECTOR message) { throw std::runtime_error(std::string("PLplot: ") + (message ? message : "")); }

void onWarning(PLCHAR_VECTOR message) {
    if (warning().empty()) warning() = message ? message : "PLplot failed";
}

// '#' starts PLplot's text escapes.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '#') out += '#';
    }
    return out;
}

const char* glyph(Marker m) {
    switch (m) {
    case Marker::Circle: return "\u25cb";
    case Marker::Plus: return "+";
    case Marker::Asterisk: return "\u2217";
    case Marker::Point: return "\u2022";
    case Marker::Cross: return "\u00d7";
    case Marker::Square: return "\u25a1";
    case Marker::Diamond: return "\u25c7";
    case Marker::TriangleUp: return "\u25b3";
    case Marker::TriangleDown: return "\u25bd";
    case Marker::TriangleLeft: return "\u25c1";
    case Marker::TriangleRight: return "\u25b7";
    case Marker::Pentagram: return "\u2606";
    case Marker::Hexagram: return "\u2721";
    case Marker::None: break;
    }
    return "";
}

// PLplot's predefined dash patterns (pllsty), which its legend draws as well.
PLINT lineStyle(Line l) {
    switch (l) {
    case Line::Dotted: return 2;
    case Line::Dashed: return 3;
    case Line::DashDot: return 5;
    default: return 1;
    }
}

struct Span {
    double low = HUGE_VAL, high = -HUGE_VAL;
    double step = 0;
};

// The multiple of step next to v on the outer side (up for a high limit), or v itself where no
// such multiple can be represented: an automatic limit never cuts a point off.
double outerMultiple(double v, double step, bool up) {
    double m = (up ? std::ceil(v / step - 1e-9) : std::floor(v / step + 1e-9)) * step;
    if (up ? m < v : m > v) m += up ? step : -step;  // the tolerance for rounding left v outside
    if (!std::isfinite(m) || (up ? m < v : m > v)) m = v;
    return m;
}

// The limits of an axis: multiples of a step of 1, 2 or 5 times a power of ten that hold every
// value, about five steps apart.
Span spanOf(double low, double high) {
    Span s;
    if (!(low <= high)) low = 0, high = 1;
    if (low == high) {
        const double pad = low == 0 ? 1 : std::abs(low) * 0.1;
        low -= pad;
        high += pad;
    }
    const double raw = high / 5 - low / 5;  // (high - low) / 5 without overflow
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / magnitude;
    s.step = (f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10) * magnitude;
    s.low = outerMultiple(low, s.step, false);
    s.high = outerMultiple(high, s.step, true);
    if (s.high <= s.low) s.high = s.low + s.step;
    return s;
}

bool finite(const Series& s, std::size_t i) { return std::isfinite(s.x[i]) && std::isfinite(s.y[i]); }

void drawAxes(const Axes& a, PLINT firstColour) {
    double xl = HUGE_VAL, xh = -HUGE_VAL, yl = HUGE_VAL, yh = -HUGE_VAL;
    for (const Series& s : a.series)
        for (std::size_t i = 0; i < s.x.size(); ++i) {
            if (!finite(s, i)) continue;
            xl = std::min(xl, s.x[i]), xh = std::max(xh, s.x[i]);
            yl = std::min(yl, s.y[i]), yh = std::max(yh, s.y[i]);
        }
    const Span x = spanOf(xl, xh), y = spanOf(yl, yh);
    plvsta();
    plwind(x.low, x.high, y.low, y.high);
    plwidth(1);
    pllsty(1);
    if (a.grid) {
        plcol0(kGrid);
        plbox("g", x.step, 0, "g", y.step, 0);
    }
    plcol0(kInk);
    plbox("bcnst", x.step, 0, "bcnstv", y.step, 0);
    pllab(escaped(a.xLabel).c_str(), escaped(a.yLabel).c_str(), escaped(a.title).c_str());

    std::vector<PLFLT> px, py;
    for (std::size_t k = 0; k < a.series.size(); ++k) {
        const Series& s = a.series[k];
        plcol0(firstColour + static_cast<PLINT>(k));
        if (s.line != Line::None) {
            plwidth(2);
            pllsty(lineStyle(s.line));
            for (std::size_t i = 0; i <= s.x.size(); ++i) {
                if (i < s.x.size() && finite(s, i)) {
                    px.push_back(s.x[i]);
                    py.push_back(s.y[i]);
                    continue;
                }
                if (px.size() > 1) plline(static_cast<PLINT>(px.size()), px.data(), py.data());
                px.clear();
                py.clear();
            }
            pllsty(1);
            plwidth(1);
        }
        if (s.marker != Marker::None) {
            for (std::size_t i = 0; i < s.x.size(); ++i)
                if (finite(s, i)) px.push_back(s.x[i]), py.push_back(s.y[i]);
            if (!px.empty()) plstring(static_cast<PLINT>(px.size()), px.data(), py.data(), glyph(s.marker));
            px.clear();
            py.clear();
        }
    }

    if (!a.legend) return;
    std::vector<PLINT> opts, colours, styles, textColours, counts;
    std::vector<PLFLT> widths, scales;
    std::vector<std::string> labels;
    std::vector<const char*> texts, symbols;
    for (std::size_t k = 0; k < a.series.size(); ++k) {
        const Series& s = a.series[k];
        if (s.label.empty()) continue;
        PLINT opt = 0;
        if (s.line != Line::None) opt |= PL_LEGEND_LINE;
        if (s.marker != Marker::None) opt |= PL_LEGEND_SYMBOL;
        opts.push_back(opt);
        colours.push_back(firstColour + static_cast<PLINT>(k));
        styles.push_back(lineStyle(s.line));
        widths.push_back(2);
        scales.push_back(1);
        counts.push_back(1);
        textColours.push_back(kInk);
        labels.push_back(escaped(s.label));
        symbols.push_back(glyph(s.marker));
    }
    if (opts.empty()) return;
    for (const std::string& l : labels) texts.push_back(l.c_str());
    PLFLT width = 0, height = 0;
    pllegend(&width, &height, PL_LEGEND_BACKGROUND | PL_LEGEND_BOUNDING_BOX,
             PL_POSITION_TOP | PL_POSITION_RIGHT | PL_POSITION_INSIDE, 0.02, 0.02, 0.08, kBackground, kInk, 1, 0, 0,
             static_cast<PLINT>(opts.size()), opts.data(), 1.0, 1.0, 2.0, 0.0, textColours.data(), texts.data(),
             nullptr, nullptr, nullptr, nullptr, colours.data(), styles.data(), widths.data(), colours.data(),
             scales.data(), counts.data(), symbols.data());
}

std::string lowerExtension(const std::string& file) {
    const std::size_t slash = file.find_last_of('/');
    const std::size_t dot = file.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = file.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The bytes PLplot drew, as a memory stream gives them once PLplot has closed it.
struct Drawn {
    char* data = nullptr;
    std::size_t size = 0;
    ~Drawn() { std::free(data); }
};

// PLplot asks on the terminal for a device it does not know, so the device is looked up first.
void requireDevice(const char* device, const char* package) {
    std::vector<const char*> menus(256), names(256);
    const char** m = menus.data();
    const char** d = names.data();
    int n = static_cast<int>(names.size());
    plgDevs(&m, &d, &n);
    for (int i = 0; i < n; ++i)
        if (d[i] && std::strcmp(d[i], device) == 0) return;
    throw std::runtime_error(std::string("PLplot has no device '") + device + "' (Debian's " + package + ")");
}

void draw(const Figure& figure, const char* device, Drawn& out) {
    FILE* memory = open_memstream(&out.data, &out.size);
    if (!memory) throw std::runtime_error(std::string("no memory for a picture: ") + std::strerror(errno));
    PLINT previous = 0, stream = -1;
    plgstrm(&previous);
    plmkstrm(&stream);
    if (stream < 0) {
        std::fclose(memory);
        throw std::runtime_error("PLplot has no free stream");
    }
    warning().clear();
    // From here on PLplot owns the memory stream and closes it when the stream ends.
    plsdev(device);
    plsfile(memory);
    plspage(0, 0, figure.width, figure.height, 0, 0);
    std::size_t total = 0;
    for (const auto& entry : figure.axes) total += entry.second.series.size();
    plscmap0n(static_cast<PLINT>(kFirstSeries + total));
    plscol0(kBackground, 255, 255, 255);
    plscol0(kInk, 0, 0, 0);
    plscol0(kGrid, 200, 200, 200);
    PLINT next = kFirstSeries;
    for (const auto& entry : figure.axes)
        for (const Series& s : entry.second.series) plscol0(next++, s.colour.r, s.colour.g, s.colour.b);
    plssub(figure.columns, figure.rows);
    plinit();
    if (figure.axes.empty()) pladv(0);
    next = kFirstSeries;
    for (const auto& entry : figure.axes) {
        pladv(entry.first);
        drawAxes(entry.second, next);
        next += static_cast<PLINT>(entry.second.series.size());
    }
    plend1();
    plsstrm(previous);
    if (!warning().empty()) throw std::runtime_error("PLplot: " + warning());
}

}  // namespace

Colour seriesColour(std::size_t n) { return kPalette[n % (sizeof kPalette / sizeof kPalette[0])]; }

bool parseLineFormat(const std::string& format, Series& series, bool* coloured) {
    bool hasColour = false, hasLine = false, hasMarker = false;
    Colour colour;
    Line line = Line::Solid;
    Marker marker = Marker::None;
    static const struct {
        char c;
        Colour colour;
    } colours[] = {{'r', {255, 0, 0}}, {'g', {0, 160, 0}}, {'b', {0, 0, 255}}, {'c', {0, 190, 190}},
                   {'m', {200, 0, 200}}, {'y', {220, 200, 0}}, {'k', {0, 0, 0}}, {'w', {255, 255, 255}}};
    static const struct {
        char c;
        Marker marker;
    } markers[] = {{'o', Marker::Circle},       {'+', Marker::Plus},          {'*', Marker::Asterisk},
                   {'.', Marker::Point},        {'x', Marker::Cross},         {'s', Marker::Square},
                   {'d', Marker::Diamond},      {'^', Marker::TriangleUp},    {'v', Marker::TriangleDown},
                   {'<', Marker::TriangleLeft}, {'>', Marker::TriangleRight}, {'p', Marker::Pentagram},
                   {'h', Marker::Hexagram}};
    for (std::size_t i = 0; i < format.size();) {
        const char c = format[i];
        if (c == '-' || c == ':') {
            if (hasLine) return false;
            hasLine = true;
            if (c == ':') line = Line::Dotted, i += 1;
            else if (i + 1 < format.size() && format[i + 1] == '-') line = Line::Dashed, i += 2;
            else if (i + 1 < format.size() && format[i + 1] == '.') line = Line::DashDot, i += 2;
            else line = Line::Solid, i += 1;
            continue;
        }
        bool known = false;
        for (const auto& k : colours)
            if (k.c == c) {
                if (hasColour) return false;
                hasColour = known = true;
                colour = k.colour;
            }
        for (const auto& k : markers)
            if (k.c == c) {
                if (hasMarker) return false;
                hasMarker = known = true;
                marker = k.marker;
            }
        if (!known) return false;
        ++i;
    }
    if (hasColour) series.colour = colour;
    if (coloured) *coloured = hasColour;
    series.line = hasMarker && !hasLine ? Line::None : line;
    series.marker = marker;
    return true;
}

void write(const Figure& figure, const std::string& file) {
    const std::string ext = lowerExtension(file);
    const char* device = ext == ".svg" ? "svg" : ext == ".png" ? "pngcairo" : nullptr;
    if (!device) throw std::runtime_error("cannot write " + file + ": the name ends in neither .svg nor .png");
    const char* package = ext == ".svg" ? "libplplot17" : "plplot-driver-cairo";
    if (figure.width < 1 || figure.height < 1 || figure.width > 16384 || figure.height > 16384)
        throw std::runtime_error("cannot write " + file + ": a figure of " + std::to_string(figure.width) + " x " +
                                 std::to_string(figure.height) + " is outside 1 to 16384 on a side");
    Drawn drawn;
    try {
        plsexit(&onFatal);
        plsabort(&onWarning);
        requireDevice(device, package);
        draw(figure, device, drawn);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("cannot write " + file + ": " + e.what());
    }
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot write " + file + ": " + std::strerror(errno));
    const bool written = std::fwrite(drawn.data, 1, drawn.size, out) == drawn.size;
    const int why = errno;
    if (std::fclose(out) != 0 || !written) {
        std::remove(file.c_str());
        throw std::runtime_error("cannot write " + file + ": " + std::strerror(written ? errno : why));
    }
}

}  // namespace plot
}  // namespace corvex_standin
