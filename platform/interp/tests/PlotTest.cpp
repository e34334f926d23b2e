// The plotting functions: figures drawn by scripts, written as SVG (read back with Xerces-C's
// parser: the axis frame, the tick labels and every point of each series where the tick labels
// say it belongs) and as PNG (read back with libpng: the size and the series' pixels), the
// state the functions keep, line formats, and the errors.
#include <png.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLString.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "InterpTestSupport.hpp"
#include "tests/FailingWrites.hpp"
#include "corvex_standin/plot.hpp"
#include "corvex_standin/script.hpp"
#include "corvex_standin/ut.hpp"

namespace {

namespace plot = corvex_standin::plot;
namespace xc = xercesc;
using namespace interp_test;

// ---- An SVG file as PLplot writes it: texts and polylines in the drawing's own frame.
struct Text {
    std::string text, anchor;
    double x = 0, y = 0;  // the translation of its transform
};
struct Polyline {
    std::string stroke;
    std::vector<std::pair<double, double>> points;
};
struct Svg {
    std::vector<Text> texts;
    std::vector<Polyline> lines;
};

std::string utf8(const XMLCh* s) {
    if (!s) return "";
    xc::TranscodeToStr bytes(s, "UTF-8");
    return std::string(reinterpret_cast<const char*>(bytes.str()), bytes.length());
}

std::string attribute(const xc::DOMElement* e, const char* name) {
    XMLCh* n = xc::XMLString::transcode(name);
    std::string v = utf8(e->getAttribute(n));
    xc::XMLString::release(&n);
    return v;
}

std::vector<double> numbers(std::string text) {
    for (char& c : text)
        if (c == ',' || c == '(' || c == ')') c = ' ';
    std::istringstream in(text);
    std::vector<double> v;
    for (std::string word; in >> word;) {
        char* end = nullptr;
        const double d = std::strtod(word.c_str(), &end);
        if (end && *end == '\0') v.push_back(d);
    }
    return v;
}

Svg readSvg(const std::string& file) {
    xc::XMLPlatformUtils::Initialize();
    Svg svg;
    {
        xc::XercesDOMParser parser;
        parser.setLoadExternalDTD(false);
        parser.setValidationScheme(xc::XercesDOMParser::Val_Never);
        parser.setDoNamespaces(true);
        parser.parse(file.c_str());
        EXPECT_EQ(parser.getErrorCount(), 0u) << file;
        const xc::DOMDocument* doc = parser.getDocument();
        if (!doc || !doc->getDocumentElement()) {
            ADD_FAILURE() << "no document in " << file;
            return svg;
        }
        EXPECT_EQ(utf8(doc->getDocumentElement()->getLocalName()), "svg");
        XMLCh* star = xc::XMLString::transcode("*");
        xc::DOMNodeList* all = doc->getElementsByTagNameNS(star, star);
        xc::XMLString::release(&star);
        for (XMLSize_t i = 0; i < all->getLength(); ++i) {
            auto* e = static_cast<xc::DOMElement*>(all->item(i));
            const std::string name = utf8(e->getLocalName());
            if (name == "text") {
                const std::vector<double> m = numbers(attribute(e, "transform"));
                if (m.size() != 6) continue;
                svg.texts.push_back({utf8(e->getTextContent()), attribute(e, "text-anchor"), m[4], m[5]});
            } else if (name == "polyline") {
                Polyline p{attribute(e, "stroke"), {}};
                const std::vector<double> v = numbers(attribute(e, "points"));
                for (std::size_t k = 0; k + 1 < v.size(); k += 2) p.points.emplace_back(v[k], v[k + 1]);
                svg.lines.push_back(p);
            }
        }
    }
    xc::XMLPlatformUtils::Terminate();
    return svg;
}

// The linear map from data to drawing that a row of tick labels states: value v sits at a + b v.
struct TickMap {
    double a = 0, b = 0;
    std::vector<double> values;
    double at(double v) const { return a + b * v; }
};

// The numeric labels with the anchor, grouped by the coordinate they share (y for the labels of
// the x axis, x for those of the y axis); the fullest group is the axis.
TickMap ticks(const Svg& svg, const char* anchor, bool alongX) {
    std::vector<std::vector<const Text*>> groups;
    for (const Text& t : svg.texts) {
        if (t.anchor != anchor || numbers(t.text).size() != 1 || t.text.find(' ') != std::string::npos) continue;
        const double shared = alongX ? t.y : t.x;
        bool placed = false;
        for (auto& g : groups)
            if (std::abs((alongX ? g.front()->y : g.front()->x) - shared) < 0.01) g.push_back(&t), placed = true;
        if (!placed) groups.push_back({&t});
    }
    TickMap m;
    const std::vector<const Text*>* best = nullptr;
    for (const auto& g : groups)
        if (!best || g.size() > best->size()) best = &g;
    if (!best || best->size() < 2) {
        ADD_FAILURE() << "no tick labels anchored " << anchor;
        return m;
    }
    const Text& first = *best->front();
    const Text& last = *best->back();
    const double v0 = numbers(first.text)[0], v1 = numbers(last.text)[0];
    const double p0 = alongX ? first.x : first.y, p1 = alongX ? last.x : last.y;
    m.b = (p1 - p0) / (v1 - v0);
    m.a = p0 - m.b * v0;
    for (const Text* t : *best) {
        const double v = numbers(t->text)[0];
        m.values.push_back(v);
        EXPECT_NEAR(m.at(v), alongX ? t->x : t->y, 0.05) << "the tick label " << t->text << " is off its place";
    }
    return m;
}

double distance(std::pair<double, double> p, double x, double y) { return std::hypot(p.first - x, p.second - y); }

const double kX[] = {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4};
double wave(double x) { return std::sin(1.3 * x) * 0.8; }

// A figure of two series drawn by a script: a red line with a gap and blue circles.
const char kScript[] =
    "x = 0:0.5:4;\n"
    "y = sin(1.3 * x) * 0.8;\n"
    "gap = y; gap(5) = NaN;\n"
    "plot(x, gap, 'r-');\n"
    "hold('on');\n"
    "plot(x, -y, 'bo');\n"
    "grid('on');\n"
    "xlabel('t in s'); ylabel('x in µm'); title('series #u1 and #d2');\n"
    "legend('line', 'circles');\n";

class Plot : public ::testing::Test {
protected:
    void runScript(const std::string& code) { corvex_standin::interp::runText(code, "plotting.m"); }
    TempFolder folder;
};

TEST_F(Plot, AnSvgHoldsTheAxesTheTickLabelsAndEverySeriesPoint) {
    const std::string file = (folder.path() / "two.svg").string();
    runScript(std::string(kScript) + "print('" + file + "');\n");
    const Svg svg = readSvg(file);
    const TickMap x = ticks(svg, "middle", true), y = ticks(svg, "end", false);
    EXPECT_EQ(x.values, (std::vector<double>{0, 1, 2, 3, 4}));
    EXPECT_EQ(y.values, (std::vector<double>{-1, -0.5, 0, 0.5, 1}));
    // Labels as written: UTF-8 kept, PLplot's escapes ('#u' raises the text) taken literally.
    for (const char* label : {"t in s", "x in µm", "series #u1 and #d2", "line", "circles"}) {
        bool found = false;
        for (const Text& t : svg.texts) found = found || t.text == label;
        EXPECT_TRUE(found) << label;
    }

    // The frame: the bottom edge along the x axis's span and the left edge along the y axis's.
    bool bottom = false, left = false;
    for (const Polyline& l : svg.lines) {
        if (l.stroke != "#000000" || l.points.size() != 2) continue;
        const auto a = l.points.front(), b = l.points.back();
        auto joins = [&](double x0, double y0, double x1, double y1) {
            return (distance(a, x0, y0) < 0.1 && distance(b, x1, y1) < 0.1) ||
                   (distance(b, x0, y0) < 0.1 && distance(a, x1, y1) < 0.1);
        };
        bottom = bottom || joins(x.at(0), y.at(-1), x.at(4), y.at(-1));
        left = left || joins(x.at(0), y.at(-1), x.at(0), y.at(1));
    }
    EXPECT_TRUE(bottom);
    EXPECT_TRUE(left);

    // The red line passes through each finite point, and no stroke bridges the gap at x = 2.
    std::vector<std::pair<double, double>> red;
    for (const Polyline& l : svg.lines)
        if (l.stroke == "#FF0000") {
            for (std::size_t k = 0; k + 1 < l.points.size(); ++k)
                EXPECT_FALSE(l.points[k].first < x.at(1.75) && l.points[k + 1].first > x.at(2.25))
                    << "a stroke crosses the gap";
            red.insert(red.end(), l.points.begin(), l.points.end());
        }
    for (double v : kX) {
        double nearest = HUGE_VAL;
        for (const auto& p : red) nearest = std::min(nearest, distance(p, x.at(v), y.at(wave(v))));
        if (v == 2) EXPECT_GT(nearest, 5) << "the gap is drawn";
        else EXPECT_LT(nearest, 0.05) << "the line misses x = " << v;
    }

    // A circle on each blue point, and one more in the legend.
    std::vector<const Text*> circles;
    for (const Text& t : svg.texts)
        if (t.text == "\u25cb") circles.push_back(&t);
    EXPECT_EQ(circles.size(), std::size(kX) + 1);
    for (double v : kX) {
        double nearest = HUGE_VAL;
        for (const Text* c : circles) nearest = std::min(nearest, std::hypot(c->x - x.at(v), c->y - y.at(-wave(v))));
        EXPECT_LT(nearest, 0.05) << "no circle at x = " << v;
    }
}

// A char matrix gives a legend label per row, as num2str of a column makes one.
TEST_F(Plot, ALegendOfACharMatrixLabelsASeriesPerRow) {
    const std::string file = (folder.path() / "rows.svg").string();
    runScript("plot(1:3, 'r'); hold('on'); plot(1:3, [3 2 1], 'b'); plot(1:3, [2 2 2], 'g');\n"
              "legend(num2str((8:10)')); print('" + file + "');\n"
              "figure; plot(1:3); hold('on'); plot(1:3); legend(['ab '; 'c  ']); print('" + file + "2.svg');\n");
    for (const auto& [path, labels] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {file, {" 8", " 9", "10"}}, {file + "2.svg", {"ab", "c"}}}) {
        const Svg svg = readSvg(path);
        for (const std::string& label : labels) {
            bool found = false;
            for (const Text& t : svg.texts) found = found || t.text == label;
            EXPECT_TRUE(found) << path << ": '" << label << "'";
        }
    }
}

