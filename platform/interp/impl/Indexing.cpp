// "subsref" and "subsasgn" with "()" subscripts on plain data arrays (numeric, logical, char),
// by the interpreter's rules of subscripts: one-based linear and two-dimensional subscripts,
// ':' and logical masks; "subsasgn" grows an array with zero fill and deletes elements
// assigned []. Neither ever changes an input.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "InterpInternal.hpp"
#include "ScriptError.hpp"
#include "Subscripts.hpp"

namespace interpi {

namespace {

// Looks at the class alone, so a sparse array, whose elements also have a numeric class, passes
// here. That is why checkArray asks about sparsity separately.
bool isDataClass(const cxArray* a) {
    const cxClassID c = cxGetClassID(a);
    return c == cxLOGICAL_CLASS || c == cxCHAR_CLASS || cxIsNumeric(a);
}

void checkArray(const char* function, const cxArray* a) {
    // The null test must come first, because the class queries after it need an array to look at.
    // An empty [] is a double and passes, which lets subsasgn accept it as the value that deletes.
    if (!a || !isDataClass(a) || cxIsSparse(a))
        raise("Corvex:interp:UnsupportedArray",
              std::string(function) + " with '()' takes numeric, logical or char arrays only.");
}

// The index cells of one "()" level of S.
std::vector<const cxArray*> levelSubscripts(const char* function, const cxArray* S, std::size_t level) {
    // cxIsStruct guards the field lookups beside it, and a negative field number means the field
    // is missing. Callers need not test S themselves. The level must lie below the number of
    // elements of S, which both callers see to.
    if (!cxIsStruct(S) || cxGetFieldNumber(S, "type") < 0 || cxGetFieldNumber(S, "subs") < 0)
        raise("Corvex:interp:InvalidSubscriptStruct",
              std::string(function) + ": the subscript must be a struct with the fields type "
                                      "and subs.");
    std::string type;
    if (!textOf(cxGetField(S, level, "type"), type) || type != "()")
        raise("Corvex:interp:UnsupportedSubscript",
              std::string(function) + " supports '()' subscripts only.");
    const cxArray* subs = cxGetField(S, level, "subs");
    if (!subs || !cxIsCell(subs))
        raise("Corvex:interp:InvalidSubscriptStruct",
              std::string(function) + ": the subs of a '()' subscript must be a cell array.");
    // The list holds plain pointers into the cells of S and owns nothing, so it may be used only
    // while S lives.
    std::vector<const cxArray*> list;
    for (std::size_t k = 0; k < cxGetNumberOfElements(subs); ++k) {
        const cxArray* s = cxGetCell(subs, k);
        if (!s)
            raise("Corvex:interp:BadSubscript", std::string(function) + ": a subscript is empty.");
        list.push_back(s);
    }
    if (list.empty() || list.size() > 2)
        raise("Corvex:interp:BadSubscript",
              std::string(function) + " takes one or two subscripts.");
    return list;
}

// subsref(A, S): every level of S must be "()".
void subsref(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    checkCounts("subsref", nlhs, 1, nrhs, 2, 2);
    checkArray("subsref", prhs[0]);
    const cxArray* S = prhs[1];
    // A subscript that is no struct counts as one level, so that the loop runs once and
    // levelSubscripts raises the error for it.
    const std::size_t levels = cxIsStruct(S) ? cxGetNumberOfElements(S) : 1;
    if (levels == 0)
        raise("Corvex:interp:InvalidSubscriptStruct", "subsref: the subscript struct is empty.");
    lang::Value current = lang::Value::borrowedFrom(prhs[0]);
    for (std::size_t level = 0; level < levels; ++level) {
        const std::vector<const cxArray*> subs = levelSubscripts("subsref", S, level);
        // Each level indexes the result of the level before it, so with two levels the second
        // one's subscripts count within what the first picked out, not within A.
        current = lang::asHostCall([&] { return lang::indexed(current, subs); });
    }
    plhs[0] = current.release();
}

// subsasgn(A, S, B): one "()" level; B = [] deletes.
void subsasgn(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    checkCounts("subsasgn", nlhs, 1, nrhs, 3, 3);
    checkArray("subsasgn", prhs[0]);
    checkArray("subsasgn", prhs[2]);
    const cxArray* S = prhs[1];
    // The count is tested only for a struct, and it refuses an empty struct as well as several
    // levels. Anything else goes on to levelSubscripts, which names the error.
    if (cxIsStruct(S) && cxGetNumberOfElements(S) != 1)
        raise("Corvex:interp:UnsupportedSubscript", "subsasgn supports one subscript level only.");
    const std::vector<const cxArray*> subs = levelSubscripts("subsasgn", S, 0);
    lang::Value result = lang::Value::borrowedFrom(prhs[0]);
    // result starts as a view of A and takes the assignment, so A is named only as the starting
    // value and the outcome is handed out from result.
    lang::asHostCall([&] { lang::assignIndexed(result, subs, lang::Value::borrowedFrom(prhs[2])); });
    plhs[0] = result.release();
}

}  // namespace

void addIndexingBuiltins(std::map<std::string, HostFunction>& functions) {
    functions["subsref"] = subsref;
    functions["subsasgn"] = subsasgn;
}

}  // namespace interpi

namespace corvex_standin {
namespace interp {

cxArray* makeSubscript(const std::vector<std::pair<std::string, cxArray*>>& levels) {
    const char* fields[] = {"type", "subs"};
    cxArray* s = cxCreateStructMatrix(1, levels.size(), 2, fields);
    for (std::size_t k = 0; k < levels.size(); ++k) {
        // The field numbers 0 and 1 follow the order of the names in fields, so the two must
        // change together.
        cxSetFieldByNumber(s, k, 0, cxCreateString(levels[k].first.c_str()));
        cxSetFieldByNumber(s, k, 1, levels[k].second);
    }
    return s;
}

cxArray* makeParenSubscript(const std::vector<cxArray*>& subscripts) {
    // The subscripts go into the cell as they are given, with no duplicate made here.
    cxArray* cell = cxCreateCellMatrix(1, subscripts.size());
    for (std::size_t k = 0; k < subscripts.size(); ++k) cxSetCell(cell, k, subscripts[k]);
    return makeSubscript({{"()", cell}});
}

}  // namespace interp
}  // namespace corvex_standin
