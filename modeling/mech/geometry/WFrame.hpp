// A working frame: a named frame fixed on a body, given in the dialog by a position (in the
// axes of a "PositionReference" frame, from the origin of a "PositionOrigin" frame) and an
// orientation (relative to an "OrientationFrame" frame). compile converts the dialog values to
// metres and a rotation matrix; the transform propagation then gives the frame its actual
// position and orientation in World as run-time data.
#ifndef MECH_GEOMETRY_WFRAME_HPP
#define MECH_GEOMETRY_WFRAME_HPP

#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"

class CompoundRuntimeData;
class CompoundStaticData;
class OBInterface;
class PMSerializeRuntimeParameter;
class PMSerializeStaticParameter;
class RuntimeData;
class RuntimeDataManipulator;

class MECHBUILD_EXPORT WFrame : public pmu::AllocatorBase {
public:
    // Fields of one "WorkingFrame" record.
    enum Field {
        FIELD_PORT = 0,
        FIELD_NAME = 1,
        FIELD_POSITION = 2,
        FIELD_POSITION_REFERENCE = 3,
        FIELD_POSITION_ORIGIN = 4,
        FIELD_POSITION_UNITS = 5,
        FIELD_ORIENTATION = 6,
        FIELD_ORIENTATION_TYPE = 7,
        FIELD_ORIENTATION_UNITS = 8,
        FIELD_ORIENTATION_FRAME = 9,
        FIELD_SHOW_PORT = 10,
        FIELD_PM_IMPORTED_ID = 11
    };

    // One record of the run-time and static frame arrays; portHandle -1.0 when no port is
    // attached.
    WFrame(double portHandle, const CompoundRuntimeData& r, const CompoundStaticData& s);
    // Copies the dialog fields and the port; the copy must be compiled again.
    WFrame(const WFrame& other);
    WFrame& operator=(const WFrame&) = delete;
    ~WFrame();

    // A body's frames, appended to out in record order: each attached to the port whose "Tag"
    // equals its name (the first such port), else -1.0.
    static void createWorkingFrames(const pmu::vector<double>& portHandles, const CompoundStaticData& s,
                                    const CompoundRuntimeData& r, pmu::vector<WFrame*>& out);
    // The static schema of a "WorkingFrame" record, made once.
    static PMSerializeStaticParameter* getStaticSchema();
    // A new run-time schema of the records (position and orientation), bound to the body's
    // static field of that index; the caller owns it.
    static PMSerializeRuntimeParameter* createRuntimeSchema(int32_t staticIndex);
    // What the run-time schema asks of one record's run-time field (by field index): the
    // parameter's name, its value kind, and the block error for a value of the wrong shape.
    static pmu::string runtimeParameterName(uint64_t field, const CompoundStaticData& record);
    static int32_t runtimeParameterKind(uint64_t field, const CompoundStaticData& record);
    [[noreturn]] static void runtimeParameterError(uint64_t field, const CompoundStaticData& record);

    // Appends the conversions to SI and to a rotation matrix, with the rotation's validity
    // tests; once only.
    void compile(RuntimeDataManipulator& manipulator);
    // actOrientation = R * origRot (origRot for a null R).
    void computeOrientation(RuntimeDataManipulator& manipulator, RuntimeData* referenceOrientation);
    // actPosition = o + R * origPos (null o and R: World).
    void computePosition(RuntimeDataManipulator& manipulator, RuntimeData* originPosition,
                         RuntimeData* referenceOrientation);
    // The values the frame's static output shows: the World position (3, zeros when not bound
    // yet), the axis and angle of the orientation (4) and the orientation (9, the identity when
    // not bound yet).
    void getStaticOutputValues(double* pos, double* rot, double* t) const;
    // A new "WFrameStaticOutput" object (owned by the caller) with "Name", "Pos", "Rot" and "T"
    // set, in that order, to those values.
    OBInterface* createStaticOutput() const;
    void print() const;

    const pmu::string& getName() const { return *name; }
    const pmu::string& getPositionReference() const { return *posref; }
    const pmu::string& getPositionOrigin() const { return *poscoord; }
    const pmu::string& getPositionUnits() const { return *posunits; }
    int getRotationType() const { return rotType; }
    const pmu::string& getOrientationFrame() const { return *rotref; }
    const pmu::string& getOrientationUnits() const { return *rotunits; }
    const pmu::string& getPMImportedID() const { return *pmImportedID; }
    const pmu::string& getShowPort() const { return showPort; }
    double getPortHandle() const { return portH; }
    bool isCompiled() const { return compiled; }
    RuntimeData* getOrigPosition() const { return origPos; }
    RuntimeData* getOrigRotation() const { return origRot; }
    // Assertions "actPosition" / "actOrientation" (message: the frame name) before they are set.
    RuntimeData* getActPosition() const;
    RuntimeData* getActOrientation() const;
    const double* getActPositionValues() const { return actPositionValues; }
    const double* getActOrientationValues() const { return actOrientationValues; }

private:
    const RuntimeData* position;
    const RuntimeData* orientation;
    RuntimeData* origPos = nullptr;
    RuntimeData* origRot = nullptr;
    RuntimeData* actPosition = nullptr;
    RuntimeData* actOrientation = nullptr;
    const pmu::string* name;
    const pmu::string* posref;
    const pmu::string* poscoord;
    const pmu::string* posunits;
    int32_t rotType;
    const pmu::string* rotref;
    const pmu::string* rotunits;
    const pmu::string* pmImportedID;
    double* actPositionValues = nullptr;
    double* actOrientationValues = nullptr;
    pmu::string showPort;
    double portH;
    bool compiled = false;
};

#endif
