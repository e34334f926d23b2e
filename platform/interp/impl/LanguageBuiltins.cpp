// The host language's functions on values: sizes and shapes, classes and their tests, cells,
// structs, text, logical reductions, function handles, and calls over the elements of arrays.
#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Builtin.hpp"
#include "Calls.hpp"
#include "InterpInternal.hpp"
#include "Operators.hpp"
#include "Subscripts.hpp"

namespace interpi {
namespace lang {

namespace {

Value dimsValue(const Dims& d) {
    // The result is a row of doubles with one column per dimension, which is the form size(a)
    // answers in.
    Value v = doubleMatrix(1, d.size());
    for (std::size_t k = 0; k < d.size(); ++k) cxGetPr(v.get())[k] = static_cast<double>(d[k]);
    return v;
}

// size(a), size(a, dim), size(a, [dim1 dim2 ...]) and size(a, dim1, dim2, ...): the sizes
// asked for in a row, or one per output.
Values sizeOf(const Values& args, int nargout) {
    // Works on the normalized dimensions. With dimension arguments it gathers the wanted sizes
    // into one list first, whatever mix of scalars and vectors named them, and only then decides
    // between a row and separate outputs. Without them the outputs share out the dimensions in
    // order.
    checkArgs("size", args, 1, 1u << 8);
    const Dims d = normalized(dimsOf(args[0].get()));
    if (args.size() >= 2) {
        std::vector<double> sizes;
        for (std::size_t a = 1; a < args.size(); ++a)
            for (double k : doublesOf(dataArg("size", args, a))) {
                // Written as a negated comparison so that NaN, for which every comparison is
                // false, is refused too.
                if (!(k >= 1) || k != std::floor(k))
                    fail("Corvex:interp:InvalidInput", "The dimension of size must be a positive integer.");
                const double i = k - 1;
                // The comparison is made in double before the cast, so a huge dimension number
                // never reaches the conversion to an index. A dimension past the last one has size
                // 1: for a 2-by-3 array, size(a, 3) is 1.
                sizes.push_back(i < static_cast<double>(d.size()) ? static_cast<double>(d[static_cast<std::size_t>(i)]) : 1.0);
            }
        if (nargout <= 1) {
            if (sizes.size() == 1) return {number(sizes[0])};
            Value row = doubleMatrix(1, sizes.size());
            std::copy(sizes.begin(), sizes.end(), cxGetPr(row.get()));
            return {row};
        }
        // Several outputs need exactly one dimension each. Here the last output does not gather up
        // the rest, as it does when no dimension is named.
        if (static_cast<std::size_t>(nargout) != sizes.size())
            fail("Corvex:interp:TooManyOutputs", "size gives one output per dimension asked for.");
        Values out;
        for (double v : sizes) out.push_back(number(v));
        return out;
    }
    if (nargout <= 1) return {dimsValue(d)};
    Values out;
    for (int k = 0; k < nargout; ++k) {
        // The last output takes the product of the dimensions left.
        double v = 1;
        // For a 2-by-3-by-4 array and two outputs, the first is 2 and the last is 3 * 4 = 12. With
        // more outputs than dimensions the surplus ones are 1, the last because its product has no
        // factors.
        if (k + 1 < nargout)
            v = static_cast<std::size_t>(k) < d.size() ? static_cast<double>(d[k]) : 1.0;
        else
            for (std::size_t j = static_cast<std::size_t>(k); j < d.size(); ++j) v *= static_cast<double>(d[j]);
        out.push_back(number(v));
    }
    return out;
}

// Makes an array of one repeated value. Doubles are filled directly in their storage; other
// classes go through storeElement, and only for a value other than 0, so this relies on newArray
// handing out zeroed elements.
Value filled(cxClassID c, const Dims& d, double v) {
    Value r = Value::adopt(newArray(c, d));
    const std::size_t n = countOf(d);
    if (c == cxDOUBLE_CLASS) {
        std::fill(cxGetPr(r.get()), cxGetPr(r.get()) + n, v);
    } else if (v != 0) {
        for (std::size_t k = 0; k < n; ++k) storeElement(r.get(), k, v);
    }
    return r;
}

// The class a constructor of arrays (zeros, ones, eye) is asked for by a trailing name, or by
// 'like' and a prototype of a numeric or logical class.
cxClassID classArg(const char* fn, const Values& args, cxClassID otherwise) {
    std::string name;
    // 'like' is looked for in the last place but one, before the last argument is read as a class
    // name, because the prototype after it may itself be of any kind. The word is matched in any
    // case, while class names further down must match exactly.
    if (args.size() >= 2 && textOf(args[args.size() - 2].get(), name) && lowered(name) == "like") {
        const cxArray* p = args.back().get();
        if (!p || !(cxIsNumeric(p) || cxIsLogical(p)) || cxIsComplex(p) || cxIsSparse(p))
            fail("Corvex:interp:InvalidInput", std::string(fn) + ": the prototype after 'like' must be a real numeric or logical array.");
        return cxGetClassID(p);
    }
    // A last argument that is no text is a size, so the caller's default class stands. In zeros(2,
    // 3) the 3 ends up here and the class stays double.
    if (args.empty() || !textOf(args.back().get(), name)) return otherwise;
    static const std::pair<const char*, cxClassID> classes[] = {
        {"double", cxDOUBLE_CLASS}, {"single", cxSINGLE_CLASS}, {"logical", cxLOGICAL_CLASS},
        {"int8", cxINT8_CLASS},     {"uint8", cxUINT8_CLASS},   {"int16", cxINT16_CLASS},
        {"uint16", cxUINT16_CLASS}, {"int32", cxINT32_CLASS},   {"uint32", cxUINT32_CLASS},
        {"int64", cxINT64_CLASS},   {"uint64", cxUINT64_CLASS}};
    for (const auto& c : classes)
        if (name == c.first) return c.second;
    // Reached for a trailing text outside the table, so zeros(2, 'char') fails instead of having
    // its text read as a size.
    fail("Corvex:interp:InvalidInput", "'" + name + "' is not a class of numbers.");
}

// The size arguments before the class name or 'like' and its prototype.
Values withoutClass(const Values& args) {
    std::string name;
    if (args.size() >= 2 && textOf(args[args.size() - 2].get(), name) && lowered(name) == "like")
        return Values(args.begin(), args.end() - 2);
    if (!args.empty() && textOf(args.back().get(), name)) return Values(args.begin(), args.end() - 1);
    return args;
}

// The sizes of reshape(a, m, [], ...) with the one open size [] worked out from a's count.
Values withOpenSize(const Values& args) {
    if (args.size() < 3) return args;
    Values sized = args;
    // Zero can stand for "no open size yet" because argument 0 is the array itself and the sizes
    // begin at 1.
    std::size_t open = 0;
    double known = 1;
    for (std::size_t k = 1; k < args.size(); ++k) {
        if (args[k].get() && cxIsEmpty(args[k].get())) {
            if (open) fail("Corvex:interp:InvalidInput", "reshape takes at most one open size [].");
            open = k;
        } else {
            known *= scalarArg("reshape", args, k);
        }
    }
    if (!open) return args;
    const double count = static_cast<double>(cxGetNumberOfElements(args[0].get()));
    // For 6 elements, reshape(a, 2, []) gives 6 / 2 = 3. A known product of zero or less has no
    // usable quotient and becomes -1, which the next test refuses along with fractions such as 6 /
    // 4 = 1.5.
    const double missing = known > 0 ? count / known : -1;
    if (missing < 0 || missing != std::floor(missing))
        fail("Corvex:interp:InvalidInput", "reshape: the other sizes do not divide the number of elements.");
    // The open place is filled in a copy of the arguments, so that sizeArgs afterwards sees an
    // ordinary list of sizes.
    sized[open] = number(missing);
    return sized;
}

void addConstructor(const char* name, double fill, cxClassID c) {
    // The closure keeps the pointer name and not a copy of the text, so the name must live as long
    // as the registration. The string literals passed below do.
    addValueBuiltin(name, [name, fill, c](const Values& args, int) {
        const cxClassID cls = classArg(name, args, c);
        const Values sizes = withoutClass(args);
        return Values{filled(cls, sizeArgs(name, sizes, 0), fill)};
    });
}

Values conversion(const char* name, cxClassID c, const Values& args) {
    checkArgs(name, args, 1, 1);
    const cxArray* a = args[0].get();
    // A value already of the class asked for is handed back unchanged, without a copy and before
    // dataArg has looked at it.
    if (cxGetClassID(a) == c) return {args[0]};
    const cxArray* data = dataArg(name, args, 0);
    Value r = Value::adopt(newArray(c, dimsOf(data)));
    const std::size_t n = cxGetNumberOfElements(data);
    // The whole input is searched for NaN before any element is copied, because NaN has no logical
    // value.
    if (c == cxLOGICAL_CLASS)
        for (std::size_t k = 0; k < n; ++k)
            if (std::isnan(elementAt(data, k))) nanToLogical();
    // Into an integer class rounded half away from zero and saturated, NaN to 0; integers of
    // other classes exactly, and a 64-bit one to a double or single rounded once, never by
    // way of another class.
    copyElements(r.get(), 0, data, 0, n);
    return {r};
}

// strtrim of a text: the white space before and after it dropped; of a char matrix, the
// columns that are white space in every row.
Value trimmed(const char* fn, const cxArray* a) {
    if (!a || !cxIsChar(a))
        fail("Corvex:interp:InvalidInput", std::string(fn) + " takes a text or a cell of texts.");
    // The column count is the number of elements over the rows, which also covers arrays of more
    // than two dimensions, as their further columns follow in storage. With no rows the division
    // is skipped and n is 0.
    const std::size_t m = cxGetM(a), n = m ? cxGetNumberOfElements(a) / m : 0;
    const cxChar* c = cxGetChars(a);
    // Codes above 127 are never blank here. Testing them first also keeps std::isspace within the
    // range of arguments it is defined for.
    auto blankColumn = [&](std::size_t j) {
        for (std::size_t i = 0; i < m; ++i)
            if (c[i + j * m] > 127 || !std::isspace(c[i + j * m])) return false;
        return true;
    };
    std::size_t first = 0, last = n;
    while (first < n && blankColumn(first)) ++first;
    while (last > first && blankColumn(last - 1)) --last;
    // With nothing to drop, the input itself is passed on instead of a copy. This also takes in
    // the empty text, where first and last are both 0.
    if (first == 0 && last == n) return Value::borrowedFrom(a);
    const std::size_t dims[2] = {m, last - first};
    cxArray* out = cxCreateCharArray(2, dims);
    // Columns are stored one after another, so the kept ones form one run and a single copy moves
    // them. For '  ab ' first is 2 and last is 4, which copies two characters from offset 2. A
    // text of blanks only leaves first equal to last and gives m rows of no columns.
    if (last > first) std::memcpy(cxGetChars(out), c + first * m, (last - first) * m * sizeof(cxChar));
    return Value::adopt(out);
}

// The number a text spells: blanks around it, commas as thousands separators in its whole
// part ('1,000' is 1000), Inf and NaN in any case; NaN when it spells none.
double spelledNumber(const std::string& s) {
    // Scans by hand and gathers the accepted characters in plain, leaving only the final
    // conversion to strtod. This keeps out forms that strtod would take but the language does not
    // spell, such as hexadecimal numbers, and makes sure that the whole text was used.
    std::size_t k = 0;
    const std::size_t n = s.size();
    auto space = [&](std::size_t at) { return at < n && std::isspace(static_cast<unsigned char>(s[at])); };
    auto digit = [&](std::size_t at) { return at < n && std::isdigit(static_cast<unsigned char>(s[at])); };
    while (space(k)) ++k;
    std::string plain;
    if (k < n && (s[k] == '+' || s[k] == '-')) plain += s[k++];
    std::string word;
    // The run of letters is taken whole, so 'infx' yields the word infx and is no number. For
    // '1e5' the run is empty, because the text begins with a digit, and the scan of digits takes
    // over.
    for (std::size_t j = k; j < n && std::isalpha(static_cast<unsigned char>(s[j])); ++j)
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(s[j])));
    bool spelled = false;
    if (word == "inf" || word == "nan") {
        plain += word;
        k += word.size();
        spelled = true;
    } else {
        bool whole = false, fraction = false;
        // A comma is passed over only after a digit and before another, so '1,000' becomes 1000
        // while ',5' and '1,' are refused. Groups are not checked for three digits: '1,2' becomes
        // 12.
        while (digit(k) || (whole && k < n && s[k] == ',' && digit(k + 1))) {
            if (s[k] != ',') plain += s[k];
            whole = true;
            ++k;
        }
        if (k < n && s[k] == '.') {
            plain += s[k++];
            while (digit(k)) {
                plain += s[k++];
                fraction = true;
            }
        }
        // Digits on either side of the point are enough, so '5.' and '.5' are numbers while '.'
        // alone is not.
        spelled = whole || fraction;
        if (spelled && k < n && (s[k] == 'e' || s[k] == 'E')) {
            std::size_t e = k + 1;
            std::string exponent = "e";
            if (e < n && (s[e] == '+' || s[e] == '-')) exponent += s[e++];
            // The exponent is taken only when it has a digit. For '2e' the index stays at the e,
            // and the test for the end of the text then gives NaN.
            if (digit(e)) {
                while (digit(e)) exponent += s[e++];
                plain += exponent;
                k = e;
            }
        }
    }
    while (space(k)) ++k;
    // Anything left over makes the whole text no number: '12 3' stops at the 3 and gives NaN, not
    // 12.
    if (!spelled || k != n) return std::nan("");
    return std::strtod(plain.c_str(), nullptr);
}

// char(a, b, ...) and char of a cell of texts: every row of every argument (each element of
// a cell, an empty text as a row of its own) one row of a char matrix, padded with blanks.
Value charRows(const Values& args) {
    // Collects the rows as separate strings first, because the width of the result is known only
    // when the longest row has been seen. char('a', 'bcd') gathers rows of 1 and 3 characters and
    // makes a 2-by-3 matrix whose first row is padded with two blanks.
    checkArgs("char", args, 1, 1u << 16);
    std::vector<std::basic_string<cxChar>> rows;
    auto addRows = [&rows](const cxArray* t) {
        const std::size_t m = cxGetM(t), n = m ? cxGetNumberOfElements(t) / m : 0;
        // An array without rows still gives one empty row, so an empty text among the arguments
        // keeps its place as a row of blanks.
        if (m == 0) rows.emplace_back();
        for (std::size_t i = 0; i < m; ++i) {
            std::basic_string<cxChar> row(n, ' ');
            // Element (i, j) stands at i + j * m, since char matrices are stored by columns; a row
            // has to be picked out with stride m.
            for (std::size_t j = 0; j < n; ++j) row[j] = cxGetChars(t)[i + j * m];
            rows.push_back(row);
        }
    };
    for (const Value& v : args) {
        const cxArray* a = v.get();
        if (cxIsCell(a)) {
            for (std::size_t k = 0; k < cxGetNumberOfElements(a); ++k) {
                const cxArray* e = cxGetCell(a, k);
                if (e && !cxIsChar(e)) fail("Corvex:interp:InvalidInput", "char takes cells of texts only.");
                // An unset cell counts as an empty text and gets a row of its own.
                if (e) addRows(e);
                else rows.emplace_back();
            }
        } else if (cxIsChar(a)) {
            addRows(a);
        } else {
            // The converted array belongs to a temporary that lasts until this statement ends.
            // addRows copies the characters within it, so the pointer must not be kept for later.
            addRows(conversion("char", cxCHAR_CLASS, {v}).front().get());
        }
    }
    std::size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.size());
    const std::size_t dims[2] = {rows.size(), width};
    cxArray* out = cxCreateCharArray(2, dims);
    // Goes through the result by rows and writes by columns: row r, column k stands at r + k *
    // rows.size().
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t k = 0; k < width; ++k)
            cxGetChars(out)[r + k * rows.size()] = k < rows[r].size() ? rows[r][k] : cxChar(' ');
    return Value::adopt(out);
}

