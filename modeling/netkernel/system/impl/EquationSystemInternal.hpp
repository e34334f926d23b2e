// The kernel's equation system: what a network's build collects and the flat result the
// dynamic-system object and the generated methods read.
#ifndef NETWORK_ENGINE_EQUATIONSYSTEMINTERNAL_HPP
#define NETWORK_ENGINE_EQUATIONSYSTEMINTERNAL_HPP

#include <cstdint>

#include "coreutil/StringTable.hpp"
#include "netkernel/system/Equation.hpp"
#include "netkernel/system/EquationSystem.hpp"

namespace network_engine {

class RootScope;

class EquationSystemInternal : public EquationSystem {
public:
    using PathFunction = pmu::string (*)(AssemblyItem const* item);
    using ObjectFunction = ObjectDescriptor* (*)(AssemblyItem const* item);

    // first = scale * second, of the elements of those ids (VariableElement::getId); the origin
    // and flags serve when it becomes an explicit group.
    struct Equality {
        unsigned long first;
        unsigned long second;
        EquationGroupInfo const* info;
        uint32_t flags;
        double scale;
    };

    // Makes the root scope and the built-in variables "time__" (element 0) and "zero__"
    // (element 1). digest holds the network's 16-byte structural digest (null: zeros).
    EquationSystemInternal(Context const& context, pmu::string const& name, PathFunction path,
                           ObjectFunction object, unsigned char const* digest);
    // Deletes the scope tree, then the groups and the elements.
    ~EquationSystemInternal() override;

    NeDynamicSystem* createDynamicSystem() const override;

    // info, or for null an origin without assembly item and parameters.
    static EquationGroupInfo const& originOf(EquationGroupInfo const* info);

    pmu::string const& getName() const { return fName; }
    bool isBuilt() const { return fBuilt; }
    Scope& getRootScope() const;
    // Numbers every item of the scope tree in its tree order (ScopeItem::operator<), which
    // ScopeItem::getTreeOrder then gives.
    void numberTreeOrder() const;

    // The root scope's variables of kind input, and those it made with the output flag.
    void addSystemInput(SolverVariable& variable);
    void addSystemOutput(SolverVariable& variable);

    EquationGroup* addEquationGroup(EquationGroupInfo const& info);
    // A new element with the next global index.
    VariableElement* createElement(SolverVariable& variable, unsigned long index);

    // a = s * b, recorded with the element earlier in the element order first; s exactly 0
    // records a = 0. A null info stands for no origin.
    void addEquality(VariableElement& a, VariableElement& b, EquationGroupInfo const* info,
                     uint32_t flags, double s);
    void addZeroEquality(VariableElement& e, EquationGroupInfo const* info, uint32_t flags);
    // A group with inputs a and b and one linear equation a - r * b = 0.
    EquationGroup* addEqualGroup(VariableElement& a, VariableElement& b,
                                 EquationGroupInfo const* info, uint32_t flags, double r);

    // Tags differential and reinitializable elements, resolves the equalities, classifies and
    // numbers the elements, makes the input and output records and numbers the groups and
    // equations; runs once.
    void build();

    pmu::string getPath(AssemblyItem const* item) const { return fPathFunction(item); }
    ObjectDescriptor* getObject(AssemblyItem const* item) const { return fObjectFunction(item); }
    VariableElement* getTimeElement() const { return fTimeElement; }
    VariableElement* getZeroElement() const { return fZeroElement; }

    unsigned long getNumEquationGroups() const { return fGroups.size(); }
    EquationGroup* getEquationGroup(unsigned long i) const { return fGroups[i]; }
    // In creation order.
    void visitEquationGroups(EquationGroupVisitor& visitor) const;
    unsigned long getNumModes() const;
    unsigned long getNumZcs() const;

    unsigned long getNumEquations() const { return fEquations.size(); }
    Equation* getEquation(unsigned long i) const { return fEquations[i]; }
    // The equations' numbers in the order their groups and they were made, which is the order
    // they lie in memory; a pass over all equations that may take them in any order reads
    // them this way.
    pmu::vector<uint32_t> const& getEquationsInOrderOfCreation() const {
        return fEquationOrderOfCreation;
    }
    unsigned long getNumElements() const { return fElements.size(); }
    VariableElement* getElement(unsigned long id) const { return fElements[id]; }
    unsigned long getNumDifferentialStates() const { return fNumDifferentialStates; }
    unsigned long getNumSolverElements(SolverVariableId::Type kind) const {
        return fSolverElements[kind].size();
    }
    VariableElement* getSolverElement(SolverVariableId::Type kind, unsigned long i) const {
        return fSolverElements[kind][i];
    }
    // The space indices of a kind in the order their elements were made (as the equations).
    pmu::vector<uint32_t> const& getSolverElementsInOrderOfCreation(
        SolverVariableId::Type kind) const {
        return fSolverOrderOfCreation[kind];
    }
    unsigned long getNumOutputElements() const { return fOutputElements.size(); }
    VariableElement* getOutputElement(unsigned long i) const { return fOutputElements[i]; }
    // The records of the system inputs (NE_INPUT_IO_TYPE) or outputs (NE_OUTPUT_IO_TYPE).
    pmu::vector<NeDsIoInfo> const& getIoRecords(int ioType) const { return fIoRecords[ioType]; }
    // The equalities stated so far; none once the system is built.
    unsigned long getNumEqualities() const { return fEqualities.size(); }
    Equality const& getEquality(unsigned long i) const { return fEqualities[i]; }
    unsigned char const* getDigest() const { return fDigest; }

private:
    using VariableMap = pmu::map<pmu::string, SolverVariable*>;

    void tagElements();
    void resolveEqualities();
    void createIoElements();
    void classifyElements();
    void makeIoRecords(int ioType);
    void collectEquations();

    bool fBuilt;
    pmu::string fName;
    RootScope* fRoot;  // owned
    VariableMap fInputs;
    VariableMap fOutputs;
    PathFunction fPathFunction;
    ObjectFunction fObjectFunction;
    pmu::vector<Equality> fEqualities;
    pmu::vector<EquationGroup*> fGroups;  // owned, in creation order
    pmu::vector<Equation*> fEquations;    // numbered by the build; the groups own them
    pmu::vector<uint32_t> fEquationOrderOfCreation;
    VariableElement* fTimeElement;
    VariableElement* fZeroElement;
    pmu::vector<VariableElement*> fElements;  // owned; position = global index
    unsigned long fNumDifferentialStates;
    pmu::vector<VariableElement*> fSolverElements[SolverVariableId::NUM_TYPES];
    pmu::vector<uint32_t> fSolverOrderOfCreation[SolverVariableId::NUM_TYPES];
    pmu::vector<VariableElement*> fOutputElements;
    pmu::vector<NeDsIoInfo> fIoRecords[NE_NUM_IO_TYPES];
    pmu::list<pmu::vector<int32_t>> fIndexStorage;  // the arrays the records point to
    pmu::StringTable fStrings;
    unsigned char fDigest[16];
};

}  // namespace network_engine

#endif
