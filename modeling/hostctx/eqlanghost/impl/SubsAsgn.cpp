// Subscripted assignment of matrix host objects: the subscript records, the subscript reader
// and the method "subsasgn".
//
// Element assignment numbers the elements: the position array, shaped as the target, holds
// -(j + 1) at old element j; the value array, shaped as the assigned value, holds i + 1 at
// value element i. The host's "subsasgn" assigns the value array into the position array, and
// its result tells for every position of the new shape where the element comes from: a
// negative code c old element -c - 1, a positive code c value element c - 1, and 0 (a position
// added by growth and not assigned) none.
#include "hostctx/eqlanghost/SubsAsgn.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "coreutil/Exception.hpp"
#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxCleaner.hpp"
#include "hostctx/CxConversions.hpp"
#include "hostctx/eqlanghost/Extraction.hpp"
#include "hostctx/eqlanghost/impl/EqLangHostInternal.hpp"

namespace equation_language {

// ---- SubsIndex

SubsIndex::SubsIndex(int kind) : fKind(kind) {}

SubsIndex::SubsIndex(SubsIndex const& other) : fKind(other.fKind) {
    try {
        for (cxArray* a : other.fSubscripts) add(a);
    } catch (...) {
        clear();
        throw;
    }
}

SubsIndex& SubsIndex::operator=(SubsIndex const& other) {
    if (this == &other) return *this;
    SubsIndex copy(other);
    std::swap(fKind, copy.fKind);
    std::swap(fSubscripts, copy.fSubscripts);
    return *this;
}

SubsIndex::~SubsIndex() { clear(); }

void SubsIndex::add(cxArray const* a) {
    bool accepted = false;
    if (a && (fKind == PARENTHESES || fKind == BRACES))
        accepted = cxIsNumeric(a) || (cxIsChar(a) && pmc::cxarray_to_string(a) == ":");
    else if (a && fKind == DOT)
        accepted = cxIsChar(a) && fSubscripts.empty();
    if (!accepted)
        throw pmu::MessageException("equation_language:indexing:InvalidIndex", "", "", "", "");
    cxArray* copy = cxDuplicateArray(a);
    cxSetArrayScope(copy, 0);
    try {
        fSubscripts.push_back(copy);
    } catch (...) {
        cxDestroyArray(copy);
        throw;
    }
}

void SubsIndex::clear() {
    for (cxArray* a : fSubscripts) cxDestroyArray(a);
    fSubscripts.clear();
}

// ---- the subscript reader

void parse_subscripts(Context const& context, cxArray const* S, pmu::vector<SubsIndex>& levels) {
    cxClassID const c = S ? cxGetClassID(S) : cxUNKNOWN_CLASS;
    if (c != cxSTRUCT_CLASS && c != cxOBJECT_CLASS)
        context.error("equation_language:indexing:NonStructIndex", "", "", "", "");
    // Only a struct array has fields to look up.
    int const type = c == cxSTRUCT_CLASS ? cxGetFieldNumber(S, "type") : -1;
    int const subs = c == cxSTRUCT_CLASS ? cxGetFieldNumber(S, "subs") : -1;
    if (type < 0 || subs < 0)
        context.error("equation_language:indexing:NonStructIndex", "", "", "", "");
    static char const* const kKinds[] = {"()", ".", "{}"};
    std::size_t const count = cxGetNumberOfElements(S);
    for (std::size_t i = 0; i < count; ++i) {
        cxArray const* t = cxGetFieldByNumber(S, i, type);
        int kind = -1;
        if (t && cxIsChar(t)) {
            pmu::string const text = pmc::cxarray_to_string(t);
            for (int k = 0; k < 3 && kind < 0; ++k)
                if (text == kKinds[k]) kind = k;
        }
        if (kind < 0) context.error("equation_language:indexing:InvalidIndex", "", "", "", "");
        SubsIndex level(kind);
        cxArray const* s = cxGetFieldByNumber(S, i, subs);
        if (kind == SubsIndex::DOT) {
            level.add(s);
        } else {
            if (!s || !cxIsCell(s))
                context.error("equation_language:indexing:InvalidIndex", "", "", "", "");
            for (std::size_t k = 0; k < cxGetNumberOfElements(s); ++k) level.add(cxGetCell(s, k));
        }
        levels.push_back(level);
    }
}

// ---- "subsasgn"

namespace {

// The count as an int of the host's arrays, or the host's error 73 (a count beyond 32 bits).
std::size_t checked_count(unsigned long count) {
    if (count > 2147483647UL) {
        cxErrMsg(73);
        // A host that returns from its numbered error still gets no array.
        throw pmu::MessageException("pmc:cx:CountTooLarge", std::to_string(count).c_str(), "", "",
                                    "");
    }
    return static_cast<std::size_t>(count);
}

// An int32 array of the dimension whose element k holds sign * (k + 1), owned by the cleaner.
cxArray* element_codes(pmc::CxCleaner& cleaner, pmu::Dimension const& d, int sign) {
    std::size_t const count = checked_count(d.getNumElements());
    cxArray* a = cleaner.createNumericMatrix(pmu::DataTypeId::INTEGER, d);
    auto* codes = static_cast<int*>(cxGetData(a));
    for (std::size_t k = 0; k < count; ++k) codes[k] = sign * static_cast<int>(k + 1);
    return a;
}

// The codes of the host's result, each checked to name an old element (negative, at most
// oldCount of them), a value element (positive, at most valueCount) or none (0).
pmu::vector<long> moved_codes(Context const& context, cxArray const* moved, pmu::Dimension const& d,
                              unsigned long oldCount, unsigned long valueCount) {
    if (!moved || !cxIsNumeric(moved) || cxIsSparse(moved) || cxIsComplex(moved) ||
        cxGetNumberOfElements(moved) != d.getNumElements())
        context.error("equation_language:subsasgn:InvalidPositionCodes", "", "", "", "");
    std::size_t const count = cxGetNumberOfElements(moved);
    pmu::vector<double> values(count);
    if (count)
        cxConvertBufferToType(values.data(), cxDOUBLE_CLASS, cxGetData(moved), cxGetClassID(moved),
                              count);
    pmu::vector<long> codes(count);
    for (std::size_t k = 0; k < count; ++k) {
        double const c = values[k];
        if (!(c == std::floor(c) && c >= -static_cast<double>(oldCount) &&
              c <= static_cast<double>(valueCount)))
            context.error("equation_language:subsasgn:InvalidPositionCodes", "", "", "", "");
        codes[k] = static_cast<long>(c);
    }
    return codes;
}

// target(S) = value for a "()" level: the new matrix, in the target's group, element type and
// unit, of the shape the host's assignment gives.
Matrix assign_elements(Extraction const& extraction, Matrix const& target, cxArray* S,
                       cxArray const* value) {
    Matrix const a = extraction.convertToMatrix(target.getEquationGroup(), value);
    pmc::CxCleaner cleaner;
    cxArray* args[] = {element_codes(cleaner, target.getDimension(), -1), S,
                       element_codes(cleaner, a.getDimension(), 1)};
    // The moved codes are the host's result; its inputs stay as they were.
    cxArray* moved = nullptr;
    pmc::call_corvex(1, &moved, 3, args, "subsasgn");
    cleaner.addCxArray(moved);
    pmu::Dimension const d = pmc::get_cxarray_dimension(moved);
    pmu::vector<long> const codes = moved_codes(target.getContext(), moved, d,
                                                target.getNumElements(), a.getNumElements());

    Matrix n(target.getEquationGroup(), target.getDataType(), target.getUnit(), d);
    double const fromTarget = n.computeConversion(target);
    for (std::size_t k = 0; k < codes.size(); ++k)
        if (codes[k] < 0) n.subsAsgn(k, fromTarget, target(static_cast<unsigned long>(-codes[k] - 1)));
    double const fromValue = n.computeConversion(a);
    for (std::size_t k = 0; k < codes.size(); ++k)
        if (codes[k] > 0) n.subsAsgn(k, fromValue, a(static_cast<unsigned long>(codes[k] - 1)));
    return n;
}

}  // namespace

SubsAsgnMi::SubsAsgnMi(Extraction const& extraction) : fExtraction(&extraction) {
    OBDataType* cls = OBInterfaceType::getType(extraction.getHostClass());
    OBDataType* array = OBTypeRepository::getType("Corvex array", true);
    auto* signature = new OBMethodSignature();
    signature->addArgument(cls);
    signature->addArgument(array);
    signature->addArgument(array);
    signature->addResult(cls);
    addMethodSignature(signature);
    setName("subsasgn", true);
}

SubsAsgnMi::~SubsAsgnMi() = default;

void SubsAsgnMi::invoke(OBMethodSignature*, int* nlhs, void** out, int nrhs, void** in) {
    if (nrhs < 3) throw pmu::MessageException("pmc:cx:InsufficientInputs", "", "", "", "");
    auto* target = static_cast<OBInterface*>(in[0]);
    auto* S = static_cast<cxArray*>(in[1]);
    auto const* value = static_cast<cxArray const*>(in[2]);
    Matrix& m = require_matrix(*fExtraction, target);
    Context const& context = m.getContext();
    pmu::vector<SubsIndex> levels;
    parse_subscripts(context, S, levels);
    if (levels.size() != 1)
        context.error("equation_language:subsasgn:InvalidAssignment", "", "", "", "");
    SubsIndex const& level = levels.front();
    if (level.getKind() == SubsIndex::PARENTHESES) {
        Matrix const n = assign_elements(*fExtraction, m, S, value);
        // Every element is set: only now does the target take the result.
        m = n;
        out[0] = fExtraction->createHostObject(n);
    } else if (level.getKind() == SubsIndex::DOT && level.getSubscripts().size() == 1) {
        pmc::CxCleaner cleaner;
        cxArray* args[] = {cleaner.obiToArray(*target), level.getSubscripts().front(),
                           const_cast<cxArray*>(value)};
        pmc::call_corvex(0, nullptr, 3, args, "set");
        out[0] = target->getReference();
    } else {
        context.error("equation_language:subsasgn:InvalidAssignment", "", "", "", "");
    }
    *nlhs = 1;
}

}  // namespace equation_language