bool isClassName(const cxArray* a, const std::string& name) {
    // The exact class name is tried first; the names after it stand for whole groups of classes.
    const std::string c = cxGetClassName(a);
    if (c == name) return true;
    if (name == "numeric") return cxIsNumeric(a);
    if (name == "float") return cxIsDouble(a) || cxGetClassID(a) == cxSINGLE_CLASS;
    // Relies on the class ids of the integer classes lying together between cxINT8_CLASS and
    // cxUINT64_CLASS with no other class among them.
    if (name == "integer") return cxGetClassID(a) >= cxINT8_CLASS && cxGetClassID(a) <= cxUINT64_CLASS;
    return false;
}

bool sameText(const cxArray* a, const cxArray* b, bool ignoreCase, std::size_t n) {
    std::string x, y;
    // What is no text, or has more than one row, equals nothing, not even itself. Comparing such
    // values is no error but gives false.
    if (!textOf(a, x) || !textOf(b, y) || cxGetM(a) > 1 || cxGetM(b) > 1) return false;
    if (n != std::string::npos) {
        // Both texts must have at least n characters, so comparing 'ab' with 'ab' over 3
        // characters is false. Past this point both are cut to n and the plain comparison below
        // serves the counted case too.
        if (x.size() < n || y.size() < n) return false;
        x.resize(n);
        y.resize(n);
    }
    if (ignoreCase) {
        for (char& c : x) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : y) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return x == y;
}

