// Root of the equation language's objects: each knows the context it was made in and may carry
// auxiliary data and one client datum.
#ifndef EQUATION_LANGUAGE_BASE_HPP
#define EQUATION_LANGUAGE_BASE_HPP

#include "coreutil/Allocate.hpp"
#include "eqlang/EqLangExport.hpp"

namespace equation_language {

class Context;

// Data a client hangs off a Base; deleted by the object it is attached to.
class EQLANG_EXPORT GenericAuxiliaryData : public pmu::AllocatorBase {
public:
    virtual ~GenericAuxiliaryData();
    // Deletes through the virtual destructor; null is ignored.
    static void destroy(GenericAuxiliaryData* data);
};

class EQLANG_EXPORT Base : public pmu::AllocatorBase {
public:
    // The context must outlive the object.
    explicit Base(Context const& context) noexcept : fContext(&context) {}
    // Copies share the context only; auxiliary and client data stay with their object.
    Base(Base const& other) noexcept : fContext(other.fContext) {}
    Base& operator=(Base const&) noexcept { return *this; }
    virtual ~Base();

    Context const& getContext() const { return *fContext; }

    // Deletes the current client datum and keeps the new one (which may be null).
    void attachGenericClientData(GenericAuxiliaryData* data) const;
    GenericAuxiliaryData* getGenericClientData() const { return fClientData; }
    // Takes ownership; null is ignored.
    void attachGenericAuxiliaryData(GenericAuxiliaryData* data);

private:
    Context const* fContext;
    pmu::vector<GenericAuxiliaryData*>* fAuxiliaryData = nullptr;  // made on first attach
    mutable GenericAuxiliaryData* fClientData = nullptr;
};

}  // namespace equation_language

#endif
