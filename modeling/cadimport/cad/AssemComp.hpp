// An assembly component: the chain of placed references from a top model down to one placed
// part, which maps the part's coordinates into the top model's (assembly coordinates). The
// references are shared with the model tree, never copied.
#pragma once

#include "cadimport/CadToolkitExport.hpp"
#include "cadimport/cad/CadModel.hpp"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace pmi_toolkit {

class CADTOOLKIT_EXPORT AssemComp {
public:
    AssemComp();
    // Shares the same reference objects as the component copied from.
    AssemComp(const AssemComp& other);
    AssemComp& operator=(const AssemComp& other);
    virtual ~AssemComp();

    // A new heap copy owned by the caller.
    AssemComp* copy() const;

    // Appends one level deeper; ref must not be empty.
    void addCadModelRef(boost::shared_ptr<CadModelRef> ref);
    // Drops the deepest reference; does nothing on an empty component.
    void removeLastCadModelRef();
    unsigned long getCadModelRefCount() const { return refs.size(); }
    // Element 0 is a child of the top model; empty pointer when out of range.
    boost::shared_ptr<CadModelRef> getCadModelRefAt(unsigned long index) const;
    boost::shared_ptr<CadModelRef> getCadModelRefAtEnd() const;

    // Maps three values from the last part's coordinates to assembly coordinates; a
    // direction ignores the positions but not the scales. in and out may be the same array.
    void transformToAssemCS(const double* in, double* out, bool isDirection) const;
    // The combined placement of the last part (9, 3 and 1 values); identity when empty.
    void getCumulativeTransform(double* rotation, double* position, double& scale) const;

    // The first chain in pre-order below top whose reference names joined by "/" equal path
    // exactly; null when none. The caller owns the result. A reference without a model is
    // not descended into, and a model already on the current chain is not searched again,
    // so a cyclic tree cannot recurse without end.
    static AssemComp* createAssemComp(const std::string& path, boost::shared_ptr<CadModel> top);

    std::vector<boost::shared_ptr<CadModelRef>> refs;
};

}  // namespace pmi_toolkit