// strcmp and its kin: texts give a logical scalar; a cell against a text or a cell of the
// same size gives an array of the cell's shape.
Values compareTexts(const char* name, const Values& args, bool ignoreCase, bool counted) {
    checkArgs(name, args, counted ? 3 : 2, counted ? 3 : 2);
    // A negative count is taken as 0. Without a count, npos tells sameText to compare whole texts.
    const std::size_t n = counted ? static_cast<std::size_t>(std::max(0.0, scalarArg(name, args, 2))) : std::string::npos;
    const cxArray* a = args[0].get();
    const cxArray* b = args[1].get();
    if (!cxIsCell(a) && !cxIsCell(b)) return {logical(sameText(a, b, ignoreCase, n))};
    const cxArray* shape = cxIsCell(a) ? a : b;
    if (cxIsCell(a) && cxIsCell(b) && cxGetNumberOfElements(a) != cxGetNumberOfElements(b) &&
        cxGetNumberOfElements(a) != 1 && cxGetNumberOfElements(b) != 1)
        fail("Corvex:interp:InvalidInput", std::string(name) + ": the cell arrays must have the same size.");
    // When both are cells and the first has a single element, the result takes the second's shape,
    // since the single text is compared with every element there.
    if (cxIsCell(a) && cxIsCell(b) && cxGetNumberOfElements(a) == 1) shape = b;
    Value r = Value::adopt(newArray(cxLOGICAL_CLASS, dimsOf(shape)));
    for (std::size_t k = 0; k < cxGetNumberOfElements(shape); ++k) {
        // A cell of one element gives its text at every k, and a plain text stands in for all
        // elements; otherwise the two cells are walked together in storage order.
        const cxArray* x = cxIsCell(a) ? cxGetCell(a, cxGetNumberOfElements(a) == 1 ? 0 : k) : a;
        const cxArray* y = cxIsCell(b) ? cxGetCell(b, cxGetNumberOfElements(b) == 1 ? 0 : k) : b;
        // An unset cell compares as false, also against another unset cell.
        cxGetLogicals(r.get())[k] = x && y && sameText(x, y, ignoreCase, n);
    }
    return {r};
}

std::vector<std::string> textList(const char* name, const cxArray* a) {
    std::vector<std::string> out;
    std::string t;
    // A single text becomes a list of one. Callers that must give a result in the shape of the
    // argument therefore tell text and cell apart themselves.
    if (textOf(a, t)) return {t};
    if (a && cxIsCell(a)) {
        for (std::size_t k = 0; k < cxGetNumberOfElements(a); ++k) {
            // Every element must be a text; one that is not fails the whole call instead of being
            // skipped.
            if (!textOf(cxGetCell(a, k), t))
                fail("Corvex:interp:InvalidInput", std::string(name) + " takes texts or cells of texts.");
            out.push_back(t);
        }
        return out;
    }
    fail("Corvex:interp:InvalidInput", std::string(name) + " takes texts or cells of texts.");
}

Value cellOfTexts(const std::vector<std::string>& texts, bool column) {
    cxArray* c = column ? cxCreateCellMatrix(texts.size(), 1) : cxCreateCellMatrix(1, texts.size());
    Value v = Value::adopt(c);
    // Each text is released from its Value into the cell, which holds it from then on.
    for (std::size_t k = 0; k < texts.size(); ++k) cxSetCell(c, k, text(texts[k]).release());
    return v;
}

Value mappedText(const Value& v, int (*f)(int)) {
    const cxArray* a = v.get();
    if (cxIsCell(a)) {
        cxArray* c = cxDuplicateArray(a);
        Value r = Value::adopt(c);
        for (std::size_t k = 0; k < cxGetNumberOfElements(c); ++k) {
            const cxArray* e = cxGetCell(c, k);
            if (e && cxIsChar(e)) cxSetCell(c, k, mappedText(Value::adopt(cxDuplicateArray(e)), f).release());
        }
        return r;
    }
    // A value that is neither text nor cell comes back as it is, so upper(5) is 5 and no error.
    if (!cxIsChar(a)) return v;
    Value r = Value::adopt(cxDuplicateArray(a));
    cxChar* c = cxGetChars(r.get());
    // Only codes below 128 are passed to f, which keeps std::toupper and std::tolower within their
    // defined range. Other characters stay as they are.
    for (std::size_t k = 0; k < cxGetNumberOfElements(a); ++k)
        if (c[k] < 128) c[k] = static_cast<cxChar>(f(c[k]));
    return r;
}

// The failure being handled, as a script error; what is none passes on.
ScriptError caughtFailure() {
    try {
        // Throws the current exception again just to sort it by type, so this may be called only
        // from within a catch block; without an exception in flight, a bare throw ends the
        // program. Types that neither handler names leave the function as they came.
        throw;
    } catch (const ScriptError& e) {
        return e;
    } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
        return fromEnvelope(e);
    }
}

