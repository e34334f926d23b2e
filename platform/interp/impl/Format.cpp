// Formatted text: "sprintf", "fprintf", "num2str", "int2str", "error", "warning", "disp",
// "display", and the display of results of statements without a semicolon.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Builtin.hpp"
#include "Calls.hpp"
#include "InterpInternal.hpp"
#include "Operators.hpp"
#include "corvex/ut.h"

namespace interpi {
namespace lang {

// ---- registration and argument checks

void addValueBuiltin(const std::string& name, ValueBuiltin fn) {
    corvex_standin::interp::addBuiltin(name, [fn, name](int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
        asHostCall([&] {
            Values args;
            args.reserve(static_cast<std::size_t>(nrhs > 0 ? nrhs : 0));
            for (int k = 0; k < nrhs; ++k) args.push_back(Value::borrowedFrom(prhs[k]));
            Values out = fn(args, nlhs);
            const std::size_t slots = static_cast<std::size_t>(nlhs > 1 ? nlhs : 1);
            if (static_cast<int>(out.size()) < nlhs)
                fail("Corvex:interp:TooManyOutputs", "Too many output arguments for " + name + ".");
            for (std::size_t k = 0; k < out.size() && k < slots; ++k) plhs[k] = out[k].release();
        });
    });
}

void checkArgs(const char* fn, const Values& args, std::size_t min, std::size_t max) {
    if (args.size() < min) fail("Corvex:interp:NotEnoughInputs", std::string("Not enough input arguments for ") + fn + ".");
    if (args.size() > max) fail("Corvex:interp:TooManyInputs", std::string("Too many input arguments for ") + fn + ".");
}

double scalarArg(const char* fn, const Values& args, std::size_t k) {
    double v = 0;
    if (k >= args.size() || !scalarValue(args[k].get(), v))
        fail("Corvex:interp:InvalidInput", std::string("Input ") + std::to_string(k + 1) + " of " + fn +
                                               " must be a real scalar.");
    return v;
}

std::string textArg(const char* fn, const Values& args, std::size_t k) {
    std::string s;
    if (k >= args.size() || !textOf(args[k].get(), s))
        fail("Corvex:interp:InvalidInput", std::string("Input ") + std::to_string(k + 1) + " of " + fn +
                                               " must be a character array.");
    return s;
}

const cxArray* dataArg(const char* fn, const Values& args, std::size_t k) {
    if (k >= args.size() || !isPlainData(args[k].get()) || cxIsComplex(args[k].get()))
        fail("Corvex:interp:InvalidInput", std::string("Input ") + std::to_string(k + 1) + " of " + fn +
                                               " must be a real numeric, logical or character array.");
    return args[k].get();
}

std::vector<std::size_t> sizeArgs(const char* fn, const Values& args, std::size_t from) {
    std::vector<double> d;
    if (args.size() == from) return {1, 1};
    if (args.size() == from + 1) {
        d = doublesOf(dataArg(fn, args, from));
        if (d.size() == 1) d.push_back(d[0]);
    } else {
        for (std::size_t k = from; k < args.size(); ++k) {
            std::string t;
            if (textOf(args[k].get(), t)) break;  // a class name such as 'like' or 'double'
            d.push_back(scalarArg(fn, args, k));
        }
    }
    std::vector<std::size_t> dims;
    double total = 1;
    for (double x : d) {
        if (std::isnan(x)) fail("Corvex:interp:InvalidInput", std::string(fn) + ": a size cannot be NaN.");
        const double n = x < 0 ? 0 : std::floor(x);
        total *= n;
        if (total > 2147483647.0) fail("Corvex:interp:TooLarge", std::string(fn) + ": the array would be too large.");
        dims.push_back(static_cast<std::size_t>(n));
    }
    if (dims.size() < 2) dims.resize(2, dims.empty() ? 1 : dims[0]);
    return dims;
}

// ---- numbers and formats

std::string numberText(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
    char buffer[64];
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        std::snprintf(buffer, sizeof buffer, "%.0f", v);
        return std::string(buffer) == "-0" ? "0" : buffer;
    }
    const int digits = std::max(static_cast<int>(std::floor(std::log10(std::fabs(v)))) + 5, 5);
    std::snprintf(buffer, sizeof buffer, "%.*g", std::min(digits, 17), v);
    return buffer;
}

namespace {

std::string unescape(const std::string& f) {
    std::string out;
    for (std::size_t k = 0; k < f.size(); ++k) {
        const char c = f[k];
        if (c != '\\' || k + 1 == f.size()) {
            out += c;
            continue;
        }
        const char n = f[++k];
        switch (n) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '\\': out += '\\'; break;
        default: out += '\\'; out += n; break;
        }
    }
    return out;
}

struct Item {
    bool isText = false;
    std::string text;
    double number = 0;
};

std::vector<Item> itemsOf(const Values& args, std::size_t from) {
    std::vector<Item> items;
    for (std::size_t k = from; k < args.size(); ++k) {
        const cxArray* a = args[k].get();
        Item item;
        if (textOf(a, item.text)) {
            item.isText = true;
            items.push_back(item);
            continue;
        }
        if (!isPlainData(a) || cxIsComplex(a))
            fail("Corvex:interp:InvalidFormatArgument", std::string("Values of class ") + (a ? cxGetClassName(a) : "double") +
                                                            " cannot be formatted.");
        for (double v : doublesOf(a)) {
            Item n;
            n.number = v;
            items.push_back(n);
        }
    }
    return items;
}

struct Spec {
    std::string flags;
    int width = -1;       // -2: from the arguments
    int precision = -1;   // -2: from the arguments
    char conversion = 0;  // 0 for literal text
    std::string literal;
};

std::vector<Spec> parseFormat(const std::string& f) {
    std::vector<Spec> specs;
    Spec lit;
    for (std::size_t k = 0; k < f.size(); ++k) {
        if (f[k] != '%') {
            lit.literal += f[k];
            continue;
        }
        if (k + 1 < f.size() && f[k + 1] == '%') {
            lit.literal += '%';
            ++k;
            continue;
        }
        Spec s;
        std::size_t p = k + 1;
        while (p < f.size() && std::string("-+ #0").find(f[p]) != std::string::npos) s.flags += f[p++];
        auto number = [&](int& out) {
            if (p < f.size() && f[p] == '*') {
                out = -2;
                ++p;
                return;
            }
            if (p < f.size() && std::isdigit(static_cast<unsigned char>(f[p]))) {
                long v = 0;
                while (p < f.size() && std::isdigit(static_cast<unsigned char>(f[p])) && v < 10000) v = v * 10 + (f[p++] - '0');
                out = static_cast<int>(v);
            }
        };
        number(s.width);
        if (p < f.size() && f[p] == '.') {
            ++p;
            s.precision = 0;
            number(s.precision);
        }
        while (p < f.size() && (f[p] == 'l' || f[p] == 'h')) ++p;
        if (p >= f.size() || std::string("diucsfeEgGxXo").find(f[p]) == std::string::npos) {
            // Not a conversion: the text stands as written.
            lit.literal += f.substr(k, p - k);
            k = p - 1;
            continue;
        }
        s.conversion = f[p];
        if (!lit.literal.empty()) specs.push_back(lit);
        lit = Spec();
        specs.push_back(s);
        k = p;
    }
    if (!lit.literal.empty()) specs.push_back(lit);
    return specs;
}

std::string cformat(const Spec& s, int width, int precision, char conversion, const char* length) {
    std::string f = "%" + s.flags;
    if (width >= 0) f += std::to_string(width);
    if (precision >= 0) f += "." + std::to_string(precision);
    return f + length + conversion;
}

// printf of one value, as long as it comes out (a width may ask for thousands of characters).
template <class T>
std::string printed(const std::string& format, T value) {
    const int n = std::snprintf(nullptr, 0, format.c_str(), value);
    if (n <= 0) return std::string();
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(&out[0], out.size(), format.c_str(), value);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string formatNumber(const Spec& s, int width, int precision, double v) {
    char conversion = s.conversion;
    if (!std::isfinite(v))
        return printed(cformat(s, width, -1, 's', ""), std::isnan(v) ? "NaN" : v > 0 ? "Inf" : "-Inf");
    const bool integer = v == std::floor(v);
    if (conversion == 'c' || conversion == 's') {
        // A number that is a character code stands for the character ('?' above the 8-bit codes
        // the interpreter's texts hold); any other is written as with %e.
        if (integer && v >= 0 && v <= 65535)
            return printed(cformat(s, width, -1, 'c', ""), v > 255 ? '?' : static_cast<int>(v));
        conversion = 'e';
    }
    if (conversion == 'd' || conversion == 'i' || conversion == 'u' || conversion == 'x' || conversion == 'X' ||
        conversion == 'o') {
        const bool decimal = conversion != 'x' && conversion != 'X' && conversion != 'o';
        if (!integer) {
            // A number that is no integer is written as with %e.
            conversion = 'e';
        } else if (std::fabs(v) < 9.2e18) {
            if (conversion == 'u') conversion = 'd';
            return printed(cformat(s, width, precision, conversion, "ll"), static_cast<long long>(v));
        } else if (decimal) {
            // An integer too large for 64 bits is still written whole.
            return printed(cformat(s, width, 0, 'f', ""), v);
        } else {
            conversion = 'e';
        }
    }
    return printed(cformat(s, width, precision, conversion, ""), v);
}

}  // namespace

std::string formatText(const std::string& format, const Values& args, std::size_t from) {
    const std::vector<Spec> specs = parseFormat(unescape(format));
    const std::vector<Item> items = itemsOf(args, from);
    std::string out;
    bool anyConversion = false;
    for (const Spec& s : specs) anyConversion = anyConversion || s.conversion;
    if (items.empty() || !anyConversion) {
        for (const Spec& s : specs) out += s.literal;
        return out;
    }
    std::size_t next = 0;
    auto takeNumber = [&](int& into) {
        if (next < items.size() && !items[next].isText) into = static_cast<int>(items[next].number);
        ++next;
    };
    for (;;) {
        for (const Spec& s : specs) {
            if (!s.conversion) {
                out += s.literal;
                continue;
            }
            if (next >= items.size()) return out;
            int width = s.width, precision = s.precision;
            if (width == -2) takeNumber(width);
            if (precision == -2) takeNumber(precision);
            if (next >= items.size()) return out;
            const Item& item = items[next++];
            if (item.isText) {
                if (s.conversion == 's' || s.conversion == 'c') {
                    std::string field = item.text;
                    if (precision >= 0 && static_cast<std::size_t>(precision) < field.size()) field.resize(precision);
                    const bool left = s.flags.find('-') != std::string::npos;
                    if (width > 0 && field.size() < static_cast<std::size_t>(width))
                        field = left ? field + std::string(width - field.size(), ' ')
                                     : std::string(width - field.size(), ' ') + field;
                    out += field;
                } else {
                    for (unsigned char c : item.text) out += formatNumber(s, width, precision, c);
                }
                continue;
            }
            out += formatNumber(s, width, precision, item.number);
        }
        if (next >= items.size()) return out;
    }
}

// ---- disp and display

namespace {

std::string brief(const cxArray* a);

std::string rowText(const cxArray* a, std::size_t row, const char* separator) {
    const std::size_t m = cxGetM(a), n = cxGetNumberOfElements(a) / (m ? m : 1);
    std::string line;
    for (std::size_t c = 0; c < n; ++c) {
        const double v = elementAt(a, row + c * m);
        char buffer[40];
        // Integers of up to nine digits are shown whole, as the host's short format does.
        if (v == std::floor(v) && std::fabs(v) < 1e9)
            std::snprintf(buffer, sizeof buffer, "%.0f", v == 0 ? 0.0 : v);
        else
            std::snprintf(buffer, sizeof buffer, "%.6g", v);
        if (std::isnan(v)) std::snprintf(buffer, sizeof buffer, "NaN");
        if (std::isinf(v)) std::snprintf(buffer, sizeof buffer, v > 0 ? "Inf" : "-Inf");
        line += (c ? separator : "") + std::string(buffer);
    }
    return line;
}

std::string sizeOnly(const cxArray* a) {
    std::string s;
    const Dims d = dimsOf(a);
    for (std::size_t k = 0; k < d.size(); ++k) s += (k ? "x" : "") + std::to_string(d[k]);
    return s + " " + cxGetClassName(a);
}

// One line's worth of a value: a text as it stands, numbers of at most one row, anything else
// its size and class in brackets.
std::string brief(const cxArray* a) {
    if (!a) return "[]";
    std::string t;
    if (textOf(a, t) && cxGetM(a) <= 1) return t;
    if (isPlainData(a) && !cxIsComplex(a) && cxGetM(a) <= 1 && cxGetNumberOfDimensions(a) == 2) {
        const std::size_t n = cxGetNumberOfElements(a);
        if (n == 0) return "[]";
        return n > 1 ? "[" + rowText(a, 0, " ") + "]" : rowText(a, 0, " ");
    }
    if (cxIsFunctionHandle(a)) {
        const char* name = cxFunctionHandleToString(a);
        const std::string text = name ? name : "";
        return !text.empty() && text[0] == '@' ? text : "@" + text;
    }
    return "[" + sizeOnly(a) + "]";
}

}  // namespace

std::string dispText(const Value& v) {
    const cxArray* a = v.get();
    if (!a) return "";
    std::string t;
    if (cxIsChar(a)) {
        const std::size_t m = cxGetM(a), n = m ? cxGetNumberOfElements(a) / m : 0;
        std::string out;
        for (std::size_t r = 0; r < m; ++r) {
            std::string line;
            for (std::size_t c = 0; c < n; ++c) {
                const cxChar ch = cxGetChars(a)[r + c * m];
                line += ch > 255 ? '?' : static_cast<char>(ch);
            }
            out += line + "\n";
        }
        return out;
    }
    if (cxIsStruct(a) && cxGetNumberOfElements(a) == 1) {
        std::string out;
        for (int f = 0; f < cxGetNumberOfFields(a); ++f)
            out += std::string("    ") + cxGetFieldNameByNumber(a, f) + ": " + brief(cxGetFieldByNumber(a, 0, f)) + "\n";
        return out;
    }
    if (isPlainData(a) && !cxIsComplex(a) && cxGetNumberOfDimensions(a) == 2) {
        if (cxGetNumberOfElements(a) == 0) return "";
        std::string out;
        for (std::size_t r = 0; r < cxGetM(a); ++r) out += rowText(a, r, "   ") + "\n";
        return out;
    }
    if (cxIsCell(a) && cxGetNumberOfElements(a) > 0 && cxGetNumberOfDimensions(a) == 2) {
        std::string out;
        const std::size_t m = cxGetM(a), n = cxGetN(a);
        for (std::size_t r = 0; r < m; ++r) {
            std::string line;
            for (std::size_t c = 0; c < n; ++c) {
                const cxArray* e = cxGetCell(a, r + c * m);
                std::string b = brief(e);
                if (e && cxIsChar(e) && cxGetM(e) <= 1) b = "'" + b + "'";
                line += (c ? "    " : "    ") + (c ? b : b);
            }
            out += line + "\n";
        }
        return out;
    }
    if (cxIsStruct(a)) {
        std::string out = "  " + sizeOnly(a) + " array with fields:\n";
        for (int f = 0; f < cxGetNumberOfFields(a); ++f) out += std::string("    ") + cxGetFieldNameByNumber(a, f) + "\n";
        return out;
    }
    return brief(a) + "\n";
}

void dispValue(const Value& v) {
    // Objects print themselves when their class says how.
    if (isObject(v.get())) {
        Values out;
        if (dispatchToObjects("disp", {v}, out)) return;
    }
    const std::string text = dispText(v);
    if (!text.empty()) utPrintf("%s", text.c_str());
}

void display(const std::string& name, const Value& v) {
    const cxArray* a = v.get();
    if (isObject(a)) {
        utPrintf("%s =\n", name.c_str());
        dispValue(v);
        return;
    }
    const std::string text = dispText(v);
    const bool oneLine = text.size() > 0 && text.find('\n') == text.size() - 1 && !cxIsStruct(a) && !cxIsCell(a);
    if (a && cxIsChar(a) && cxGetM(a) <= 1) {
        utPrintf("%s = '%s'\n", name.c_str(), textOrEmpty(a).c_str());
    } else if (oneLine && cxGetM(a) == 1) {
        utPrintf("%s = %s", name.c_str(), text.c_str());
    } else if (text.empty()) {
        utPrintf("%s = [](%s)\n", name.c_str(), sizeText(a).c_str());
    } else {
        utPrintf("%s =\n", name.c_str());
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            utPrintf("    %s\n", text.substr(start, end - start).c_str());
            start = end + 1;
        }
    }
}