// ---- A PNG file through libpng's simplified reader.
struct Rgb {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    const unsigned char* at(int x, int y) const { return &pixels[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

Rgb readPng(const std::string& file) {
    Rgb out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) {
        ADD_FAILURE() << file << ": " << image.message;
        return out;
    }
    image.format = PNG_FORMAT_RGB;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) ADD_FAILURE() << image.message;
    return out;
}

// Whether a pixel within two of (x, y) has about the colour.
bool colourNear(const Rgb& png, double x, double y, plot::Colour c) {
    for (int j = static_cast<int>(y) - 2; j <= static_cast<int>(y) + 2; ++j)
        for (int i = static_cast<int>(x) - 2; i <= static_cast<int>(x) + 2; ++i) {
            if (i < 0 || j < 0 || i >= png.width || j >= png.height) continue;
            const unsigned char* p = png.at(i, j);
            if (std::abs(p[0] - c.r) + std::abs(p[1] - c.g) + std::abs(p[2] - c.b) < 90) return true;
        }
    return false;
}

TEST_F(Plot, APngHasTheFigureSizeAndTheSeriesColourAlongEachSeries) {
    plot::Figure figure;
    figure.width = 640;
    figure.height = 400;
    plot::Axes& axes = figure.axes[1];
    plot::Series s;
    for (double v : kX) s.x.push_back(v), s.y.push_back(wave(v));
    s.colour = {0, 0, 255};
    axes.series.push_back(s);
    for (double& v : s.y) v = -v;
    s.colour = {0, 160, 0};
    axes.series.push_back(s);
    axes.xLabel = "t in s";
    const std::string png = (folder.path() / "two.png").string(), svg = (folder.path() / "two.svg").string();
    plot::write(figure, png);
    plot::write(figure, svg);

    // The SVG's frame is the PNG's, its y axis pointing up.
    const Svg drawing = readSvg(svg);
    const TickMap x = ticks(drawing, "middle", true), y = ticks(drawing, "end", false);
    const Rgb image = readPng(png);
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 400);
    // Along the straight pieces between the points the line keeps within a pixel of its chord.
    for (const plot::Series& series : axes.series)
        for (double v = 0; v <= 4; v += 0.125) {
            const std::size_t i = static_cast<std::size_t>(v * 2), j = std::min<std::size_t>(i + 1, 8);
            const double f = v * 2 - static_cast<double>(i);
            const double chord = (1 - f) * series.y[i] + f * series.y[j];
            EXPECT_TRUE(colourNear(image, x.at(v), 400 - y.at(chord), series.colour)) << "no series pixel at t = " << v;
        }
    for (auto corner : {std::make_pair(2, 2), std::make_pair(637, 397)}) {
        const unsigned char* p = image.at(corner.first, corner.second);
        EXPECT_EQ(p[0] + p[1] + p[2], 3 * 255) << "the background is white";
    }
}

