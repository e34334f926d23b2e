#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "corvex_standin/slab_heap.hpp"

#include "CxFixture.hpp"

namespace {

TEST_F(CxTest, CellsOwnTheirElements) {
    cxArray* c = cxCreateCellMatrix(1, 3);
    EXPECT_EQ(cxGetCell(c, 0), nullptr);
    cxArray* d = cxCreateDoubleScalar(1);
    cxSetCell(c, 0, d);
    cxSetCell(c, 1, cxCreateString("x"));
    EXPECT_EQ(cxGetCell(c, 0), d);
    EXPECT_EQ(cxs::liveArrays(), 3);
    EXPECT_EQ(hostErrorId([&] { cxGetCell(c, 3); }), "Corvex:cx:InvalidIndex");
    EXPECT_EQ(hostErrorId([&] { cxSetCell(c, 0, c); }), "Corvex:cx:InvalidArgument");

    cxArray* copy = cxDuplicateArray(c);
    EXPECT_NE(cxGetCell(copy, 0), d);
    EXPECT_TRUE(cxAreMatricesEqual(c, copy));
    cxSetCell(copy, 2, cxCreateDoubleScalar(2));
    EXPECT_FALSE(cxAreMatricesEqual(c, copy));
    cxDestroyArray(copy);
    cxDestroyArray(c);  // frees d and the string too
    EXPECT_FALSE(cxs::isLiveArray(d));
}

TEST_F(CxTest, AnElementHasOneOwner) {
    cxArray* a = cxCreateCellMatrix(1, 2);
    cxArray* b = cxCreateCellMatrix(1, 1);
    cxArray* x = cxCreateDoubleScalar(3);
    cxSetCell(a, 0, x);
    cxSetCell(a, 1, x);  // moved within a
    EXPECT_EQ(cxGetCell(a, 0), nullptr);
    cxSetCell(b, 0, x);  // moved to b
    EXPECT_EQ(cxGetCell(a, 1), nullptr);
    EXPECT_EQ(cxGetCell(b, 0), x);
    // Destroying an element that a container still holds takes it out first.
    cxDestroyArray(x);
    EXPECT_EQ(cxGetCell(b, 0), nullptr);
    EXPECT_EQ(cxs::countDiagnostics(cxs::Diagnostic::ContainedArrayDestroyed), 1);
    cxDestroyArray(a);
    cxDestroyArray(b);
    // A second destroy of the same pointer is caught, not a double free.
    cxDestroyArray(x);
    EXPECT_EQ(cxs::countDiagnostics(cxs::Diagnostic::StaleArrayDestroyed), 1);
}

TEST_F(CxTest, ReplacedElementsAreTheCallersToFree) {
    cxArray* c = cxCreateCellMatrix(1, 1);
    cxArray* first = cxCreateDoubleScalar(1);
    cxSetCell(c, 0, first);
    cxSetCell(c, 0, cxCreateDoubleScalar(2));
    EXPECT_EQ(cxs::countDiagnostics(cxs::Diagnostic::ElementReplaced), 1);
    cxDestroyArray(c);
    ASSERT_TRUE(cxs::isLiveArray(first));
    cxDestroyArray(first);
}

TEST_F(CxTest, StructFieldsAndOwnership) {
    const char* names[] = {"file", "name", "line"};
    cxArray* s = cxCreateStructMatrix(2, 1, 3, names);
    EXPECT_EQ(cxGetNumberOfFields(s), 3);
    EXPECT_STREQ(cxGetFieldNameByNumber(s, 1), "name");
    EXPECT_EQ(cxGetFieldNumber(s, "line"), 2);
    EXPECT_EQ(cxGetFieldNumber(s, "nope"), -1);
    cxSetFieldByNumber(s, 1, 2, cxCreateDoubleScalar(10));
    cxSetField(s, 0, "file", cxCreateString("f"));
    EXPECT_EQ(cxGetScalar(cxGetField(s, 1, "line")), 10.0);
    EXPECT_EQ(cxGetField(s, 0, "nope"), nullptr);
    EXPECT_EQ(cxGetFieldByNumber(s, 0, 1), nullptr);

    EXPECT_EQ(cxAddField(s, "extra"), 3);
    EXPECT_EQ(cxAddField(s, "extra"), -1);
    cxSetFieldByNumber(s, 1, 3, cxCreateDoubleScalar(4));
    EXPECT_EQ(cxGetScalar(cxGetField(s, 1, "line")), 10.0);  // existing values kept
    cxRemoveField(s, 0);                                     // frees the "file" value
    EXPECT_EQ(cxGetNumberOfFields(s), 3);
    EXPECT_STREQ(cxGetFieldNameByNumber(s, 0), "name");
    EXPECT_EQ(cxGetScalar(cxGetField(s, 1, "extra")), 4.0);
    EXPECT_EQ(cxs::liveArrays(), 3);

    EXPECT_EQ(hostErrorId([&] { cxGetFieldByNumber(s, 0, 3); }), "Corvex:cx:InvalidField");
    EXPECT_EQ(hostErrorId([&] { cxGetField(s, 2, "line"); }), "Corvex:cx:InvalidIndex");
    EXPECT_EQ(hostErrorId([&] { cxSetField(s, 0, "nope", nullptr); }), "Corvex:cx:InvalidField");
    EXPECT_EQ(hostErrorId([&] { cxGetCell(s, 0); }), "Corvex:cx:WrongClass");
    const char* twice[] = {"a", "a"};
    EXPECT_EQ(hostErrorId([&] { cxCreateStructMatrix(1, 1, 2, twice); }),
              "Corvex:cx:DuplicateField");
    cxDestroyArray(s);
}

TEST_F(CxTest, ContextFreesItsTemporaries) {
    cxArray* persistent = cxCreateDoubleScalar(0);
    cxArray *temporary, *kept, *scope0, *stored, *handedBack;
    {
        cxs::CallContext call;
        temporary = cxCreateDoubleScalar(1);
        EXPECT_EQ(cxGetArrayScope(temporary), 1);
        kept = cxCreateString("kept");
        scope0 = cxDuplicateArray(persistent);
        cxSetArrayScope(scope0, 0);
        stored = cxCreateDoubleScalar(2);
        cxSetCell(cxCreateCellMatrix(1, 1), 0, stored);  // the cell is a temporary, stored is not
        handedBack = cxCreateDoubleScalar(3);
        call.keep(handedBack);
        call.keep(persistent);  // not a temporary of this call: unchanged
        cxDestroyArray(kept);   // destroyed early: must not be freed twice
        EXPECT_EQ(cxGetArrayScope(persistent), 0);
    }
    EXPECT_EQ(cxs::temporariesFreed(), 2);  // temporary and the cell (with stored)
    EXPECT_FALSE(cxs::isLiveArray(temporary));
    EXPECT_FALSE(cxs::isLiveArray(stored));
    EXPECT_TRUE(cxs::isLiveArray(scope0));
    EXPECT_TRUE(cxs::isLiveArray(handedBack));
    EXPECT_EQ(cxGetArrayScope(handedBack), 0);
    for (cxArray* a : {persistent, scope0, handedBack}) cxDestroyArray(a);
}

TEST_F(CxTest, KeptArraysPassToTheEnclosingCall) {
    cxArray* result = nullptr;
    {
        cxs::CallContext outer;
        {
            cxs::CallContext inner;
            result = cxCreateDoubleScalar(5);
            inner.keep(result);
        }
        EXPECT_TRUE(cxs::isLiveArray(result));
        EXPECT_EQ(cxGetArrayScope(result), 1);  // now a temporary of the outer call
    }
    EXPECT_FALSE(cxs::isLiveArray(result));
    EXPECT_EQ(cxs::temporariesFreed(), 1);
}

TEST_F(CxTest, ArraysOutsideAnyCallArePersistent) {
    cxArray* a = cxCreateDoubleScalar(1);
    EXPECT_EQ(cxGetArrayScope(a), 0);
    cxSetArrayScope(a, 7);
    EXPECT_EQ(cxGetArrayScope(a), 7);
    { cxs::CallContext call; }
    EXPECT_TRUE(cxs::isLiveArray(a));
    {
        cxs::CallContext call;
        cxSetArrayScope(a, 1);  // joins the call
    }
    EXPECT_FALSE(cxs::isLiveArray(a));
    cxFreeAllocListContext();
    EXPECT_EQ(cxs::freeAllocListCalls(), 1);
}

TEST_F(CxTest, BorrowedDataIsNeverFreed) {
    double* mine = static_cast<double*>(std::malloc(3 * sizeof(double)));
    mine[0] = 4, mine[1] = 5, mine[2] = 6;
    cxArray* a = cxCreateDoubleMatrix(0, 0, cxREAL);
    cxSetData(a, mine);
    cxSetM(a, 1);
    cxSetN(a, 3);
    EXPECT_EQ(cxGetPr(a), mine);
    EXPECT_EQ(cxGetScalar(a), 4.0);
    cxArray* copy = cxDuplicateArray(a);  // owns a copy of the data
    EXPECT_NE(cxGetPr(copy), mine);
    EXPECT_EQ(cxGetPr(copy)[2], 6.0);
    cxDestroyArray(a);
    EXPECT_EQ(cxs::borrowedDataAtDestroy(), 1);
    EXPECT_EQ(mine[2], 6.0);  // still ours (valgrind would flag a free here)
    cxDestroyArray(copy);
    std::free(mine);

    // Detached before destruction, as a caller that hands data back does: nothing reported.
    double local[1] = {1};
    cxArray* b = cxCreateDoubleMatrix(0, 0, cxREAL);
    cxSetPr(b, local);
    cxSetPr(b, nullptr);
    cxDestroyArray(b);
    EXPECT_EQ(cxs::borrowedDataAtDestroy(), 1);
}

TEST_F(CxTest, CxBlocksAttachedAreOwned) {
    cxArray* a = cxCreateDoubleMatrix(1, 2, cxREAL);
    double* old = cxGetPr(a);
    double* block = static_cast<double*>(cxCalloc(2, sizeof(double)));
    cxSetData(a, block);  // the old block is dropped, not freed, as in the host
    EXPECT_EQ(cxs::countDiagnostics(cxs::Diagnostic::OwnedDataDropped), 1);
    cxFree(old);
    cxDestroyArray(a);  // frees block
    EXPECT_EQ(cxs::liveBlocks(), 0);
    int onStack = 0;
    cxFree(&onStack);  // not ours: ignored and reported
    EXPECT_EQ(cxs::countDiagnostics(cxs::Diagnostic::ForeignFree), 1);
    void* m = cxMalloc(10);
    EXPECT_EQ(cxs::liveBlocks(), 1);
    cxFree(m);
    cxFree(m);  // a second free is caught
    EXPECT_EQ(cxs::countDiagnostics(cxs::Diagnostic::ForeignFree), 2);
}

// Blocks of every size, small ones from slabs and larger ones from the C library, are told
// from pointers into them and from blocks already freed, and counted while they live.
TEST_F(CxTest, CxBlocksOfEverySizeAreToldFromOtherPointers) {
    const size_t sizes[] = {0, 1, 8, 16, 17, 512, 513, 4096, 100000};
    std::vector<char*> blocks;
    long foreign = 0;
    for (size_t bytes : sizes) {
        auto* block = static_cast<char*>(cxMalloc(bytes));
        ASSERT_NE(block, nullptr) << bytes;
        blocks.push_back(block);
        EXPECT_EQ(cxs::liveBlocks(), static_cast<long>(blocks.size()));
        if (bytes > 16) {
            cxFree(block + 16);  // inside a block: not one
            EXPECT_EQ(cxs::countDiagnostics(cxs::Diagnostic::ForeignFree), ++foreign) << bytes;
        }
        // A block cx made becomes an array's data of as many elements as it holds.
        if (bytes >= sizeof(double)) {
            cxArray* a = cxCreateDoubleMatrix(0, 0, cxREAL);
            cxSetPr(a, static_cast<double*>(cxCalloc(bytes / sizeof(double), sizeof(double))));
            cxSetM(a, 1);
            cxSetN(a, bytes / sizeof(double));
            cxGetPr(a)[bytes / sizeof(double) - 1] = 1;
            cxDestroyArray(a);  // and goes with it
            EXPECT_EQ(cxs::liveBlocks(), static_cast<long>(blocks.size())) << bytes;
        }
    }
    for (char* block : blocks) cxFree(block);
    EXPECT_EQ(cxs::liveBlocks(), 0);
    EXPECT_EQ(cxs::countDiagnostics(cxs::Diagnostic::ForeignFree), foreign);
    cxFree(blocks.front());  // freed before
    cxFree(blocks.back());
    EXPECT_EQ(cxs::countDiagnostics(cxs::Diagnostic::ForeignFree), foreign + 2);
    // Blocks made before a reset are no longer counted, but still freed.
    void* old = cxMalloc(8);
    cxs::reset();
    void* fresh = cxMalloc(8);
    EXPECT_EQ(cxs::liveBlocks(), 1);
    cxFree(old);
    EXPECT_EQ(cxs::liveBlocks(), 1);
    cxFree(fresh);
    EXPECT_EQ(cxs::liveBlocks(), 0);
}

// A second cxFree of a 512-byte block whose slab 16-byte blocks have since taken is a foreign
// free, and the slab hands out none of its slots twice.
TEST_F(CxTest, ASecondFreeOfABlockWhoseSlabASmallerSizeTookIsForeign) {
    using Heap = corvex_standin::ut::SlabHeap;
    if (!Heap::enabled()) GTEST_SKIP() << "every block comes from the C library in this build";
    const auto slabOf = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p) / Heap::kSlabBytes; };
    std::vector<char*> stale;
    std::set<std::uintptr_t> staleSlabs;
    for (int k = 0; k < 2000; ++k) {
        stale.push_back(static_cast<char*>(cxMalloc(512)));
        std::memset(stale.back(), 0xA5, 512);
        staleSlabs.insert(slabOf(stale.back()));
    }
    for (char* p : stale) cxFree(p);
    std::vector<char*> small;
    char* first = nullptr;  // the first 16-byte block in a slab of the old blocks
    while (!first && small.size() < 100000) {
        small.push_back(static_cast<char*>(cxMalloc(16)));
        if (staleSlabs.count(slabOf(small.back()))) first = small.back();
    }
    ASSERT_NE(first, nullptr);
    const long foreign = cxs::countDiagnostics(cxs::Diagnostic::ForeignFree);
    long freedAgain = 0;
    for (char* p : stale) {
        if (p > first && slabOf(p) == slabOf(first)) {
            cxFree(p);
            ++freedAgain;
        }
    }
    EXPECT_GT(freedAgain, 100);
    EXPECT_EQ(cxs::countDiagnostics(cxs::Diagnostic::ForeignFree) - foreign, freedAgain);
    EXPECT_EQ(cxs::liveBlocks(), static_cast<long>(small.size()));
    std::set<char*> live(small.begin(), small.end());
    for (int k = 0; k < 5000; ++k) {
        small.push_back(static_cast<char*>(cxMalloc(16)));
        ASSERT_TRUE(live.insert(small.back()).second) << "handed out twice";
    }
    for (char* q : small) cxFree(q);
}

