// The language-file host module: the module and function-handle classes of Dynavo files, the
// translated file with its cache folder, the line-mapping host functions, and the function
// table "dnvl_kqi".
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "coreutil/Exception.hpp"
#include "coreutil/Hasher.hpp"
#include "corvex/cx.h"
#include "corvex/cxe.h"
#include "corvex/modules.hpp"
#include "corvex/ut.h"
#include "corvex/ut_system.hpp"
#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxCleaner.hpp"
#include "hostctx/CxConversions.hpp"
#include "hostctx/ExceptionSupport.hpp"
#include "hostctx/FunctionTable.hpp"
#include "lang/langhost/KqRuntimeEnvironment.hpp"
#include "lang/langhost/LangHostExport.hpp"
#include "lang/langhost/ProtectedFileWriter.hpp"
#include "lang/langtrans/BufferLineMap.hpp"
#include "lang/langtrans/Translator.hpp"

namespace dnvl {

namespace {

// ---- Process translator

struct ProcessTranslator {
    // Must stay ahead of translator: members are built in this order and the translator is created
    // on the environment. The destructor body deletes the translator while the environment still
    // exists.
    KqRuntimeEnvironment environment;
    Translator* translator;
    ProcessTranslator() : translator(Translator::create(environment)) {}
    ~ProcessTranslator() { delete translator; }
};

Translator& processTranslator() {
    // Made on first use and shared by module loads and translateText, so the environment's cached
    // answers serve both. If the construction throws, the next call tries again.
    static ProcessTranslator process;
    return *process.translator;
}

// ---- Cache folders

bool isOwnFolder(pmu::string const& path) {
    struct stat info;
    // lstat does not follow a symbolic link, so a link to a folder is not accepted as one.
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes a folder of the cache root when it is missing; it must be a real folder.
void ensureFolder(pmu::string const& path) {
    // EEXIST is no failure yet, because mkdir reports it for a file or a link of that name too.
    // The check that follows decides whether a folder is there.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw pmu::MessageException("dnvl:host:CannotCreateCacheFolder", path, "", "", "");
    if (!isOwnFolder(path))
        throw pmu::MessageException("dnvl:host:CannotCreateCacheFolder", path, "", "", "");
}

// "<preferences>/dynavo/cache", made once per preferences folder. Without a preferences
// folder there is no cache: "dnvl:host:NoPreferencesFolder".
pmu::string const& cacheRoot() {
    static pmu::string preferences;
    static pmu::string root;
    char const* prefs = svGetPreferencesDirectory(true);
    if (!prefs || !*prefs) throw pmu::MessageException("dnvl:host:NoPreferencesFolder", "", "", "", "");
    // Runs on first use and again when the host names another preferences folder. Both statics are
    // set only after the two folders exist, so a failure is not remembered and the next call tries
    // again.
    if (root.empty() || preferences != prefs) {
        pmu::string const dynavo = pmu::string(prefs) + "/dynavo";
        pmu::string const cache = dynavo + "/cache";
        // The parent has to come first, as mkdir makes one level at a time.
        ensureFolder(dynavo);
        ensureFolder(cache);
        preferences = prefs;
        root = cache;
    }
    return root;
}

// A new folder of the cache root, made exclusively (mode 0700), named by the MD5 digest of the
// process id, the time and the full path, written as four words of eight hexadecimal digits.
// A name that exists already is never reused: the digest is taken again with a retry count.
pmu::string newCacheFolder(pmu::string const& fullPath) {
    pmu::string const& root = cacheRoot();
    for (unsigned attempt = 0; attempt < 64; ++attempt) {
        pmu::MD5Hasher hasher;
        std::uint32_t const pid = Vantrell::System::CurrentProcessId();
        unsigned char const* pidBytes = reinterpret_cast<unsigned char const*>(&pid);
        hasher.addBytes(pidBytes, pidBytes + sizeof pid);
        hasher.addValue(utRealtime());
        hasher.addBytes(reinterpret_cast<unsigned char const*>(fullPath.data()),
                        reinterpret_cast<unsigned char const*>(fullPath.data()) + fullPath.size());
        // The first digest goes without a count; the retries add 1 to 63.
        if (attempt > 0) hasher.addValue(attempt);
        pmu::vector<unsigned int> words;
        hasher.hashValue(words);
        // Four words of eight digits make 32 characters, plus the terminator.
        char name[33] = {};
        std::snprintf(name, sizeof name, "%08X%08X%08X%08X", words.size() > 0 ? words[0] : 0u,
                      words.size() > 1 ? words[1] : 0u, words.size() > 2 ? words[2] : 0u,
                      words.size() > 3 ? words[3] : 0u);
        pmu::string const folder = root + "/" + name;
        // Making the folder is itself the test whether the name is free. A separate look
        // beforehand would let two processes settle on the same name.
        if (mkdir(folder.c_str(), 0700) == 0) return folder;
        // Another name helps only against a name already taken. Any other error, such as a missing
        // permission, ends the attempts.
        if (errno != EEXIST) break;
    }
    throw pmu::MessageException("dnvl:host:CannotCreateCacheFolder", fullPath, "", "", "");
}

// Removes a cache folder with everything in it, through the host, only when it is a direct
// child of the cache root and a real folder.
void removeCacheFolder(pmu::string const& folder) {
    pmu::string root;
    try {
        // Without a root there is nothing to compare the folder with, so nothing is removed and no
        // error is raised.
        root = cacheRoot();
    } catch (pmu::Exception const&) {
        return;
    }
    // With root "/p/cache", the folder "/p/cache/0A" has its last slash at 8, the length of the
    // root, and passes. For "/p/cache/x/y" the part before the last slash is "/p/cache/x", which
    // differs from the root. A folder made under an earlier preferences folder fails the
    // comparison as well and stays.
    std::size_t const slash = folder.rfind('/');
    if (slash == pmu::string::npos || folder.compare(0, slash, root) != 0 || slash != root.size())
        return;
    pmu::string const name = folder.substr(slash + 1);
    // "." and ".." would mean the root itself and its parent.
    if (name.empty() || name == "." || name == ".." || !isOwnFolder(folder)) return;
    pmc::CxCleaner cleaner;
    cxArray* in[2] = {cleaner.createString(folder), cleaner.createString("dir")};
    cxArray* exists = nullptr;
    pmc::call_corvex(1, &exists, 2, in, "exist");
    cleaner.addCxArray(exists);
    if (!exists || cxGetScalar(exists) == 0) return;
    // The folder name created for the first call is used again; the cleaner holds it until the
    // function ends.
    cxArray* removeArgs[2] = {in[0], cleaner.createString("s")};
    pmc::call_corvex(0, nullptr, 2, removeArgs, "rmdir");
}

// ---- Mapped functions

class MappedFunction;
// Declared ahead because the constructor calls it, while its definition needs callbacks that use
// the complete class.
void registerHandleKinds();

// Ties a host function handle to the line map of the file it was generated from, so that errors
// raised in it point to the language file. The object counts its references: one for its creator
// and one for each handle made from it. It lives until the last is released, which may be long
// after the file was cleared.
class MappedFunction : public pmu::AllocatorBase {
public:
    // Takes the handle and the bound arguments (each made persistent); one reference.
    MappedFunction(BufferLineMap const& map, pmu::string const& path, cxArray* handle,
                   pmu::vector<cxArray*> const& bound)
        : fReferences(1), fPath(path), fLineMap(new BufferLineMap(map)), fHandle(handle),
          fBound(bound) {
        registerHandleKinds();
        cxSetArrayScope(fHandle, 0);
        for (cxArray* a : fBound) cxSetArrayScope(a, 0);
    }
    ~MappedFunction() {
        // The object owns its copy of the line map, the handle and the bound arguments, so whoever
        // passes arrays in must give them up or pass duplicates.
        delete fLineMap;
        cxDestroyArray(fHandle);
        for (cxArray* a : fBound) cxDestroyArray(a);
    }
    void addReference() { ++fReferences; }
    void release() {
        // The object may be gone after this, so a caller must not touch it again without a
        // reference of its own.
        if (--fReferences <= 0) delete this;
    }

    // feval(handle, inputs..., bound...), with host errors mapped back to the language file.
    void call(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
        // Two inputs and one bound argument give {handle, input 0, input 1, bound 0}.
        pmu::vector<cxArray*> args;
        args.push_back(fHandle);
        for (int i = 0; i < nrhs; ++i) args.push_back(prhs[i]);
        for (cxArray* a : fBound) args.push_back(a);
        pmc::CxCleaner cleaner;
        // Index 2 is the second input, since the handle sits at 0; isEquationCall has made sure
        // that there are two. The cleaner destroys the merged struct after the call.
        if (isEquationCall(nrhs, prhs)) args[2] = cleaner.addCxArray(membersOf(prhs[0], prhs[1]));
        try {
            pmc::call_corvex(static_cast<unsigned long>(nlhs), plhs, args.size(), args.data(), "feval");
        } catch (pmu::Exception const& e) {
            // Frames that belong to fPath, the protected file, are mapped through the line map;
            // the error itself is kept.
            throw pmu::MessageException(e, fLineMap->mapStack(e.stack(), fPath));
        }
    }

    cxArray* callHandle();
    cxArray* wrapperHandle();

    // The network engine calls an equation function with its inputs (the variables, the time
    // "t" and the "equation") and its parameters as two structs, but translated equations read
    // every member of the component from the second: it gets the variables too. A variable named
    // "t" or "equation" comes with the parameters already, the fields of those names of the
    // first being the runtime's.
    bool isEquationCall(int nrhs, cxArray** prhs) const {
        // All conditions must hold: nothing bound, exactly two inputs, both structs, and a handle
        // named "equation". Any other call goes through with its arguments unchanged.
        if (!fBound.empty() || nrhs != 2 || !cxIsStruct(prhs[0]) || !cxIsStruct(prhs[1])) return false;
        char const* name = cxFunctionHandleToString(fHandle);
        return name && pmu::string(name) == "equation";
    }
    static cxArray* membersOf(cxArray const* inputs, cxArray const* parameters) {
        // Works on a duplicate, so the caller's parameters are not changed. Inputs with the fields
        // x, t and equation and parameters with the field k give a struct of k and x. Where both
        // have a field of the same name, the parameter's value stays.
        cxArray* members = cxDuplicateArray(parameters);
        for (int f = 0; f < cxGetNumberOfFields(inputs); ++f) {
            pmu::string const name = cxGetFieldNameByNumber(inputs, f);
            if (name == "equation" || name == "t" || cxGetFieldNumber(members, name.c_str()) >= 0) continue;
            cxArray const* value = cxGetFieldByNumber(inputs, 0, f);
            int const added = cxAddField(members, name.c_str());
            // The value is duplicated because members and inputs are destroyed independently. A
            // field without a value is added without one.
            cxSetFieldByNumber(members, 0, added, value ? cxDuplicateArray(value) : nullptr);
        }
        return members;
    }
    BufferLineMap const& lineMap() const { return *fLineMap; }
    pmu::string const& path() const { return fPath; }

private:
    long fReferences;
    pmu::string fPath;
    BufferLineMap* fLineMap;
    cxArray* fHandle;
    pmu::vector<cxArray*> fBound;
};

// Both handles of a mapped function (the call and the wrapper) hold references on it.
void addRefMapped(void* record) { static_cast<MappedFunction*>(record)->addReference(); }
void releaseMapped(void* record) { static_cast<MappedFunction*>(record)->release(); }
// Two mapped handles are never reported as equal, not even a handle and its own copy.
bool equalNever(void const*, void const*) { return false; }
char const* mapperName(void const*) { return "mapper"; }
cxArray* emptyStruct(void const*) { return pmc::create_cxarray_struct(0, 0, 0, nullptr); }

void registerHandleKinds() {
    // The initializer of a local static runs once, so each constructor can call this without
    // registering twice. The callback table is static too, because the host is given its address.
    static bool const registered = [] {
        static cxFhCallbacks const mapped = {addRefMapped, releaseMapped, equalNever, mapperName, emptyStruct};
        cxFunctionHandleRegistration(&mapped);
        return true;
    }();
    (void)registered;
}

// The host calls this for handles made by callHandle; record is the MappedFunction. Library
// exceptions are turned into host errors here, at the border to the host.
void invokeCall(void* record, int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    try {
        // Checked first because call converts nlhs to an unsigned type, where a negative count
        // would become a huge one.
        if (nlhs < 0 || nrhs < 0)
            throw pmu::MessageException("dnvl:host:InvalidArgumentCount", "", "", "", "");
        static_cast<MappedFunction*>(record)->call(nlhs, plhs, nrhs, prhs);
    } catch (pmu::Exception const& e) {
        pmc::ExceptionSupport::rethrow(e);
    }
}

// Runs when generated code calls its wrapper argument. wrapper(@f, a, b) gives a handle g for
// which g(x) calls f(x, a, b), with errors mapped through the same line map and path as those of
// the wrapper's own function.
void invokeWrap(void* record, int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    try {
        // The upper limit is the count itself, so only the minimum of one input, the function to
        // wrap, has an effect.
        pmc::check_num_inputs(1, nrhs, nrhs);
        auto* self = static_cast<MappedFunction*>(record);
        pmu::vector<cxArray*> bound;
        // The inputs belong to the caller, while the new object destroys what it holds, so it gets
        // duplicates.
        for (int i = 1; i < nrhs; ++i) bound.push_back(cxDuplicateArray(prhs[i]));
        auto* wrapped = new MappedFunction(self->lineMap(), self->path(), cxDuplicateArray(prhs[0]), bound);
        cxArray* handle = nullptr;
        try {
            handle = wrapped->callHandle();
        } catch (...) {
            wrapped->release();
            throw;
        }
        // Gives up the creator's reference. The handle has taken its own, and from here on it
        // alone keeps the object alive.
        wrapped->release();
        (void)nlhs;
        plhs[0] = handle;
    } catch (pmu::Exception const& e) {
        pmc::ExceptionSupport::rethrow(e);
    }
}

cxArray* MappedFunction::callHandle() {
    // This reference belongs to the new handle; the two callbacks let the host add and drop
    // references by itself.
    addReference();
    return cxCreateFunctionHandle(invokeCall, this, addRefMapped, releaseMapped);
}

// Makes the handle that a model's function receives as its "wrapper" argument; calling it leads to
// invokeWrap.
cxArray* MappedFunction::wrapperHandle() {
    addReference();
    return cxCreateFunctionHandle(invokeWrap, this, addRefMapped, releaseMapped);
}

// ---- Translated files

class TranslatedFile : public pmu::AllocatorBase {
public:
    // Turns generated code into a callable function: a new cache folder, the protected file in it,
    // a host handle to that file, and the mapped function around the handle. A failure in any of
    // these steps leaves no object.
    TranslatedFile(pmu::string const& path, pmu::string const& code, BufferLineMap const& map)
        : fSourcePath(pmc::get_full_path(path)), fFolder(newCacheFolder(fSourcePath)), fFunction(nullptr) {
        // The destructor does not run for an object whose constructor throws, so the folder made
        // in the initializer list has to be removed here.
        try {
            pmu::string const name = pmc::notdir(fSourcePath);
            pmu::string const protectedPath = fFolder + "/" + name + ".p";
            try {
                // A host error is converted to the library's exception type, the one that load
                // catches and passes on to the host.
                writeProtectedFile(code, protectedPath);
            } catch (Vantrell::KqException::KqExceptionEnvelope const& e) {
                throw pmu::MessageException(e.GetIdentifier().c_str(), e.GetMessage().c_str(),
                                            pmu::vector<pmu::StackFrame>());
            }
            pmc::CxCleaner cleaner;
            cxArray* handle = pmc::path_to_function_handle(fFolder, name);
            if (!handle)
                throw pmu::MessageException("dnvl:util:CannotOpenFileForReading", protectedPath, "", "", "");
            // The map is tied to the protected file's path, since that is the file the host runs
            // and names in its error stacks.
            fFunction = new MappedFunction(map, protectedPath, handle, pmu::vector<cxArray*>());
            fProtectedPath = protectedPath;
        } catch (...) {
            removeCacheFolder(fFolder);
            throw;
        }
    }
    ~TranslatedFile() {
        // Drops only the reference. The cache folder is left to clear, which must run before the
        // object is deleted.
        if (fFunction) fFunction->release();
    }
    // Forgets the function and removes the cache folder.
    void clear() {
        // The order matters: first the reference goes, then the host is told to forget the
        // protected file, and last the file is removed with its folder. The pointer is set to null
        // so that the destructor does not release a second time.
        if (fFunction) {
            fFunction->release();
            fFunction = nullptr;
        }
        pmc::CxCleaner cleaner;
        cxArray* name = cleaner.createString(fProtectedPath);
        pmc::call_corvex(0, nullptr, 1, &name, "clear");
        removeCacheFolder(fFolder);
    }
    MappedFunction* function() const { return fFunction; }
    pmu::string const& folder() const { return fFolder; }

private:
    // Has to be declared before fFolder, whose initializer uses it.
    pmu::string fSourcePath;
    pmu::string fFolder;
    pmu::string fProtectedPath;
    MappedFunction* fFunction;
};

// ---- Module and function handle

class Mfh_dnv : public Mfh_file {
public:
    Mfh_dnv(Mdispatcher* dispatcher, Mlm_file* module, int const (&ints)[3], bool const (&bools)[3])
        : Mfh_file(dispatcher, module, nullptr, nullptr, ints[0], ints[1], ints[2], bools[0], bools[1],
                   bools[2]) {}
    ~Mfh_dnv() override { dropValue(); }

    // A plain function is called with the caller's arguments each time. A model takes none of
    // them: its function runs once with the wrapper, and later calls get copies of the kept result
    // until setFile drops it.
    void call(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) override {
        try {
            if (!fFile || !fFile->function())
                throw pmu::MessageException("dnvl:host:NotLoaded", "", "", "", "");
            if (fIsModel) {
                if (!fValue) {
                    pmc::CxCleaner cleaner;
                    cxArray* wrapper = cleaner.addCxArray(fFile->function()->wrapperHandle());
                    cxArray* result = nullptr;
                    fFile->function()->call(1, &result, 1, &wrapper);
                    // Made persistent because the value is kept beyond this call; dropValue
                    // destroys it later.
                    if (result) cxSetArrayScope(result, 0);
                    fValue = result;
                }
                // The caller gets a duplicate and may change or destroy it without affecting the
                // kept value.
                plhs[0] = fValue ? cxDuplicateArray(fValue) : nullptr;
            } else {
                fFile->function()->call(nlhs, plhs, nrhs, prhs);
            }
        } catch (pmu::Exception const& e) {
            pmc::ExceptionSupport::rethrow(e);
        }
    }

    // The module calls this after a load and, with null, before it lets the file go. The kept
    // value stems from the previous file and must not outlive it.
    void setFile(TranslatedFile* file, bool isModel) {
        fFile = file;
        dropValue();
        fIsModel = isModel;
    }
    void dropValue() {
        // The value had scope 0 when it was kept. If its scope reads 7 by now, it is only
        // forgotten and not destroyed.
        if (fValue && cxGetArrayScope(fValue) != 7) cxDestroyArray(fValue);
        fValue = nullptr;
    }

private:
    // Not owned: the module deletes the file and resets this pointer first.
    TranslatedFile* fFile = nullptr;
    bool fIsModel = false;
    // Null means not evaluated yet. A model function that gave no result leaves it null too, so
    // the next call runs the function again.
    cxArray* fValue = nullptr;
};

pmu::string readWholeFile(pmu::string const& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in) throw pmu::MessageException("dnvl:util:CannotOpenFileForReading", path, "", "", "");
    std::ostringstream text;
    text << in.rdbuf();
    // The length is passed along, so a NUL inside the file does not cut the text short.
    return pmu::string(text.str().c_str(), text.str().size());
}

class Mlm_dnv : public Mlm_file {
public:
    Mlm_dnv(Mdispatcher* dispatcher, char const* path, mpDir const& dir) : Mlm_file(dispatcher, path, dir) {}
    ~Mlm_dnv() override {
        try {
            release();
        } catch (...) {
            // A module being discarded cannot report a failure of its clean-up.
        }
    }
    int kind_query() const override { return 5; }

