// The front door of the library, host module "mech_compiler": its function table of two rows,
// visualizeModel (row 0) and registerMechanicalDomain (row 1), which describes the "Mechanical"
// domain to the block-diagram environment.
#include "corvex/cx.h"
#include "corvex/cxe.h"
#include "corvex/obd.hpp"
#include "flowmara/flowmara.hpp"
#include "hostctx/CxConversions.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/host/CompileCallbacks.hpp"
#include "mech/host/ModelManager.hpp"
#include "mech/machine/MachineMgr.hpp"
#include "mech/view/MechVisRec.hpp"
#include "HostEntry.hpp"

namespace {

constexpr const char* kSource = "mechcompiler";

struct PortTypeSpec {
    const char* name;
    const char* icon;
};
// In the order of creation.
const PortTypeSpec kPortTypes[] = {{"workingFrame", "wf.jpg"}, {"blob", "blob.jpg"}, {"env", "diamond.jpg"}};
// (port type, the port type it accepts), as indexes into kPortTypes, in the order declared:
// working-frame and blob lines join each other and themselves, environment lines only
// environment lines.
const int kCompatibilities[][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 2}};

const zfDomainCallback kCallbacks[kZfDomainCallbackCount] = {compileStartCallback, machineCallback,
                                                             compileEndCallback, stopCallback, portHelpCallback};

void describeDomain(ZfDomainInfo& domain) {
    domain.setName("Mechanical");
    domain.setVersion("1");
    domain.setIconLoader("mech_iconLoad");
    for (int i = 0; i < kZfDomainCallbackCount; ++i) domain.setCallback(i, kCallbacks[i]);
    domain.setting(0);
    ZfPortType* types[3];
    for (int k = 0; k < 3; ++k) {
        types[k] = domain.createPortType(kPortTypes[k].name);
        zfIcon* icon = domain.loadIcon(kPortTypes[k].icon);
        types[k]->setIcon(icon);
        types[k]->setRecord(0, 4);
    }
    for (const auto& pair : kCompatibilities) types[pair[0]]->addCompatible(types[pair[1]]);
}

void registerMechanicalDomain(int, cxArray**, int nrhs, const cxArray** prhs) {
    mechhost::runGateway(kSource, __LINE__, [&] {
        pmc::check_num_inputs(1, 1, nrhs);
        // The interface is the handle's own: nothing to free.
        OBInterface* object = pmc::cxarray_to_obinterface(prhs[0], "Flowmara.ZfDomainInfo");
        auto* domain = static_cast<ZfDomainInfo*>(object->getObject());
        registerMechMessageTable();
        cxArray* name = cxCreateString("HVCProjections");
        cxArray* value = cxCreateDoubleMatrix(1, 1, cxREAL);
        cxArray* unused = nullptr;
        struct Arrays {
            cxArray*& a;
            cxArray*& b;
            cxArray*& c;
            ~Arrays() {
                for (cxArray* x : {a, b, c})
                    if (x) cxDestroyArray(x);
            }
        } arrays{name, value, unused};
        if (!name || !value) {
            zfObjectError(nullptr, 0, CC_MallocError);
            return;
        }
        cxGetPr(value)[0] = 1.0;
        cxArray* ins[2] = {name, value};
        callFunctionWithTrap(0, &unused, 2, ins, "feature", false);
        describeDomain(*domain);
        MachineMgr::initialize();
        setVisMachineCapture(captureMachineForView);
        setDefaultVisualization();
    });
}

}  // namespace

CXE_FUNCTION_TABLE(mech_compiler, 0x0F01u, visualizeModel, registerMechanicalDomain)
