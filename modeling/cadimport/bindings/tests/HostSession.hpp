// A test host session of libcadbind: the library loaded by name as the host loads it, methods
// called through the class system's dispatcher, and the arrays the calls make owned until the
// session ends (the host's unload destroys the instances of the package).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex/qobs.hpp"
#include "corvex_standin/cxe.hpp"
#include "corvex_standin/qobs.hpp"
#include "corvex_standin/ut.hpp"

namespace cadbind_test {

namespace sq = corvex_standin::qobs;

// One host object: the word of its 1 x 1 object array.
struct Obj {
    // Zero stands for no object yet; instance() needs a word that came from a call. The struct
    // owns nothing and can be copied freely, as the array behind the word belongs to the Session
    // and is gone once the Session ends.
    uint64_t word = 0;
    qobs::COSInterfacePtr instance() const { return qobs::cosiGetArrayElement(sq::arrayOf(word), 0); }
};

// Input helpers return words ready for a call, and call helpers unpack the outputs. Arrays made or
// received on the way go into one list that is destroyed at the end, so a test frees nothing
// itself. Each array may be listed only once: keeping the same word twice would destroy it twice.
class Session {
public:
    // The module name is the ending of KQInitialize_pmi_kqi and KQTerminate_pmi_kqi, the entries
    // defined in Package.cpp.
    Session() { host.load(CADBIND_LIBRARY, "pmi_kqi"); }
    ~Session() {
        // The library is unloaded while the arrays still exist, and only then are they destroyed.
        host.unload();
        for (cxArray* a : arrays) cxDestroyArray(a);
    }

    // Tests pass bare class names; the package prefix is added here, in one place.
    static std::string cls(const std::string& name) { return "pmimport." + name; }

    // ---- Inputs
    uint64_t text(const std::string& s) { return own(cxCreateString(s.c_str())); }
    // Values fill the array in the host's column order. The loop stops at the shorter of the two
    // lengths: 2 values for a 3 x 1 array set only the first two elements, and extra values are
    // dropped. The shape is free, so tests can also build arrays that a method must refuse.
    uint64_t doubles(std::vector<double> values, std::size_t m, std::size_t n) {
        cxArray* a = cxCreateDoubleMatrix(m, n, cxREAL);
        for (std::size_t k = 0; k < values.size() && k < m * n; ++k) cxGetPr(a)[k] = values[k];
        return own(a);
    }
    // Makes a column, one of the two shapes that Call::vector3 accepts.
    uint64_t vec(double x, double y, double z) { return doubles({x, y, z}, 3, 1); }
    uint64_t identity() { return doubles({1, 0, 0, 0, 1, 0, 0, 0, 1}, 3, 3); }
    // Scalars travel in the word itself, so these three helpers create no array and add nothing to
    // the list.
    static uint64_t num(double d) { return sq::word(d); }
    static uint64_t i32(int32_t i) { return sq::word(i); }
    static uint64_t u32(uint32_t u) { return u; }

