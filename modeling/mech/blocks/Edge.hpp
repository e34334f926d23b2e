// The base of the blocks that sit between two bodies, the joints and the constraints (CEdge):
// the body and working frame wired to each of its two ports, the answers the machine asks of
// its sensors, vectors re-expressed in World axes, and the engine's Sensor record that joints
// and constraints fill from their sensors.
#ifndef MECH_BLOCKS_EDGE_HPP
#define MECH_BLOCKS_EDGE_HPP

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "mech/MechBuildExport.hpp"
#include "mech/data/EngineRecords.h"
#include "mech/kernel/MechObj.hpp"

class EnumStrParameter;
class RuntimeData;
class WFrame;

// The output codes of joint and constraint sensors beyond the body sensor's (mech/blocks/IO.hpp:
// position 8, velocity 9 and acceleration 11 are shared).
enum EdgeIOCode : int32_t {
    IO_COMPUTED_FORCE = 3,   // the force or torque a primitive's actuation needs
    IO_EFFECTIVE_FORCE = 10,
    IO_REACTION_FORCE = 14,  // 3 values
    IO_REACTION_MOMENT = 15  // 3 values
};

// The sides of an edge as the sensor dialogs name them.
enum EdgeSide : int32_t { SIDE_BASE = 0, SIDE_FOLLOWER = 1 };

class MECHBUILD_EXPORT CEdge : public MechObj {
public:
    // No bodies, no frames, both port handles -1.0 (read from the block on first connection).
    CEdge(MechObjKernelInterface* kernel, std::size_t index);
    ~CEdge() override;

    bool hasStaticOutput() const override { return false; }
    OBInterface* getStaticOutput() override { return nullptr; }

    // The object that takes the edge's place when the spanning tree cuts it; the two bodies of
    // the cut record are not used by the classes of this library.
    virtual CEdge* cut(const MechObj* first, const MechObj* second) = 0;
    // Attaches a body wired from its port bodyPort to the edge's port edgePort: the base side
    // for the "LConn" port, the follower side for the "RConn" port, with the body's working
    // frame at bodyPort. A port that is neither is ErrExcept CC_InvalidBodyEdgeConnection
    // (blocks: the edge and the body); a second body on one side is a block error naming the
    // edge and both bodies.
    virtual void connectBody(MechObj* body, double edgePort, double bodyPort);

    // Whether one of the sensors reports an output of one of the codes.
    bool hasSensorOutput(std::initializer_list<int32_t> codes);
    // The 3-vector, given in the axes of the frame the code names (0 base, 1 follower, 2
    // World), in World axes, with the actual orientations of the two frames.
    RuntimeData* expressInReferenceFrame(RuntimeDataManipulator& manipulator, int referenceFrame,
                                         RuntimeData* vector) const;

    // "Base" 0, "Follower" 1, matched in lower case; made once.
    static EnumStrParameter* getSideParameter();
    // "Base" 0, "Follower" 1, "World" and "Inertial" 2; the primitives' table.
    static EnumStrParameter* getReferenceFrameParameter();

    // A zero-filled record of n entries, its arrays allocated when n > 0 ("primitive" only
    // with the flag); all from the host allocator.
    static Sensor* allocateSensorRecord(uint32_t n, bool withPrimitive);
    // Frees the arrays and the record; null is ignored.
    static void freeSensorRecord(Sensor* record);
    // Fills count entries of the record from first on with one sensor's codes and scales and
    // the side, each read in the orientation of the frame (the shared empty record when
    // absolute) with an identity 2-D transform; returns the entry after them.
    static uint64_t fillSensorEntries(RuntimeDataManipulator& manipulator, Sensor* record, uint64_t first,
                                      uint64_t count, const int32_t* codes, const double* scales, int32_t sensedSide,
                                      bool absolute, WFrame* frame);

    double getBasePort() const { return fBasePort; }
    double getFollowerPort() const { return fFollowerPort; }
    MechObj* getBaseBody() const { return fBaseBody; }
    MechObj* getFollowerBody() const { return fFollowerBody; }
    WFrame* getBaseFrame() const { return fBaseFrame; }
    WFrame* getFollowerFrame() const { return fFollowerFrame; }

protected:
    // The ports, bodies, frames and compiled flag of another edge (the constraint that
    // replaces a cut joint takes the joint's place between its bodies).
    void takeConnections(const CEdge& other);

private:
    void readPortHandles();
    void attach(MechObj*& side, WFrame*& frame, MechObj* body, double bodyPort);

    double fBasePort = -1.0;
    double fFollowerPort = -1.0;
    MechObj* fBaseBody = nullptr;
    MechObj* fFollowerBody = nullptr;
    WFrame* fBaseFrame = nullptr;
    WFrame* fFollowerFrame = nullptr;
};

// The factory base of joints and constraints; it adds no field.
class MECHBUILD_EXPORT CEdgeFactory : public MechObjFactory {};

#endif
