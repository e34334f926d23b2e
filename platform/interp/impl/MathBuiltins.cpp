// The host language's mathematical functions: the elementary functions element by element,
// reductions along a dimension, constants, ranges of points, sorting and search, and the
// matrix functions (inverse, determinant, norms, the matrix exponential).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numeric>

#include "Builtin.hpp"
#include "Operators.hpp"
#include "WideIntegers.hpp"

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb,
            int* info);
}

namespace interpi {
namespace lang {

namespace {

cxClassID floatResult(const cxArray* a) { return cxGetClassID(a) == cxSINGLE_CLASS ? cxSINGLE_CLASS : cxDOUBLE_CLASS; }

bool isIntegerClass(cxClassID c) { return c >= cxINT8_CLASS && c <= cxUINT64_CLASS; }

Value mapped(const cxArray* a, cxClassID c, double (*f)(double)) {
    const std::size_t n = cxGetNumberOfElements(a);
    if (n == 1 && c == cxDOUBLE_CLASS) return number(f(elementAt(a, 0)));
    Value r = Value::adopt(newArray(c, dimsOf(a)));
    for (std::size_t k = 0; k < n; ++k) storeElement(r.get(), k, f(elementAt(a, k)));
    return r;
}

// Where a function of real numbers has no real value: the test and how the message names it.
struct Domain {
    bool (*outside)(double) = nullptr;
    const char* argument = nullptr;
};

// How a function of each element treats arrays of an integer class.
enum class OnIntegers {
    Float,     // the result is double (sqrt, sin, ...)
    Keep,      // of the input's class (sign)
    Identity,  // every integer is its own result (floor, ceil, fix)
    Abs,       // abs, exactly
};

// A function of each element. An element outside the domain is refused: its result would be
// complex.
void addUnary(const char* name, double (*f)(double), OnIntegers integers = OnIntegers::Float, Domain domain = {}) {
    addValueBuiltin(name, [name, f, integers, domain](const Values& args, int) {
        checkArgs(name, args, 1, 1);
        const cxArray* a = dataArg(name, args, 0);
        if (domain.outside)
            for (std::size_t k = 0; k < cxGetNumberOfElements(a); ++k)
                if (domain.outside(elementAt(a, k))) complexResult(name, domain.argument);
        const cxClassID given = cxGetClassID(a);
        if (!isIntegerClass(given) || integers == OnIntegers::Float) return Values{mapped(a, floatResult(a), f)};
        if (integers == OnIntegers::Identity) return Values{args[0]};
        if (integers == OnIntegers::Abs && isWideInteger(given)) {
            Value r = Value::adopt(newArray(given, dimsOf(a)));
            const ExactReader x(a);
            for (std::size_t k = 0; k < cxGetNumberOfElements(a); ++k) storeWhole(cxGetData(r.get()), given, k, exactAbs(x(k)));
            return Values{r};
        }
        return Values{mapped(a, given, f)};
    });
}

// A function of two arguments of the same size, or one of them a scalar, or sizes that expand
// to each other's; its result is double (single when an argument is).
void addBinary(const char* name, double (*f)(double, double)) {
    addValueBuiltin(name, [name, f](const Values& args, int) {
        checkArgs(name, args, 2, 2);
        const cxArray* a = dataArg(name, args, 0);
        const cxArray* b = dataArg(name, args, 1);
        if (cxGetNumberOfElements(a) == 1 && cxGetNumberOfElements(b) == 1 && cxIsDouble(a) && cxIsDouble(b))
            return Values{number(f(elementAt(a, 0), elementAt(b, 0)))};
        const Dims da = dimsOf(a), db = dimsOf(b), dr = broadcast(da, db, name);
        const cxClassID c = cxGetClassID(a) == cxSINGLE_CLASS || cxGetClassID(b) == cxSINGLE_CLASS ? cxSINGLE_CLASS : cxDOUBLE_CLASS;
        Value r = Value::adopt(newArray(c, dr));
        forEachPair(da, db, dr, [&](std::size_t k, std::size_t i, std::size_t j) {
            storeElement(r.get(), k, f(elementAt(a, i), elementAt(b, j)));
        });
        return Values{r};
    });
}

// mod (the sign of the divisor) and rem (that of the dividend), in the class arithmetic on
// the arguments gives: an integer class saturates, and the 64-bit ones are computed exactly.
void addModulo(const char* name, double (*f)(double, double), bool signOfDivisor) {
    addValueBuiltin(name, [name, f, signOfDivisor](const Values& args, int) {
        checkArgs(name, args, 2, 2);
        const cxArray* a = dataArg(name, args, 0);
        const cxArray* b = dataArg(name, args, 1);
        const cxClassID c = arithmeticClass(a, b);
        if (cxGetNumberOfElements(a) == 1 && cxGetNumberOfElements(b) == 1 && c == cxDOUBLE_CLASS)
            return Values{number(f(elementAt(a, 0), elementAt(b, 0)))};
        const Dims da = dimsOf(a), db = dimsOf(b), dr = broadcast(da, db, name);
        Value r = Value::adopt(newArray(c, dr));
        if (isWideInteger(c)) {
            const ExactReader x(a), y(b);
            forEachPair(da, db, dr, [&](std::size_t k, std::size_t i, std::size_t j) {
                storeWhole(cxGetData(r.get()), c, k, exactModulo(x(i), y(j), signOfDivisor));
            });
        } else {
            forEachPair(da, db, dr, [&](std::size_t k, std::size_t i, std::size_t j) {
                storeElement(r.get(), k, f(elementAt(a, i), elementAt(b, j)));
            });
        }
        return Values{r};
    });
}

void addConstant(const char* name, double v) {
    addValueBuiltin(name, [name, v](const Values& args, int) {
        const Dims d = sizeArgs(name, args, 0);
        Value r = Value::adopt(newArray(cxDOUBLE_CLASS, d));
        std::fill(cxGetPr(r.get()), cxGetPr(r.get()) + countOf(d), v);
        return Values{r};
    });
}

// The dimension a reduction runs along: the one given, else the first that is not 1.
std::size_t reductionDim(const char* name, const Values& args, std::size_t at, const Dims& d) {
    if (args.size() > at) {
        if (isPlainData(args[at].get()) && cxGetNumberOfElements(args[at].get()) > 1)
            fail("Corvex:interp:UnsupportedOption", std::string(name) + ": a vector of dimensions is not supported.");
        const double k = scalarArg(name, args, at);
        if (k < 1 || k != std::floor(k) || k > 64) fail("Corvex:interp:InvalidInput", std::string(name) + ": invalid dimension.");
        return static_cast<std::size_t>(k) - 1;
    }
    for (std::size_t k = 0; k < d.size(); ++k)
        if (d[k] != 1) return k;
    return 0;
}

// Whether argument k asks for 'all' the elements in one run; other text is refused.
bool allArg(const char* name, const Values& args, std::size_t k) {
    std::string t;
    if (args.size() <= k || !textOf(args[k].get(), t)) return false;
    if (lowered(t) != "all") fail("Corvex:interp:InvalidInput", std::string(name) + ": the dimension must be a positive integer or 'all'.");
    return true;
}

// The runs of elements along dimension dim of an array of dimensions d (at least dim + 1 of
// them): element e of run (i, o) is at i + e * inner + o * inner * extent.
struct Runs {
    std::size_t inner = 1, extent = 1, outer = 1;
    std::size_t at(std::size_t i, std::size_t e, std::size_t o) const { return i + (e + o * extent) * inner; }
};
Runs runsAlong(const Dims& d, std::size_t dim) {
    Runs r;
    for (std::size_t k = 0; k < dim; ++k) r.inner *= d[k];
    for (std::size_t k = dim + 1; k < d.size(); ++k) r.outer *= d[k];
    r.extent = d[dim];
    return r;
}

// What a reduction gives for each run of elements.
enum class Total { Sum, Product, Mean, Any, All };

// How a sum, product or mean is computed: in doubles, in singles, or exactly as integers
// (integer and logical arrays in their own class), the result rounded and saturated once.
enum class Arithmetic { Double, Single, Exact };

struct Outtype {
    cxClassID c;
    Arithmetic arithmetic;
};

// The class of a sum, product or mean of a, and the arithmetic it is computed in, for an
// outtype ('default', 'double' or 'native'): by default an integer class sums and multiplies
// in itself, a single in singles, everything else in doubles, and means are double (single
// of singles); 'native' keeps any class but char.
Outtype outtypeOf(const char* name, const cxArray* a, const std::string& outtype, Total total) {
    const cxClassID c = cxGetClassID(a);
    if (outtype == "double") return {cxDOUBLE_CLASS, Arithmetic::Double};
    if (outtype == "native") {
        if (c == cxCHAR_CLASS) fail("Corvex:interp:InvalidInput", std::string(name) + ": 'native' does not take text.");
        if (c == cxLOGICAL_CLASS && total == Total::Mean)
            fail("Corvex:interp:UnsupportedOption", "mean: 'native' of a logical array is not supported.");
        if (isIntegerClass(c) || c == cxLOGICAL_CLASS) return {c, Arithmetic::Exact};
    } else if (isIntegerClass(c) && total != Total::Mean) {
        return {c, Arithmetic::Exact};
    }
    if (c == cxSINGLE_CLASS) return {cxSINGLE_CLASS, Arithmetic::Single};
    return {cxDOUBLE_CLASS, Arithmetic::Double};
}

// The arguments after the array of sum, prod and mean, or of cumsum and cumprod (cumulative):
// a dimension or 'all' (not cumulative) first, then an outtype (not cumulative) and the flags
// of what they compute anyway ('includenan'; 'forward' when cumulative), in any case. The
// flags of what the interpreter does not compute ('omitnan', 'reverse') are refused by name.
struct TotalArgs {
    std::size_t dim = 0;
    bool dimGiven = false;
    bool all = false;
    std::string outtype = "default";
};
TotalArgs totalArgs(const char* name, const Values& args, bool cumulative, const Dims& d) {
    TotalArgs t;
    bool outtypeGiven = false;
    for (std::size_t k = 1; k < args.size(); ++k) {
        std::string word;
        if (!textOf(args[k].get(), word)) {
            if (k != 1) fail("Corvex:interp:InvalidInput", std::string(name) + ": the dimension must follow the array.");
            t.dim = reductionDim(name, args, 1, d);
            t.dimGiven = true;
            continue;
        }
        word = lowered(word);
        if (k == 1 && !cumulative && word == "all") {
            t.all = t.dimGiven = true;
        } else if (!cumulative && !outtypeGiven && (word == "default" || word == "double" || word == "native")) {
            t.outtype = word;
            outtypeGiven = true;
        } else if (word == "omitnan" || (cumulative && word == "reverse")) {
            fail("Corvex:interp:UnsupportedOption", std::string(name) + ": the option '" + word + "' is not supported.");
        } else if (word != "includenan" && !(cumulative && word == "forward")) {
            fail("Corvex:interp:InvalidInput", std::string(name) + ": '" + word + "' is no dimension or option of " + name + ".");
        }
    }
    if (!t.dimGiven) t.dim = reductionDim(name, args, args.size(), d);
    return t;
}

// The shape of a reduction of a along dim: the dimensions read (dim among them), those of
// the result, and the runs. all: the elements in one run, whatever the shape. The sum of an
// empty 0 x 0 matrix along the dimension it chose is that of one empty run (a 1 x 1 result);
// along a dimension given, its result is empty.
struct Reduced {
    Dims d, rd;
    Runs runs;
};
Reduced reducedShape(const cxArray* a, std::size_t dim, bool dimGiven, bool all, bool cumulative) {
    Dims d = all ? Dims{cxGetNumberOfElements(a), 1} : normalized(dimsOf(a));
    if (!cumulative && !dimGiven && d == Dims{0, 0}) d = {0, 1};
    if (d.size() <= dim) d.resize(dim + 1, 1);
    Dims rd = d;
    if (!cumulative) rd[dim] = 1;
    return {d, rd, runsAlong(d, dim)};
}

// Element k of a as a double; of a double array, read directly.
struct DoubleReader {
    const cxArray* a;
    const double* pr;
    explicit DoubleReader(const cxArray* array) : a(array), pr(cxIsDouble(array) ? cxGetPr(array) : nullptr) {}
    double operator()(std::size_t k) const { return pr ? pr[k] : elementAt(a, k); }
};

// A sum, product or mean in doubles (T double) or singles (T float).
template <class T>
struct FloatTotal {
    DoubleReader x;
    Total total;
    T v;
    FloatTotal(const cxArray* a, Total t) : x(a), total(t), v(t == Total::Product ? 1 : 0) {}
    void take(std::size_t k) {
        const T e = static_cast<T>(x(k));
        v = total == Total::Product ? v * e : v + e;
    }
    void store(cxArray* r, std::size_t k, std::size_t n) const {
        storeElement(r, k, total == Total::Mean ? static_cast<double>(v / static_cast<T>(n)) : static_cast<double>(v));
    }
};

// A sum, product or mean of integers (or logical values), exact. A product holds its sign and
// its magnitude, kept at kCapped once it passes every 64-bit integer: a factor that is no zero
// can only keep it there.
struct ExactTotal {
    using UInt128 = unsigned __int128;
    static constexpr UInt128 kCapped = static_cast<UInt128>(1) << 65;
    const cxArray* a;
    cxClassID c;
    Total total;
    Int128 sum = 0;
    bool negative = false;
    UInt128 magnitude = 1;
    ExactTotal(const cxArray* array, Total t) : a(array), c(cxGetClassID(array)), total(t) {}
    void take(std::size_t k) {
        const Int128 e = isWideInteger(c) ? wideAt(cxGetData(a), c, k) : static_cast<Int128>(elementAt(a, k));
        if (total != Total::Product) {
            sum += e;
            return;
        }
        const UInt128 m = e < 0 ? static_cast<UInt128>(-e) : static_cast<UInt128>(e);
        negative = negative != (e < 0);
        magnitude = m != 0 && magnitude > kCapped / m ? kCapped : magnitude * m;
    }
    void store(cxArray* r, std::size_t k, std::size_t n) const {
        Whole w{Whole::Finite, sum};
        if (total == Total::Product) {
            w.v = static_cast<Int128>(magnitude);
            if (negative) w.v = -w.v;
        } else if (total == Total::Mean) {
            // Rounded half away from zero; the mean of nothing is NaN, 0 in an integer class.
            if (n == 0) w.kind = Whole::NotANumber;
            else w.v = roundedDivision(sum, static_cast<Int128>(n));
        }
        storeInteger(r, k, w);
    }
};

// any (NaN counts as no element) and all.
struct TruthTotal {
    DoubleReader x;
    bool any;
    bool v;
    TruthTotal(const cxArray* a, Total t) : x(a), any(t == Total::Any), v(!any) {}
    void take(std::size_t k) {
        const double e = x(k);
        v = any ? v || (e != 0 && !std::isnan(e)) : v && e != 0;
    }
    void store(cxArray* r, std::size_t k, std::size_t) const { cxGetLogicals(r)[k] = v; }
};

// The totals of a's runs into r, or the cumulative totals along each run; Acc(a, total)
// accumulates one run.
template <class Acc>
void accumulateRuns(const cxArray* a, const Reduced& s, Total total, bool cumulative, cxArray* r) {
    const Runs& runs = s.runs;
    for (std::size_t o = 0; o < runs.outer; ++o)
        for (std::size_t i = 0; i < runs.inner; ++i) {
            Acc acc(a, total);
            for (std::size_t e = 0; e < runs.extent; ++e) {
                const std::size_t k = runs.at(i, e, o);
                acc.take(k);
                if (cumulative) acc.store(r, k, e + 1);
            }
            if (!cumulative) acc.store(r, i + o * runs.inner, runs.extent);
        }
}

Value totals(const cxArray* a, const TotalArgs& t, Total total, bool cumulative, const Outtype& out) {
    const Reduced s = reducedShape(a, t.dim, t.dimGiven, t.all, cumulative);
    Value r = Value::adopt(newArray(out.c, s.rd));
    if (total == Total::Any || total == Total::All) accumulateRuns<TruthTotal>(a, s, total, cumulative, r.get());
    else if (out.arithmetic == Arithmetic::Exact) accumulateRuns<ExactTotal>(a, s, total, cumulative, r.get());
    else if (out.arithmetic == Arithmetic::Single) accumulateRuns<FloatTotal<float>>(a, s, total, cumulative, r.get());
    else accumulateRuns<FloatTotal<double>>(a, s, total, cumulative, r.get());
    return r;
}

// sum, prod and mean: sum(a), sum(a, dim), sum(a, 'all'), each with an outtype; cumsum and
// cumprod (cumulative): cumsum(a), cumsum(a, dim).
void addTotal(const char* name, Total total, bool cumulative) {
    addValueBuiltin(name, [name, total, cumulative](const Values& args, int) {
        checkArgs(name, args, 1, 4);
        const cxArray* a = dataArg(name, args, 0);
        const TotalArgs t = totalArgs(name, args, cumulative, normalized(dimsOf(a)));
        return Values{totals(a, t, total, cumulative, outtypeOf(name, a, t.outtype, total))};
    });
}

// any and all: any(a), any(a, dim), any(a, 'all'), logical.
void addTruth(const char* name, Total total) {
    addValueBuiltin(name, [name, total](const Values& args, int) {
        checkArgs(name, args, 1, 2);
        const cxArray* a = dataArg(name, args, 0);
        TotalArgs t;
        t.all = allArg(name, args, 1);
        t.dimGiven = args.size() > 1;
        if (!t.all) t.dim = reductionDim(name, args, 1, normalized(dimsOf(a)));
        return Values{totals(a, t, total, false, {cxLOGICAL_CLASS, Arithmetic::Double})};
    });
}

// Whether element i of x is a better extremum than element j of y: larger (or smaller), NaN
// never better, any number better than NaN. The 64-bit integer classes compare exactly.
struct Better {
    bool largest;
    bool exact;  // an operand is of a 64-bit integer class
    bool operator()(const cxArray* x, std::size_t i, const cxArray* y, std::size_t j) const {
        if (exact) {
            const int c = compareExact(ExactReader(x)(i), ExactReader(y)(j));
            if (c == 2) return std::isnan(elementAt(y, j)) && !std::isnan(elementAt(x, i));
            return largest ? c > 0 : c < 0;
        }
        const double u = elementAt(x, i), v = elementAt(y, j);
        if (std::isnan(u)) return false;
        return std::isnan(v) || (largest ? u > v : u < v);
    }
};

// max(a), max(a, [], dim), max(a, [], 'all'), [m, i] = max(a) and max(a, b), and min: NaN is
// passed over. The result keeps a's class (double for logical and char); of two arguments
// it takes the class of arithmetic on them, an integer class saturating the other's numbers.
void addExtremum(const char* name, bool largest) {
    addValueBuiltin(name, [name, largest](const Values& args, int) {
        checkArgs(name, args, 1, 3);
        if (args.size() == 2) {
            const cxArray* a = dataArg(name, args, 0);
            const cxArray* b = dataArg(name, args, 1);
            const cxClassID c = arithmeticClass(a, b);
            const Dims da = dimsOf(a), db = dimsOf(b), dr = broadcast(da, db, name);
            Value r = Value::adopt(newArray(c, dr));
            if (c == cxDOUBLE_CLASS && cxIsDouble(a) && cxIsDouble(b)) {
                const double* x = cxGetPr(a);
                const double* y = cxGetPr(b);
                double* out = cxGetPr(r.get());
                forEachPair(da, db, dr, [&](std::size_t k, std::size_t i, std::size_t j) {
                    const double u = x[i], v = y[j];
                    out[k] = std::isnan(u) ? v : std::isnan(v) ? u : (largest ? v > u : v < u) ? v : u;
                });
                return Values{r};
            }
            const Better better{largest, isWideInteger(cxGetClassID(a)) || isWideInteger(cxGetClassID(b))};
            forEachPair(da, db, dr, [&](std::size_t k, std::size_t i, std::size_t j) {
                if (better(b, j, a, i))
                    copyElements(r.get(), k, b, j, 1);
                else
                    copyElements(r.get(), k, a, i, 1);
            });
            return Values{r};
        }
        const cxArray* a = dataArg(name, args, 0);
        if (args.size() == 3 && cxGetNumberOfElements(args[1].get()) != 0)
            fail("Corvex:interp:InvalidInput", std::string(name) + ": the second argument must be [] with a dimension.");
        const Dims given = normalized(dimsOf(a));
        if (countOf(given) == 0) return Values{emptyMatrix(), emptyMatrix()};
        const bool all = allArg(name, args, 2);
        const std::size_t dim = all ? 0 : reductionDim(name, args, 2, given);
        Dims d = all ? Dims{countOf(given), 1} : given;
        if (d.size() <= dim) d.resize(dim + 1, 1);
        const Runs runs = runsAlong(d, dim);
        Dims rd = d;
        rd[dim] = 1;
        const cxClassID ac = cxGetClassID(a);
        const cxClassID c = ac == cxLOGICAL_CLASS || ac == cxCHAR_CLASS ? cxDOUBLE_CLASS : ac;
        Value r = Value::adopt(newArray(c, rd));
        Value index = Value::adopt(newArray(cxDOUBLE_CLASS, rd));
        const Better better{largest, isWideInteger(ac)};
        for (std::size_t o = 0; o < runs.outer; ++o)
            for (std::size_t i = 0; i < runs.inner; ++i) {
                std::size_t best = runs.at(i, 0, o), at = 0;
                for (std::size_t e = 1; e < runs.extent; ++e) {
                    const std::size_t k = runs.at(i, e, o);
                    if (better(a, k, a, best)) best = k, at = e;
                }
                copyElements(r.get(), i + o * runs.inner, a, best, 1);
                cxGetPr(index.get())[i + o * runs.inner] = static_cast<double>(at + 1);
            }
        return Values{r, index};
    });
}

// A cell of texts in byte order, and where each came from.
Values sortedTexts(const cxArray* cell, bool descending) {
    const std::size_t n = cxGetNumberOfElements(cell);
    std::vector<std::string> texts(n);
    for (std::size_t k = 0; k < n; ++k)
        if (!textOf(cxGetCell(cell, k), texts[k]))
            fail("Corvex:interp:InvalidInput", "sort takes a cell array of character vectors.");
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        return descending ? texts[x] > texts[y] : texts[x] < texts[y];
    });
    Value sorted = Value::adopt(cxCreateCellArray(cxGetNumberOfDimensions(cell), cxGetDimensions(cell)));
    Value index = Value::adopt(newArray(cxDOUBLE_CLASS, dimsOf(cell)));
    for (std::size_t k = 0; k < n; ++k) {
        cxSetCell(sorted.get(), k, text(texts[order[k]]).release());
        cxGetPr(index.get())[k] = static_cast<double>(order[k] + 1);
    }
    return Values{sorted, index};
}

int lapackInt(std::size_t n) {
    if (n > 2147483647u) fail("Corvex:interp:TooLarge", "The matrix is too large.");
    return static_cast<int>(n);
}

struct Square {
    std::size_t n;
    std::vector<double> v;
};

Square squareOf(const char* name, const Values& args) {
    checkArgs(name, args, 1, 1);
    const cxArray* a = dataArg(name, args, 0);
    if (cxGetNumberOfDimensions(a) != 2 || cxGetM(a) != cxGetN(a))
        fail("Corvex:interp:DimensionMismatch", std::string(name) + " takes a square matrix.");
    return {cxGetM(a), doublesOf(a)};
}

Value fromSquare(const Square& s) {
    Value r = doubleMatrix(s.n, s.n);
    std::copy(s.v.begin(), s.v.end(), cxGetPr(r.get()));
    return r;
}

Square multiply(const Square& a, const Square& b) {
    Square r{a.n, std::vector<double>(a.n * a.n, 0.0)};
    for (std::size_t j = 0; j < a.n; ++j)
        for (std::size_t k = 0; k < a.n; ++k) {
            const double s = b.v[k + j * a.n];
            if (s != 0)
                for (std::size_t i = 0; i < a.n; ++i) r.v[i + j * a.n] += a.v[i + k * a.n] * s;
        }
    return r;
}

// The matrix exponential by scaling and squaring with the [13/13] Pade approximant.
Square expm(Square a) {
    const std::size_t n = a.n;
    static const double b[] = {64764752532480000.0, 32382376266240000.0, 7771770303897600.0, 1187353796428800.0,
                               129060195264000.0,   10559470521600.0,    670442572800.0,    33522128640.0,
                               1323241920.0,        40840800.0,          960960.0,          16380.0,
                               182.0,               1.0};
    double norm1 = 0;
    for (std::size_t j = 0; j < n; ++j) {
        double column = 0;
        for (std::size_t i = 0; i < n; ++i) column += std::fabs(a.v[i + j * n]);
        norm1 = std::max(norm1, column);
    }
    if (!std::isfinite(norm1)) fail("Corvex:interp:expm:NonFinite", "expm takes a matrix of finite numbers.");
    int squarings = 0;
    const double theta = 5.371920351148152;
    if (norm1 > theta) squarings = static_cast<int>(std::ceil(std::log2(norm1 / theta)));
    const double scale = std::ldexp(1.0, -squarings);
    for (double& x : a.v) x *= scale;
    Square identity{n, std::vector<double>(n * n, 0.0)};
    for (std::size_t k = 0; k < n; ++k) identity.v[k * (n + 1)] = 1;
    const Square a2 = multiply(a, a), a4 = multiply(a2, a2), a6 = multiply(a2, a4);
    auto combine = [&](double c6, double c4, double c2, double c0) {
        Square r{n, std::vector<double>(n * n)};
        for (std::size_t k = 0; k < n * n; ++k) r.v[k] = c6 * a6.v[k] + c4 * a4.v[k] + c2 * a2.v[k] + c0 * identity.v[k];
        return r;
    };
    Square u1 = multiply(a6, combine(b[13], b[11], b[9], 0));
    const Square u2 = combine(b[7], b[5], b[3], b[1]);
    for (std::size_t k = 0; k < n * n; ++k) u1.v[k] += u2.v[k];
    const Square u = multiply(a, u1);
    Square v = multiply(a6, combine(b[12], b[10], b[8], 0));
    const Square v2 = combine(b[6], b[4], b[2], b[0]);
    for (std::size_t k = 0; k < n * n; ++k) v.v[k] += v2.v[k];
    // (V - U) R = (V + U)
    Square p{n, std::vector<double>(n * n)}, q{n, std::vector<double>(n * n)};
    for (std::size_t k = 0; k < n * n; ++k) {
        p.v[k] = v.v[k] - u.v[k];
        q.v[k] = v.v[k] + u.v[k];
    }
    const int m = lapackInt(n), ld = std::max(1, m);
    std::vector<int> pivots(n ? n : 1);
    int info = 0;
    if (m > 0) dgesv_(&m, &m, p.v.data(), &ld, pivots.data(), q.v.data(), &ld, &info);
    if (info != 0) fail("Corvex:interp:expm:Singular", "expm could not solve for the approximant.");
    for (int s = 0; s < squarings; ++s) q = multiply(q, q);
    return q;
}

double determinant(Square a) {
    const int m = lapackInt(a.n), ld = std::max(1, m);
    if (m == 0) return 1;
    std::vector<int> pivots(a.n);
    int info = 0;
    dgetrf_(&m, &m, a.v.data(), &ld, pivots.data(), &info);
    if (info > 0) return 0;
    double det = 1;
    for (std::size_t k = 0; k < a.n; ++k) {
        det *= a.v[k * (a.n + 1)];
        if (pivots[k] != static_cast<int>(k + 1)) det = -det;
    }
    return det;
}

double modulo(double a, double b) { return b == 0 ? a : a - std::floor(a / b) * b; }
double remainder(double a, double b) { return b == 0 ? std::nan("") : a - std::trunc(a / b) * b; }
double signOf(double x) { return x > 0 ? 1 : x < 0 ? -1 : x; }
double roundHalfAway(double x) { return std::round(x); }

// x rounded half away from zero to n digits after the point, before it for n < 0. Numbers of
// 2^52 and more are whole already, and so is x when the scaling leaves no fraction to round.
double roundToDigits(double x, double n) {
    const double whole = 4503599627370496.0;  // 2^52
    if (!std::isfinite(x) || x == 0 || n == 0) return std::round(x);
    if (n > 0) {
        const double scale = std::pow(10.0, n);
        const double y = x * scale;
        if (std::fabs(x) >= whole || !std::isfinite(y) || std::fabs(y) >= whole) return x;
        return std::round(y) / scale;
    }
    const double scale = std::pow(10.0, -n);
    if (!std::isfinite(scale)) return std::copysign(0.0, x);
    return std::round(x / scale) * scale;
}

// round(x, n, 'significant'): n significant digits.
double roundToSignificant(double x, double n) {
    if (!std::isfinite(x) || x == 0) return x;
    return roundToDigits(x, n - 1 - std::floor(std::log10(std::fabs(x))));
}

// round(a, n) and round(a, n, 'significant') of an integer array, exactly: to a multiple of
// 10^-n (n < 0), or to n significant digits.
Value roundedIntegers(const cxArray* a, double n, bool significant) {
    const cxClassID c = cxGetClassID(a);
    Value r = Value::adopt(newArray(c, dimsOf(a)));
    const ExactReader x(a);
    for (std::size_t k = 0; k < cxGetNumberOfElements(a); ++k) {
        const Int128 v = x(k).integer ? x(k).i : static_cast<Int128>(x(k).d);
        Int128 m = v < 0 ? -v : v;
        int digits = 0;
        for (Int128 t = m; t; t /= 10) ++digits;
        // The number of trailing digits to round away.
        const double zeros = significant ? digits - n : -n;
        Int128 rounded = m;
        if (zeros > 30) {  // beyond the digits of any 64-bit integer
            rounded = 0;
        } else if (zeros > 0) {
            Int128 unit = 1;
            for (int z = 0; z < static_cast<int>(zeros); ++z) unit *= 10;
            rounded = (m + unit / 2) / unit * unit;
        }
        storeInteger(r.get(), k, Whole{Whole::Finite, v < 0 ? -rounded : rounded});
    }
    return r;
}

// diag(v, k): the square matrix with the vector v on its k-th diagonal (above the main one
// for k > 0); diag(A, k): the k-th diagonal of the matrix A as a column. The class stays.
Value diagonal(const cxArray* a, double k) {
    if (cxGetNumberOfDimensions(a) != 2) fail("Corvex:interp:InvalidInput", "diag takes a vector or a 2-D matrix.");
    const std::size_t m = cxGetM(a), n = cxGetN(a);
    const std::size_t shift = static_cast<std::size_t>(std::fabs(k));
    const std::size_t row = k < 0 ? shift : 0, column = k > 0 ? shift : 0;
    if (m == 1 || n == 1) {
        const std::size_t count = m * n;
        const double side = static_cast<double>(count) + static_cast<double>(shift);
        if (side * side > 2147483647.0) fail("Corvex:interp:TooLarge", "diag: the matrix would be too large.");
        const std::size_t size = count + shift;
        Value r = Value::adopt(newArray(cxGetClassID(a), {size, size}));
        for (std::size_t i = 0; i < count; ++i) copyElements(r.get(), (row + i) + (column + i) * size, a, i, 1);
        return r;
    }
    const std::size_t length = row >= m || column >= n ? 0 : std::min(m - row, n - column);
    Value r = Value::adopt(newArray(cxGetClassID(a), {length, 1}));
    for (std::size_t i = 0; i < length; ++i) copyElements(r.get(), i, a, (row + i) + (column + i) * m, 1);
    return r;
}

// The spacing of the numbers of x's class at x: 2^(e - 52) for a double of exponent e (2^-1074
// at least), 2^(e - 23) for a single (2^-149 at least); NaN for NaN and Inf.
double spacing(double x, bool single) {
    if (!std::isfinite(x)) return std::nan("");
    const int mantissa = single ? 24 : 53, least = single ? -149 : -1074;
    if (x == 0) return std::ldexp(1.0, least);
    int e = 0;
    std::frexp(std::fabs(x), &e);  // |x| = f * 2^e with 1/2 <= f < 1
    return std::ldexp(1.0, std::max(e - mantissa, least));
}

const bool registered = [] {
    const Domain nonNegative{[](double x) { return x < 0; }, "of a negative number"};
    const Domain unitInterval{[](double x) { return std::fabs(x) > 1; }, "of a number outside [-1, 1]"};
    addUnary("abs", [](double x) { return std::fabs(x); }, OnIntegers::Abs);
    addUnary("sqrt", [](double x) { return std::sqrt(x); }, OnIntegers::Float, nonNegative);
    addUnary("exp", [](double x) { return std::exp(x); });
    addUnary("log", [](double x) { return std::log(x); }, OnIntegers::Float, nonNegative);
    addUnary("log10", [](double x) { return std::log10(x); }, OnIntegers::Float, nonNegative);
    addUnary("log2", [](double x) { return std::log2(x); }, OnIntegers::Float, nonNegative);
    addUnary("sin", [](double x) { return std::sin(x); });
    addUnary("cos", [](double x) { return std::cos(x); });
    addUnary("tan", [](double x) { return std::tan(x); });
    addUnary("asin", [](double x) { return std::asin(x); }, OnIntegers::Float, unitInterval);
    addUnary("acos", [](double x) { return std::acos(x); }, OnIntegers::Float, unitInterval);
    addUnary("atan", [](double x) { return std::atan(x); });
    addUnary("sinh", [](double x) { return std::sinh(x); });
    addUnary("cosh", [](double x) { return std::cosh(x); });
    addUnary("tanh", [](double x) { return std::tanh(x); });
    addUnary("floor", [](double x) { return std::floor(x); }, OnIntegers::Identity);
    addUnary("ceil", [](double x) { return std::ceil(x); }, OnIntegers::Identity);
    // round(x), round(x, n) and round(x, n, 'decimals' or 'significant'); integer arrays keep
    // their class.
    addValueBuiltin("round", [](const Values& args, int) {
        checkArgs("round", args, 1, 3);
        const cxArray* a = dataArg("round", args, 0);
        const cxClassID c = isIntegerClass(cxGetClassID(a)) ? cxGetClassID(a) : floatResult(a);
        if (args.size() == 1) return isIntegerClass(c) ? Values{args[0]} : Values{mapped(a, c, roundHalfAway)};
        const double n = scalarArg("round", args, 1);
        if (n != std::floor(n) || std::fabs(n) > 1e9)
            fail("Corvex:interp:InvalidInput", "round: the number of digits must be an integer.");
        const std::string type = args.size() > 2 ? textArg("round", args, 2) : std::string("decimals");
        if (type != "decimals" && type != "significant")
            fail("Corvex:interp:InvalidInput", "round: the type of digits must be 'decimals' or 'significant'.");
        if (type == "significant" && n < 1)
            fail("Corvex:interp:InvalidInput", "round: the number of significant digits must be positive.");
        if (isIntegerClass(c)) return Values{roundedIntegers(a, n, type == "significant")};
        double (*to)(double, double) = type == "significant" ? roundToSignificant : roundToDigits;
        Value r = Value::adopt(newArray(c, dimsOf(a)));
        for (std::size_t k = 0; k < cxGetNumberOfElements(a); ++k) storeElement(r.get(), k, to(elementAt(a, k), n));
        return Values{r};
    });
    addUnary("fix", [](double x) { return std::trunc(x); }, OnIntegers::Identity);
    addUnary("sign", signOf, OnIntegers::Keep);
    addBinary("atan2", [](double y, double x) { return std::atan2(y, x); });
    addBinary("hypot", [](double x, double y) { return std::hypot(x, y); });
    addModulo("mod", modulo, true);
    addModulo("rem", remainder, false);
    addValueBuiltin("power", [](const Values& args, int) {
        checkArgs("power", args, 2, 2);
        return Values{binaryOp(Op::Power, args[0], args[1])};
    });
    addConstant("pi", M_PI);
    addConstant("Inf", HUGE_VAL);
    addConstant("inf", HUGE_VAL);
    addConstant("NaN", std::nan(""));
    addConstant("nan", std::nan(""));
    // eps: 2^-52; eps(x): the spacing at each element of x, of its class; eps('double') and
    // eps('single'); eps('like', p): that of p's class.
    addValueBuiltin("eps", [](const Values& args, int) {
        checkArgs("eps", args, 0, 2);
        std::string name;
        if (args.empty()) return Values{number(DBL_EPSILON)};
        if (textOf(args[0].get(), name)) {
            if (name == "like" && args.size() == 2) {
                const cxClassID c = cxGetClassID(args[1].get());
                if (c != cxDOUBLE_CLASS && c != cxSINGLE_CLASS)
                    fail("Corvex:interp:InvalidInput", "eps('like', p) takes a double or single p.");
                name = c == cxSINGLE_CLASS ? "single" : "double";
            } else if (args.size() != 1 || (name != "double" && name != "single")) {
                fail("Corvex:interp:InvalidInput", "eps takes a number, 'double', 'single' or 'like' with a number.");
            }
            Value r = Value::adopt(newArray(name == "single" ? cxSINGLE_CLASS : cxDOUBLE_CLASS, {1, 1}));
            storeElement(r.get(), 0, name == "single" ? FLT_EPSILON : DBL_EPSILON);
            return Values{r};
        }
        checkArgs("eps", args, 1, 1);
        const cxArray* a = args[0].get();
        const cxClassID c = cxGetClassID(a);
        if ((c != cxDOUBLE_CLASS && c != cxSINGLE_CLASS) || cxIsComplex(a) || cxIsSparse(a))
            fail("Corvex:interp:InvalidInput", "eps takes floating-point numbers (double or single).");
        Value r = Value::adopt(newArray(c, dimsOf(a)));
        for (std::size_t k = 0; k < cxGetNumberOfElements(a); ++k)
            storeElement(r.get(), k, spacing(elementAt(a, k), c == cxSINGLE_CLASS));
        return Values{r};
    });
    auto test = [](const char* name, bool (*f)(double)) {
        addValueBuiltin(name, [name, f](const Values& args, int) {
            checkArgs(name, args, 1, 1);
            const cxArray* a = dataArg(name, args, 0);
            Value r = Value::adopt(newArray(cxLOGICAL_CLASS, dimsOf(a)));
            for (std::size_t k = 0; k < cxGetNumberOfElements(a); ++k) cxGetLogicals(r.get())[k] = f(elementAt(a, k));
            return Values{r};
        });
    };
    test("isnan", [](double x) { return std::isnan(x); });
    test("isinf", [](double x) { return std::isinf(x); });
    test("isfinite", [](double x) { return std::isfinite(x); });

    addTotal("sum", Total::Sum, false);
    addTotal("prod", Total::Product, false);
    addTotal("mean", Total::Mean, false);
    addTotal("cumsum", Total::Sum, true);
    addTotal("cumprod", Total::Product, true);
    addTruth("any", Total::Any);
    addTruth("all", Total::All);
    addExtremum("max", true);
    addExtremum("min", false);

    // linspace(a, b, n): n points from a to b evenly spaced (100 by default), in the class of
    // arithmetic on a and b. Points of an integer class are the exact ones rounded half away
    // from zero, between a and b taken into the class.
    addValueBuiltin("linspace", [](const Values& args, int) {
        checkArgs("linspace", args, 2, 3);
        const double a = scalarArg("linspace", args, 0), b = scalarArg("linspace", args, 1);
        const double count = args.size() > 2 ? std::floor(scalarArg("linspace", args, 2)) : 100;
        if (!(count >= 0) || count > 1e9) fail("Corvex:interp:InvalidInput", "linspace takes a count from 0 to 1e9.");
        const std::size_t n = static_cast<std::size_t>(count);
        const cxArray* first = dataArg("linspace", args, 0);
        const cxArray* last = dataArg("linspace", args, 1);
        const cxClassID c = arithmeticClass(first, last);
        Value r = Value::adopt(newArray(c == cxSINGLE_CLASS || isIntegerClass(c) ? c : cxDOUBLE_CLASS, {1, n}));
        if (isIntegerClass(c)) {
            const Int128 from = integerIn(c, first, 0), to = integerIn(c, last, 0), steps = static_cast<Int128>(n) - 1;
            for (std::size_t k = 0; k < n; ++k) {
                const Int128 v = k + 1 == n ? to : roundedDivision(from * steps + (to - from) * static_cast<Int128>(k), steps);
                storeInteger(r.get(), k, Whole{Whole::Finite, v});
            }
            return Values{r};
        }
        for (std::size_t k = 0; k < n; ++k)
            storeElement(r.get(), k, k + 1 == n ? b : a + (b - a) * static_cast<double>(k) / static_cast<double>(n - 1));
        return Values{r};
    });
    // k = find(a), [r, c] = find(a), [r, c, v] = find(a): rows for a row, 0 x 0 results for a
    // 0 x 0 array, columns for anything else. find(a, n) gives the first n at most, find(a, n,
    // 'last') the last n, in the order of the elements.
    addValueBuiltin("find", [](const Values& args, int nargout) {
        checkArgs("find", args, 1, 3);
        const cxArray* a = dataArg("find", args, 0);
        const double limit = args.size() > 1 ? scalarArg("find", args, 1) : HUGE_VAL;
        if (!(limit >= 1) || (limit != std::floor(limit) && !std::isinf(limit)))
            fail("Corvex:interp:InvalidInput", "find: the number of elements must be a positive integer.");
        const std::string direction = args.size() > 2 ? textArg("find", args, 2) : std::string("first");
        if (direction != "first" && direction != "last")
            fail("Corvex:interp:InvalidInput", "find: the direction must be 'first' or 'last'.");
        std::vector<std::size_t> at;
        const std::size_t count = cxGetNumberOfElements(a);
        for (std::size_t j = 0; j < count && static_cast<double>(at.size()) < limit; ++j) {
            const std::size_t k = direction == "last" ? count - 1 - j : j;
            if (elementAt(a, k) != 0) at.push_back(k);
        }
        if (direction == "last") std::reverse(at.begin(), at.end());
        const bool twoD = cxGetNumberOfDimensions(a) == 2;
        const Dims shape = twoD && cxGetM(a) == 0 && cxGetN(a) == 0 ? Dims{0, 0}
                           : twoD && cxGetM(a) == 1                ? Dims{1, at.size()}
                                                                   : Dims{at.size(), 1};
        const std::size_t m = std::max<std::size_t>(cxGetM(a), 1);
        Value first = Value::adopt(newArray(cxDOUBLE_CLASS, shape));
        if (nargout <= 1) {
            for (std::size_t k = 0; k < at.size(); ++k) cxGetPr(first.get())[k] = static_cast<double>(at[k] + 1);
            return Values{first};
        }
        Value columns = Value::adopt(newArray(cxDOUBLE_CLASS, shape));
        Value values = Value::adopt(newArray(cxGetClassID(a), shape));
        for (std::size_t k = 0; k < at.size(); ++k) {
            cxGetPr(first.get())[k] = static_cast<double>(at[k] % m + 1);
            cxGetPr(columns.get())[k] = static_cast<double>(at[k] / m + 1);
            copyElements(values.get(), k, a, at[k], 1);
        }
        return nargout == 2 ? Values{first, columns} : Values{first, columns, values};
    });
    // sort(a), sort(a, dim), sort(a, mode) and sort(a, dim, mode): the runs along the dimension
    // (the first that is not 1 unless given) each in ascending or descending order, equal
    // elements in the order they had, and where each element came from in its run. NaN counts
    // as the largest: last in ascending order, first in descending order.
    addValueBuiltin("sort", [](const Values& args, int) {
        checkArgs("sort", args, 1, 3);
        const bool dimGiven = args.size() > 1 && !cxIsChar(args[1].get());
        const std::size_t modeAt = dimGiven ? 2 : 1;
        if (args.size() > modeAt + 1) fail("Corvex:interp:InvalidInput", "sort takes an array, a dimension and an order.");
        bool descending = false;
        if (args.size() > modeAt) {
            const std::string mode = textArg("sort", args, modeAt);
            if (mode != "ascend" && mode != "descend")
                fail("Corvex:interp:InvalidInput", "sort: the order must be 'ascend' or 'descend'.");
            descending = mode == "descend";
        }
        const cxArray* given = args[0].get();
        if (given && cxIsCell(given)) return sortedTexts(given, descending);
        const cxArray* a = dataArg("sort", args, 0);
        Dims d = normalized(dimsOf(a));
        const std::size_t dim = reductionDim("sort", args, dimGiven ? 1 : args.size(), d);
        if (d.size() <= dim) d.resize(dim + 1, 1);
        const Runs runs = runsAlong(d, dim);
        Value sorted = Value::adopt(newArray(cxGetClassID(a), dimsOf(a)));
        Value index = Value::adopt(newArray(cxDOUBLE_CLASS, dimsOf(a)));
        std::vector<double> v(runs.extent);
        std::vector<Int128> w(isWideInteger(cxGetClassID(a)) ? runs.extent : 0);  // 64-bit integers, exactly
        std::vector<std::size_t> order(runs.extent);
        for (std::size_t o = 0; o < runs.outer; ++o)
            for (std::size_t i = 0; i < runs.inner; ++i) {
                for (std::size_t e = 0; e < runs.extent; ++e)
                    if (w.empty()) v[e] = elementAt(a, runs.at(i, e, o));
                    else w[e] = wideAt(cxGetData(a), cxGetClassID(a), runs.at(i, e, o));
                std::iota(order.begin(), order.end(), 0);
                std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
                    if (!w.empty()) return descending ? w[x] > w[y] : w[x] < w[y];
                    if (std::isnan(v[x]) || std::isnan(v[y]))
                        return descending ? std::isnan(v[x]) && !std::isnan(v[y]) : !std::isnan(v[x]) && std::isnan(v[y]);
                    return descending ? v[x] > v[y] : v[x] < v[y];
                });
                for (std::size_t e = 0; e < runs.extent; ++e) {
                    copyElements(sorted.get(), runs.at(i, e, o), a, runs.at(i, order[e], o), 1);
                    cxGetPr(index.get())[runs.at(i, e, o)] = static_cast<double>(order[e] + 1);
                }
            }
        return Values{sorted, index};
    });
    addValueBuiltin("diag", [](const Values& args, int) {
        checkArgs("diag", args, 1, 2);
        const double k = args.size() > 1 ? scalarArg("diag", args, 1) : 0;
        if (k != std::floor(k) || std::fabs(k) > 2147483647.0)
            fail("Corvex:interp:InvalidInput", "diag: the diagonal must be an integer.");
        return Values{diagonal(dataArg("diag", args, 0), k)};
    });
    // trace(a): the sum of the diagonal, in the class and arithmetic sum gives it.
    addValueBuiltin("trace", [](const Values& args, int) {
        checkArgs("trace", args, 1, 1);
        const cxArray* a = dataArg("trace", args, 0);
        if (cxGetNumberOfDimensions(a) != 2 || cxGetM(a) != cxGetN(a))
            fail("Corvex:interp:DimensionMismatch", "trace takes a square matrix.");
        const Value d = diagonal(a, 0);
        TotalArgs all;
        all.all = all.dimGiven = true;
        return Values{totals(d.get(), all, Total::Sum, false, outtypeOf("trace", d.get(), "default", Total::Sum))};
    });
    addValueBuiltin("det", [](const Values& args, int) { return Values{number(determinant(squareOf("det", args)))}; });
    addValueBuiltin("inv", [](const Values& args, int) {
        const Square s = squareOf("inv", args);
        Square identity{s.n, std::vector<double>(s.n * s.n, 0.0)};
        for (std::size_t k = 0; k < s.n; ++k) identity.v[k * (s.n + 1)] = 1;
        return Values{binaryOp(Op::MLDivide, fromSquare(s), fromSquare(identity))};
    });
    addValueBuiltin("expm", [](const Values& args, int) { return Values{fromSquare(expm(squareOf("expm", args)))}; });
    addValueBuiltin("norm", [](const Values& args, int) {
        checkArgs("norm", args, 1, 2);
        const cxArray* a = dataArg("norm", args, 0);
        std::string kind;
        double p = 2;
        if (args.size() > 1 && !textOf(args[1].get(), kind)) p = scalarArg("norm", args, 1);
        if (kind == "inf" || kind == "Inf") p = HUGE_VAL;
        const std::vector<double> v = doublesOf(a);
        const std::size_t m = cxGetM(a), n = cxGetN(a);
        const bool vector = m == 1 || n == 1;
        if (kind == "fro" || (vector && p == 2)) {
            double s = 0;
            for (double x : v) s += x * x;
            return Values{number(std::sqrt(s))};
        }
        if (vector) {
            double s = 0;
            if (std::isinf(p)) {
                for (double x : v) s = std::max(s, std::fabs(x));
                return Values{number(s)};
            }
            for (double x : v) s += std::pow(std::fabs(x), p);
            return Values{number(std::pow(s, 1 / p))};
        }
        if (p == 1 || std::isinf(p)) {
            double best = 0;
            const std::size_t outer = p == 1 ? n : m, inner = p == 1 ? m : n;
            for (std::size_t o = 0; o < outer; ++o) {
                double s = 0;
                for (std::size_t i = 0; i < inner; ++i) s += std::fabs(p == 1 ? v[i + o * m] : v[o + i * m]);
                best = std::max(best, s);
            }
            return Values{number(best)};
        }
        if (p != 2) fail("Corvex:interp:InvalidInput", "norm of a matrix takes 1, 2, Inf or 'fro'.");
        const Values singular = callNamed("svd", {args[0]}, 1);
        double best = 0;
        for (double s : doublesOf(singular.at(0).get())) best = std::max(best, s);
        return Values{number(best)};
    });
    return true;
}();

}  // namespace

}  // namespace lang
}  // namespace interpi
