// The identity of one connected mechanism of a model, read from the block-diagram environment
// before any machine is built: one block kernel per block with its typed dialog data and
// run-time data, a topology digest over the block connections and a parameter checksum over
// the model environment and every block's dialog data. A model compile reuses the machine of
// an equal kernel; equality is the kernels' ordering.
#ifndef MECH_KERNEL_MACHINEKERNEL_HPP
#define MECH_KERNEL_MACHINEKERNEL_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/MD5.hpp"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"
#include "mech/data/ModelEnvironment.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/kernel/MechObj.hpp"

struct Connection_tag;
struct PMMachineData_tag;
struct zfBlock;
class RuntimeDataContext;
class TopologyRecord;

// An MD5 of dialog data and its digest, written once by finishChecksum.
struct MECHBUILD_EXPORT ParameterChecksum : public pmu::AllocatorBase {
    pmu::MD5 md5;
    unsigned int digest[4] = {0, 0, 0, 0};
};

// Finalises the MD5 into the digest words (once; later calls change nothing).
MECHBUILD_EXPORT void finishChecksum(ParameterChecksum& checksum);
// Finishes the checksum when needed and prints "(w0, w1, w2, w3)\n" with utPrintf.
MECHBUILD_EXPORT void printChecksum(ParameterChecksum& checksum);

// One block of a mechanism as the machine data list it: a wrapper of its connection.
class MECHBUILD_EXPORT ObjRecord {
public:
    explicit ObjRecord(Connection_tag* conn) : conn(conn) {}
    // Each asserts "conn != NULL" first.
    double getHandle() const;
    // The full path; null reads as the empty text.
    const char* getFullName() const;
    zfBlock* getSimObject() const;
    Connection_tag* getConnection() const;
    // By full path (strcmp).
    bool operator<(const ObjRecord& other) const;

private:
    Connection_tag* conn;
};

// One block's evaluated dialog parameters by name, borrowed from the host while its kernel is
// built.
using BlockParameterMap = ParameterValueMap;

class MECHBUILD_EXPORT MachineKernel : public pmu::AllocatorBase {
public:
    using KernelMap = pmu::map<double, MechObjKernel*>;

    // An empty kernel of the mechanism; the environment is copied.
    MachineKernel(PMMachineData_tag* machineData, const pmu::string& modelName,
                  const ModelEnvironment& environment, double rootHandle);
    ~MachineKernel();
    MachineKernel(const MachineKernel&) = delete;
    MachineKernel& operator=(const MachineKernel&) = delete;

    // Asks the host to evaluate the engine parameters of every block of the mechanism.
    void evaluateBlockParameters();
    // Reads every block: the topology record, the run-time data context, the checksum and the
    // block kernels. The errors of all blocks (an unknown class name, bad dialog data) are
    // thrown once, gathered in one ErrExcept, each with its block. Called once.
    void buildKernels();

    // The block kernel of a handle; a missing one is the assertion "iter != kernels.end()".
    MechObjKernelInterface* getKernel(double handle) const;

    // Topology digest first, then parameter checksum; both made on first use.
    bool operator<(const MachineKernel& other) const;

    const pmu::string& getModelName() const { return modelName; }
    double getRootHandle() const { return rootHandle; }
    const ModelEnvironment& getModelEnvironment() const { return environment; }
    const KernelMap& getKernels() const { return kernels; }
    PMMachineData_tag* getMachineData() const { return machineData; }
    RuntimeDataContext* getRuntimeDataContext() const { return runtimeContext; }
    // Null before buildKernels.
    TopologyRecord* getTopology() const { return topology; }
    ParameterChecksum* getChecksum() const { return checksum; }
    // The digest words, made when needed (null before buildKernels).
    const unsigned int* getTopologyDigest() const;
    const unsigned int* getChecksumDigest() const;

private:
    void collectTopology(const pmu::vector<ObjRecord>& records);
    void addTopologyItems(const ObjRecord& record);
    void buildKernel(const ObjRecord& record);

    pmu::string modelName;
    double rootHandle;
    ModelEnvironment environment;
    KernelMap kernels;
    TopologyRecord* topology = nullptr;
    ParameterChecksum* checksum = nullptr;
    PMMachineData_tag* machineData;
    RuntimeDataContext* runtimeContext = nullptr;
};

// The order of the model record's map of compiled kernels.
struct MECHBUILD_EXPORT CmpMachineKernelPtr_tag {
    bool operator()(const MachineKernel* a, const MachineKernel* b) const { return *a < *b; }
};

#endif
