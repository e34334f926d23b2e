// The parameters of a dynamic system's C-module generation and their host class "CgParams":
// where the module goes, how the module and its create function are named, and the comment
// header handed to the host's post-processing of the files.
#ifndef NETWORK_ENGINE_CGPARAMS_HPP
#define NETWORK_ENGINE_CGPARAMS_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "corvex/obd.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

// Directory ".", ModuleName "module", CreateFcnName "create" and CommentsHeader
// "/* Davavuri Revurure target specific file */" with a line feed. Directory may be any folder
// (the files go wherever it says); ModuleName must be an IR identifier, CreateFcnName a C one.
class NETHOST_EXPORT CgParams : public pmu::AllocatorBase {
public:
    CgParams();

    pmu::string const& getDirectory() const { return fDirectory; }
    void setDirectory(pmu::string const& v) { fDirectory = v; }
    pmu::string const& getModuleName() const { return fModuleName; }
    void setModuleName(pmu::string const& v) { fModuleName = v; }
    pmu::string const& getCreateFcnName() const { return fCreateFcnName; }
    void setCreateFcnName(pmu::string const& v) { fCreateFcnName = v; }
    pmu::string const& getCommentsHeader() const { return fCommentsHeader; }
    void setCommentsHeader(pmu::string const& v) { fCommentsHeader = v; }

private:
    pmu::string fDirectory;
    pmu::string fModuleName;
    pmu::string fCreateFcnName;
    pmu::string fCommentsHeader;
};

// The class "CgParams" of "RozizarAdizir": the four fields as read-write properties of host
// strings, in field order, "display", and one constructor signature without arguments. An
// object owns its record, made with the defaults, and frees it when the host releases it.
class NETHOST_EXPORT CgParamsObc : public OBClass {
public:
    // Made on the first call (the library's load makes it) and added to the application.
    static CgParamsObc* get();

    void* createClassSpecificObject(OBMethodSignature* signature, int nrhs, void** in) override;
    OBInterface* createObject(OBDatabaseClient* client) override;
    OBInterface* createObject(OBDatabaseClient* client, OBMethodSignature* signature, int nrhs,
                              void** in) override;
    int isAbstractClass() const override;
    int isSealedClass() const override;
    void destroyObject(OBInterface* object) override;

private:
    CgParamsObc();
};

// The class, for the signature of "generate" of "DynamicSystem".
NETHOST_EXPORT OBClass* get_cg_params_class();

// The record of a "CgParams" object; null for another value.
NETHOST_EXPORT CgParams* cg_params_of(OBInterface* object);

}  // namespace network_engine

#endif
