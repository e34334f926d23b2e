// The method "subsasgn" of a matrix host class: obj(...) = value assigns elements, with the
// host's own "subsasgn" working out which positions change and how the shape grows, and
// obj.name = value is handed to the host's "set". The subscript the host passes is read into a
// list of SubsIndex records first.
#ifndef EQUATION_LANGUAGE_SUBSASGN_HPP
#define EQUATION_LANGUAGE_SUBSASGN_HPP

#include "coreutil/Allocate.hpp"
#include "corvex/cx.h"
#include "eqlang/Context.hpp"
#include "hostctx/Infos.hpp"
#include "hostctx/eqlanghost/EqLangHostExport.hpp"

namespace equation_language {

class Extraction;

// One level of a subscript: its kind and its subscript arrays, each a persistent duplicate
// owned by the record.
class EQLANGHOST_EXPORT SubsIndex {
public:
    enum Kind { PARENTHESES = 0, DOT = 1, BRACES = 2 };  // "()", ".", "{}"

    explicit SubsIndex(int kind);
    // Each copy owns duplicates of its own.
    SubsIndex(SubsIndex const& other);
    SubsIndex& operator=(SubsIndex const& other);
    ~SubsIndex();

    int getKind() const { return fKind; }
    pmu::vector<cxArray*> const& getSubscripts() const { return fSubscripts; }

    // Appends a duplicate of a: for "()" and "{}" the char array ":" or a numeric array, for
    // "." a char array (the member name) when the record holds none yet. Anything else throws
    // "equation_language:indexing:InvalidIndex".
    void add(cxArray const* a);
    // Destroys the owned arrays.
    void clear();

private:
    int fKind;
    pmu::vector<cxArray*> fSubscripts;
};

// Reads the host's subscript struct S (fields "type" and "subs", one element per level) into
// levels, errors through the context: "equation_language:indexing:NonStructIndex" for an S
// that is not a struct (or an object array) or lacks either field,
// "equation_language:indexing:InvalidIndex" for a level type other than "()", "." or "{}", or
// subscripts of the wrong kind.
EQLANGHOST_EXPORT void parse_subscripts(Context const& context, cxArray const* S,
                                        pmu::vector<SubsIndex>& levels);

// "subsasgn"(object, S, value) → object. obj(...) = value builds a new matrix from the codes
// that the host's "subsasgn" moved (see the implementation) and replaces the target's matrix
// with it: every host reference to the target sees the change, and the result is a new object
// holding a copy. obj.name = value calls the host's "set" and returns the target itself. More
// than one level, a "{}" level, or a "." level without exactly one name:
// "equation_language:subsasgn:InvalidAssignment".
class EQLANGHOST_EXPORT SubsAsgnMi : public pmc::MethodInfo {
public:
    explicit SubsAsgnMi(Extraction const& extraction);
    ~SubsAsgnMi() override;
    void invoke(OBMethodSignature* signature, int* nlhs, void** out, int nrhs, void** in) override;

private:
    Extraction const* fExtraction;
};

}  // namespace equation_language

#endif
