// The Ground block: a point fixed in the world at its dialog position. It builds the single
// working frame "GND" (World axes) that the joints wired to it attach to, keeps the machine's
// environment block and the id of the machine's state vector manager, which it writes into,
// and reads back from, its block's "StateVectorMgrId" parameter.
#ifndef MECH_BLOCKS_GROUND_HPP
#define MECH_BLOCKS_GROUND_HPP

#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"
#include "mech/blocks/PlainMechObj.hpp"
#include "mech/state/StateVectorMgr.hpp"

class CEnvironmentBlock;
class WFrame;

class MECHBUILD_EXPORT CGround : public PlainMechObj, public StateVectorGround {
public:
    // The port handle is the first of portHandles, -1.0 when there is none; the frame stands
    // for the other ports of portHandles as well.
    CGround(const pmu::vector<double>& portHandles, MechObjKernelInterface* kernel,
            std::size_t index);
    ~CGround() override;

    MechClass getMechClass() const override { return GROUND; }
    // Reads "StateVectorMgrId" back and builds and compiles the "GND" frame.
    void compile(RuntimeDataManipulator* manipulator) override;
    void postCompile(RuntimeDataManipulator*, Tree*, MechObj**) override {}

    // Takes over the environment block (the assertions "envBlock == NULL", "eb != NULL").
    void setEnvironment(CEnvironmentBlock* eb);
    CEnvironmentBlock* getEnvironment() const { return fEnvironment; }
    void setRoot() { fRoot = true; }
    bool isRoot() const { return fRoot; }
    // Stores the id and writes it ("%i") into "StateVectorMgrId", with "CurrentSystem" set to
    // the ground's path and the block's in-callback flag set meanwhile (restored after).
    void setStateVectorMgrId(int id) override;
    // The id read at compile: -1 when the parameter's text is no number.
    int getStateVectorMgrId() const { return fStateVectorMgrId; }
    // The registered manager of that id when it was made for this ground's block path; null
    // otherwise (another machine's manager is never taken over).
    StateVectorMgr* findOwnStateVectorMgr() const;

    WFrame* getFrame() const { return fFrame; }
    double getPortHandle() const { return fPortHandle; }
    // The block's ports other than the frame's, each once: a joint wired to one of them is
    // wired to the ground's one frame as well.
    const pmu::vector<double>& getOtherPortHandles() const { return fOtherPorts; }
    const pmu::string& getShortName() const { return fShortName; }
    const pmu::string& getBlockPath() const override { return getFullName(); }

private:
    bool fRoot = false;
    WFrame* fFrame = nullptr;
    int32_t fStateVectorMgrId = 0;
    double fPortHandle;
    pmu::vector<double> fOtherPorts;
    pmu::string fShortName;
    CompoundStaticData* fFrameStaticData = nullptr;
    CEnvironmentBlock* fEnvironment = nullptr;
};

// The id a "StateVectorMgrId" text holds: a base-10 integer with nothing but blanks around it,
// in the range of int; anything else is -1.
MECHBUILD_EXPORT int parseStateVectorMgrId(const char* text);

#endif