// cellfun(f, c, ...) and arrayfun(f, a, ...): f of each element, the options 'UniformOutput'
// and 'ErrorHandler' (in any case) last. Uniform outputs must be scalars of one class, which
// the result takes; 'UniformOutput', false gives cells of the results. A function that fails
// on an element hands the failure to the error handler, when there is one, called with a
// struct (message, identifier, index) and the element's inputs: its results stand for the
// element's.
Values mapElements(const char* name, bool cells, const Values& all, int nargout) {
    // Works in three stages: the options are cut off the end of the arguments, the arrays are
    // checked against each other, and then each element is run through the function with its
    // outputs stored at the same index. The inputs are gathered before the call because the error
    // handler needs them again.
    checkArgs(name, all, 2, 1u << 16);
    Values args = all;
    bool uniform = true;
    Value handler;
    // The search starts at 2 because the function and one array must come before any option.
    for (std::size_t k = 2; k < args.size(); ++k) {
        std::string option;
        // A text that names no option is passed over and stays among the arrays, so arrayfun(f,
        // 'ab', 'cd') runs over the characters of both.
        if (!textOf(args[k].get(), option)) continue;
        option = lowered(option);
        if (option != "uniformoutput" && option != "errorhandler") continue;
        // The options and their values run to the end.
        for (std::size_t o = k; o < args.size(); o += 2) {
            std::string given;
            if (!textOf(args[o].get(), given) || o + 1 >= args.size())
                fail("Corvex:interp:InvalidInput", std::string(name) + " takes the options 'UniformOutput' and "
                                                   "'ErrorHandler', each with its value, after the arrays.");
            given = lowered(given);
            if (given == "uniformoutput") {
                uniform = truthOf(args[o + 1]);
            } else if (given == "errorhandler") {
                handler = args[o + 1];
                std::string handlerName;
                // The handler may be given by name; it is then turned into a handle, as the
                // function itself is further down.
                if (textOf(handler.get(), handlerName)) handler = Value::adopt(createNamedHandle(handlerName));
                if (!cxIsFunctionHandle(handler.get()))
                    fail("Corvex:interp:InvalidInput", std::string(name) + ": the 'ErrorHandler' must be a function handle.");
            } else {
                fail("Corvex:interp:InvalidInput", std::string(name) + " has no option '" + given + "'.");
            }
        }
        // Cutting the arguments here leaves just the function and its arrays, which the checks and
        // the element loop below count on.
        args.resize(k);
        break;
    }
    Value fn = args[0];
    std::string fname;
    if (textOf(fn.get(), fname)) fn = Value::adopt(createNamedHandle(fname));
    const cxArray* first = args[1].get();
    const std::size_t n = cxGetNumberOfElements(first);
    for (std::size_t k = 1; k < args.size(); ++k) {
        if (cells && !cxIsCell(args[k].get()))
            fail("Corvex:interp:InvalidInput", std::string("cellfun takes cell arrays: input ") + std::to_string(k + 1) +
                                                   " is of class " + cxGetClassName(args[k].get()) + ".");
        // Only the numbers of elements must agree. Elements are paired by their linear index, and
        // the first array alone gives the results their shape.
        if (cxGetNumberOfElements(args[k].get()) != n)
            fail("Corvex:interp:InvalidInput", std::string(name) + ": all arrays must have the same number of elements.");
    }
    // At least one result is prepared even when none is asked for, so that a value the function
    // gives all the same has a place to go.
    const int outs = std::max(nargout, 1);
    std::vector<Value> results(static_cast<std::size_t>(outs));
    std::vector<bool> classOf(results.size(), false);  // the class of a uniform output is the first result's
    // Uniform results begin as double and are made anew when the first value turns out to be of
    // another class. With no elements at all they stay double and empty, in the shape of the first
    // array.
    for (int o = 0; o < outs; ++o)
        results[o] = Value::adopt(uniform ? newArray(cxDOUBLE_CLASS, dimsOf(first)) : newArray(cxCELL_CLASS, dimsOf(first)));
    for (std::size_t e = 0; e < n; ++e) {
        Values in;
        for (std::size_t k = 1; k < args.size(); ++k) {
            const cxArray* a = args[k].get();
            if (cells) {
                cxArray* element = cxGetCell(a, e);
                // An unset cell is passed to the function as an empty matrix.
                in.push_back(element ? Value::element(args[k], element) : emptyMatrix());
            } else {
                // The language counts from 1, so element e has the subscript e + 1. Going through
                // indexed gives the function a value of the array's own kind, such as a
                // one-element struct for a struct array.
                const Value index = number(static_cast<double>(e + 1));
                in.push_back(indexed(args[k], {index.get()}));
            }
        }
        Values out;
        try {
            out = callHandle(fn, in, nargout);
        } catch (...) {
            // Without a handler the failure goes on untouched and ends the whole call; results of
            // earlier elements are lost.
            if (!handler) throw;
            const ScriptError failure = caughtFailure();
            const char* fields[] = {"message", "identifier", "index"};
            Value info = Value::adopt(cxCreateStructMatrix(1, 1, 3, fields));
            cxSetFieldByNumber(info.get(), 0, 0, text(failure.message).release());
            cxSetFieldByNumber(info.get(), 0, 1, text(failure.id).release());
            cxSetFieldByNumber(info.get(), 0, 2, cxCreateDoubleScalar(static_cast<double>(e + 1)));
            // The handler gets the struct first and the element's inputs after it, and is asked
            // for as many outputs as the function was. A failure in the handler itself is not
            // caught.
            Values handled{info};
            handled.insert(handled.end(), in.begin(), in.end());
            out = callHandle(handler, handled, nargout);
        }
        // Too few outputs are an error, with one exception: when no output was asked for and the
        // function gave none, the element is simply passed over, which allows functions called for
        // their effect.
        if (static_cast<int>(out.size()) < nargout || (nargout == 0 && out.empty() && uniform && n > 0)) {
            if (nargout == 0 && out.empty()) continue;
            fail("Corvex:interp:TooManyOutputs", std::string(name) + ": the function gives too few outputs.");
        }
        for (int o = 0; o < outs && static_cast<std::size_t>(o) < out.size(); ++o) {
            if (uniform) {
                const cxArray* r = out[o].get();
                // The size is tested as well as the class: a text of two characters is plain data
                // but no scalar, and fails here.
                if (!isPlainData(r) || cxGetNumberOfElements(r) != 1)
                    fail("Corvex:interp:NonUniformOutput",
                         std::string(name) + ": the result " + std::to_string(o + 1) + " at index " + std::to_string(e + 1) +
                             " is no scalar; set 'UniformOutput' to false.");
                // The first value stored for an output settles its class. If that is logical, for
                // instance, the double array prepared above is replaced by a logical one before
                // anything is copied into it. Later values must then match, as they are not
                // converted.
                if (!classOf[o]) {
                    classOf[o] = true;
                    if (cxGetClassID(r) != cxDOUBLE_CLASS) results[o] = Value::adopt(newArray(cxGetClassID(r), dimsOf(first)));
                }
                if (cxGetClassID(r) != cxGetClassID(results[o].get()))
                    fail("Corvex:interp:NonUniformOutput",
                         std::string(name) + ": the result " + std::to_string(o + 1) + " at index " + std::to_string(e + 1) +
                             " is of class " + cxGetClassName(r) + ", those before it of class " +
                             cxGetClassName(results[o].get()) + "; set 'UniformOutput' to false.");
                copyElements(results[o].mutate(), e, r, 0, 1);
            } else {
                // Without uniform output the value is moved into the cell whatever its class and
                // size, so the checks above do not apply.
                cxSetCell(results[o].mutate(), e, out[o].release());
            }
        }
    }
    return results;
}

// Copies the block of `block` bytes at the start of `at` until `times` blocks stand there,
// each copy twice as long as the last: a run of copies, not one per element.
void replicateBlock(char* at, std::size_t block, std::size_t times) {
    // Counts the blocks already in place. For 5 blocks it runs 1, 2, 4, 5: the last copy is cut to
    // the one still missing. No copy is longer than what is done, so source and target never
    // overlap, as memcpy requires.
    std::size_t done = times ? 1 : 0;
    while (done < times) {
        const std::size_t copies = std::min(done, times - done);
        std::memcpy(at + done * block, at, copies * block);
        done += copies;
    }
}

// Writes the tiles of the source block of dimensions 0 .. level (the source's element `from`
// on, at stride `size` bytes) into the result at `to`, for fixed subscripts beyond `level`.
void tileData(char* to, const char* from, std::size_t size, const Dims& source, const Dims& times,
              const Dims& result, std::size_t level) {
    // The innermost dimension is one unbroken run of elements: copied once from the source and
    // then repeated in place.
    if (level == 0) {
        std::memcpy(to, from, source[0] * size);
        replicateBlock(to, source[0] * size, times[0]);
        return;
    }
    // Gives the elements in one step along this dimension, below in the result and sourceBelow in
    // the source. They differ as soon as a lower dimension is tiled.
    std::size_t below = 1, sourceBelow = 1;
    for (std::size_t k = 0; k < level; ++k) {
        below *= result[k];
        sourceBelow *= source[k];
    }
    // Each slice of the source is first tiled in all lower dimensions at its place in the result.
    // Only then is the finished block repeated along this one, so repeated parts are copied from
    // the result and the source is read once. A 2-by-2 source tiled 2-by-3 writes two columns of 4
    // elements, and that block of 8 is then repeated 3 times to fill the 4-by-6 result.
    for (std::size_t i = 0; i < source[level]; ++i)
        tileData(to + i * below * size, from + i * sourceBelow * size, size, source, times, result, level - 1);
    replicateBlock(to, source[level] * below * size, times[level]);
}