    // ---- Calls
    sq::InvokeResult call(const std::string& className, const std::string& method,
                          const std::vector<uint64_t>& inputs) {
        return sq::invoke(cls(className), method, inputs);
    }
    // A constructor: the new object, and the output count it reported.
    Obj make(const std::string& className, const std::vector<uint64_t>& inputs,
             uint32_t* reported = nullptr) {
        // The host name of a constructor is the bare class name, hence className twice. The count
        // is handed to the caller and not checked, because constructors differ: Ground and
        // Primitive report 0, yet the new object is still read from output 0.
        sq::InvokeResult r = call(className, className, inputs);
        if (reported) *reported = r.count;
        return keep(r.outputs.at(0));
    }
    Obj object(const std::string& className, const std::string& method,
               const std::vector<uint64_t>& inputs) {
        // EXPECT is used because googletest's fatal ASSERT macros work only in functions that
        // return void. If the output is missing altogether, at() throws instead of reading past
        // the end.
        sq::InvokeResult r = call(className, method, inputs);
        EXPECT_EQ(r.count, 1u) << method;
        return keep(r.outputs.at(0));
    }
    std::string str(const std::string& className, const std::string& method,
                    const std::vector<uint64_t>& inputs) {
        sq::InvokeResult r = call(className, method, inputs);
        EXPECT_EQ(r.count, 1u) << method;
        // textOf copies the characters out and lists the array, so the returned string stays valid
        // after the session.
        return textOf(r.outputs.at(0));
    }
    double number(const std::string& className, const std::string& method, const std::vector<uint64_t>& inputs) {
        sq::InvokeResult r = call(className, method, inputs);
        EXPECT_EQ(r.count, 1u) << method;
        // The number is decoded from the word, so there is no array to keep.
        return qobs::factory::doubleFromWord(r.outputs.at(0));
    }
    int32_t int32(const std::string& className, const std::string& method, const std::vector<uint64_t>& inputs) {
        sq::InvokeResult r = call(className, method, inputs);
        EXPECT_EQ(r.count, 1u) << method;
        return qobs::factory::int32FromWord(r.outputs.at(0));
    }
    // The values of a double array output with its shape.
    std::vector<double> values(const std::string& className, const std::string& method,
                               const std::vector<uint64_t>& inputs, std::size_t* m = nullptr,
                               std::size_t* n = nullptr) {
        sq::InvokeResult r = call(className, method, inputs);
        EXPECT_EQ(r.count, 1u) << method;
        cxArray* a = sq::arrayOf(r.outputs.at(0));
        // The array is listed before it is read, and the values returned below are a copy that
        // does not depend on it.
        arrays.push_back(a);
        if (m) *m = cxGetM(a);
        if (n) *n = cxGetN(a);
        return std::vector<double>(cxGetPr(a), cxGetPr(a) + cxGetNumberOfElements(a));
    }
    void run(const std::string& className, const std::string& method, const std::vector<uint64_t>& inputs) {
        sq::InvokeResult r = call(className, method, inputs);
        // Meant for methods declared without outputs, such as the setters; one that reports an
        // output makes the test fail.
        EXPECT_EQ(r.count, 0u) << method;
    }
    // The question goes through KNBase whatever the class of the object, since isEmpty is
    // registered only there. It is a call that accepts an object holding nothing, where getName
    // would raise an error.
    bool isEmpty(Obj o) { return int32("KNBase", "isEmpty", {o.word}) == 1; }
    std::string name(Obj o) { return str("KNBase", "getName", {o.word}); }

    // The id and text of the host error a call raises ("" when it returns).
    std::pair<std::string, std::string> error(const std::string& className, const std::string& method,
                                              const std::vector<uint64_t>& inputs) {
        try {
            // The result is dropped, as only the error matters. Exceptions of other types are not
            // caught and reach the test.
            call(className, method, inputs);
        } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
            return {e.GetIdentifier(), e.GetMessage()};
        }
        return {"", ""};
    }

    Obj keep(uint64_t word) {
        // Takes over the array behind an output word, so the Obj returned stays usable until the
        // session ends.
        arrays.push_back(sq::arrayOf(word));
        return Obj{word};
    }
    std::string textOf(uint64_t word) {
        cxArray* a = sq::arrayOf(word);
        arrays.push_back(a);
        char* s = cxArrayToString(a);
        // A null result becomes a visible marker, so a comparison with the expected text fails
        // readably. The characters are copied before the buffer is freed on the next line.
        std::string out = s ? s : "<not text>";
        cxFree(s);
        return out;
    }
    uint64_t own(cxArray* a) {
        // Listing the array at creation means it is destroyed even if the call it is meant for
        // throws.
        arrays.push_back(a);
        return sq::word(a);
    }

    // The destructor body uses both members, and they still exist then, since C++ destroys members
    // only after the body has run.
    corvex_standin::cxe::Host host;
    std::vector<cxArray*> arrays;
};

}  // namespace cadbind_test
