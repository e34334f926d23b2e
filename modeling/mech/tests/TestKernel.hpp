// A block kernel made by a test: a handle, a full path, a block of the block-diagram stand-in
// and dialog and run-time data given by the test (the kernel owns the static data). Header-only.
#ifndef MECH_TESTS_TESTKERNEL_HPP
#define MECH_TESTS_TESTKERNEL_HPP

#include <map>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "mech/data/StaticData.hpp"
#include "mech/kernel/ClassRegistry.hpp"
#include "mech/kernel/MechObj.hpp"

namespace mechtest {

class TestKernel : public MechObjKernelInterface {
public:
    TestKernel(double handle, const std::string& path, zfBlock* block = nullptr)
        : handle_(handle), path_(path.c_str()), block_(block) {}
    ~TestKernel() override { delete static_; }
    double getHandle() const override { return handle_; }
    const pmu::string& getFullName() const override { return path_; }
    zfBlock* getBlock() const override { return block_; }
    CompoundStaticData* getStaticData() const override { return static_; }
    CompoundRuntimeData* getRuntimeData() const override { return runtime_; }

    void setStaticData(CompoundStaticData* s) {
        delete static_;
        static_ = s;
    }
    void setRuntimeData(CompoundRuntimeData* r) { runtime_ = r; }

private:
    double handle_;
    pmu::string path_;
    zfBlock* block_;
    CompoundStaticData* static_ = nullptr;
    CompoundRuntimeData* runtime_ = nullptr;
};

// The dialog values of a block by name: texts as char arrays, numbers as row vectors.
struct DialogValue {
    std::string text;
    std::vector<double> numbers;
    bool isText;
    DialogValue(const char* t) : text(t), isText(true) {}
    DialogValue(const std::string& t) : text(t), isText(true) {}
    DialogValue(std::vector<double> n) : numbers(std::move(n)), isText(false) {}
};
using Dialog = std::map<std::string, DialogValue>;

// The class's static data parsed from the dialog by its registered factory's schema.
inline CompoundStaticData* parseDialog(const char* className, Dialog dialog) {
    dialog.emplace("ClassName", className);
    MechObjFactory* factory = ClassRegistry::instance().findFactory(className);
    std::vector<cxArray*> arrays;
    ParameterValueMap values;
    for (const auto& entry : dialog) {
        cxArray* a = nullptr;
        if (entry.second.isText) {
            a = cxCreateString(entry.second.text.c_str());
        } else {
            a = cxCreateDoubleMatrix(1, entry.second.numbers.size(), cxREAL);
            for (std::size_t k = 0; k < entry.second.numbers.size(); ++k)
                cxGetPr(a)[k] = entry.second.numbers[k];
        }
        arrays.push_back(a);
        values.emplace(pmu::string(entry.first.c_str()), a);
    }
    CompoundStaticData* data = nullptr;
    try {
        data = factory->getStaticSchema()->createStaticData(values);
    } catch (...) {
        for (cxArray* a : arrays) cxDestroyArray(a);
        throw;
    }
    for (cxArray* a : arrays) cxDestroyArray(a);
    return data;
}

}  // namespace mechtest

#endif