namespace {

void print(int fid, const std::string& text) {
    if (fid == 2) {
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
    } else {
        utPrintf("%s", text.c_str());
    }
}

// error('id:part', format, ...), error(format, ...), error(message) and error(struct): the id
// is the first argument when it holds a ':' and no blank and more arguments follow.
std::pair<std::string, std::string> messageOf(const char* fn, const Values& args) {
    checkArgs(fn, args, 1, 1u << 20);
    if (cxIsStruct(args[0].get())) {
        const cxArray* s = args[0].get();
        return {textOrEmpty(cxGetField(s, 0, "identifier")), textOrEmpty(cxGetField(s, 0, "message"))};
    }
    const std::string first = textArg(fn, args, 0);
    if (args.size() == 1) return {"", first};
    const bool isId = first.find(':') != std::string::npos && first.find_first_of(" \t\n") == std::string::npos &&
                      first.back() != ':';
    if (isId) return {first, formatText(textArg(fn, args, 1), args, 2)};
    return {"", formatText(first, args, 1)};
}

const bool registered = [] {
    addValueBuiltin("sprintf", [](const Values& args, int) {
        checkArgs("sprintf", args, 1, 1u << 20);
        return Values{text(formatText(textArg("sprintf", args, 0), args, 1))};
    });
    addValueBuiltin("fprintf", [](const Values& args, int nargout) {
        checkArgs("fprintf", args, 1, 1u << 20);
        int fid = 1;
        std::size_t at = 0;
        double d = 0;
        if (!cxIsChar(args[0].get()) && scalarValue(args[0].get(), d)) {
            fid = static_cast<int>(d);
            if (fid != 1 && fid != 2)
                fail("Corvex:interp:fprintf:InvalidFile", "fprintf writes to standard output (1) or error (2) only.");
            at = 1;
        }
        const std::string t = formatText(textArg("fprintf", args, at), args, at + 1);
        print(fid, t);
        if (nargout > 0) return Values{number(static_cast<double>(t.size()))};
        return Values{};
    });
    addValueBuiltin("num2str", [](const Values& args, int) {
        checkArgs("num2str", args, 1, 2);
        if (cxIsChar(args[0].get())) return Values{args[0]};
        if (args.size() == 2) {
            if (cxIsChar(args[1].get())) {
                // The format runs over the elements in order, the host's rows for a row; leading
                // blanks are trimmed even where the format asks for a width.
                const cxArray* a = dataArg("num2str", args, 0);
                if (cxGetNumberOfDimensions(a) != 2 || cxGetM(a) > 1)
                    fail("Corvex:interp:InvalidInput", "num2str with a format takes a scalar or a row vector.");
                const std::string t = formatText(textArg("num2str", args, 1), {args[0]}, 0);
                const std::size_t start = t.find_first_not_of(' ');
                return Values{text(start == std::string::npos ? std::string() : t.substr(start))};
            }
            const int digits = static_cast<int>(scalarArg("num2str", args, 1));
            std::string out;
            for (double v : doublesOf(dataArg("num2str", args, 0))) {
                char buffer[64];
                std::snprintf(buffer, sizeof buffer, "%.*g", std::max(1, std::min(digits, 17)), v);
                out += (out.empty() ? "" : "  ") + std::string(buffer);
            }
            return Values{text(out)};
        }
        const cxArray* a = dataArg("num2str", args, 0);
        if (cxIsLogical(a) || cxGetNumberOfElements(a) != 1) {
            std::string out;
            for (std::size_t r = 0; r < cxGetM(a); ++r) {
                std::string line;
                const std::size_t n = cxGetM(a) ? cxGetNumberOfElements(a) / cxGetM(a) : 0;
                for (std::size_t c = 0; c < n; ++c)
                    line += (c ? "  " : "") + numberText(elementAt(a, r + c * cxGetM(a)));
                out += line;
                if (r + 1 < cxGetM(a)) out += "\n";
            }
            return Values{text(out)};
        }
        return Values{text(numberText(elementAt(a, 0)))};
    });
    addValueBuiltin("int2str", [](const Values& args, int) {
        checkArgs("int2str", args, 1, 1);
        std::string out;
        for (double v : doublesOf(dataArg("int2str", args, 0))) out += (out.empty() ? "" : "  ") + numberText(std::round(v));
        return Values{text(out)};
    });
    addValueBuiltin("error", [](const Values& args, int) -> Values {
        const auto m = messageOf("error", args);
        if (m.second.empty() && args.size() == 1 && !cxIsStruct(args[0].get())) return {};  // error('') does nothing
        fail(m.first, m.second);
    });
    addValueBuiltin("warning", [](const Values& args, int nargout) {
        Values states;
        if (warningStateCall(args, nargout, states)) return states;
        const auto m = messageOf("warning", args);
        cxWarningMsgIdAndTxt(m.first.c_str(), "%s", m.second.c_str());
        return Values{};
    });
    addValueBuiltin("disp", [](const Values& args, int) {
        checkArgs("disp", args, 1, 1);
        dispValue(args[0]);
        return Values{};
    });
    addValueBuiltin("display", [](const Values& args, int) {
        checkArgs("display", args, 1, 2);
        display(args.size() > 1 ? textArg("display", args, 1) : std::string("ans"), args[0]);
        return Values{};
    });
    return true;
}();

}  // namespace

}  // namespace lang
}  // namespace interpi