// Past the reset after which the small blocks' stamps start over, and the one after which the
// 16-bit stamps would repeat, a block of an earlier generation is still freed uncounted.
TEST_F(CxTest, BlocksFromBeforeAResetAreFreedUncountedWhenTheStampsGoRound) {
    std::vector<void*> old;
    for (int k = 0; k < 24; ++k) old.push_back(cxMalloc(8));
    void* large = cxMalloc(5000);
    for (long r = 1; r <= 65546; ++r) {
        cxs::reset();
        if (r < 65546 - 24) continue;
        void* fresh = cxMalloc(8);
        cxFree(r == 65546 ? large : old[static_cast<std::size_t>(65546 - r - 1)]);
        ASSERT_EQ(cxs::liveBlocks(), 1) << "after " << r << " resets";
        cxFree(fresh);
    }
}

TEST_F(CxTest, ASharedArrayLivesUntilItsLastHolderLetsGo) {
    cxArray* first = cxCreateCellMatrix(1, 1);
    cxArray* second = cxCreateCellMatrix(1, 2);
    cxArray* x = cxCreateDoubleScalar(3);
    cxSetCell(first, 0, x);
    EXPECT_FALSE(cxs::isShared(x));
    cxSetCell(second, 1, cxs::shareArray(x));
    EXPECT_TRUE(cxs::isShared(x));
    EXPECT_EQ(cxGetCell(first, 0), x);  // stays where it was held
    EXPECT_EQ(cxGetCell(second, 1), x);
    cxDestroyArray(first);
    ASSERT_TRUE(cxs::isLiveArray(x));
    EXPECT_FALSE(cxs::isShared(x));

    // A sharing copy holds the same elements; owning them replaces each shared one by a copy.
    cxArray* copy = cxs::duplicateSharing(second);
    EXPECT_EQ(cxGetCell(copy, 1), x);
    EXPECT_TRUE(cxs::isShared(x));
    cxs::ownElements(copy);
    EXPECT_NE(cxGetCell(copy, 1), x);
    EXPECT_EQ(cxGetScalar(cxGetCell(copy, 1)), 3.0);
    EXPECT_FALSE(cxs::isShared(x));
    cxDestroyArray(copy);
    ASSERT_TRUE(cxs::isLiveArray(x));

    // Replacing an element destroys what the slot held; the same shared array put back into its
    // own slot lets go of the holder it came with.
    cxArray* y = cxCreateDoubleScalar(4);
    cxs::replaceElement(second, 1, y);
    EXPECT_FALSE(cxs::isLiveArray(x));
    cxs::replaceElement(second, 1, cxs::shareArray(y));
    EXPECT_FALSE(cxs::isShared(y));
    EXPECT_EQ(cxs::countDiagnostics(cxs::Diagnostic::ElementReplaced), 0);

    // Values nest deeper than the stack would allow a frame per level.
    cxArray* nest = cxCreateCellMatrix(1, 1);
    for (int k = 0; k < 300000; ++k) {
        cxArray* outer = cxCreateCellMatrix(1, 1);
        cxSetCell(outer, 0, nest);
        nest = outer;
    }
    cxDestroyArray(nest);
    cxDestroyArray(second);
}