// A picture cut by a full disk is not written: the earlier one stays as it was, and no new file
// is left beside it.
TEST_F(Plot, APrintThatFailsMidwayKeepsTheEarlierPicture) {
    plot::Figure figure;
    plot::Series s;
    for (double v : kX) s.x.push_back(v), s.y.push_back(wave(v));
    figure.axes[1].series.push_back(s);
    const std::string png = (folder.path() / "kept.png").string();
    plot::write(figure, png);
    const std::string earlier = pm_test::file_bytes(png);
    ASSERT_GT(earlier.size(), 600u);
    figure.axes[1].title = "a later figure";
    const int status = pm_test::run_with_file_size_limit(600, [&] {
        try {
            plot::write(figure, png);
        } catch (const std::runtime_error& e) {
            return std::string(e.what()) == "cannot write " + png + ": File too large" ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(status, 0) << "1: reported as written; 2: another message";
    EXPECT_EQ(pm_test::file_bytes(png), earlier);
    EXPECT_TRUE(pm_test::new_files_left(folder.str()).empty());
}

// Automatic limits: samples just past a multiple of the tick step, by less than the rounding
// allowance of the step or by one unit in the last place, still lie inside the axis; a sample on
// a multiple keeps it as the limit.
struct LimitCase {
    const char* name;
    std::vector<double> y;
    double top;  // the highest tick label, NaN where any that holds the samples will do
};

class AutomaticLimits : public ::testing::TestWithParam<LimitCase> {
protected:
    TempFolder folder;
};

TEST_P(AutomaticLimits, HoldEverySample) {
    plot::Figure figure;
    plot::Series s;
    s.y = GetParam().y;
    for (std::size_t i = 0; i < s.y.size(); ++i) s.x.push_back(static_cast<double>(i));
    figure.axes[1].series.push_back(s);
    const std::string file = (folder.path() / "limits.svg").string();
    plot::write(figure, file);
    const Svg svg = readSvg(file);
    const TickMap x = ticks(svg, "middle", true), y = ticks(svg, "end", false);
    ASSERT_GE(y.values.size(), 2u);
    const double low = *std::min_element(y.values.begin(), y.values.end());
    const double high = *std::max_element(y.values.begin(), y.values.end());
    for (double v : s.y) {
        EXPECT_LE(low, v) << GetParam().name;
        EXPECT_GE(high, v) << GetParam().name;
    }
    if (!std::isnan(GetParam().top)) {
        EXPECT_EQ(high, GetParam().top);
    }
    // The extreme labels are the limits: the frame's left edge runs from one to the other.
    bool left = false;
    for (const Polyline& l : svg.lines) {
        if (l.stroke != "#000000" || l.points.size() != 2) continue;
        const auto a = l.points.front(), b = l.points.back();
        left = left ||
               (distance(a, x.at(0), y.at(low)) < 0.1 && distance(b, x.at(0), y.at(high)) < 0.1) ||
               (distance(b, x.at(0), y.at(low)) < 0.1 && distance(a, x.at(0), y.at(high)) < 0.1);
    }
    EXPECT_TRUE(left) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Series, AutomaticLimits,
    ::testing::Values(LimitCase{"AboveAHundredByLessThanTheAllowance", {0, 37, 100.00000001}, NAN},
                      LimitCase{"AboveAHundredByAnUlp", {0, 37, std::nextafter(100.0, 200.0)}, NAN},
                      LimitCase{
                          "BelowMinusFiftyByLessThanTheAllowance", {-50.0000000001, 3, 20}, NAN},
                      LimitCase{"OnAHundred", {0, 37, 100}, 100}),
    [](const ::testing::TestParamInfo<LimitCase>& i) { return std::string(i.param.name); });

struct FormatCase {
    const char* format;
    bool valid;
    plot::Line line;
    plot::Marker marker;
    bool coloured;
};

class LineFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(LineFormats, ReadColourLineAndMarker) {
    const FormatCase& c = GetParam();
    plot::Series s;
    s.colour = {1, 2, 3};
    bool coloured = false;
    EXPECT_EQ(plot::parseLineFormat(c.format, s, &coloured), c.valid) << c.format;
    if (!c.valid) {
        EXPECT_EQ(s.line, plot::Line::Solid);
        EXPECT_EQ(s.marker, plot::Marker::None);
        return;
    }
    EXPECT_EQ(s.line, c.line) << c.format;
    EXPECT_EQ(s.marker, c.marker) << c.format;
    EXPECT_EQ(coloured, c.coloured) << c.format;
    EXPECT_EQ(s.colour == (plot::Colour{1, 2, 3}), !c.coloured) << c.format;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineFormats,
    ::testing::Values(FormatCase{"r--o", true, plot::Line::Dashed, plot::Marker::Circle, true},
                      FormatCase{"o", true, plot::Line::None, plot::Marker::Circle, false},
                      FormatCase{"", true, plot::Line::Solid, plot::Marker::None, false},
                      FormatCase{"k", true, plot::Line::Solid, plot::Marker::None, true},
                      FormatCase{":", true, plot::Line::Dotted, plot::Marker::None, false},
                      FormatCase{"-.g", true, plot::Line::DashDot, plot::Marker::None, true},
                      FormatCase{"s-", true, plot::Line::Solid, plot::Marker::Square, false},
                      FormatCase{".", true, plot::Line::None, plot::Marker::Point, false},
                      FormatCase{"rr", false, {}, {}, false}, FormatCase{"--:", false, {}, {}, false},
                      FormatCase{"oo", false, {}, {}, false}, FormatCase{"z", false, {}, {}, false},
                      FormatCase{"r -", false, {}, {}, false}));

// What the functions keep: hold adds to the axes, a plot without it replaces them, subplot
// makes axes of their own, figure numbers, close.
TEST_F(Plot, TheFunctionsKeepFiguresAxesAndHold) {
    auto strokes = [](const Svg& svg, const char* colour) {
        int n = 0;
        for (const Polyline& l : svg.lines) n += l.stroke == colour;
        return n;
    };
    const std::string replaced = (folder.path() / "replaced.svg").string();
    const std::string held = (folder.path() / "held.svg").string();
    const std::string grid = (folder.path() / "grid.svg").string();
    corvex_standin::ut::clearCapturedOutput();
    corvex_standin::ut::captureOutput(true);
    runScript("f = figure; plot(1:3, 'r'); plot(1:3, [3 1 2], 'b'); print('" + replaced + "');\n"
              "g = figure; plot(1:3, 'r'); hold('on'); plot(1:3, [3 1 2], 'b'); saveas(g, '" + held + "');\n"
              "figure(7); subplot(1, 2, 1); plot(1:3, 'r'); subplot(1, 2, 2); plot([10 20], [5 6], 'b');\n"
              "print('" + grid + "');\n"
              "disp([f g]); close(g); h = figure; disp(h); close('all'); disp(figure);\n");
    corvex_standin::ut::captureOutput(false);
    EXPECT_EQ(corvex_standin::ut::capturedOutput(), "     1     2\n     2\n     1\n");
    const Svg one = readSvg(replaced), two = readSvg(held), sub = readSvg(grid);
    EXPECT_EQ(strokes(one, "#FF0000"), 0);
    EXPECT_GT(strokes(one, "#0000FF"), 0);
    EXPECT_GT(strokes(two, "#FF0000"), 0);
    EXPECT_GT(strokes(two, "#0000FF"), 0);
    // Each subplot labels its own axes: 1 to 3 on both of the left, 10 to 20 and 5 to 6 on the right.
    int threes = 0, twenties = 0, sixes = 0;
    for (const Text& t : sub.texts) threes += t.text == "3.0", twenties += t.text == "20", sixes += t.text == "6.0";
    EXPECT_EQ(threes, 2);
    EXPECT_EQ(twenties, 1);
    EXPECT_EQ(sixes, 1);
}

struct ErrorCase {
    const char* what;
    const char* code;  // "<dir>" stands for the test's folder
    const char* id;
    const char* message;  // a part of the message
};

class PlotErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(PlotErrors, NameTheFunctionOrTheFile) {
    const TempFolder folder;
    std::string code = GetParam().code;
    for (std::size_t at; (at = code.find("<dir>")) != std::string::npos;) code.replace(at, 5, folder.str());
    const auto e = envelopeOf([&] { corvex_standin::interp::runText(code, "bad.m"); });
    EXPECT_EQ(e.GetIdentifier(), GetParam().id) << GetParam().what;
    std::string message = e.GetMessage();
    for (std::size_t at; (at = message.find(folder.str())) != std::string::npos;) message.replace(at, folder.str().size(), "<dir>");
    EXPECT_NE(message.find(GetParam().message), std::string::npos) << GetParam().what << ": " << message;
    EXPECT_TRUE(fs::is_empty(folder.path())) << GetParam().what << ": a file was left";
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlotErrors,
    ::testing::Values(
        ErrorCase{"a folder that does not exist", "plot(1:3); print('<dir>/none/p.png');", "Corvex:plot:CannotWrite",
                  "cannot write <dir>/none/p.png: No such file or directory"},
        ErrorCase{"an extension of neither kind", "plot(1:3); saveas(1, '<dir>/p.pdf');", "Corvex:plot:CannotWrite",
                  "cannot write <dir>/p.pdf: the name ends in neither .svg nor .png"},
        ErrorCase{"nothing to print", "print('<dir>/p.svg');", "Corvex:plot:NoFigure", "print: there is no figure"},
        ErrorCase{"a figure that is not there", "figure; saveas(3, '<dir>/p.svg');", "Corvex:plot:NoFigure",
                  "saveas: there is no figure 3."},
        ErrorCase{"a closed figure", "f = figure; close(f); saveas(f, '<dir>/p.svg');", "Corvex:plot:NoFigure",
                  "there is no figure 1."},
        ErrorCase{"data of two lengths", "plot([1 2 3], [1 2]);", "Corvex:plot:InvalidInput",
                  "plot: the x data of input 1 (1 x 3) does not fit its y data (1 x 2)."},
        ErrorCase{"a matrix no side of which fits", "plot(1:3, ones(2, 2));", "Corvex:plot:InvalidInput",
                  "does not fit"},
        ErrorCase{"text for data", "plot('abc');", "Corvex:plot:InvalidInput", "plot: input 1 must be real numbers."},
        ErrorCase{"a wrong line format", "plot(1:3, 'q:');", "Corvex:plot:InvalidInput",
                  "plot: 'q:' (input 2) is no line format."},
        ErrorCase{"more labels than series", "plot(1:3); legend('a', 'b');", "Corvex:plot:InvalidInput",
                  "legend: 2 labels for 1 series."},
        ErrorCase{"a label that is no text", "plot(1:3); legend({1});", "Corvex:plot:InvalidInput",
                  "legend: label 1 of the cell must be text."},
        ErrorCase{"axes outside the grid", "subplot(2, 2, 5);", "Corvex:plot:InvalidInput",
                  "subplot: input 3 must be a whole number from 1 to 4."},
        ErrorCase{"a switch that is neither on nor off", "hold('maybe');", "Corvex:plot:InvalidInput",
                  "hold: give 'on' or 'off', not 'maybe'."},
        ErrorCase{"a figure number below one", "figure(0);", "Corvex:plot:InvalidInput",
                  "figure: input 1 must be a positive whole number."},
        ErrorCase{"a label that is no text", "xlabel(3);", "Corvex:plot:InvalidInput", "xlabel: input 1 must be text."},
        ErrorCase{"close with a word it does not know", "close('some');", "Corvex:plot:InvalidInput",
                  "close: give a figure number or 'all', not 'some'."}));

// Figures PLplot would crash on or never finish drawing are refused before it starts, the error
// naming the file and what of the figure cannot be drawn; no file is left.
struct UndrawableCase {
    const char* name;
    void (*make)(plot::Axes&);
    const char* message;  // a part of the message
};

std::string repeated(const std::string& unit, std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += unit;
    return text;
}

class Undrawable : public ::testing::TestWithParam<UndrawableCase> {};

TEST_P(Undrawable, IsRefusedBeforePLplotDraws) {
    const TempFolder folder;
    plot::Figure figure;
    plot::Series s;
    s.x = {1, 2, 3};
    s.y = {3, 1, 2};
    figure.axes[1].series.push_back(s);
    GetParam().make(figure.axes[1]);
    const std::string file = (folder.path() / "p.svg").string();
    try {
        plot::write(figure, file);
        ADD_FAILURE() << GetParam().name << ": written";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("cannot write " + file + ": ", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::is_empty(folder.path())) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Figures, Undrawable,
    ::testing::Values(
        UndrawableCase{"ALongLabel", [](plot::Axes& a) { a.xLabel = std::string(12000, 'a'); },
                       "the x label of axes 1 is 12000 bytes long, more than the 1000 PLplot can draw"},
        UndrawableCase{"ALegendLabelOfCharactersOfThreeBytes",
                       [](plot::Axes& a) {
                           a.series[0].label = repeated("\u20ac", 1400);
                           a.legend = true;
                       },
                       "the legend label of series 1 of axes 1 is 4200 bytes long"},
        UndrawableCase{"FewerYValuesThanXValues", [](plot::Axes& a) { a.series[0].y.pop_back(); },
                       "series 1 of axes 1 has 3 x values and 2 y values"},
        UndrawableCase{"ValuesSpanningMoreThanTheLargestNumber",
                       [](plot::Axes& a) { a.series[0].y = {-1e308, 0, 1e308}; },
                       "the y values of axes 1 reach farther than 1e303 from zero, beyond what PLplot draws"},
        UndrawableCase{"ValuesTooFarFromZero", [](plot::Axes& a) { a.series[0].x = {0, 1, 1e304}; },
                       "the x values of axes 1 reach farther than 1e303 from zero"}),
    [](const ::testing::TestParamInfo<UndrawableCase>& i) { return std::string(i.param.name); });

// Values a unit in the last place apart get an axis that holds them, each at its own height
// (its tick labels, rounded, may read alike); values apart by less than PLplot resolves are
// held at one height.
TEST(PlotSpans, AxesHoldValuesAUnitInTheLastPlaceApart) {
    const TempFolder folder;
    const struct {
        double low, high;
        bool apart;  // drawn at heights of their own
    } cases[] = {{1, std::nextafter(1.0, 2.0), true},
                 {1e16, 1e16 + 2, true},
                 {-2.5e-3, std::nextafter(-2.5e-3, 0.0), true},
                 {1e300, std::nextafter(1e300, HUGE_VAL), true},
                 {0, 5e-324, false},
                 {-3e-300, std::nextafter(-3e-300, 0.0), false}};
    for (const auto& c : cases) {
        plot::Figure figure;
        plot::Series s;
        s.x = {0, 1};
        s.y = {c.low, c.high};
        s.colour = {255, 0, 0};
        figure.axes[1].series.push_back(s);
        const std::string file = (folder.path() / "narrow.svg").string();
        plot::write(figure, file);
        const Svg svg = readSvg(file);
        double bottom = HUGE_VAL, top = -HUGE_VAL;  // of the frame's upright edges
        for (const Polyline& l : svg.lines)
            if (l.stroke == "#000000" && l.points.size() == 2 && l.points[0].first == l.points[1].first)
                for (const auto& p : l.points) bottom = std::min(bottom, p.second), top = std::max(top, p.second);
        ASSERT_LT(bottom + 100, top) << c.low;
        std::vector<std::pair<double, double>> red;
        for (const Polyline& l : svg.lines)
            if (l.stroke == "#FF0000") red.insert(red.end(), l.points.begin(), l.points.end());
        ASSERT_EQ(red.size(), 2u) << c.low;
        EXPECT_EQ(red[1].second - red[0].second > 1, c.apart) << c.low;
        for (const auto& p : red) {
            EXPECT_GE(p.second, bottom - 0.01) << c.low;
            EXPECT_LE(p.second, top + 0.01) << c.low;
        }
    }
}

// PLplot's fatal errors end the print, not the process: a driver that does not load fails each
// print inside PLplot, past every check made before, and PLplot draws the next picture all the
// same, through the driver that loads, however many failed before. PLplot reads its drivers
// once a process, so this runs in a process of its own.
bool printsFailInPLplotAndTheNextOneIsDrawn() {
    const TempFolder folder;
    const std::string drivers = folder.folder("drivers");
    fs::copy_file(PLPLOT_DRIVER_FOLDER "/svg.driver_info", drivers + "/svg.driver_info");
    std::ofstream(drivers + "/svg.so") << "not a library\n";
    for (const char* f : {"cairo.driver_info", "cairo.so"})
        fs::create_symlink(std::string(PLPLOT_DRIVER_FOLDER) + "/" + f, drivers + "/" + f);
    ::setenv("PLPLOT_DRV_DIR", drivers.c_str(), 1);
    plot::Figure figure;
    plot::Series s;
    s.x = {1, 2, 3};
    s.y = {3, 1, 2};
    figure.axes[1].series.push_back(s);
    const std::string svg = (folder.path() / "p.svg").string(), png = (folder.path() / "p.png").string();
    const std::string expected = "cannot write " + svg + ": PLplot: Unable to load driver";
    bool ok = true;
    for (int i = 0; i < 120 && ok; ++i) {
        try {
            plot::write(figure, svg);
            std::fprintf(stderr, "print %d succeeded\n", i + 1);
            ok = false;
        } catch (const std::runtime_error& e) {
            if (e.what() != expected) std::fprintf(stderr, "print %d: %s\n", i + 1, e.what());
            ok = e.what() == expected;
        }
    }
    try {
        plot::write(figure, png);
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "the picture after: %s\n", e.what());
        return false;
    }
    const Rgb image = readPng(png);
    if (image.width != 800 || image.height != 600) ok = false;
    return ok && !fs::exists(svg);
}

TEST(PlotFatal, AFatalErrorEndsThePrintAndPLplotDrawsTheNext) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(printsFailInPLplotAndTheNextOneIsDrawn() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
