// The host language's functions that take arrays apart and compare them: "diff" (differences
// along a dimension), "permute" (dimensions rearranged), "setdiff" (the values of one array
// that another lacks), "xor", and the operators' function forms ("plus", "minus", "times", ...).
#include <algorithm>
#include <cmath>
#include <numeric>

#include "Builtin.hpp"
#include "Operators.hpp"
#include "WideIntegers.hpp"

namespace interpi {
namespace lang {

namespace {

// The first dimension of d that is not 1; none (d.size()) when every one is.
std::size_t firstNonSingleton(const Dims& d) {
    for (std::size_t k = 0; k < d.size(); ++k)
        if (d[k] != 1) return k;
    return d.size();
}

// The class of differences: integer classes stay, logical and char become double.
cxClassID differenceClass(cxClassID c) { return c == cxLOGICAL_CLASS || c == cxCHAR_CLASS ? cxDOUBLE_CLASS : c; }

// One difference along dimension dim: element e + 1 less element e of each run.
Value differenced(const Value& v, std::size_t dim) {
    const cxArray* a = v.get();
    Dims d = normalized(dimsOf(a));
    if (d.size() <= dim) d.resize(dim + 1, 1);
    std::size_t inner = 1, outer = 1;
    for (std::size_t k = 0; k < dim; ++k) inner *= d[k];
    for (std::size_t k = dim + 1; k < d.size(); ++k) outer *= d[k];
    const std::size_t extent = d[dim], shorter = extent ? extent - 1 : 0;
    Dims rd = d;
    rd[dim] = shorter;
    const cxClassID c = differenceClass(cxGetClassID(a));
    Value r = Value::adopt(newArray(c, rd));
    const ExactReader x(a);
    for (std::size_t o = 0; o < outer; ++o)
        for (std::size_t e = 0; e < shorter; ++e)
            for (std::size_t i = 0; i < inner; ++i) {
                const std::size_t from = i + (e + o * extent) * inner, to = i + (e + o * shorter) * inner;
                if (isWideInteger(c))
                    storeWhole(cxGetData(r.get()), c, to, exactArithmetic(Op::Minus, x(from + inner), x(from)));
                else
                    storeElement(r.get(), to, elementAt(a, from + inner) - elementAt(a, from));
            }
    return r;
}

// diff(x), diff(x, n) and diff(x, n, dim): the n-th differences, each taken along the given
// dimension or else along the first that is not 1 (of what the differences before left);
// integer classes stay (and saturate), logical and char become double.
Values diff(const Values& args, int) {
    checkArgs("diff", args, 1, 3);
    dataArg("diff", args, 0);
    double n = 1;
    if (args.size() > 1 && !cxIsEmpty(args[1].get())) n = scalarArg("diff", args, 1);
    if (!(n >= 0) || n != std::floor(n))
        fail("Corvex:interp:InvalidInput", "diff: the order of the differences must be a non-negative integer.");
    std::size_t dim = 0;
    const bool along = args.size() > 2;
    if (along) {
        const double k = scalarArg("diff", args, 2);
        if (k < 1 || k != std::floor(k) || k > 64) fail("Corvex:interp:InvalidInput", "diff: invalid dimension.");
        dim = static_cast<std::size_t>(k) - 1;
    }
    Value v = args[0];
    for (double step = 0; step < n; ++step) {
        const Dims d = normalized(dimsOf(v.get()));
        if (!along) {
            dim = firstNonSingleton(d);
            // Differences of a scalar are none.
            if (dim == d.size()) return {Value::adopt(newArray(differenceClass(cxGetClassID(v.get())), {0, 0}))};
        }
        v = differenced(v, dim);
    }
    return {v};
}

// permute(a, order): dimension k of the result is dimension order(k) of a.
Values permute(const Values& args, int) {
    checkArgs("permute", args, 2, 2);
    const cxArray* a = args[0].get();
    if (!a || !(isPlainData(a) || cxIsCell(a) || cxIsStruct(a)) || cxIsComplex(a))
        fail("Corvex:interp:InvalidInput", "permute takes arrays of numbers, texts, cells or structs.");
    const std::vector<double> given = doublesOf(dataArg("permute", args, 1));
    const Dims d = dimsOf(a);
    std::vector<bool> seen(given.size(), false);
    std::vector<std::size_t> order;
    for (double k : given) {
        if (k < 1 || k != std::floor(k) || k > static_cast<double>(given.size()) || seen[static_cast<std::size_t>(k) - 1])
            fail("Corvex:interp:InvalidInput", "permute: the order must name each dimension from 1 to its length once.");
        seen[static_cast<std::size_t>(k) - 1] = true;
        order.push_back(static_cast<std::size_t>(k) - 1);
    }
    if (order.size() < normalized(d).size())
        fail("Corvex:interp:InvalidInput", "permute: the order must name every dimension of the array.");
    Dims source(order.size(), 1), result(order.size(), 1);
    for (std::size_t k = 0; k < d.size() && k < source.size(); ++k) source[k] = d[k];
    for (std::size_t k = 0; k < order.size(); ++k) result[k] = source[order[k]];
    cxArray* out;
    if (cxIsStruct(a)) {
        std::vector<const char*> names;
        for (int f = 0; f < cxGetNumberOfFields(a); ++f) names.push_back(cxGetFieldNameByNumber(a, f));
        const Dims shape = normalized(result);
        out = cxCreateStructArray(shape.size(), shape.data(), static_cast<int>(names.size()), names.data());
    } else {
        out = newArray(cxGetClassID(a), result);
    }
    Value r = Value::adopt(out);
    // The stride in a of each dimension of the result.
    std::vector<std::size_t> stride(order.size());
    {
        std::vector<std::size_t> sourceStride(source.size(), 1);
        for (std::size_t k = 1; k < source.size(); ++k) sourceStride[k] = sourceStride[k - 1] * source[k - 1];
        for (std::size_t k = 0; k < order.size(); ++k) stride[k] = sourceStride[order[k]];
    }
    const std::size_t count = countOf(result);
    std::vector<std::size_t> at(result.size(), 0);
    std::size_t from = 0;
    for (std::size_t k = 0; k < count; ++k) {
        copyElements(out, k, a, from, 1, elementsOf(args[0]));
        for (std::size_t j = 0; j < at.size(); ++j) {
            from += stride[j];
            if (++at[j] < result[j]) break;
            from -= stride[j] * result[j];
            at[j] = 0;
        }
    }
    return {r};
}

// The texts of a cell of texts, or the one text of a char array, for setdiff.
std::vector<std::string> textsOf(const cxArray* a) {
    std::string t;
    if (textOf(a, t) && cxGetM(a) <= 1) return {t};
    std::vector<std::string> texts;
    if (!a || !cxIsCell(a)) fail("Corvex:interp:InvalidInput", "setdiff takes cells of texts together with texts.");
    for (std::size_t k = 0; k < cxGetNumberOfElements(a); ++k) {
        if (!textOf(cxGetCell(a, k), t)) fail("Corvex:interp:InvalidInput", "setdiff takes cells of texts only.");
        texts.push_back(t);
    }
    return texts;
}

// The positions of a's na elements that b does not have (inB), one for each value (its first
// place), in the order of the values (less and same compare two of a's) or of their places.
template <class Less, class InB, class Same>
std::vector<std::size_t> difference(std::size_t na, Less less, InB inB, Same same, bool stable) {
    std::vector<std::size_t> order(na);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), less);
    std::vector<std::size_t> kept;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k > 0 && same(order[k - 1], order[k])) continue;
        if (!inB(order[k])) kept.push_back(order[k]);
    }
    if (stable) std::sort(kept.begin(), kept.end());
    return kept;
}