// Values nest deeper than the stack would allow a frame per level: they are copied and
// compared as well as freed.
TEST_F(CxTest, DeeplyNestedValuesAreCopiedAndCompared) {
    const char* names[] = {"a"};
    cxArray* nest = cxCreateDoubleScalar(1);
    for (int k = 0; k < 300000; ++k) {
        cxArray* outer = k % 2 ? cxCreateStructMatrix(1, 1, 1, names) : cxCreateCellMatrix(1, 1);
        if (k % 2)
            cxSetFieldByNumber(outer, 0, 0, nest);
        else
            cxSetCell(outer, 0, nest);
        nest = outer;
    }
    cxArray* copy = cxDuplicateArray(nest);
    EXPECT_TRUE(cxAreMatricesEqual(nest, copy));
    cxArray* inner = copy;
    while (!cxIsDouble(inner)) inner = cxIsCell(inner) ? cxGetCell(inner, 0) : cxGetFieldByNumber(inner, 0, 0);
    cxGetPr(inner)[0] = 2;
    EXPECT_FALSE(cxAreMatricesEqual(nest, copy));
    cxDestroyArray(copy);
    cxDestroyArray(nest);
}

TEST_F(CxTest, GrownArraysKeepTheirElementsWithRoomToSpare) {
    cxArray* row = cxCreateDoubleMatrix(1, 3, cxCOMPLEX);
    for (int k = 0; k < 3; ++k) {
        cxGetPr(row)[k] = k + 1;
        cxGetPi(row)[k] = -(k + 1);
    }
    const size_t four[2] = {1, 4};
    cxs::growArray(row, 2, four);
    const double* data = cxGetPr(row);
    const double expected[4] = {1, 2, 3, 0};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(cxGetPr(row)[k], expected[k]);
        EXPECT_EQ(cxGetPi(row)[k], -expected[k]);
    }
    const size_t five[2] = {1, 5};
    cxs::growArray(row, 2, five);
    EXPECT_EQ(cxGetPr(row), data) << "no new block for one more element";
    EXPECT_EQ(cxGetPr(row)[4], 0.0);
    EXPECT_EQ(hostErrorId([&] { cxs::growArray(row, 2, four); }), "Corvex:cx:InvalidArgument");
    cxDestroyArray(row);

    // A cell shrunk by a reshape grows back with empty slots, not the elements it dropped.
    cxArray* cell = cxCreateCellMatrix(1, 2);
    cxSetCell(cell, 0, cxCreateString("a"));
    cxSetCell(cell, 1, cxCreateString("b"));
    cxSetN(cell, 1);
    const size_t column[2] = {3, 1};
    cxs::growArray(cell, 2, column);
    EXPECT_EQ(cxs::textOf(cxGetCell(cell, 0)), "a");
    EXPECT_EQ(cxGetCell(cell, 1), nullptr);
    EXPECT_EQ(cxGetCell(cell, 2), nullptr);
    cxDestroyArray(cell);

    const char* names[] = {"x", "y"};
    cxArray* s = cxCreateStructMatrix(1, 1, 2, names);
    cxSetFieldByNumber(s, 0, 1, cxCreateDoubleScalar(7));
    cxs::growArray(s, 2, four);
    EXPECT_EQ(cxGetNumberOfElements(s), 4u);
    EXPECT_EQ(cxGetScalar(cxGetField(s, 0, "y")), 7.0);
    EXPECT_EQ(cxGetField(s, 3, "y"), nullptr);
    cxDestroyArray(s);

    cxArray* sparse = cxCreateSparse(2, 2, 1, cxREAL);
    EXPECT_EQ(hostErrorId([&] { cxs::growArray(sparse, 2, four); }), "Corvex:cx:InvalidArgument");
    cxDestroyArray(sparse);
}

