// The disassembled joints: revolute, cylindrical and prismatic joints (CDisassembledJoint) and
// the spherical joint (CDisassembledSpherical) that close a loop the user left open. They are
// constraints from the start, with the engine records DisassembledConstraintEngine (the World
// axes of the primitives) and DisassembledSphConstraintEngine.
#ifndef MECH_BLOCKS_DISASSEMBLEDJOINT_HPP
#define MECH_BLOCKS_DISASSEMBLEDJOINT_HPP

#include <cstddef>
#include <cstdint>

#include "mech/MechBuildExport.hpp"
#include "mech/blocks/Constraint.hpp"
#include "mech/data/EngineRecords.h"

class PrimitiveList;

class MECHBUILD_EXPORT CDisassembledJoint : public CConstraint {
public:
    enum StaticField : std::size_t { PRIMITIVE_PROPS_FIELD = 2 };
    enum RuntimeField : std::size_t { RT_PRIMITIVE_PROPS = 1 };

    // type: 14 revolute, 15 cylindrical, 16 prismatic (or 10); another is the assertion
    // "Invalid Disassembled constratint type".
    CDisassembledJoint(MechObjKernelInterface* kernel, std::size_t index, uint32_t type);
    ~CDisassembledJoint() override;

    // The constraint compile, the primitive list and the engine record.
    void compile(RuntimeDataManipulator* manipulator) override;
    // The constraint part, then the primitives' axes in World axes (never reversed).
    void postCompile(RuntimeDataManipulator* manipulator, Tree* tree, MechObj** objects) override;
    // Marks it cut and stays in place as its own cut object.
    CEdge* cut(const MechObj* first, const MechObj* second) override;

    PrimitiveList* getPrimitiveList() const { return fPrimitiveList; }
    DisassembledConstraintEngine* getEngine() const { return fEngine; }

private:
    PrimitiveList* fPrimitiveList = nullptr;
    DisassembledConstraintEngine* fEngine = nullptr;
    uint32_t fType;
};

class MECHBUILD_EXPORT CDisassembledSpherical : public CConstraint {
public:
    using CConstraint::CConstraint;
    ~CDisassembledSpherical() override;

    // The constraint compile and the engine record, type 17.
    void compile(RuntimeDataManipulator* manipulator) override;
    CEdge* cut(const MechObj* first, const MechObj* second) override;

    DisassembledSphConstraintEngine* getEngine() const { return fEngine; }

private:
    DisassembledSphConstraintEngine* fEngine = nullptr;
};

#endif