    void load() override {
        try {
            // A reload releases the previous file first.
            if (fFile) release();
            // The previous file is already released at this point. If reading or translating
            // fails, the module has no file, and a call of its function answers
            // "dnvl:host:NotLoaded".
            pmu::string const text = readWholeFile(path());
            pmu::string code;
            TranslationResult const result = processTranslator().translate(path(), text, code);
            fFile = new TranslatedFile(path(), code, result.lineMap);
            // Needs the function handle to exist already; __constructor_lm_dnv makes it right
            // after the module.
            handle()->setFile(fFile, result.isModel);
        } catch (pmu::Exception const& e) {
            pmc::ExceptionSupport::rethrow(e);
        }
    }

    void clear() override {
        try {
            release();
        } catch (pmu::Exception const& e) {
            pmc::ExceptionSupport::rethrow(e);
        }
    }

private:
    Mfh_dnv* handle() const {
        // The cast relies on the first function of the module being the Mfh_dnv that
        // __constructor_lm_dnv made.
        return functions().empty() ? nullptr : static_cast<Mfh_dnv*>(functions().front());
    }
    void release() {
        // The module and its handle let go of the file before the clean-up begins, so neither
        // points to a deleted file if the clean-up fails. With no file loaded this only resets the
        // handle.
        TranslatedFile* file = fFile;
        fFile = nullptr;
        if (Mfh_dnv* h = handle()) h->setFile(nullptr, false);
        if (!file) return;
        // Deletes the file even when clear throws, while the exception still reaches the caller.
        struct Deleter {
            TranslatedFile* f;
            ~Deleter() { delete f; }
        } const deleter{file};
        file->clear();
    }

