/*
 * Turns the host's block list of one mechanism into a comparable identity. buildKernels wraps each
 * list item in an ObjRecord, sorts the records by path, collects their connections, then feeds the
 * environment and each block's dialog data into one checksum while making the block kernels.
 * Digests are finished lazily, when a getter or operator< first asks for them. Block errors are
 * gathered over the whole loop and thrown together at its end.
 */
#include "mech/kernel/MachineKernel.hpp"

#include <algorithm>
#include <cstring>

#include "flowmara/flowmara.hpp"
#include "mech/data/EngineData.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/kernel/ClassRegistry.hpp"
#include "mech/kernel/TopologyRecord.hpp"

namespace {

constexpr const char* kSource = "machinekernel";

const char* orEmpty(const char* text) { return text ? text : ""; }

// Word by word, unsigned, first word first: -1, 0 or 1.
int compareWords(const unsigned int* a, const unsigned int* b) {
    // The first differing word decides: {1, 5, 0, 0} against {1, 3, 9, 9} stops at k = 1 and gives
    // 1.
    for (int k = 0; k < 4; ++k)
        if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
    return 0;
}

// pmGetBlockData's callback: the first value of a name is kept.
void collectBlockParameter(const char* name, const cxArray* value, void* userData) {
    // emplace leaves an existing entry alone, and only the pointer to the host value is stored,
    // not a copy of it.
    static_cast<BlockParameterMap*>(userData)->emplace(pmu::string(orEmpty(name)), value);
}

}  // namespace

// ---- Checksums

void finishChecksum(ParameterChecksum& checksum) {
    if (!checksum.md5.isHashed()) checksum.md5.hashIt(checksum.digest);
}

void printChecksum(ParameterChecksum& checksum) {
    finishChecksum(checksum);
    printDigestWords(checksum.digest);
}

// ---- ObjRecord

double ObjRecord::getHandle() const {
    MECH_ASSERT(conn != NULL, kSource);
    return pmGetBlockHandle(conn);
}

const char* ObjRecord::getFullName() const {
    MECH_ASSERT(conn != NULL, kSource);
    return orEmpty(pmGetBlockFullName(conn));
}

zfBlock* ObjRecord::getSimObject() const {
    MECH_ASSERT(conn != NULL, kSource);
    return pmGetBlockSimObject(conn);
}

Connection_tag* ObjRecord::getConnection() const {
    MECH_ASSERT(conn != NULL, kSource);
    return conn;
}

bool ObjRecord::operator<(const ObjRecord& other) const {
    // getFullName turns a null name into the empty text, so strcmp never receives null and unnamed
    // blocks sort first.
    return std::strcmp(getFullName(), other.getFullName()) < 0;
}

// ---- MachineKernel

MachineKernel::MachineKernel(PMMachineData_tag* machineData, const pmu::string& modelName,
                             const ModelEnvironment& environment, double rootHandle)
    : modelName(modelName), rootHandle(rootHandle), environment(environment), machineData(machineData) {}

MachineKernel::~MachineKernel() {
    // The kernels own their static data only; their run-time data go with the context, which is
    // deleted after them.
    for (auto& entry : kernels) delete entry.second;
    delete runtimeContext;
    delete topology;
    delete checksum;
}

void MachineKernel::evaluateBlockParameters() {
    for (ListItem_tag* item = pmGetMachineDataList(machineData); item; item = pmGetListItemNextItem(item))
        pmEvaluateEngineBlockParams(pmGetBlockHandle(pmGetListItemConnection(item)));
}