// setdiff(a, b), setdiff(a, b, 'sorted' | 'stable') and [c, ia] = setdiff(...): the values of a
// that b does not have, each once, in ascending order or in the order a has them; ia the
// place in a of each (its first). Numbers compare in the class of [a; b], NaN equal to
// nothing; texts of cells compare as texts. c is a row when a is one, a column otherwise.
Values setdiff(const Values& args, int nargout) {
    checkArgs("setdiff", args, 2, 3);
    bool stable = false;
    if (args.size() == 3) {
        const std::string order = textArg("setdiff", args, 2);
        if (order != "sorted" && order != "stable")
            fail("Corvex:interp:InvalidInput", "setdiff: the order must be 'sorted' or 'stable'.");
        stable = order == "stable";
    }
    const cxArray* a = args[0].get();
    const cxArray* b = args[1].get();
    const bool row = a && cxGetNumberOfDimensions(a) == 2 && cxGetM(a) == 1;
    std::vector<std::size_t> kept;
    Value c;
    if (cxIsCell(a) || cxIsCell(b)) {
        const std::vector<std::string> x = textsOf(a), y = textsOf(b);
        std::vector<std::string> sortedY = y;
        std::sort(sortedY.begin(), sortedY.end());
        kept = difference(
            x.size(), [&](std::size_t i, std::size_t j) { return x[i] < x[j]; },
            [&](std::size_t i) { return std::binary_search(sortedY.begin(), sortedY.end(), x[i]); },
            [&](std::size_t i, std::size_t j) { return x[i] == x[j]; }, stable);
        c = Value::adopt(row ? cxCreateCellMatrix(1, kept.size()) : cxCreateCellMatrix(kept.size(), 1));
        for (std::size_t k = 0; k < kept.size(); ++k) cxSetCell(c.get(), k, text(x[kept[k]]).release());
    } else {
        dataArg("setdiff", args, 0);
        dataArg("setdiff", args, 1);
        const cxClassID cls = combinedClass({a, b});
        // Both in the class of the result, where they compare.
        Value x = Value::adopt(newArray(cls, {cxGetNumberOfElements(a), 1}));
        Value y = Value::adopt(newArray(cls, {cxGetNumberOfElements(b), 1}));
        copyElements(x.get(), 0, a, 0, cxGetNumberOfElements(a));
        copyElements(y.get(), 0, b, 0, cxGetNumberOfElements(b));
        const ExactReader rx(x.get()), ry(y.get());
        // NaN sorts last and equals nothing.
        auto less = [&](const Exact& u, const Exact& v) {
            const int order = compareExact(u, v);
            return order == 2 ? !std::isnan(u.d) && std::isnan(v.d) : order < 0;
        };
        std::vector<std::size_t> inY(cxGetNumberOfElements(y.get()));
        std::iota(inY.begin(), inY.end(), 0);
        std::sort(inY.begin(), inY.end(), [&](std::size_t i, std::size_t j) { return less(ry(i), ry(j)); });
        kept = difference(
            cxGetNumberOfElements(x.get()), [&](std::size_t i, std::size_t j) { return less(rx(i), rx(j)); },
            [&](std::size_t i) {
                const Exact u = rx(i);
                const auto at = std::lower_bound(inY.begin(), inY.end(), u,
                                                 [&](std::size_t j, const Exact& w) { return less(ry(j), w); });
                return at != inY.end() && compareExact(ry(*at), u) == 0;
            },
            [&](std::size_t i, std::size_t j) { return compareExact(rx(i), rx(j)) == 0; }, stable);
        c = Value::adopt(newArray(cls, row ? Dims{1, kept.size()} : Dims{kept.size(), 1}));
        for (std::size_t k = 0; k < kept.size(); ++k) copyElements(c.get(), k, x.get(), kept[k], 1);
    }
    if (nargout < 2) return {c};
    Value ia = doubleMatrix(kept.size(), 1);
    for (std::size_t k = 0; k < kept.size(); ++k) cxGetPr(ia.get())[k] = static_cast<double>(kept[k] + 1);
    return {c, ia};
}