    TranslatedFile* fFile = nullptr;
};

// ---- Gateways

bool namesEqn(cxArray const* a) {
    if (!a || !cxIsFunctionHandle(a)) return false;
    char const* name = cxFunctionHandleToString(a);
    return name && pmu::string(name) == "eqn";
}

// Passes its two arguments on to the host's "eqn", but only if at least one of them is a function
// handle named "eqn". Two plain numbers, for example, give the error about an equation without
// variables.
void equationGuard(int nlhs, cxArray** plhs, int nrhs, cxArray const** prhs) {
    try {
        pmc::check_num_inputs(2, 2, nrhs);
        if (!namesEqn(prhs[0]) && !namesEqn(prhs[1]))
            throw pmu::MessageException("dnvl:eqn:EquationHasNoVariables", "", "", "", "");
        // The cast is needed because call_corvex takes its inputs without const.
        pmc::call_corvex(static_cast<unsigned long>(nlhs), plhs, 2, const_cast<cxArray**>(prhs), "eqn");
    } catch (...) {
        pmc::rethrow_as_host_error();
    }
}

// Translates text given as a string instead of a file. "unknown" stands in for the file name, and
// the line map is dropped, so the caller receives the code alone.
void translateText(int, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(1, 1, nrhs, [&] {
        pmu::string const text = pmc::cxarray_to_string(prhs[0]);
        pmu::string code;
        processTranslator().translate("unknown", text, code);
        plhs[0] = pmc::string_to_cxarray(code);
    });
}

}  // namespace

}  // namespace dnvl

// Exported under its plain C name, unlike the rest of this code, which sits in an unnamed
// namespace. Without a dir, a default one is passed on.
extern "C" LANGHOST_EXPORT Mlm_file* __constructor_lm_dnv(Mdispatcher* dispatcher, char const* path,
                                                         mpDir const* dir) {
    mpDir const copy = dir ? *dir : mpDir();
    auto* module = new dnvl::Mlm_dnv(dispatcher, path, copy);
    int ints[3];
    bool bools[3];
    // The handle is built with the aspects of its module, so the module has to exist first.
    module->get_aspects(ints, bools);
    // The pointer is not kept here. The base class receives the module, whose function list is
    // where Mlm_dnv::handle later looks for the handle.
    new dnvl::Mfh_dnv(dispatcher, module, ints, bools);
    return module;
}

CXE_FUNCTION_TABLE(dnvl_kqi, 0x0B05u, dnvl::equationGuard, dnvl::translateText)
