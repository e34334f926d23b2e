// The info record of a library item that the host fills (its source file, the equation code
// generated for it, the files it depends on), its host class "LibraryItemInfo", and the client
// data that hangs the record off a kernel library item.
#ifndef NETWORK_ENGINE_LIBRARYITEMINFO_HPP
#define NETWORK_ENGINE_LIBRARYITEMINFO_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "corvex/obd.hpp"
#include "netkernel/foundation/Base.hpp"
#include "nethost/KernelHostObject.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

class LibraryItem;

// Only the host gives the fields their content; the library stores them, copies "SourceFile"
// into the item's path and passes the record on.
class NETHOST_EXPORT LibraryItemInfo : public pmu::AllocatorBase {
public:
    // Every text and the list empty, "HasEquation" false, no host object yet.
    LibraryItemInfo();
    // Detaches the record's host object from the record and gives it up: a host handle that
    // still holds it keeps a valid object that reads empty; the last holder frees it.
    ~LibraryItemInfo();
    LibraryItemInfo(LibraryItemInfo const&) = delete;
    LibraryItemInfo& operator=(LibraryItemInfo const&) = delete;

    pmu::string const& getSourceFile() const { return fSourceFile; }
    void setSourceFile(pmu::string const& v) { fSourceFile = v; }
    pmu::string const& getDirectory() const { return fDirectory; }
    void setDirectory(pmu::string const& v) { fDirectory = v; }
    pmu::string const& getGeneratedEqnSource() const { return fGeneratedEqnSource; }
    void setGeneratedEqnSource(pmu::string const& v) { fGeneratedEqnSource = v; }
    pmu::string const& getGeneratedEqnLib() const { return fGeneratedEqnLib; }
    void setGeneratedEqnLib(pmu::string const& v) { fGeneratedEqnLib = v; }
    pmu::vector<pmu::string> const& getDependencies() const { return fDependencies; }
    void setDependencies(pmu::vector<pmu::string> const& v) { fDependencies = v; }
    pmu::string const& getGuiFile() const { return fGuiFile; }
    void setGuiFile(pmu::string const& v) { fGuiFile = v; }
    pmu::string const& getDlgFile() const { return fDlgFile; }
    void setDlgFile(pmu::string const& v) { fDlgFile = v; }
    pmu::string const& getSrcModTime() const { return fSrcModTime; }
    void setSrcModTime(pmu::string const& v) { fSrcModTime = v; }
    // 0 or 1.
    unsigned char const& getHasEquation() const { return fHasEquation; }
    void setHasEquation(unsigned char const& v) { fHasEquation = v ? 1 : 0; }
    pmu::string const& getPath() const { return fPath; }
    void setPath(pmu::string const& v) { fPath = v; }

    // Empties every text and the list and clears "HasEquation"; the host object stays.
    void clear();
    // The record's one host object of class "LibraryItemInfo", made on the first call.
    OBInterface* getObi();

private:
    pmu::string fSourceFile;
    pmu::string fDirectory;
    pmu::string fGeneratedEqnSource;
    pmu::string fGeneratedEqnLib;
    pmu::vector<pmu::string> fDependencies;
    pmu::string fGuiFile;
    pmu::string fDlgFile;
    pmu::string fSrcModTime;
    unsigned char fHasEquation;
    pmu::string fPath;
    OBInterface* fObi;
};

// The class "LibraryItemInfo": the ten fields as shown read-write properties and the method
// "clear". The host cannot construct it (the family assertion, no object); the record owns
// its host object, so the class's release does nothing.
class NETHOST_EXPORT LibraryItemInfoObc : public LibraryMadeObc {
public:
    // Made on the first call and added to the application "RozizarAdizir".
    static LibraryItemInfoObc* get();

private:
    LibraryItemInfoObc();
};

// The record behind a host object of "LibraryItemInfo"; null for a null object or one whose
// record is gone.
NETHOST_EXPORT LibraryItemInfo* library_item_info_of(OBInterface* object);

// The client data of every library item made by a builder class: the item's info record.
class NETHOST_EXPORT LibraryItemClientData : public ClientData {
public:
    // Makes the record and lets the host fill it: feval of the private function
    // "ne_setupinfo" with the source path and the record's host object. An error of the host
    // leaves the constructor (the record is freed).
    explicit LibraryItemClientData(pmu::string const& sourcePath);
    // When "SourceFile" names an existing regular file by a path (it holds a '/', does not
    // begin with '-'), the host's "clear" of that file; anything else (a bare word or an option
    // the host would read as a clear command) is never passed on. Then frees the record. Host
    // errors are dropped here.
    ~LibraryItemClientData() override;

    LibraryItemInfo& getInfo() const { return *fInfo; }

private:
    LibraryItemInfo* fInfo;
};

// The info record of the item's client data; null when the item carries none.
NETHOST_EXPORT LibraryItemInfo* get_library_item_info(LibraryItem const& item);

// Whether "clear" may be given that source file (see ~LibraryItemClientData).
NETHOST_EXPORT bool is_clearable_source_file(pmu::string const& file);

}  // namespace network_engine

#endif
