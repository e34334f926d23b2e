// Curves and samples over one axis pair, written as an SVG picture: the ranges follow the data,
// each series gets its colour and a line of the legend, and the caption names both ranges.
// Header-only, for the host runner's picture function and the demos.
#ifndef PMHOST_SVGPICTURE_HPP
#define PMHOST_SVGPICTURE_HPP

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace svg_picture {

struct Series {
    std::string label;
    std::vector<double> x, y;  // of one length; a non-finite value breaks the line
    bool points = false;       // drawn as dots instead of a line
};

struct Picture {
    std::string xLabel, yLabel;
    std::vector<Series> series;
};

namespace detail {

// Text as SVG character data or an attribute value.
inline std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

struct Range {
    double low = HUGE_VAL, high = -HUGE_VAL;
    void add(double v) {
        if (!std::isfinite(v)) return;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // An empty or flat range is widened so that the picture can place its values.
    void settle() {
        if (low > high) low = 0, high = 1;
        if (low == high) {
            const double pad = low == 0 ? 1 : std::abs(low) * 0.1;
            low -= pad;
            high += pad;
        }
    }
};

}  // namespace detail

// Throws std::runtime_error when the file cannot be written or a series' x and y differ in length.
inline void write(const std::string& file, const Picture& p) {
    static const char* const colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e",
                                          "#9467bd", "#8c564b", "#e377c2", "#7f7f7f"};
    detail::Range xr, yr;
    for (const Series& s : p.series) {
        if (s.x.size() != s.y.size())
            throw std::runtime_error("the series '" + s.label + "' has " + std::to_string(s.x.size()) +
                                     " x values and " + std::to_string(s.y.size()) + " y values");
        for (std::size_t i = 0; i < s.x.size(); ++i) {
            if (!std::isfinite(s.x[i]) || !std::isfinite(s.y[i])) continue;
            xr.add(s.x[i]);
            yr.add(s.y[i]);
        }
    }
    xr.settle();
    yr.settle();
    const double w = 640, h = 360, left = 60, right = 20, top = 20, bottom = 40;
    auto px = [&](double x) { return left + (w - left - right) * (x - xr.low) / (xr.high - xr.low); };
    auto py = [&](double y) { return top + (h - top - bottom) * (yr.high - y) / (yr.high - yr.low); };
    std::ofstream out(file);
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w << "\" height=\"" << h << "\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    const double axisY = yr.low <= 0 && yr.high >= 0 ? py(0) : h - bottom;
    out << "<line x1=\"" << left << "\" y1=\"" << axisY << "\" x2=\"" << w - right << "\" y2=\"" << axisY
        << "\" stroke=\"#999\"/>\n"
        << "<line x1=\"" << left << "\" y1=\"" << top << "\" x2=\"" << left << "\" y2=\"" << h - bottom
        << "\" stroke=\"#999\"/>\n"
        << "<text x=\"" << left << "\" y=\"" << h - 12 << "\" font-size=\"12\">" << detail::escaped(p.xLabel)
        << " from " << xr.low << " to " << xr.high << "; " << detail::escaped(p.yLabel) << " from " << yr.low
        << " to " << yr.high << "</text>\n";
    for (std::size_t k = 0; k < p.series.size(); ++k) {
        const Series& s = p.series[k];
        const std::string colour = colours[k % (sizeof colours / sizeof colours[0])];
        if (s.points) {
            for (std::size_t i = 0; i < s.x.size(); ++i)
                if (std::isfinite(s.x[i]) && std::isfinite(s.y[i]))
                    out << "<circle cx=\"" << px(s.x[i]) << "\" cy=\"" << py(s.y[i]) << "\" r=\"2.5\" fill=\""
                        << colour << "\"/>\n";
        } else {
            bool open = false;
            for (std::size_t i = 0; i <= s.x.size(); ++i) {
                const bool finite = i < s.x.size() && std::isfinite(s.x[i]) && std::isfinite(s.y[i]);
                if (finite && !open) {
                    out << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"2\" points=\"";
                    open = true;
                }
                if (finite) out << px(s.x[i]) << "," << py(s.y[i]) << " ";
                if (!finite && open) {
                    out << "\"/>\n";
                    open = false;
                }
            }
        }
        out << "<text x=\"" << w - right - 150 << "\" y=\"" << top + 14 * (k + 1) << "\" font-size=\"12\" fill=\""
            << colour << "\">" << detail::escaped(s.label) << "</text>\n";
    }
    out << "</svg>\n";
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file);
}

}  // namespace svg_picture

#endif