// xor(a, b): true where exactly one of them is non-zero; NaN is no logical value.
Values exclusiveOr(const Values& args, int) {
    checkArgs("xor", args, 2, 2);
    const cxArray* a = dataArg("xor", args, 0);
    const cxArray* b = dataArg("xor", args, 1);
    const Dims da = dimsOf(a), db = dimsOf(b), dr = broadcast(da, db, "xor");
    Value r = Value::adopt(newArray(cxLOGICAL_CLASS, dr));
    cxLogical* out = cxGetLogicals(r.get());
    forEachPair(da, db, dr, [&](std::size_t k, std::size_t i, std::size_t j) {
        const double x = elementAt(a, i), y = elementAt(b, j);
        if (std::isnan(x) || std::isnan(y)) nanToLogical();
        out[k] = (x != 0) != (y != 0);
    });
    return {r};
}

const bool registered = [] {
    addValueBuiltin("diff", diff);
    addValueBuiltin("permute", permute);
    addValueBuiltin("setdiff", setdiff);
    addValueBuiltin("xor", exclusiveOr);
    // The function forms of the operators: plus(a, b) is a + b.
    for (Op op : {Op::Plus, Op::Minus, Op::Times, Op::MTimes, Op::RDivide, Op::MRDivide, Op::LDivide, Op::MLDivide,
                  Op::MPower, Op::Lt, Op::Le, Op::Gt, Op::Ge, Op::Eq, Op::Ne, Op::And, Op::Or}) {
        const char* name = opName(op);
        addValueBuiltin(name, [op, name](const Values& args, int) {
            checkArgs(name, args, 2, 2);
            return Values{binaryOp(op, args[0], args[1])};
        });
    }
    for (Op op : {Op::UMinus, Op::UPlus, Op::Not, Op::Transpose, Op::CTranspose}) {
        const char* name = opName(op);
        addValueBuiltin(name, [op, name](const Values& args, int) {
            checkArgs(name, args, 1, 1);
            return Values{unaryOp(op, args[0])};
        });
    }
    return true;
}();

}  // namespace

}  // namespace lang
}  // namespace interpi
