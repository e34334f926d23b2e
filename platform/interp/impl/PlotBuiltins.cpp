// The host's plotting functions over the figures of corvex_standin/plot.hpp: the figures live
// in memory from the first call that needs one until they are closed or the host is reset.
#include <climits>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "InterpInternal.hpp"
#include "corvex_standin/plot.hpp"
#include "corvex_standin/ut.hpp"

namespace interpi {

namespace {

namespace plot = corvex_standin::plot;

struct Open {
    plot::Figure figure;
    int axes = 1;
};

struct Plots {
    std::map<int, Open> figures;
    int current = 0;  // 0 while there is none
};

Plots& plots() {
    static Plots p;
    return p;
}

void resetPlots() { plots() = Plots(); }

[[noreturn]] void invalid(const char* function, const std::string& text) {
    raise("Corvex:plot:InvalidInput", std::string(function) + ": " + text);
}

Open& currentFigure() {
    Plots& p = plots();
    if (p.current == 0) p.current = 1;
    return p.figures[p.current];
}

plot::Axes& currentAxes() {
    Open& f = currentFigure();
    return f.figure.axes[f.axes];
}

std::string ordinal(int i) { return "input " + std::to_string(i + 1); }

// Code units as the interpreter keeps them: the bytes of UTF-8 text from a script file, or
// characters of the host's own (up to U+FFFF), either way UTF-8 for PLplot.
std::string utf8Of(const cxArray* a) {
    const cxChar* c = cxGetChars(a);
    const std::size_t n = cxGetNumberOfElements(a);
    std::string bytes;
    bool asBytes = true;
    for (std::size_t i = 0; i < n && asBytes; ++i) {
        if (c[i] > 0xff) asBytes = false;
        bytes += static_cast<char>(c[i]);
    }
    if (asBytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            const unsigned char b = static_cast<unsigned char>(bytes[i]);
            const std::size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
            if (length == 0 || i + length > bytes.size()) break;
            std::size_t k = 1;
            while (k < length && (static_cast<unsigned char>(bytes[i + k]) & 0xc0) == 0x80) ++k;
            if (k < length) break;
            i += length;
        }
        if (i == bytes.size()) return bytes;
    }
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned v = c[i] >= 0xd800 && c[i] < 0xe000 ? '?' : c[i];
        if (v < 0x80) {
            out += static_cast<char>(v);
        } else if (v < 0x800) {
            out += static_cast<char>(0xc0 | (v >> 6));
            out += static_cast<char>(0x80 | (v & 0x3f));
        } else {
            out += static_cast<char>(0xe0 | (v >> 12));
            out += static_cast<char>(0x80 | ((v >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (v & 0x3f));
        }
    }
    return out;
}

std::string textAt(const char* function, int nrhs, cxArray** prhs, int i) {
    if (i >= nrhs || !prhs[i] || !cxIsChar(prhs[i])) invalid(function, ordinal(i) + " must be text.");
    return utf8Of(prhs[i]);
}

bool isData(const cxArray* a) { return a && (cxIsNumeric(a) || cxIsLogical(a)) && !cxIsComplex(a) && !cxIsSparse(a); }

// A whole number from 1 to the bound.
int countAt(const char* function, int nrhs, cxArray** prhs, int i, int bound = INT_MAX) {
    const cxArray* a = i < nrhs ? prhs[i] : nullptr;
    double v = 0;
    if (isData(a) && cxGetNumberOfElements(a) == 1) cxConvertBufferToType(&v, cxDOUBLE_CLASS, cxGetData(a), cxGetClassID(a), 1);
    if (!(v >= 1 && v <= bound && v == std::floor(v)))
        invalid(function, ordinal(i) + (bound == INT_MAX ? std::string(" must be a positive whole number.")
                                                         : " must be a whole number from 1 to " + std::to_string(bound) + "."));
    return static_cast<int>(v);
}

// The columns of a data array as vectors, a vector as one column.
std::vector<std::vector<double>> columnsOf(const cxArray* a) {
    const std::size_t n = cxGetNumberOfElements(a);
    std::vector<double> all(n);
    if (n) cxConvertBufferToType(all.data(), cxDOUBLE_CLASS, cxGetData(a), cxGetClassID(a), n);
    const std::size_t rows = cxGetM(a);
    if (rows == 1 || cxGetN(a) == 1 || n == 0) return {all};
    std::vector<std::vector<double>> columns;
    for (std::size_t at = 0; at < n; at += rows) columns.emplace_back(all.begin() + at, all.begin() + at + rows);
    return columns;
}

std::vector<std::vector<double>> rowsOf(const std::vector<std::vector<double>>& columns) {
    std::vector<std::vector<double>> rows(columns.front().size(), std::vector<double>(columns.size()));
    for (std::size_t j = 0; j < columns.size(); ++j)
        for (std::size_t i = 0; i < columns[j].size(); ++i) rows[i][j] = columns[j][i];
    return rows;
}

bool isVector(const cxArray* a) { return cxGetNumberOfDimensions(a) == 2 && (cxGetM(a) <= 1 || cxGetN(a) <= 1); }

// The series of one x, y pair: a vector against a vector of its length, each column (or row)
// of a matrix against a vector of its length, or two matrices of one size column by column.
std::vector<plot::Series> pairSeries(const cxArray* x, const cxArray* y, int at) {
    if (cxGetNumberOfDimensions(y) > 2 || (x && cxGetNumberOfDimensions(x) > 2))
        invalid("plot", "the data of " + ordinal(at) + " has more than two dimensions.");
    std::vector<std::vector<double>> ys = columnsOf(y), xs;
    if (!x) {
        xs.emplace_back();
        for (std::size_t i = 0; i < ys.front().size(); ++i) xs.front().push_back(static_cast<double>(i + 1));
    } else {
        xs = columnsOf(x);
        const bool xv = isVector(x), yv = isVector(y);
        auto matched = [](std::vector<std::vector<double>>& matrix, std::size_t length, const cxArray* a) {
            if (cxGetM(a) == length) return true;
            if (cxGetN(a) != length) return false;
            matrix = rowsOf(matrix);
            return true;
        };
        bool fits = true;
        if (xv && yv) fits = cxGetNumberOfElements(x) == cxGetNumberOfElements(y);
        else if (xv) fits = matched(ys, cxGetNumberOfElements(x), y);
        else if (yv) fits = matched(xs, cxGetNumberOfElements(y), x);
        else fits = cxGetM(x) == cxGetM(y) && cxGetN(x) == cxGetN(y);
        if (!fits)
            invalid("plot", "the x data of " + ordinal(at) + " (" + std::to_string(cxGetM(x)) + " x " +
                                std::to_string(cxGetN(x)) + ") does not fit its y data (" + std::to_string(cxGetM(y)) +
                                " x " + std::to_string(cxGetN(y)) + ").");
    }
    std::vector<plot::Series> out(std::max(xs.size(), ys.size()));
    for (std::size_t k = 0; k < out.size(); ++k) {
        out[k].x = xs[xs.size() == 1 ? 0 : k];
        out[k].y = ys[ys.size() == 1 ? 0 : k];
    }
    return out;
}

void figure(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    checkCounts("figure", nlhs, 1, nrhs, 0, 1);
    Plots& p = plots();
    int n = 1;
    if (nrhs == 1) n = countAt("figure", nrhs, prhs, 0);
    else
        while (p.figures.count(n)) ++n;
    p.figures[n];
    p.current = n;
    if (nlhs > 0) plhs[0] = cxCreateDoubleScalar(n);
}

void plotFunction(int nlhs, cxArray**, int nrhs, cxArray** prhs) {
    checkCounts("plot", nlhs, 0, nrhs, 1, INT_MAX);
    struct Added {
        plot::Series series;
        bool coloured;
    };
    std::vector<Added> added;
    for (int i = 0; i < nrhs;) {
        if (!isData(prhs[i])) invalid("plot", ordinal(i) + " must be real numbers.");
        const int first = i;
        const cxArray* x = nullptr;
        const cxArray* y = prhs[i++];
        if (i < nrhs && isData(prhs[i])) x = y, y = prhs[i++];
        std::vector<plot::Series> pair = pairSeries(x, y, first);
        bool coloured = false;
        if (i < nrhs && prhs[i] && cxIsChar(prhs[i])) {
            const std::string format = utf8Of(prhs[i]);
            plot::Series style;
            if (!plot::parseLineFormat(format, style, &coloured))
                invalid("plot", "'" + format + "' (" + ordinal(i) + ") is no line format.");
            for (plot::Series& s : pair) {
                s.line = style.line;
                s.marker = style.marker;
                s.colour = style.colour;
            }
            ++i;
        }
        for (plot::Series& s : pair) added.push_back({std::move(s), coloured});
    }
    plot::Axes& axes = currentAxes();
    if (!axes.hold) {
        axes.series.clear();
        axes.legend = false;
    }
    for (Added& a : added) {
        if (!a.coloured) a.series.colour = plot::seriesColour(axes.series.size());
        axes.series.push_back(std::move(a.series));
    }
}

template <std::string plot::Axes::*Field>
void axesText(const char* function, int nlhs, int nrhs, cxArray** prhs) {
    checkCounts(function, nlhs, 0, nrhs, 1, 1);
    currentAxes().*Field = textAt(function, nrhs, prhs, 0);
}

void legend(int nlhs, cxArray**, int nrhs, cxArray** prhs) {
    checkCounts("legend", nlhs, 0, nrhs, 0, INT_MAX);
    std::vector<std::string> labels;
    if (nrhs == 1 && prhs[0] && cxIsCell(prhs[0])) {
        for (std::size_t k = 0; k < cxGetNumberOfElements(prhs[0]); ++k) {
            const cxArray* c = cxGetCell(prhs[0], k);
            if (!c || !cxIsChar(c)) invalid("legend", "label " + std::to_string(k + 1) + " of the cell must be text.");
            labels.push_back(utf8Of(c));
        }
    } else if (nrhs == 1 && prhs[0] && cxIsChar(prhs[0]) && cxGetM(prhs[0]) > 1) {
        // A char matrix (num2str of a column): a label per row, without its trailing blanks.
        const cxArray* rows = prhs[0];
        const std::size_t m = cxGetM(rows), n = cxGetNumberOfElements(rows) / m;
        for (std::size_t r = 0; r < m; ++r) {
            std::size_t width = n;
            while (width > 0 && cxGetChars(rows)[r + (width - 1) * m] == ' ') --width;
            const std::size_t dims[2] = {1, width};
            cxArray* row = cxCreateCharArray(2, dims);
            for (std::size_t k = 0; k < width; ++k) cxGetChars(row)[k] = cxGetChars(rows)[r + k * m];
            labels.push_back(utf8Of(row));
            cxDestroyArray(row);
        }
    } else {
        for (int k = 0; k < nrhs; ++k) labels.push_back(textAt("legend", nrhs, prhs, k));
    }
    plot::Axes& axes = currentAxes();
    if (labels.size() > axes.series.size())
        invalid("legend", std::to_string(labels.size()) + " labels for " + std::to_string(axes.series.size()) +
                              " series.");
    for (std::size_t k = 0; k < axes.series.size(); ++k) {
        std::string& label = axes.series[k].label;
        if (nrhs == 0) {
            if (label.empty()) label = "data" + std::to_string(k + 1);
        } else {
            label = k < labels.size() ? labels[k] : "";
        }
    }
    axes.legend = true;
}

// A switch's new state: set by 'on' or 'off', turned over without an input.
bool onOff(const char* function, bool (*state)(), int nlhs, int nrhs, cxArray** prhs) {
    checkCounts(function, nlhs, 0, nrhs, 0, 1);
    if (nrhs == 0) return !state();
    const std::string word = textAt(function, nrhs, prhs, 0);
    if (word != "on" && word != "off") invalid(function, "give 'on' or 'off', not '" + word + "'.");
    return word == "on";
}

void subplot(int nlhs, cxArray**, int nrhs, cxArray** prhs) {
    checkCounts("subplot", nlhs, 0, nrhs, 3, 3);
    const int rows = countAt("subplot", nrhs, prhs, 0, 1000), columns = countAt("subplot", nrhs, prhs, 1, 1000);
    const int p = countAt("subplot", nrhs, prhs, 2, rows * columns);
    Open& f = currentFigure();
    if (f.figure.rows != rows || f.figure.columns != columns) {
        f.figure.axes.clear();
        f.figure.rows = rows;
        f.figure.columns = columns;
    }
    f.axes = p;
    f.figure.axes[p];
}

void writeFigure(const Open& f, const std::string& file) {
    try {
        plot::write(f.figure, file);
    } catch (const std::runtime_error& e) {
        raise("Corvex:plot:CannotWrite", e.what());
    }
}

void print(int nlhs, cxArray**, int nrhs, cxArray** prhs) {
    checkCounts("print", nlhs, 0, nrhs, 1, 1);
    const std::string file = textAt("print", nrhs, prhs, 0);
    if (plots().current == 0) raise("Corvex:plot:NoFigure", "print: there is no figure to print.");
    writeFigure(currentFigure(), file);
}

Open& figureAt(const char* function, int nrhs, cxArray** prhs, int i) {
    const int n = countAt(function, nrhs, prhs, i);
    auto it = plots().figures.find(n);
    if (it == plots().figures.end())
        raise("Corvex:plot:NoFigure", std::string(function) + ": there is no figure " + std::to_string(n) + ".");
    return it->second;
}

void saveas(int nlhs, cxArray**, int nrhs, cxArray** prhs) {
    checkCounts("saveas", nlhs, 0, nrhs, 2, 2);
    const Open& f = figureAt("saveas", nrhs, prhs, 0);
    writeFigure(f, textAt("saveas", nrhs, prhs, 1));
}

void close(int nlhs, cxArray**, int nrhs, cxArray** prhs) {
    checkCounts("close", nlhs, 0, nrhs, 0, 1);
    Plots& p = plots();
    if (nrhs == 1 && prhs[0] && cxIsChar(prhs[0])) {
        const std::string word = utf8Of(prhs[0]);
        if (word != "all") invalid("close", "give a figure number or 'all', not '" + word + "'.");
        p = Plots();
        return;
    }
    int n = p.current;
    if (nrhs == 1) {
        n = countAt("close", nrhs, prhs, 0);
        figureAt("close", nrhs, prhs, 0);
    }
    p.figures.erase(n);
    if (n == p.current) p.current = p.figures.empty() ? 0 : p.figures.rbegin()->first;
}

bool registerAll() {
    using corvex_standin::interp::addBuiltin;
    addBuiltin("figure", figure);
    addBuiltin("plot", plotFunction);
    addBuiltin("xlabel", [](int nlhs, cxArray**, int nrhs, cxArray** prhs) {
        axesText<&plot::Axes::xLabel>("xlabel", nlhs, nrhs, prhs);
    });
    addBuiltin("ylabel", [](int nlhs, cxArray**, int nrhs, cxArray** prhs) {
        axesText<&plot::Axes::yLabel>("ylabel", nlhs, nrhs, prhs);
    });
    addBuiltin("title", [](int nlhs, cxArray**, int nrhs, cxArray** prhs) {
        axesText<&plot::Axes::title>("title", nlhs, nrhs, prhs);
    });
    addBuiltin("legend", legend);
    addBuiltin("grid", [](int nlhs, cxArray**, int nrhs, cxArray** prhs) {
        const bool on = onOff("grid", [] { return currentAxes().grid; }, nlhs, nrhs, prhs);
        currentAxes().grid = on;
    });
    addBuiltin("hold", [](int nlhs, cxArray**, int nrhs, cxArray** prhs) {
        const bool on = onOff("hold", [] { return currentAxes().hold; }, nlhs, nrhs, prhs);
        currentAxes().hold = on;
    });
    addBuiltin("subplot", subplot);
    addBuiltin("print", print);
    addBuiltin("saveas", saveas);
    addBuiltin("close", close);
    corvex_standin::addResetFunction(&resetPlots);
    return true;
}

const bool registered = registerAll();

}  // namespace

}  // namespace interpi
