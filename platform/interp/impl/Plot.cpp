// Figures drawn by PLplot: one new stream per file, drawing into a stream of bytes that is then
// written to the file, so that the file's own errors are ours to report.
//
// PLplot ends the process once the handler of one of its fatal errors returns. What it would
// treat as fatal, and what crashes or hangs it, is refused before any drawing starts; where the
// handler is reached all the same (memory running out, a driver that does not load) it ends
// the stream and throws.
#include <plplot/plplot.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvex/ut_output_file.hpp"
#include "corvex_standin/plot.hpp"

namespace corvex_standin {
namespace plot {

namespace {

// Colour map 0: the background, the frame and its text, the grid, then one entry per series
// (the legend takes its colours from this map too).
constexpr PLINT kBackground = 0, kInk = 1, kGrid = 2, kFirstSeries = 3;

// PLplot sizes its colour map in an int of bytes: a longer map is a fatal error.
constexpr std::size_t kMostColours = INT_MAX / sizeof(PLColor);

// PLplot crashes on longer texts for its SVG device (from 1035 characters of three bytes, or
// 11737 of one).
constexpr std::size_t kLongestText = 1000;

const Colour kPalette[] = {{0, 114, 189}, {217, 83, 25}, {237, 177, 32}, {126, 47, 142},
                           {119, 172, 48}, {77, 190, 238}, {162, 20, 47}};

// The first error PLplot reports of an operation it gives up; it goes on with the next one.
std::string& warning() {
    static std::string text;
    return text;
}

void onWarning(PLCHAR_VECTOR message) {
    if (warning().empty()) warning() = message ? message : "PLplot failed";
}

// The bytes PLplot writes, gathered through a stream of our own so that we know whether PLplot
// has closed it.
struct Sink {
    std::string bytes;
    bool closed = false;
    bool full = false;  // memory ran out
};

ssize_t sinkWrite(void* cookie, const char* data, std::size_t size) {
    Sink& sink = *static_cast<Sink*>(cookie);
    try {
        sink.bytes.append(data, size);
    } catch (const std::bad_alloc&) {
        sink.full = true;
        return 0;
    }
    return static_cast<ssize_t>(size);
}

int sinkClose(void* cookie) {
    static_cast<Sink*>(cookie)->closed = true;
    return 0;
}

// PLplot's stream of one picture, current while it lives. Ending it, on whichever path, lets
// PLplot close the sink (closed here where PLplot never opened its device) and makes the
// earlier stream current again.
class Stream {
public:
    explicit Stream(Sink& sink) : sink_(sink) {
        file_ = fopencookie(&sink_, "w", cookie_io_functions_t{nullptr, sinkWrite, nullptr, sinkClose});
        if (!file_) throw std::runtime_error(std::string("no memory for a picture: ") + std::strerror(errno));
        plgstrm(&previous_);
        plmkstrm(&number_);
        if (number_ < 0) {
            std::fclose(file_);
            plsstrm(previous_);
            throw std::runtime_error("PLplot has no free stream");
        }
        current() = this;
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() { end(); }

    FILE* file() const { return file_; }

    void end() {
        if (ended_) return;
        ended_ = true;
        current() = nullptr;
        plsstrm(number_);
        plend1();
        if (!sink_.closed) std::fclose(file_);
        plsstrm(previous_);
    }

    // The stream being drawn, if any.
    static Stream*& current() {
        static Stream* stream = nullptr;
        return stream;
    }

private:
    Sink& sink_;
    FILE* file_ = nullptr;
    PLINT previous_ = 0, number_ = -1;
    bool ended_ = false;
};

// PLplot calls this for an error it cannot go on from, and ends the process once it returns.
// The stream ends here, as PLplot itself would end it; the exception then leaves PLplot's
// frames without resuming any of them.
int onFatal(PLCHAR_VECTOR message) {
    if (Stream* stream = Stream::current()) stream->end();
    throw std::runtime_error(std::string("PLplot: ") + (message && *message ? message : "a fatal error"));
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
    // PLplot goes from tick to tick by adding the step, which must move it by a few units in the
    // last place of the limits (else it stays on one tick for ever), and divides its device's
    // extent by the window's (which must stay finite, or it draws nothing).
    const double largest = std::max(std::abs(low), std::abs(high));
    const double least = std::max(4 * (largest - std::nextafter(largest, 0.0)), 1e-300);
    if (!(s.step >= least))
        for (s.step = 1e-300; s.step < least;) s.step *= 10;
    s.low = outerMultiple(low, s.step, false);
    s.high = outerMultiple(high, s.step, true);
    if (s.high <= s.low) s.high = s.low + s.step;
    return s;
}

bool finite(const Series& s, std::size_t i) { return std::isfinite(s.x[i]) && std::isfinite(s.y[i]); }

// The limits of axes along x and y.
struct Frame {
    Span x, y;
};

// PLplot draws no line in a window reaching beyond about 5e303 from zero (and never finishes
// one whose extent overflows): the values must lie nearer, the limits then within a step.
void checkReach(double low, double high, const std::string& what) {
    if (low < -1e303 || high > 1e303)
        throw std::runtime_error(what + " reach farther than 1e303 from zero, beyond what PLplot draws");
}

// The frame that holds the finite points of axes.
Frame frameOf(const Axes& a, const std::string& axes) {
    double xl = HUGE_VAL, xh = -HUGE_VAL, yl = HUGE_VAL, yh = -HUGE_VAL;
    for (const Series& s : a.series)
        for (std::size_t i = 0; i < s.x.size(); ++i) {
            if (!finite(s, i)) continue;
            xl = std::min(xl, s.x[i]), xh = std::max(xh, s.x[i]);
            yl = std::min(yl, s.y[i]), yh = std::max(yh, s.y[i]);
        }
    checkReach(xl, xh, "the x values of " + axes);
    checkReach(yl, yh, "the y values of " + axes);
    return {spanOf(xl, xh), spanOf(yl, yh)};
}

void checkText(const std::string& text, const std::string& what) {
    if (text.size() > kLongestText)
        throw std::runtime_error(what + " is " + std::to_string(text.size()) + " bytes long, more than the " +
                                 std::to_string(kLongestText) + " PLplot can draw");
}

// The frame of each axes, in the figure's order, once everything PLplot would fail on, crash on
// or never finish is ruled out; the error says what of the figure cannot be drawn.
std::vector<Frame> framesOf(const Figure& figure) {
    if (figure.width < 1 || figure.height < 1 || figure.width > 16384 || figure.height > 16384)
        throw std::runtime_error("a figure of " + std::to_string(figure.width) + " x " +
                                 std::to_string(figure.height) + " is outside 1 to 16384 on a side");
    if (figure.rows < 1 || figure.columns < 1 || figure.rows > 1000 || figure.columns > 1000)
        throw std::runtime_error("a grid of " + std::to_string(figure.rows) + " x " + std::to_string(figure.columns) +
                                 " axes is outside 1 to 1000 on a side");
    std::vector<Frame> frames;
    std::size_t total = 0;
    for (const auto& entry : figure.axes) {
        const std::string axes = "axes " + std::to_string(entry.first);
        if (entry.first < 1 || entry.first > figure.rows * figure.columns)
            throw std::runtime_error(axes + " lie outside the grid of " + std::to_string(figure.rows) + " x " +
                                     std::to_string(figure.columns));
        const Axes& a = entry.second;
        checkText(a.title, "the title of " + axes);
        checkText(a.xLabel, "the x label of " + axes);
        checkText(a.yLabel, "the y label of " + axes);
        for (std::size_t k = 0; k < a.series.size(); ++k) {
            const Series& s = a.series[k];
            const std::string series = "series " + std::to_string(k + 1) + " of " + axes;
            if (s.x.size() != s.y.size())
                throw std::runtime_error(series + " has " + std::to_string(s.x.size()) + " x values and " +
                                         std::to_string(s.y.size()) + " y values");
            if (s.x.size() > static_cast<std::size_t>(INT_MAX))
                throw std::runtime_error(series + " has more points than PLplot can draw");
            checkText(s.label, "the legend label of " + series);
        }
        total += a.series.size();
        if (total > kMostColours - kFirstSeries)
            throw std::runtime_error("the figure has more series than PLplot has colours for");
        frames.push_back(frameOf(a, axes));
    }
    return frames;
}

void drawAxes(const Axes& a, const Frame& frame, PLINT firstColour) {
    const Span &x = frame.x, &y = frame.y;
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

// The figure drawn by the device into sink; frames are the axes' limits in the figure's order.
void draw(const Figure& figure, const std::vector<Frame>& frames, const char* device, Sink& sink) {
    warning().clear();
    Stream stream(sink);
    plsdev(device);
    plsfile(stream.file());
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
    auto frame = frames.begin();
    for (const auto& entry : figure.axes) {
        pladv(entry.first);
        drawAxes(entry.second, *frame++, next);
        next += static_cast<PLINT>(entry.second.series.size());
    }
    stream.end();
    if (!warning().empty()) throw std::runtime_error("PLplot: " + warning());
    if (sink.full) throw std::runtime_error("no memory for the picture");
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
    Sink sink;
    try {
        const std::vector<Frame> frames = framesOf(figure);
        plsexit(&onFatal);
        plsabort(&onWarning);
        requireDevice(device, package);
        draw(figure, frames, device, sink);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("cannot write " + file + ": " + e.what());
    }
    const std::string failed = utio::writeFile(file, sink.bytes);
    if (!failed.empty()) throw std::runtime_error(failed);
}

}  // namespace plot
}  // namespace corvex_standin