TEST_F(CxTest, GrownArraysKeepTheSubscriptsOfTheirElements) {
    // Element k of a 2 x 3 array holds k + 1; grown, element (i, j) keeps i + 2 j + 1 and the
    // new ones are zero (empty).
    struct Growth {
        std::vector<size_t> to;
    };
    const Growth growths[] = {{{3, 3}}, {{2, 4}}, {{4, 3, 2}}, {{2, 3, 3}}, {{5, 6}}};
    const size_t from[2] = {2, 3};
    for (const Growth& g : growths) {
        SCOPED_TRACE(::testing::PrintToString(g.to));
        cxArray* m = cxCreateNumericArray(2, from, cxDOUBLE_CLASS, cxCOMPLEX);
        cxArray* c = cxCreateCellArray(2, from);
        const char* names[] = {"x", "y"};
        cxArray* s = cxCreateStructArray(2, from, 2, names);
        for (size_t k = 0; k < 6; ++k) {
            cxGetPr(m)[k] = double(k + 1);
            cxGetPi(m)[k] = -double(k + 1);
            cxSetCell(c, k, cxCreateDoubleScalar(double(k + 1)));
            cxSetFieldByNumber(s, k, 1, cxCreateDoubleScalar(double(k + 1)));
        }
        for (cxArray* a : {m, c, s}) cxs::growArray(a, g.to.size(), g.to.data());
        size_t count = 1;
        for (size_t d : g.to) count *= d;
        for (size_t k = 0; k < count; ++k) {
            const size_t i = k % g.to[0], j = (k / g.to[0]) % g.to[1], rest = k / (g.to[0] * g.to[1]);
            const double expected = i < 2 && j < 3 && rest == 0 ? double(i + 2 * j + 1) : 0.0;
            EXPECT_EQ(cxGetPr(m)[k], expected) << k;
            EXPECT_EQ(cxGetPi(m)[k], -expected) << k;
            const cxArray* e = cxGetCell(c, k);
            const cxArray* f = cxGetFieldByNumber(s, k, 1);
            EXPECT_EQ(cxGetFieldByNumber(s, k, 0), nullptr) << k;
            if (expected == 0.0) {
                EXPECT_EQ(e, nullptr) << k;
                EXPECT_EQ(f, nullptr) << k;
            } else {
                EXPECT_EQ(e ? cxGetScalar(e) : 0.0, expected) << k;
                EXPECT_EQ(f ? cxGetScalar(f) : 0.0, expected) << k;
            }
        }
        for (cxArray* a : {m, c, s}) cxDestroyArray(a);
    }
    // No extent shrinks, though the elements would be as many.
    cxArray* row = cxCreateDoubleMatrix(1, 4, cxREAL);
    const size_t column[2] = {4, 1};
    EXPECT_EQ(hostErrorId([&] { cxs::growArray(row, 2, column); }), "Corvex:cx:InvalidArgument");
    cxDestroyArray(row);
}

