// Plotting in the stand-in host: figures of axes holding line and marker series, kept in memory
// (there is no window) and written as SVG or PNG files through PLplot. The host functions
// figure, plot, xlabel, ylabel, title, legend, grid, hold, subplot, print, saveas and close
// work on these figures; programs that draw without a script build a Figure and call write.
//
// The host functions, on the current figure and its current axes (both made when missing):
//   f = figure / figure(n)        a new figure (the lowest free number), or figure n, made
//                                 current; f is its number
//   plot(y) / plot(x, y, format, x2, y2, format2, ...)
//                                 series: y against 1:numel(y), or y against x (vectors of
//                                 equal length, or a matrix y whose rows or columns match x,
//                                 one series per column, or two matrices of one size column
//                                 by column); format is a line format such as 'r--o'.
//                                 Without hold the axes' series and legend are replaced.
//   xlabel(text), ylabel(text), title(text)
//   legend(label, ...) / legend({label, ...})
//                                 labels of the series in order, and the legend shown;
//                                 legend() shows it with the labels set (data1, data2, ...)
//   grid('on' | 'off'), hold('on' | 'off'); grid() and hold() switch
//   subplot(m, n, p)              axes p of an m x n grid, row by row (a different grid
//                                 empties the figure)
//   print(file)                   writes the current figure
//   saveas(f, file)               writes figure f
//   close / close(f) / close('all')
// A wrong argument is a host error "Corvex:plot:..." naming the function; a file that cannot
// be written is "Corvex:plot:CannotWrite" naming the file.
#ifndef CORVEX_STANDIN_PLOT_HPP
#define CORVEX_STANDIN_PLOT_HPP

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "corvex/interp_export.h"

namespace corvex_standin {
namespace plot {

enum class Line { None, Solid, Dashed, Dotted, DashDot };

enum class Marker {
    None, Circle, Plus, Asterisk, Point, Cross, Square, Diamond,
    TriangleUp, TriangleDown, TriangleLeft, TriangleRight, Pentagram, Hexagram
};

struct INTERP_EXPORT Colour {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Colour& o) const { return r == o.r && g == o.g && b == o.b; }
};

struct INTERP_EXPORT Series {
    std::vector<double> x, y;  // of one length; a point with a non-finite coordinate breaks the line
    Line line = Line::Solid;
    Marker marker = Marker::None;
    Colour colour;
    std::string label;  // its legend entry
};

struct INTERP_EXPORT Axes {
    std::string title, xLabel, yLabel;
    bool grid = false;
    bool hold = false;
    bool legend = false;  // shown, with an entry for each series
    std::vector<Series> series;
};

struct INTERP_EXPORT Figure {
    int rows = 1, columns = 1;
    std::map<int, Axes> axes;  // by position, 1 to rows x columns, row by row
    int width = 800, height = 600;  // pixels of a PNG file, points of an SVG file
};

// The colour of the n-th series of axes whose series give none (n from 0), cycling.
INTERP_EXPORT Colour seriesColour(std::size_t n);

// Reads a line format: at most one colour letter (r g b c m y k w), one line style
// (- -- : -.) and one marker (o + * . x s d ^ v < > p h), in any order. A format with a
// marker and no line style draws no line; coloured tells whether it gave a colour. False, with
// the series untouched, for any other text.
INTERP_EXPORT bool parseLineFormat(const std::string& format, Series& series, bool* coloured = nullptr);

// Writes the figure as SVG (".svg", PLplot's SVG driver: text stays text) or PNG (".png", its
// cairo driver), by the file's extension in any case. Axes with no data span 0 to 1; otherwise
// each axis runs between multiples of its tick step that hold all finite points. Throws
// std::runtime_error naming the file when the extension is neither, the figure holds what
// PLplot cannot draw (a text of more than 1000 bytes, x and y of different lengths, values
// farther than 1e303 from zero), the file cannot be written or PLplot fails; PLplot is left
// able to draw the next figure.
INTERP_EXPORT void write(const Figure& figure, const std::string& file);

}  // namespace plot
}  // namespace corvex_standin

#endif