void MachineKernel::buildKernels() {
    pmu::vector<ObjRecord> records;
    for (ListItem_tag* item = pmGetMachineDataList(machineData); item; item = pmGetListItemNextItem(item))
        records.push_back(ObjRecord(pmGetListItemConnection(item)));
    // The MD5 depends on the order of its input. Sorting by path makes the checksum independent of
    // the host's list order: blocks listed as B, A or as A, B both feed A first.
    std::sort(records.begin(), records.end());

    collectTopology(records);
    runtimeContext = new RuntimeDataContext();
    checksum = new ParameterChecksum();
    // The environment goes in first, so even a mechanism without blocks has a checksum that
    // reflects its settings.
    environment.addToChecksum(checksum->md5);
    if (records.empty()) return;

    ErrExcept* gathered = nullptr;
    for (const ObjRecord& record : records) {
        // A block with an ErrExcept does not stop the loop, so one build reports the errors of all
        // such blocks. Kernels already made for good blocks stay in the map until the destructor
        // frees them.
        try {
            buildKernel(record);
        } catch (ErrExcept* error) {
            error->addBlock(record.getSimObject());
            ErrExcept::accumulate(gathered, error);
        } catch (...) {
            // Any other exception ends the build at once; the errors gathered so far have no other
            // owner here and are dropped.
            delete gathered;
            throw;
        }
    }
    if (gathered) throw gathered;
}

void MachineKernel::collectTopology(const pmu::vector<ObjRecord>& records) {
    topology = new TopologyRecord();
    for (const ObjRecord& record : records) addTopologyItems(record);
}

void MachineKernel::addTopologyItems(const ObjRecord& record) {
    Connection_tag* first = record.getConnection();
    const char* blockPath = record.getFullName();
    // The walk starts after the block's own connection, which is passed only as the starting
    // point. A block with nothing following it adds no item.
    for (Connection_tag* c = pmGetConnectionNextConnection(first); c; c = pmGetConnectionNextConnection(c))
        topology->addItem(blockPath, pmGetBlockFullName(c), pmGetPortTag(c, PM_PORT_ORIENT_LOCAL));
}

void MachineKernel::buildKernel(const ObjRecord& record) {
    // Holds borrowed host values and lives only for this call, so the kernel must take what it
    // needs in buildData.
    BlockParameterMap parameters;
    pmGetBlockData(record.getConnection(), collectBlockParameter, &parameters);
    auto classNameIter = parameters.find("ClassName");
    if (classNameIter == parameters.end())
        throwAssertion(kSource, __LINE__, "classname_iter != rp.end()", nullptr);
    pmu::string className;
    cxArrayToString(classNameIter->second, className);
    MechObjFactory* factory = ClassRegistry::instance().findFactory(className);
    // Thrown as an ErrExcept, so buildKernels attaches the block and goes on to the next one.
    if (!factory) throw new ErrExcept(CC_UnrecognizedClassName, className.c_str());

    MechObjKernel* kernel =
        new MechObjKernel(record.getHandle(), factory, pmu::string(record.getFullName()), record.getSimObject());
    // The kernel is not in the map yet, so until the emplace below succeeds nothing else would
    // free it.
    try {
        kernel->buildData(*runtimeContext->getCreator(), parameters);
        kernel->addToChecksum(checksum->md5);
    } catch (...) {
        delete kernel;
        throw;
    }
    // A second block of one handle keeps the first kernel.
    if (!kernels.emplace(record.getHandle(), kernel).second) delete kernel;
}

MechObjKernelInterface* MachineKernel::getKernel(double handle) const {
    auto iter = kernels.find(handle);
    if (iter == kernels.end()) throwAssertion(kSource, __LINE__, "iter != kernels.end()", nullptr);
    return iter->second;
}

const unsigned int* MachineKernel::getTopologyDigest() const {
    // The method is const, yet the first call computes the digest inside the record; after that
    // the record accepts no more items.
    return topology ? topology->getDigest() : nullptr;
}

const unsigned int* MachineKernel::getChecksumDigest() const {
    if (!checksum) return nullptr;
    finishChecksum(*checksum);
    return checksum->digest;
}

bool MachineKernel::operator<(const MachineKernel& other) const {
    // Both kernels must have been through buildKernels; before that there is nothing to compare.
    MECH_ASSERT(topology && other.topology && checksum && other.checksum, kSource);
    // The checksums are finished and compared only when the topology digests agree. Kernels with
    // both digests equal are not less either way round, which a map ordered by this operator
    // treats as the same key.
    if (int c = compareWords(getTopologyDigest(), other.getTopologyDigest())) return c < 0;
    return compareWords(getChecksumDigest(), other.getChecksumDigest()) < 0;
}