TEST_F(CxTest, TheMemoryBoundRefusesWhatWouldPassIt) {
    cxs::setMemoryLimit(4096);
    cxArray* a = cxCreateDoubleMatrix(1, 300, cxREAL);  // 2400 bytes of the 4096
    EXPECT_EQ(hostErrorId([&] { cxCreateDoubleMatrix(1, 300, cxREAL); }), "Corvex:cx:OutOfMemory");
    EXPECT_EQ(hostErrorId([&] { cxCreateCellMatrix(1, 300); }), "Corvex:cx:OutOfMemory");
    EXPECT_EQ(hostErrorId([&] { cxDuplicateArray(a); }), "Corvex:cx:OutOfMemory");
    const size_t grown[2] = {1, 600};
    EXPECT_EQ(hostErrorId([&] { cxs::growArray(a, 2, grown); }), "Corvex:cx:OutOfMemory");
    EXPECT_EQ(cxGetN(a), 300u);
    cxDestroyArray(a);
    cxDestroyArray(cxCreateCellMatrix(1, 400));  // room again once it is freed
    cxs::reset();
    cxDestroyArray(cxCreateDoubleMatrix(1, 1000, cxREAL));
}

TEST_F(CxTest, DestroyedArraysAreRejected) {
    cxArray* a = cxCreateDoubleScalar(1);
    cxDestroyArray(a);
    EXPECT_EQ(hostErrorId([&] { cxGetM(a); }), "Corvex:cx:InvalidArray");
    cxDestroyArray(nullptr);
    EXPECT_EQ(hostErrorId([&] { cxGetM(nullptr); }), "Corvex:cx:NullArray");
}

}  // namespace
