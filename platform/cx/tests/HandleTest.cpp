/*
 * Exercises function handles and opaque arrays, which both wrap memory that stays with the caller.
 * A handle reports its lifetime to its record through the two reference callbacks given at
 * creation; naming it and turning it into a struct need callbacks registered for its kind. The
 * records are locals of the tests and release only counts down, so the counts can be checked after
 * the arrays are gone.
 */
#include "CxFixture.hpp"

namespace {

// The initial reference is the one the first handle takes over: creating a handle does not call
// addRef, and destroying it brings the count to 0.
struct Record {
    int references = 1;
    const char* name;
};

int invocations;
void invoke(void* record, int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    ++invocations;
    double sum = 0;
    for (int k = 0; k < nrhs; ++k) sum += cxGetScalar(prhs[k]);
    // Adding the reference count shows that the record arrives as well as the arguments: 2 + 3 + 1
    // gives the 6 expected below.
    if (nlhs > 0) plhs[0] = cxCreateDoubleScalar(sum + static_cast<Record*>(record)->references);
}
void addRef(void* record) { ++static_cast<Record*>(record)->references; }
void release(void* record) { --static_cast<Record*>(record)->references; }
bool equal(const void* a, const void* b) {
    return std::string(static_cast<const Record*>(a)->name) ==
           static_cast<const Record*>(b)->name;
}
const char* name(const void* record) { return static_cast<const Record*>(record)->name; }
cxArray* toStruct(const void* record) {
    const char* fields[] = {"function", "type", "file"};
    cxArray* s = cxCreateStructMatrix(1, 1, 3, fields);
    cxSetFieldByNumber(s, 0, 0, cxCreateString(name(record)));
    cxSetFieldByNumber(s, 0, 1, cxCreateString("simple"));
    return s;
}

// A second kind, never registered.
void addRefOther(void* record) { addRef(record); }
// These do the same work but are different functions, which is enough to put a handle outside the
// registered kind although invoke is the same.
void releaseOther(void* record) { release(record); }

TEST_F(CxTest, HandlesCallAndCountReferences) {
    const cxFhCallbacks callbacks = {addRef, release, equal, name, toStruct};
    cxFunctionHandleRegistration(&callbacks);
    cxFunctionHandleRegistration(&callbacks);  // again: still one kind

    Record record{1, "mapper"};
    invocations = 0;
    cxArray* h = cxCreateFunctionHandle(invoke, &record, addRef, release);
    EXPECT_TRUE(cxIsFunctionHandle(h));
    EXPECT_STREQ(cxGetClassName(h), "function_handle");
    EXPECT_EQ(cxGetFunctionHandleRecord(h), &record);
    EXPECT_EQ(record.references, 1);

    cxArray* in[2] = {cxCreateDoubleScalar(2), cxCreateDoubleScalar(3)};
    cxArray* out[1] = {nullptr};
    cxInvokeFunctionHandle(h, 1, out, 2, in);
    EXPECT_EQ(invocations, 1);
    EXPECT_EQ(cxGetScalar(out[0]), 6.0);

    cxArray* copy = cxDuplicateArray(h);
    // Both handles now point to one record; duplicating adds a reference, not a second record.
    EXPECT_EQ(record.references, 2);
    EXPECT_TRUE(cxAreMatricesEqual(h, copy));
    EXPECT_STREQ(cxFunctionHandleToString(copy), "mapper");
    cxArray* s = cxFunctionHandleToStruc(h);
    ASSERT_NE(s, nullptr);
    char type[16];
    EXPECT_EQ(cxGetString(cxGetField(s, 0, "type"), type, sizeof type), 0);
    EXPECT_STREQ(type, "simple");

    // Handles inside a container are released with it.
    cxArray* cell = cxCreateCellMatrix(1, 1);
    // The cell takes over copy, so destroying the cell releases it, 2 to 1, and copy must stay out
    // of the final loop.
    cxSetCell(cell, 0, copy);
    cxDestroyArray(cell);
    EXPECT_EQ(record.references, 1);
    cxDestroyArray(h);
    EXPECT_EQ(record.references, 0);
    for (cxArray* a : {in[0], in[1], out[0], s}) cxDestroyArray(a);
}

TEST_F(CxTest, HandlesOfAnUnregisteredKind) {
    // The names are the same on purpose: the equal callback would call these two records equal.
    Record a{1, "x"}, b{1, "x"};
    cxArray* ha = cxCreateFunctionHandle(invoke, &a, addRefOther, releaseOther);
    cxArray* hb = cxCreateFunctionHandle(invoke, &b, addRefOther, releaseOther);
    EXPECT_EQ(cxFunctionHandleToString(ha), nullptr);
    EXPECT_EQ(cxFunctionHandleToStruc(ha), nullptr);
    EXPECT_FALSE(cxAreMatricesEqual(ha, hb));  // no equal callback: records must match
    EXPECT_EQ(hostErrorId([&] { cxInvokeFunctionHandle(ha, -1, nullptr, 0, nullptr); }),
              "Corvex:cx:InvalidArgument");
    cxArray* d = cxCreateDoubleScalar(1);
    EXPECT_EQ(hostErrorId([&] { cxInvokeFunctionHandle(d, 0, nullptr, 0, nullptr); }),
              "Corvex:cx:WrongClass");
    for (cxArray* x : {ha, hb, d}) cxDestroyArray(x);
    EXPECT_EQ(a.references, 0);
    EXPECT_EQ(b.references, 0);
}

TEST_F(CxTest, HandleKindsSurviveReset) {
    const cxFhCallbacks callbacks = {addRef, release, equal, name, toStruct};
    cxFunctionHandleRegistration(&callbacks);
    // The reset has to come between registration and creation: a forgotten kind would give a null
    // name, as in the test above.
    corvex_standin::resetAll();
    Record record{1, "kept"};
    cxArray* h = cxCreateFunctionHandle(invoke, &record, addRef, release);
    EXPECT_STREQ(cxFunctionHandleToString(h), "kept");
    cxDestroyArray(h);
}

}  // namespace

namespace {

cxArray* opaqueAsDouble(const void* payload) {
    return cxCreateDoubleScalar(*static_cast<const double*>(payload));
}

}  // namespace

TEST(Opaque, NamedPayloadThatConvertsItself) {
    // The array keeps this address, as the payload check below shows, so the value must outlive
    // it.
    static const double payload = 4.5;
    cxArray* a = cxCreateOpaque("thing.Kind", &payload, opaqueAsDouble);
    EXPECT_EQ(cxGetClassID(a), cxOPAQUE_CLASS);
    EXPECT_STREQ(cxGetClassName(a), "thing.Kind");
    EXPECT_EQ(cxGetOpaquePayload(a), &payload);
    cxArray* plain = cxOpaqueToArray(a);
    EXPECT_EQ(cxGetScalar(plain), 4.5);
    cxArray* copy = cxDuplicateArray(a);
    EXPECT_TRUE(cxAreMatricesEqual(a, copy));
    static const double other = 1.0;
    cxArray* b = cxCreateOpaque("thing.Kind", &other, opaqueAsDouble);
    EXPECT_FALSE(cxAreMatricesEqual(a, b));
    // Without a converter the array can still be created, but turning it into an ordinary one
    // raises an error.
    cxArray* bare = cxCreateOpaque("thing.Bare", &other, nullptr);
    EXPECT_THROW(cxOpaqueToArray(bare), Vantrell::KqException::KqExceptionEnvelope);
    for (cxArray* x : {a, plain, copy, b, bare}) cxDestroyArray(x);
}
