// Receives the names of the members a base model declares.
#ifndef DNVL_SUPERCLASSMEMBERVISITOR_HPP
#define DNVL_SUPERCLASSMEMBERVISITOR_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "lang/langutil/LangUtilExport.hpp"

namespace dnvl {

class LANGUTIL_EXPORT SuperclassMemberVisitor : public pmu::AllocatorBase {
public:
    virtual ~SuperclassMemberVisitor();
    // Called once for each member of the base model.
    virtual void visit(pmu::string const& name) = 0;
};

}  // namespace dnvl

#endif