// repmat: the array tiled `times` along each dimension, in time and memory proportional to
// the result. Numbers, logicals and texts are copied in runs; the elements of cells and
// structs are shared with the source's, each copied only when it changes.
Value repeated(const Value& v, Dims times) {
    const cxArray* a = v.get();
    if (!a || !(isPlainData(a) || cxIsCell(a) || cxIsStruct(a)))
        fail("Corvex:interp:InvalidInput", std::string("repmat cannot repeat values of class ") +
                                               (a ? cxGetClassName(a) : "double") + ".");
    Dims source = dimsOf(a);
    // Both lists are padded with ones to a common length, so that a matrix can be tiled along a
    // third dimension: 2-by-3 by [1 1 2] is treated as 2-by-3-by-1 and gives 2-by-3-by-2.
    const std::size_t nd = std::max(source.size(), times.size());
    source.resize(nd, 1);
    times.resize(nd, 1);
    Dims result(nd);
    double count = 1;
    for (std::size_t k = 0; k < nd; ++k) {
        result[k] = source[k] * times[k];
        // The count is kept in double because the product of integers could wrap round and look
        // small. It is tested before anything is allocated from the sizes.
        count *= static_cast<double>(source[k]) * static_cast<double>(times[k]);
    }
    if (count > 2147483647.0) fail("Corvex:interp:TooLarge", "repmat: the array would be too large.");
    // The result is created with the normalized dimensions, while the copying below goes on with
    // the padded list, whose length matches source and times. The order of the elements in storage
    // is the same for both.
    const Dims shape = normalized(result);
    cxArray* out;
    // A struct array needs its field names when it is created, and a complex array its second
    // part, so neither can come from the plain newArray call.
    if (cxIsStruct(a)) {
        std::vector<const char*> names;
        for (int f = 0; f < cxGetNumberOfFields(a); ++f) names.push_back(cxGetFieldNameByNumber(a, f));
        out = cxCreateStructArray(shape.size(), shape.data(), static_cast<int>(names.size()), names.data());
    } else if (isPlainData(a) && cxIsComplex(a)) {
        out = cxCreateNumericArray(shape.size(), shape.data(), cxGetClassID(a), cxCOMPLEX);
    } else {
        out = newArray(cxGetClassID(a), shape);
    }
    Value r = Value::adopt(out);
    // Must stay ahead of the copying: below there is a division by result[0] and a remainder by
    // source[k], and both are nonzero only when the result has elements.
    if (countOf(result) == 0) return r;
    if (isPlainData(a)) {
        const std::size_t size = cxGetElementSize(a);
        // Starts from the highest dimension and works down. For complex data the real and the
        // imaginary parts are separate blocks, so the second one is tiled by a call of its own.
        tileData(static_cast<char*>(cxGetData(out)), static_cast<const char*>(cxGetData(a)), size, source, times,
                 result, nd - 1);
        if (cxIsComplex(a))
            tileData(static_cast<char*>(cxGetImagData(out)), static_cast<const char*>(cxGetImagData(a)), size, source,
                     times, result, nd - 1);
        return r;
    }
    // Column by column of the result: its source column, once per tile along the first dimension.
    const std::size_t columns = countOf(result) / result[0];
    // Holds the subscripts of the current result column in the dimensions from 1 up; entry 0 stays
    // unused, since whole columns are copied at a time.
    Dims at(nd, 0);
    for (std::size_t c = 0; c < columns; ++c) {
        std::size_t from = 0, stride = source[0];
        for (std::size_t k = 1; k < nd; ++k) {
            // The remainder leads a result subscript back to the source: with 2 source columns
            // tiled twice, result columns 0, 1, 2, 3 read source columns 0, 1, 0, 1.
            from += (at[k] % source[k]) * stride;
            stride *= source[k];
        }
        for (std::size_t t = 0; t < times[0]; ++t)
            copyElements(out, c * result[0] + t * source[0], a, from, source[0], elementsOf(v));
        // Counts up like an odometer: a subscript that reaches its limit goes back to 0 and the
        // next one moves on, and the loop stops at the first that does not overflow.
        for (std::size_t k = 1; k < nd && ++at[k] == result[k]; ++k) at[k] = 0;
    }
    return r;
}

