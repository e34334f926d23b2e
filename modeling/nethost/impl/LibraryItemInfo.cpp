// The info record of library items, its host class "LibraryItemInfo" and the client data that
// lets the host fill the record when an item is built.
#include "nethost/KernelHostObject.hpp"
#include "nethost/LibraryItemInfo.hpp"

#include <sys/stat.h>

#include "HostObjectSupport.hpp"
#include "coreutil/pmu.h"
#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxCleaner.hpp"
#include "hostctx/DataTypes.hpp"
#include "nethost/Application.hpp"
#include "nethost/KqContext.hpp"
#include "nethost/PropertyInfos.hpp"
#include "netkernel/schema/LibraryItem.hpp"

namespace network_engine {

// Records where a library item comes from and lets host code fill that record in. Building the
// client data creates an empty record, wraps it in a host object and passes it with the source
// path to a private host function. The properties registered here give the host access to each
// field. The client data owns the record: it deletes it on destruction, after asking the host to
// clear the source file, and other code reaches it through get_library_item_info.
LibraryItemInfo::LibraryItemInfo() : fHasEquation(0), fObi(nullptr) {}

LibraryItemInfo::~LibraryItemInfo() { detach_and_release(fObi); }

// Empties the fields but keeps fObi, so a host object already handed out goes on showing this same
// record.
void LibraryItemInfo::clear() {
    fSourceFile.clear();
    fDirectory.clear();
    fGeneratedEqnSource.clear();
    fGeneratedEqnLib.clear();
    fDependencies.clear();
    fGuiFile.clear();
    fDlgFile.clear();
    fSrcModTime.clear();
    fHasEquation = 0;
    fPath.clear();
}

// Made on first request and then reused, so repeated calls return one host object per record.
OBInterface* LibraryItemInfo::getObi() {
    if (!fObi) {
        fObi = make_kernel_host_object(this, LibraryItemInfoObc::get());
    }
    return fObi;
}

// The cast is unchecked: use this only for objects of the LibraryItemInfo class. A null object
// gives null.
LibraryItemInfo* library_item_info_of(OBInterface* object) {
    return object ? static_cast<LibraryItemInfo*>(object->getObject()) : nullptr;
}

namespace {

using TextPi = GenericTypePi<LibraryItemInfo, pmu::string>;

// "clear"(info): empties the record.
class LibraryItemInfoClearMi : public pmc::MethodInfo {
public:
    explicit LibraryItemInfoClearMi(OBClass* cls) {
        setName("clear", true);
        auto* s = new OBMethodSignature;
        s->addArgument(OBInterfaceType::getType(cls), nullptr);
        addMethodSignature(s);
    }
    void invoke(OBMethodSignature*, int*, void**, int, void** in) override {
        live_object<LibraryItemInfo>(library_item_info_of, in, 0, "LibraryItemInfo").clear();
    }
};

}  // namespace

LibraryItemInfoObc::LibraryItemInfoObc()
    : LibraryMadeObc("LibraryItemInfo", "should never get here", "nek_repository/nek_libraryiteminfoobc",
                     101) {
    OBDataType* text = pmc::get_string_type();
    auto const of = library_item_info_of;
    addProperty(new TextPi("SourceFile", text, &LibraryItemInfo::getSourceFile, &LibraryItemInfo::setSourceFile, of));
    addProperty(new TextPi("Directory", text, &LibraryItemInfo::getDirectory, &LibraryItemInfo::setDirectory, of));
    addProperty(new TextPi("GeneratedEqnSource", text, &LibraryItemInfo::getGeneratedEqnSource,
                           &LibraryItemInfo::setGeneratedEqnSource, of));
    addProperty(new TextPi("GeneratedEqnLib", text, &LibraryItemInfo::getGeneratedEqnLib,
                           &LibraryItemInfo::setGeneratedEqnLib, of));
    addProperty(new GenericTypePi<LibraryItemInfo, pmu::vector<pmu::string>>(
        "Dependencies", pmc::get_string_vector_type(), &LibraryItemInfo::getDependencies,
        &LibraryItemInfo::setDependencies, of));
    addProperty(new TextPi("GuiFile", text, &LibraryItemInfo::getGuiFile, &LibraryItemInfo::setGuiFile, of));
    addProperty(new TextPi("DlgFile", text, &LibraryItemInfo::getDlgFile, &LibraryItemInfo::setDlgFile, of));
    addProperty(new TextPi("SrcModTime", text, &LibraryItemInfo::getSrcModTime, &LibraryItemInfo::setSrcModTime, of));
    addProperty(new GenericTypePi<LibraryItemInfo, unsigned char>(
        "HasEquation", BooleanDataType::getType(), &LibraryItemInfo::getHasEquation,
        &LibraryItemInfo::setHasEquation, of));
    addProperty(new TextPi("Path", text, &LibraryItemInfo::getPath, &LibraryItemInfo::setPath, of));
    // Runs after the last addProperty, so a property added below this loop would keep its init
    // access. The cast requires each property here to derive from OBPropInfoTemplate.
    for (OBPropInfo* p : getProperties()) static_cast<OBPropInfoTemplate*>(p)->setInitAccess(false);
    addMethod(new LibraryItemInfoClearMi(this));
}

LibraryItemInfoObc* LibraryItemInfoObc::get() {
    // The static makes the class and registers it with the application once, on the first call;
    // later calls return the same pointer.
    static LibraryItemInfoObc* cls = [] {
        auto* c = new LibraryItemInfoObc;
        get_network_engine_application()->addClass(c);
        return c;
    }();
    return cls;
}


// ---- client data

bool is_clearable_source_file(pmu::string const& file) {
    // "gain" fails for want of a slash and "-all" for its leading dash, while "/lib/gain.x" goes
    // on to the checks below.
    if (file.empty() || file[0] == '-' || file.find('/') == pmu::string::npos) return false;
    // stat reads only up to the first NUL, so with one inside the text it would test a shorter
    // name than the one handed to the host.
    if (file.find('\0') != pmu::string::npos) return false;
    struct stat info;
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

LibraryItemClientData::LibraryItemClientData(pmu::string const& sourcePath) : fInfo(new LibraryItemInfo) {
    try {
        // Looked up once. If the lookup throws, the static stays unset and the next construction
        // tries again.
        static cxArray* const setupInfo = get_private_function("ne_setupinfo");
        pmc::CxCleaner cleaner;
        cxArray* in[3] = {setupInfo, cleaner.createString(sourcePath), cleaner.obiToArray(*fInfo->getObi())};
        pmc::call_corvex(0, nullptr, 3, in, "feval");
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the record has to
        // be freed here.
        delete fInfo;
        throw;
    }
}

LibraryItemClientData::~LibraryItemClientData() {
    try {
        // The path comes from the record, not from the constructor's argument, so nothing is
        // cleared when SourceFile is empty at this point.
        pmu::string const file = fInfo->getSourceFile();
        if (is_clearable_source_file(file)) {
            pmc::CxCleaner cleaner;
            cxArray* in[1] = {cleaner.createString(file)};
            pmc::call_corvex(0, nullptr, 1, in, "clear");
        }
    } catch (...) {
        // A destructor reports nothing: the host's clear is a courtesy to the host.
    }
    delete fInfo;
}

LibraryItemInfo* get_library_item_info(LibraryItem const& item) {
    // Gives null both for an item without client data and for data of another type, so callers
    // must test the result.
    auto* data = dynamic_cast<LibraryItemClientData*>(item.getGenericClientData());
    return data ? &data->getInfo() : nullptr;
}

namespace {

// Registers the class while the library loads, before any item asks for it.
LibraryItemInfoObc* const loaded = LibraryItemInfoObc::get();

}  // namespace

}  // namespace network_engine
