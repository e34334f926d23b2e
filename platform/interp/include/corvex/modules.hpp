// The host's module classes for function files: a module object per file the interpreter
// resolves, with the function handles the file defines. A kind of function file supplies a
// constructor that makes its module; the host loads the module before the first call, calls
// its function handle, and clears the module before it reloads or discards it.
#ifndef CORVEX_MODULES_HPP
#define CORVEX_MODULES_HPP

#include <cstddef>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex/interp_export.h"

class Mfh_file;

// The host's dispatcher, which owns the modules it made.
class INTERP_EXPORT Mdispatcher {
public:
    Mdispatcher();
    virtual ~Mdispatcher();
};

// A folder of the host path as the dispatcher records it.
struct INTERP_EXPORT mpDir {
    std::string folder;
    bool onPath = false;
};

// A module of a function file. Modules and function handles are made with the host's
// allocator (utMalloc) and freed with utFree.
class INTERP_EXPORT Mlm_file {
public:
    Mlm_file(Mdispatcher* dispatcher, const char* path, const mpDir& dir);
    // Destroys the module's function handles, then the module.
    virtual ~Mlm_file();
    // An integer the host reads of the module's kind; 0 for the base.
    virtual int kind_query() const;
    // Load hook: the host calls it before the first call and after each clear.
    virtual void load();
    // Clear hook: the host calls it before it reloads or discards the module.
    virtual void clear();

    // The six aspects the module hands to its function handles: three ints, three bools.
    void get_aspects(int ints[3], bool bools[3]) const;
    // The function handles of the module, in the order they were made.
    const std::vector<Mfh_file*>& functions() const { return fFunctions; }
    Mdispatcher* dispatcher() const { return fDispatcher; }
    const std::string& path() const { return fPath; }
    const mpDir& dir() const { return fDir; }

    static void* operator new(std::size_t size);
    static void operator delete(void* block);

private:
    friend class Mfh_file;
    Mlm_file(const Mlm_file&) = delete;
    Mlm_file& operator=(const Mlm_file&) = delete;

    Mdispatcher* fDispatcher;
    std::string fPath;
    mpDir fDir;
    std::vector<Mfh_file*> fFunctions;
};

// A function handle of a module; the module keeps it among its functions.
class INTERP_EXPORT Mfh_file {
public:
    Mfh_file(Mdispatcher* dispatcher, Mlm_file* module, void* context, void* data, int aspect0,
             int aspect1, int aspect2, bool aspect3, bool aspect4, bool aspect5);
    virtual ~Mfh_file();
    // Call hook: nlhs outputs into plhs (at least one slot), nrhs inputs. The base raises
    // "Corvex:interp:NotCallable".
    virtual void call(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs);

    Mlm_file* module() const { return fModule; }
    void get_aspects(int ints[3], bool bools[3]) const;

    static void* operator new(std::size_t size);
    static void operator delete(void* block);

private:
    Mfh_file(const Mfh_file&) = delete;
    Mfh_file& operator=(const Mfh_file&) = delete;

    Mdispatcher* fDispatcher;
    Mlm_file* fModule;
    int fInts[3];
    bool fBools[3];
};

// The constructor of the modules of one kind of function file, exported by the library of
// that kind as __constructor_lm_<suffix>.
typedef Mlm_file* (*MlmConstructor)(Mdispatcher* dispatcher, const char* path, const mpDir* dir);

#endif