double nowSeconds() {
    // The clock is a steady one, so differences are not disturbed when the system time is set. Its
    // starting point is arbitrary, and a single value means nothing by itself.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
double& ticTime() {
    // The static is set on the first call, so toc without an earlier tic measures from that moment
    // instead of from an unset time.
    static double t = nowSeconds();
    return t;
}

// The constant exists for its initializer, which registers the functions while the program's
// static objects are being set up. The code behind addValueBuiltin must therefore be usable at
// that stage, before main runs.
const bool registered = [] {
    addValueBuiltin("size", sizeOf);
    addValueBuiltin("numel", [](const Values& args, int) {
        checkArgs("numel", args, 1, 1);
        return Values{number(static_cast<double>(cxGetNumberOfElements(args[0].get())))};
    });
    addValueBuiltin("length", [](const Values& args, int) {
        checkArgs("length", args, 1, 1);
        const Dims d = dimsOf(args[0].get());
        // An empty array has length 0 even when one of its dimensions is not: a 0-by-5 array gives
        // 0, not 5.
        const std::size_t n = countOf(d) == 0 ? 0 : *std::max_element(d.begin(), d.end());
        return Values{number(static_cast<double>(n))};
    });
    addValueBuiltin("ndims", [](const Values& args, int) {
        checkArgs("ndims", args, 1, 1);
        return Values{number(static_cast<double>(normalized(dimsOf(args[0].get())).size()))};
    });
    addValueBuiltin("isempty", [](const Values& args, int) {
        checkArgs("isempty", args, 1, 1);
        return Values{logical(cxGetNumberOfElements(args[0].get()) == 0)};
    });
    // Wraps a test on dimensions as a function of one argument. The tests capture nothing, so they
    // pass as plain function pointers, and each sees normalized dimensions.
    auto shapeTest = [](const char* name, bool (*test)(const Dims&)) {
        addValueBuiltin(name, [name, test](const Values& args, int) {
            checkArgs(name, args, 1, 1);
            return Values{logical(test(normalized(dimsOf(args[0].get()))))};
        });
    };
    shapeTest("isscalar", [](const Dims& d) { return countOf(d) == 1; });
    // Empty vectors count too: 1-by-0 is a vector and a row, whereas 0-by-0 is neither.
    shapeTest("isvector", [](const Dims& d) { return d.size() == 2 && (d[0] == 1 || d[1] == 1); });
    shapeTest("isrow", [](const Dims& d) { return d.size() == 2 && d[0] == 1; });
    shapeTest("iscolumn", [](const Dims& d) { return d.size() == 2 && d[1] == 1; });
    shapeTest("ismatrix", [](const Dims& d) { return d.size() == 2; });

    addConstructor("zeros", 0, cxDOUBLE_CLASS);
    addConstructor("ones", 1, cxDOUBLE_CLASS);
    addValueBuiltin("true", [](const Values& args, int) { return Values{filled(cxLOGICAL_CLASS, sizeArgs("true", args, 0), 1)}; });
    addValueBuiltin("false", [](const Values& args, int) { return Values{filled(cxLOGICAL_CLASS, sizeArgs("false", args, 0), 0)}; });
    addValueBuiltin("cell", [](const Values& args, int) { return Values{Value::adopt(newArray(cxCELL_CLASS, sizeArgs("cell", args, 0)))}; });
    addValueBuiltin("eye", [](const Values& args, int) {
        // The size arguments are read with the class taken off, and the class is read from the
        // full list, so eye accepts the same trailing forms as zeros and ones.
        const Dims d = sizeArgs("eye", withoutClass(args), 0);
        if (d.size() > 2) fail("Corvex:interp:InvalidInput", "eye takes two sizes at most.");
        Value r = filled(classArg("eye", args, cxDOUBLE_CLASS), d, 0);
        // The diagonal element k stands at k + k * rows; with 3 rows these are the offsets 0, 4
        // and 8. For unequal sizes the shorter one ends the diagonal.
        for (std::size_t k = 0; k < std::min(d[0], d[1]); ++k) storeElement(r.get(), k + k * d[0], 1);
        return Values{r};
    });

    addValueBuiltin("class", [](const Values& args, int) {
        checkArgs("class", args, 1, 1);
        return Values{text(cxGetClassName(args[0].get()))};
    });
    addValueBuiltin("isa", [](const Values& args, int) {
        checkArgs("isa", args, 2, 2);
        return Values{logical(isClassName(args[0].get(), textArg("isa", args, 1)))};
    });
    auto classTest = [](const char* name, bool (*test)(const cxArray*)) {
        addValueBuiltin(name, [name, test](const Values& args, int) {
            checkArgs(name, args, 1, 1);
            return Values{logical(test(args[0].get()))};
        });
    };
    classTest("ischar", [](const cxArray* a) { return cxIsChar(a); });
    classTest("iscell", [](const cxArray* a) { return cxIsCell(a); });
    classTest("isstruct", [](const cxArray* a) { return cxIsStruct(a); });
    classTest("isnumeric", [](const cxArray* a) { return cxIsNumeric(a); });
    classTest("islogical", [](const cxArray* a) { return cxIsLogical(a); });
    classTest("isreal", [](const cxArray* a) { return !cxIsComplex(a); });
    classTest("isfloat", [](const cxArray* a) { return cxIsDouble(a) || cxGetClassID(a) == cxSINGLE_CLASS; });
    classTest("isobject", [](const cxArray* a) { return isObject(a); });
    classTest("is_function_handle", [](const cxArray* a) { return cxIsFunctionHandle(a); });
    classTest("iscellstr", [](const cxArray* a) {
        // An empty cell passes, as there is no element to object to, but an unset element makes
        // the answer false.
        if (!cxIsCell(a)) return false;
        for (std::size_t k = 0; k < cxGetNumberOfElements(a); ++k)
            if (!cxGetCell(a, k) || !cxIsChar(cxGetCell(a, k))) return false;
        return true;
    });
    addValueBuiltin("double", [](const Values& a, int) { return conversion("double", cxDOUBLE_CLASS, a); });
    addValueBuiltin("single", [](const Values& a, int) { return conversion("single", cxSINGLE_CLASS, a); });
    addValueBuiltin("logical", [](const Values& a, int) { return conversion("logical", cxLOGICAL_CLASS, a); });
    addValueBuiltin("char", [](const Values& a, int) {
        // A single argument that is no cell is converted in its own shape, which also leaves a
        // char array as it is. Padding into rows is needed only for several arguments or a cell.
        if (a.size() == 1 && !cxIsCell(a[0].get())) return conversion("char", cxCHAR_CLASS, a);
        return Values{charRows(a)};
    });
    addValueBuiltin("int32", [](const Values& a, int) { return conversion("int32", cxINT32_CLASS, a); });
    addValueBuiltin("uint32", [](const Values& a, int) { return conversion("uint32", cxUINT32_CLASS, a); });
    addValueBuiltin("int64", [](const Values& a, int) { return conversion("int64", cxINT64_CLASS, a); });
    addValueBuiltin("uint8", [](const Values& a, int) { return conversion("uint8", cxUINT8_CLASS, a); });
    addValueBuiltin("int8", [](const Values& a, int) { return conversion("int8", cxINT8_CLASS, a); });
    addValueBuiltin("int16", [](const Values& a, int) { return conversion("int16", cxINT16_CLASS, a); });
    addValueBuiltin("uint16", [](const Values& a, int) { return conversion("uint16", cxUINT16_CLASS, a); });
    addValueBuiltin("uint64", [](const Values& a, int) { return conversion("uint64", cxUINT64_CLASS, a); });

    addValueBuiltin("struct", [](const Values& args, int) {
        if (args.size() % 2 != 0) fail("Corvex:interp:InvalidInput", "struct takes pairs of field names and values.");
        // A cell value of other than one element gives the array its size (an empty cell an
        // empty array); one-element cells and other values go to every element.
        const cxArray* shaping = nullptr;
        // Looks only at the values, the odd places. The size must be settled before the struct
        // array is created, which is why the arguments are gone through again afterwards for names
        // and contents.
        for (std::size_t k = 1; k < args.size(); k += 2) {
            const cxArray* value = args[k].get();
            if (!cxIsCell(value) || cxGetNumberOfElements(value) == 1) continue;
            if (shaping && dimsOf(shaping) != dimsOf(value))
                fail("Corvex:interp:DimensionMismatch", "The cell values of struct must be of one size.");
            shaping = value;
        }
        // With no cell of several elements, and also with no arguments at all, the result is a
        // single struct.
        const Dims d = shaping ? dimsOf(shaping) : Dims{1, 1};
        std::vector<std::string> names;
        for (std::size_t k = 0; k < args.size(); k += 2) {
            const std::string name = textArg("struct", args, k);
            // All names are checked before the array is made, so a bad name late in the list fails
            // before any field is filled.
            if (!inIsValidVariableName(name.c_str()))
                fail("Corvex:interp:InvalidFieldName", "'" + name + "' is not a valid field name.");
            names.push_back(name);
        }
        Value v = Value::adopt(cxCreateStructArray(d.size(), d.data(), 0, nullptr));
        cxArray* s = v.get();
        const std::size_t count = cxGetNumberOfElements(s);
        for (std::size_t k = 0; k < args.size(); k += 2) {
            int f = cxGetFieldNumber(s, names[k / 2].c_str());
            if (f < 0) f = cxAddField(s, names[k / 2].c_str());
            const cxArray* value = args[k + 1].get();
            for (std::size_t e = 0; e < count; ++e) {
                const cxArray* element = value;
                // struct('a', {1, 2}, 'b', 5) makes a 1-by-2 array: a takes cell element e, while
                // b gets the 5 in both.
                if (cxIsCell(value)) element = cxGetCell(value, cxGetNumberOfElements(value) == 1 ? 0 : e);
                // Every element gets a duplicate of its own, since one input value may go to many
                // elements and still belongs to the caller. An unset cell becomes a 0-by-0 double.
                cxSetFieldByNumber(s, e, f, element ? cxDuplicateArray(element) : cxCreateDoubleMatrix(0, 0, cxREAL));
            }
        }
        return Values{v};
    });
    addValueBuiltin("fieldnames", [](const Values& args, int) {
        checkArgs("fieldnames", args, 1, 1);
        const cxArray* s = args[0].get();
        std::vector<std::string> names;
        if (cxIsStruct(s)) {
            for (int f = 0; f < cxGetNumberOfFields(s); ++f) names.push_back(cxGetFieldNameByNumber(s, f));
        } else if (!isObject(s)) {
            fail("Corvex:interp:InvalidInput", "fieldnames takes a struct.");
        }
        return Values{cellOfTexts(names, true)};
    });
    addValueBuiltin("isfield", [](const Values& args, int) {
        checkArgs("isfield", args, 2, 2);
        const cxArray* s = args[0].get();
        std::string name;
        // A first argument that is no struct has no fields, so the answer is false and not an
        // error. The same holds for a cell of names below, where the result takes the cell's
        // shape.
        if (textOf(args[1].get(), name)) return Values{logical(cxIsStruct(s) && cxGetFieldNumber(s, name.c_str()) >= 0)};
        const std::vector<std::string> names = textList("isfield", args[1].get());
        Value r = Value::adopt(newArray(cxLOGICAL_CLASS, dimsOf(args[1].get())));
        for (std::size_t k = 0; k < names.size(); ++k)
            cxGetLogicals(r.get())[k] = cxIsStruct(s) && cxGetFieldNumber(s, names[k].c_str()) >= 0;
        return Values{r};
    });
    addValueBuiltin("rmfield", [](const Values& args, int) {
        checkArgs("rmfield", args, 2, 2);
        if (!cxIsStruct(args[0].get())) fail("Corvex:interp:InvalidInput", "rmfield takes a struct.");
        // Fields are removed from a duplicate, so the argument keeps them all, also when a later
        // name fails.
        Value s = Value::adopt(cxDuplicateArray(args[0].get()));
        for (const std::string& name : textList("rmfield", args[1].get())) {
            // The number is looked up anew for each name, because removing a field may shift those
            // after it. A name listed twice fails the second time.
            const int f = cxGetFieldNumber(s.get(), name.c_str());
            if (f < 0) fail("Corvex:interp:NonExistentField", "A field named '" + name + "' does not exist.");
            cxRemoveField(s.get(), f);
        }
        return Values{s};
    });

    addValueBuiltin("strcmp", [](const Values& a, int) { return compareTexts("strcmp", a, false, false); });
    addValueBuiltin("strcmpi", [](const Values& a, int) { return compareTexts("strcmpi", a, true, false); });
    addValueBuiltin("strncmp", [](const Values& a, int) { return compareTexts("strncmp", a, false, true); });
    addValueBuiltin("upper", [](const Values& a, int) {
        checkArgs("upper", a, 1, 1);
        return Values{mappedText(a[0], [](int c) { return std::toupper(c); })};
    });
    addValueBuiltin("lower", [](const Values& a, int) {
        checkArgs("lower", a, 1, 1);
        return Values{mappedText(a[0], [](int c) { return std::tolower(c); })};
    });
    addValueBuiltin("strtrim", [](const Values& a, int) {
        checkArgs("strtrim", a, 1, 1);
        const cxArray* given = a[0].get();
        if (!cxIsCell(given)) return Values{trimmed("strtrim", given)};
        Value r = Value::adopt(newArray(cxCELL_CLASS, dimsOf(given)));
        for (std::size_t k = 0; k < cxGetNumberOfElements(given); ++k)
            cxSetCell(r.get(), k, trimmed("strtrim", cxGetCell(given, k)).release());
        return Values{r};
    });
    // The number a text spells, blanks around it allowed; NaN for anything else (also for
    // what is no text), element by element for a cell.
    addValueBuiltin("str2double", [](const Values& a, int) {
        checkArgs("str2double", a, 1, 1);
        auto parse = [](const cxArray* t) {
            std::string s;
            // A char matrix of several rows counts as no number, as does a value that is no text:
            // str2double(5) is NaN.
            if (!t || !textOf(t, s) || cxGetM(t) > 1) return std::nan("");
            return spelledNumber(s);
        };
        const cxArray* given = a[0].get();
        if (!given || !cxIsCell(given)) return Values{number(parse(given))};
        Value r = Value::adopt(newArray(cxDOUBLE_CLASS, dimsOf(given)));
        for (std::size_t k = 0; k < cxGetNumberOfElements(given); ++k) cxGetPr(r.get())[k] = parse(cxGetCell(given, k));
        return Values{r};
    });
    // strrep(s, from, to): every match of from in s replaced, overlapping ones too
    // (strrep('aaa', 'aa', 'b') is 'bb'); any of the three may be a cell of texts, the result
    // then a cell of their shape (cells of more than one element must have one size).
    addValueBuiltin("strrep", [](const Values& a, int) {
        checkArgs("strrep", a, 3, 3);
        auto replaced = [](const std::string& s, const std::string& from, const std::string& to) {
            // An empty pattern would match at every position, so the text is returned as it is.
            if (from.empty()) return s;
            std::string out;
            std::size_t copied = 0;
            // The search goes on one character after the start of the last match, not after its
            // end, which is what finds overlapping matches. copied marks how far s is already
            // covered, so text shared by two matches is not written again. In 'aaa' with 'aa' the
            // matches at 0 and 1 each write the replacement, and copied ends at 3.
            for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) {
                if (at > copied) out.append(s, copied, at - copied);
                out += to;
                copied = std::max(copied, at + from.size());
            }
            out.append(s, std::min(copied, s.size()), std::string::npos);
            return out;
        };
        const cxArray* shape = nullptr;
        // A cell of one element is taken as the shape only until another cell turns up, so a
        // larger cell decides the shape wherever it stands among the three.
        for (const Value& v : a)
            if (cxIsCell(v.get()) && (!shape || cxGetNumberOfElements(shape) == 1)) shape = v.get();
        for (const Value& v : a)
            if (cxIsCell(v.get()) && cxGetNumberOfElements(v.get()) != 1 && dimsOf(v.get()) != dimsOf(shape))
                fail("Corvex:interp:InvalidInput", "strrep: the cell arrays must have the same size.");
        if (!shape) {
            std::string s = textArg("strrep", a, 0);
            const std::string from = textArg("strrep", a, 1), to = textArg("strrep", a, 2);
            // With an empty pattern the first argument itself is returned, not a text rebuilt from
            // it, so its shape is kept.
            if (from.empty()) return Values{a[0]};
            return Values{text(replaced(s, from, to))};
        }
        std::vector<std::vector<std::string>> parts;
        for (const Value& v : a) parts.push_back(textList("strrep", v.get()));
        Value r = Value::adopt(newArray(cxCELL_CLASS, dimsOf(shape)));
        for (std::size_t e = 0; e < cxGetNumberOfElements(shape); ++e) {
            // A list of one text serves every element; a longer list has been checked to match the
            // shape and is read at e.
            auto part = [&](std::size_t k) -> const std::string& { return parts[k][parts[k].size() == 1 ? 0 : e]; };
            cxSetCell(r.get(), e, text(replaced(part(0), part(1), part(2))).release());
        }
        return Values{r};
    });
    addValueBuiltin("strcat", [](const Values& a, int) {
        const cxArray* shape = nullptr;
        for (const Value& v : a) {
            // Cells of one element do not shape the result; their text is joined to every element
            // of the others.
            if (!cxIsCell(v.get()) || cxGetNumberOfElements(v.get()) == 1) continue;
            if (shape && dimsOf(shape) != dimsOf(v.get()))
                fail("Corvex:interp:InvalidInput", "strcat: the cell arrays must have the same size.");
            shape = v.get();
        }
        bool anyCell = false;
        for (const Value& v : a) anyCell = anyCell || cxIsCell(v.get());
        if (!anyCell) {
            std::string out;
            for (std::size_t k = 0; k < a.size(); ++k) {
                std::string s = textArg("strcat", a, k);
                // Trailing blanks of text arguments are dropped.
                const std::size_t end = s.find_last_not_of(" \t\n\v\f\r");
                // Blanks go only from the end of each part: strcat('a ', ' b') is 'a b', and a
                // part of blanks alone adds nothing.
                out += end == std::string::npos ? std::string() : s.substr(0, end + 1);
            }
            return Values{text(out)};
        }
        // With a cell the result is a cell, element by element; nothing is trimmed.
        const Dims d = shape ? dimsOf(shape) : Dims{1, 1};
        Value r = Value::adopt(newArray(cxCELL_CLASS, d));
        for (std::size_t e = 0; e < countOf(d); ++e) {
            std::string out;
            for (std::size_t k = 0; k < a.size(); ++k) {
                const cxArray* part = a[k].get();
                // In strcat({'a '}, 'b') the blank stays and the result is {'a b'}. An unset cell
                // adds nothing to its element.
                if (cxIsCell(part)) part = cxGetCell(part, cxGetNumberOfElements(part) == 1 ? 0 : e);
                std::string s;
                if (part && !textOf(part, s))
                    fail("Corvex:interp:InvalidInput", "strcat takes texts and cells of texts.");
                out += s;
            }
            cxSetCell(r.get(), e, text(out).release());
        }
        return Values{r};
    });
    // strsplit(s), strsplit(s, delimiter) and either with the options 'CollapseDelimiters' and
    // 'DelimiterType' (named in any case): without a delimiter at white space; adjacent
    // delimiters count as one unless told otherwise. The escape sequences in a delimiter stand
    // for their characters; a delimiter of type 'RegularExpression' is refused, as the
    // interpreter has no regular expressions.
    addValueBuiltin("strsplit", [](const Values& a, int) {
        checkArgs("strsplit", a, 1, 6);
        const std::string s = textArg("strsplit", a, 0);
        std::size_t options = 1;
        std::vector<std::string> delimiters{" ", "\f", "\n", "\r", "\t", "\v"};
        std::string option;
        // The number of arguments tells whether a delimiter is there: options come in pairs after
        // the text, so an even count leaves one argument over. strsplit(s, d) has 2, while
        // strsplit(s, 'CollapseDelimiters', false) has 3 and keeps the white space default.
        if (a.size() % 2 == 0 && (textOf(a[1].get(), option) || cxIsCell(a[1].get()))) {
            delimiters = textList("strsplit", a[1].get());
            if (delimiters.empty()) fail("Corvex:interp:InvalidInput", "strsplit needs a delimiter.");
            // Escapes are resolved before the sorting by length, so that '\\n' counts as the one
            // character it stands for.
            for (std::string& d : delimiters) d = unescape(d, Escapes::Text);
            // Where several match, the longest splits.
            std::stable_sort(delimiters.begin(), delimiters.end(),
                             [](const std::string& x, const std::string& y) { return x.size() > y.size(); });
            options = 2;
        }
        bool collapse = true;
        for (std::size_t k = options; k < a.size(); k += 2) {
            // The delimiter itself is never tested as an option. A second argument that is neither
            // text nor cell leaves options at 1 and fails here.
            const bool named = textOf(a[k].get(), option);
            option = lowered(option);
            if (!named || k + 1 == a.size() || (option != "collapsedelimiters" && option != "delimitertype"))
                fail("Corvex:interp:InvalidInput",
                     "strsplit takes a text, a delimiter and the options 'CollapseDelimiters' and 'DelimiterType'.");
            if (option == "collapsedelimiters") {
                collapse = truthOf(a[k + 1]);
                continue;
            }
            std::string type;
            if (!textOf(a[k + 1].get(), type) || (lowered(type) != "simple" && lowered(type) != "regularexpression"))
                fail("Corvex:interp:InvalidInput", "strsplit: 'DelimiterType' is 'Simple' or 'RegularExpression'.");
            if (lowered(type) == "regularexpression")
                fail("Corvex:interp:UnsupportedOption",
                     "strsplit: 'DelimiterType' 'RegularExpression' is not supported: the interpreter has no regular expressions.");
        }
        // An empty delimiter would match anywhere with length 0, which delimiterAt uses to say
        // that there is none. This check keeps the two apart.
        for (const std::string& d : delimiters)
            if (d.empty()) fail("Corvex:interp:InvalidInput", "strsplit needs a delimiter.");
        // The delimiter at a place, its length (0 for none).
        auto delimiterAt = [&](std::size_t k) -> std::size_t {
            // The delimiters are tried in order, so the longest that matches wins: with '-' and
            // '--', the text 'a--b' is split once by '--', even when delimiters are not collapsed.
            for (const std::string& d : delimiters)
                if (s.compare(k, d.size(), d) == 0) return d.size();
            return 0;
        };
        std::vector<std::string> parts;
        std::string part;
        for (std::size_t k = 0; k < s.size();) {
            std::size_t length = delimiterAt(k);
            if (length == 0) {
                part += s[k++];
                continue;
            }
            // The part so far is stored even when it is empty, so a delimiter at the very start
            // gives an empty first text. Collapsing joins only delimiters next to each other:
            // 'a,,b' gives 'a' and 'b' with it, and 'a', '' and 'b' without.
            parts.push_back(part);
            part.clear();
            k += length;
            while (collapse && k < s.size() && (length = delimiterAt(k)) > 0) k += length;
        }
        // What follows the last delimiter is always a part, so a text without delimiters comes
        // back as one element and 'a,' ends with an empty one.
        parts.push_back(part);
        return Values{cellOfTexts(parts, false)};
    });
    addValueBuiltin("strjoin", [](const Values& a, int) {
        checkArgs("strjoin", a, 1, 2);
        const std::vector<std::string> parts = textList("strjoin", a[0].get());
        // Escape sequences in the delimiter stand for their characters ('\\n' a new line).
        const std::string d = a.size() > 1 ? unescape(textArg("strjoin", a, 1), Escapes::Text) : std::string(" ");
        std::string out;
        for (std::size_t k = 0; k < parts.size(); ++k) out += (k ? d : "") + parts[k];
        return Values{text(out)};
    });
    addValueBuiltin("blanks", [](const Values& a, int) {
        checkArgs("blanks", a, 1, 1);
        const double n = scalarArg("blanks", a, 0);
        if (n < 0 || n > 1e7) fail("Corvex:interp:InvalidInput", "blanks takes a count from 0 to 1e7.");
        return Values{text(std::string(static_cast<std::size_t>(n), ' '))};
    });

    addValueBuiltin("func2str", [](const Values& a, int) {
        checkArgs("func2str", a, 1, 1);
        if (!cxIsFunctionHandle(a[0].get())) fail("Corvex:interp:InvalidInput", "func2str takes a function handle.");
        const char* name = cxFunctionHandleToString(a[0].get());
        return Values{text(name ? name : "")};
    });
    addValueBuiltin("cellfun", [](const Values& a, int n) { return mapElements("cellfun", true, a, n); });
    addValueBuiltin("arrayfun", [](const Values& a, int n) { return mapElements("arrayfun", false, a, n); });
    addValueBuiltin("isequal", [](const Values& a, int) {
        checkArgs("isequal", a, 2, 1u << 16);
        bool same = true;
        // Every value is compared with the first, and the loop ends at the first difference.
        for (std::size_t k = 1; k < a.size() && same; ++k) same = valuesEqual(a[0].get(), a[k].get());
        return Values{logical(same)};
    });
    addValueBuiltin("horzcat", [](const Values& a, int) { return Values{concatenate(a, 2)}; });
    addValueBuiltin("vertcat", [](const Values& a, int) { return Values{concatenate(a, 1)}; });
    addValueBuiltin("cat", [](const Values& a, int) {
        checkArgs("cat", a, 1, 1u << 16);
        // The first argument is the dimension and is left out of the values joined. vertcat and
        // horzcat are the same operation with dimension 1 and 2 fixed.
        const double d = scalarArg("cat", a, 0);
        if (d < 1 || d > 32 || d != std::floor(d)) fail("Corvex:interp:InvalidInput", "cat takes a dimension from 1 to 32.");
        return Values{concatenate(Values(a.begin() + 1, a.end()), static_cast<int>(d))};
    });
    addValueBuiltin("reshape", [](const Values& a, int) {
        checkArgs("reshape", a, 2, 1u << 8);
        // The open size [] has to be replaced by its number first, because sizeArgs is then given
        // plain sizes from argument 1 on.
        const Dims d = sizeArgs("reshape", withOpenSize(a), 1);
        if (countOf(d) != cxGetNumberOfElements(a[0].get()))
            fail("Corvex:interp:InvalidInput", "reshape: the number of elements must not change.");
        const cxArray* from = a[0].get();
        if (!isPlainData(from) && !cxIsCell(from)) fail("Corvex:interp:InvalidInput", "reshape takes arrays of numbers, texts or cells.");
        Value r = Value::adopt(newArray(cxGetClassID(from), d));
        // Elements are copied in storage order, which is by columns: reshaping 1 to 6 into 2-by-3
        // puts 1 and 2 into the first column.
        copyElements(r.get(), 0, from, 0, countOf(d), elementsOf(a[0]));
        return Values{r};
    });
    addValueBuiltin("repmat", [](const Values& a, int) {
        checkArgs("repmat", a, 2, 33);
        return Values{repeated(a[0], sizeArgs("repmat", a, 1))};
    });
    addValueBuiltin("tic", [](const Values&, int nargout) {
        // The start time is shared by the whole process, so a new tic replaces the start for every
        // later toc without an argument. Code that nests timings can keep the output and pass it
        // to toc.
        ticTime() = nowSeconds();
        return nargout > 0 ? Values{number(ticTime())} : Values{};
    });
    addValueBuiltin("toc", [](const Values& a, int) {
        const double start = a.empty() ? ticTime() : scalarArg("toc", a, 0);
        return Values{number(nowSeconds() - start)};
    });
    addValueBuiltin("fullfile", [](const Values& a, int) {
        std::string out;
        for (std::size_t k = 0; k < a.size(); ++k) {
            const std::string part = textArg("fullfile", a, k);
            if (part.empty()) continue;
            if (!out.empty() && out.back() != '/') out += '/';
            // Exactly one slash ends up between parts: 'a/' and '/b' give 'a/b'. Leading slashes
            // are kept only on the first part that is not empty, so an absolute path stays one,
            // and a later part made of slashes alone adds just the separator.
            out += out.empty() ? part : part.substr(part.find_first_not_of('/') == std::string::npos ? part.size() : part.find_first_not_of('/'));
        }
        return Values{text(out)};
    });
    return true;
}();

}  // namespace

}  // namespace lang
}  // namespace interpi
