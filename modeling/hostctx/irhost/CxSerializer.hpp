// The abstract writer and reader of IR documents (see hostctx/irhost/Cx.hpp); libirhost
// registers its implementation when it loads.
#ifndef PMIR_CXSERIALIZER_HPP
#define PMIR_CXSERIALIZER_HPP

#include "coreutil/Allocate.hpp"
#include "corvex/cx.h"
#include "hostctx/irhost/IrHostExport.hpp"
#include "ir/Scope.hpp"

namespace pmir {

// The items a document's serials name, for one read.
using CxSerialMap = pmu::map<unsigned long long, ScopeItem*>;

class IRHOST_EXPORT CxSerializer : public pmu::AllocatorBase {
public:
    using Creator = CxSerializer* (*)();

    virtual ~CxSerializer();
    // The document of the module (the caller owns it).
    virtual cxArray* serialize(Module const& module) = 0;
    // Reads a document into scope; serials are entered into map.
    virtual Module* deserialize(Scope& scope, CxSerialMap& map, cxArray const* document) = 0;

    // Keeps one creator; a later registration replaces an earlier one. Returns true.
    static bool registerFactory(Creator creator);
    // A new serializer of the registered creator; "pmir:cx:NoSerializer" without one.
    static CxSerializer* create();
};

}  // namespace pmir

#endif
