// The host functions "mat2str" (the text of a value as the host writes it) and "evalc" (the
// text a command prints). The interpreter's evalc knows one command: disp of a literal, as
// mat2str writes a 1 x 1 value.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "InterpInternal.hpp"
#include "Value.hpp"
#include "WideIntegers.hpp"
#include "corvex_standin/ut.hpp"

namespace interpi {

namespace {

// A number with that many significant digits.
std::string numberText(double v, int digits) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
    const int n = std::snprintf(nullptr, 0, "%.*g", digits, v);
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(&text[0], text.size(), "%.*g", digits, v);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

// Element k of a numeric or logical array as the host writes it; a 64-bit integer whole.
std::string elementText(const cxArray* a, std::size_t k, int digits) {
    if (lang::isWideInteger(cxGetClassID(a))) {
        char buffer[48];
        return lang::wholeDigits(lang::wideAt(cxGetData(a), cxGetClassID(a), k), buffer);
    }
    double v = 0.0;
    const std::size_t size = cxGetElementSize(a);
    cxConvertBufferToType(&v, cxDOUBLE_CLASS, static_cast<const char*>(cxGetData(a)) + k * size,
                          cxGetClassID(a), 1);
    if (cxIsLogical(a)) return v != 0.0 ? "true" : "false";
    return numberText(v, digits);
}

std::string quoted(const cxArray* a, std::size_t row) {
    const std::size_t m = cxGetM(a), n = cxGetN(a);
    std::string text = "'";
    for (std::size_t c = 0; c < n; ++c) {
        const cxChar code = cxGetChars(a)[row + c * m];
        const char ch = code > 255 ? '?' : static_cast<char>(static_cast<unsigned char>(code));
        text += ch;
        if (ch == '\'') text += '\'';
    }
    return text + "'";
}

// mat2str(x) and mat2str(x, n): a 2-D numeric, logical or char array, its numbers with n
// significant digits (15 when not given); scalars without brackets, rows separated by ';',
// empty arrays as zeros(m,n) ('' for an empty char array).
void mat2str(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    checkCounts("mat2str", nlhs, 1, nrhs, 1, 2);
    const cxArray* a = prhs[0];
    if (!a || !(cxIsNumeric(a) || cxIsLogical(a) || cxIsChar(a)) || cxIsSparse(a) ||
        cxIsComplex(a) || cxGetNumberOfDimensions(a) != 2)
        raise("Corvex:interp:mat2str:InvalidInput",
              "mat2str takes a 2-D real numeric, logical or character array.");
    int digits = 15;
    if (nrhs > 1) {
        const cxArray* n = prhs[1];
        const double d = n && cxIsNumeric(n) && !cxIsComplex(n) && cxGetNumberOfElements(n) == 1 ? cxGetScalar(n) : 0;
        if (!(d >= 1 && d <= 1000) || d != std::floor(d))
            raise("Corvex:interp:mat2str:InvalidInput",
                  "The precision of mat2str must be a whole number of significant digits from 1 to 1000.");
        digits = static_cast<int>(d);
    }
    const std::size_t m = cxGetM(a), n = cxGetN(a);
    std::string text;
    if (cxIsChar(a)) {
        if (m <= 1) {
            text = m == 0 ? "''" : quoted(a, 0);
        } else {
            text = "[";
            for (std::size_t r = 0; r < m; ++r) text += (r ? ";" : "") + quoted(a, r);
            text += "]";
        }
    } else if (m * n == 0) {
        text = "zeros(" + std::to_string(m) + "," + std::to_string(n) + ")";
    } else if (m * n == 1) {
        text = elementText(a, 0, digits);
    } else {
        text = "[";
        for (std::size_t r = 0; r < m; ++r) {
            if (r) text += ";";
            for (std::size_t c = 0; c < n; ++c) text += (c ? " " : "") + elementText(a, r + c * m, digits);
        }
        text += "]";
    }
    plhs[0] = lang::text(text).release();
}

[[noreturn]] void unsupported(const std::string& command) {
    raise("Corvex:interp:evalc:UnsupportedCommand",
          "evalc of the interpreter runs disp of a scalar literal only, not '" + command + "'.");
}

// The value of a literal as mat2str writes a 1 x 1 value: a number (NaN and Inf included),
// true or false, or a quoted text.
cxArray* literal(const std::string& text, const std::string& command) {
    if (text == "true" || text == "false") return cxCreateLogicalScalar(text == "true");
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        std::string chars;
        for (std::size_t k = 1; k + 1 < text.size(); ++k) {
            chars += text[k];
            if (text[k] == '\'') {
                if (k + 2 >= text.size() || text[k + 1] != '\'') unsupported(command);
                ++k;
            }
        }
        return lang::text(chars).release();
    }
    if (text == "NaN") return cxCreateDoubleScalar(std::nan(""));
    if (text == "Inf" || text == "-Inf") return cxCreateDoubleScalar(text == "Inf" ? HUGE_VAL : -HUGE_VAL);
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE) unsupported(command);
    return cxCreateDoubleScalar(v);
}

// evalc(command): the text the command prints; "disp(x)" prints x as the compact matrix
// printer does (a text as it stands), followed by a new line.
void evalc(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    checkCounts("evalc", nlhs, 1, nrhs, 1, 1);
    const std::string command = textInput("evalc", nrhs, prhs, 0);
    const std::string head = "disp(";
    if (command.size() < head.size() + 1 || command.compare(0, head.size(), head) != 0 ||
        command.back() != ')')
        unsupported(command);
    cxArray* value = literal(command.substr(head.size(), command.size() - head.size() - 1), command);
    std::string printed;
    if (cxIsChar(value)) {
        printed = textInput("evalc", 1, &value, 0) + "\n";
    } else {
        printed = corvex_standin::ut::compactMatrixText(value);
    }
    cxDestroyArray(value);
    plhs[0] = lang::text(printed).release();
}

const bool registered = (corvex_standin::interp::addBuiltin("mat2str", mat2str),
                         corvex_standin::interp::addBuiltin("evalc", evalc), true);

}  // namespace

}  // namespace interpi
