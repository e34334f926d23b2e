// The engine records: their layout as C and C++ see it, creation and release of the array
// records, the services record and the text of host character arrays.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "CaughtError.hpp"
#include "corvex/cx.h"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/kinetra_records.hpp"
#include "corvex_standin/ut.hpp"
#include "mech/blocks/IO.hpp"
#include "mech/data/EngineData.hpp"
#include "mech/geometry/Primitive.hpp"
#include "mech/data/MachineAnimationHook.h"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"

extern "C" std::size_t mechEngineRecordLayoutC(int k);

namespace {

namespace ut = corvex_standin::ut;

TEST(EngineRecords, CAndCxxAgreeOnTheLayout) {
    // Then the joint and constraint records.
    const std::size_t expected[] = {24, 4, 8, 16, 16, 8, 16, 8, 16, 8, 40, 16,
                                    56, 48, 112, 104, 128, 120, 104, 64, 96, 24, 48, 8, 16};
    // The bound 25 has to match both the expected list and the figures on the C side. The numbers
    // assume 8-byte pointers: in pmArrayRead, real starts at 16 and ends at 24, the size of the
    // record.
    for (int k = 0; k < 25; ++k) EXPECT_EQ(mechEngineRecordLayoutC(k), expected[k]) << "figure " << k;
    EXPECT_EQ(sizeof(pmArrayRead), 24u);
    EXPECT_EQ(offsetof(pmArrayRead, real), 16u);
    EXPECT_EQ(offsetof(MechanismServices, exports), 16u);
    // One past the last index gives 0, which shows that the C list has not grown beyond the
    // figures compared above.
    EXPECT_EQ(mechEngineRecordLayoutC(25), 0u);
}

template <class Fn>
ErrExcept* errorOf(Fn fn) {
    // The error is thrown as a pointer and comes back to the caller, who deletes it after looking
    // at it.
    return caughtError<ErrExcept>(fn);
}

// The engine stand-in reads the records by a layout of its own; it must be this one.
TEST(EngineRecords, TheEngineStandInReadsTheSameLayout) {
    namespace rec = corvex_standin::kinetra::rec;
    // Field pairs two numbers under a name for the failure message. They are mostly offsets, but
    // the first row holds sizes.
    struct Field {
        const char* name;
        std::size_t ours, engines;
    };
// Turns a record pair and a member into one row, so SAME(Body, Body, compile) is named
// "Body.compile". It works only where the member has the same name on both sides; rows such as
// AxisRead.subaxis against ArrayList.item are written out by hand.
#define SAME(ours, theirs, field) {#ours "." #field, offsetof(ours, field), offsetof(rec::theirs, field)}
    const Field fields[] = {
        {"pmArrayRead", sizeof(pmArrayRead), sizeof(rec::Array)},
        SAME(pmArrayRead, Array, n),
        {"pmArrayRead.real", offsetof(pmArrayRead, real), offsetof(rec::Array, real)},
        {"AxisRead.subaxis", offsetof(AxisRead, subaxis), offsetof(rec::ArrayList, item)},
        {"NameArrayRead.type", offsetof(NameArrayRead, type), offsetof(rec::CodeList, code)},
        SAME(BodyEngine, BodyEngine, J_0), SAME(BodyEngine, BodyEngine, pos_0), SAME(BodyEngine, BodyEngine, mass),
        SAME(Body, Body, blockName), SAME(Body, Body, compile),
        SAME(Sensor, Sensor, n), SAME(Sensor, Sensor, outputScaling), SAME(Sensor, Sensor, primitive),
        SAME(Sensor, Sensor, sensorType),
        SAME(Joint, Joint, isReversed), SAME(Joint, Joint, blockName), SAME(Joint, Joint, pos_0),
        SAME(Joint, Joint, rel_0), SAME(Joint, Joint, type), SAME(Joint, Joint, compile),
        SAME(GeneralJointEngine, GeneralJoint, axis), SAME(GeneralJointEngine, GeneralJoint, primitives),
        SAME(GeneralJointEngine, GeneralJoint, icpoweredList), SAME(GeneralJointEngine, GeneralJoint, icposition),
        SAME(GeneralJointEngine, GeneralJoint, icvelocity), SAME(GeneralJointEngine, GeneralJoint, sensor),
        SAME(Constraint, Constraint, joint1), SAME(Constraint, Constraint, joint2), SAME(Constraint, Constraint, pos1_0),
        SAME(Constraint, Constraint, pos2_0), SAME(Constraint, Constraint, blockName), SAME(Constraint, Constraint, type),
        SAME(Constraint, Constraint, compile),
        SAME(Branch, Branch, njoints), SAME(Branch, Branch, body), SAME(Branch, Branch, joint), SAME(Branch, Branch, pred),
        SAME(MachineData, MachineData, linearAssemblyTolerance), SAME(MachineData, MachineData, gravity),
        SAME(MechEngineError, EngineError, format), SAME(MechEngineError, EngineError, arg),
        SAME(MechEngineError, EngineError, flag),
        SAME(MechanismServices, Services, exports),
        SAME(Mechanism, Mechanism, nbranches), SAME(Mechanism, Mechanism, nconstraints),
        SAME(Mechanism, Mechanism, engineData), SAME(Mechanism, Mechanism, engineError),
        SAME(Mechanism, Mechanism, destroyEngine), SAME(Mechanism, Mechanism, time),
        SAME(Mechanism, Mechanism, isMajorTimeStep), SAME(Mechanism, Mechanism, branch),
        SAME(Mechanism, Mechanism, constraint), SAME(Mechanism, Mechanism, data), SAME(Mechanism, Mechanism, ldata),
        SAME(Mechanism, Mechanism, services), SAME(Mechanism, Mechanism, engineExtension),
        SAME(Mechanism, Mechanism, identifier),
        SAME(MachineAnimationHook, AnimationHook, enabled), SAME(MachineAnimationHook, AnimationHook, step),
        SAME(MachineAnimationHook, AnimationHook, rotationFormat), SAME(MachineAnimationHook, AnimationHook, rotations),
        SAME(MachineAnimationHook, AnimationHook, positions), SAME(MachineAnimationHook, AnimationHook, time)};
#undef SAME
    for (const Field& f : fields) EXPECT_EQ(f.ours, f.engines) << f.name;
    // Equal offsets say nothing about what follows the last member compared, so the total sizes
    // are checked as well.
    EXPECT_EQ(sizeof(Mechanism), sizeof(rec::Mechanism));
    EXPECT_EQ(sizeof(MachineAnimationHook), sizeof(rec::AnimationHook));
    EXPECT_EQ(GENERALJOINTTYPE, rec::GENERAL_JOINT);
    EXPECT_EQ(GENERALJOINTCONSTRAINTTYPE, rec::GENERAL_JOINT_CONSTRAINT);
    // The codes travel inside the records as plain numbers, so both sides must give them the same
    // values. Storing them as int32_t lets constants of different enumerations be compared.
    const int32_t codes[][2] = {{WELD, rec::WELD},
                                {REVOLUTE, rec::REVOLUTE},
                                {PRISMATIC, rec::PRISMATIC},
                                {SPHERICAL, rec::SPHERICAL},
                                {IO_POSITION, rec::SENSE_POSITION},
                                {IO_VELOCITY, rec::SENSE_VELOCITY},
                                {ICPOWERED_SET, rec::IC_SET}};
    for (const auto& c : codes) EXPECT_EQ(c[0], c[1]);
}

TEST(EngineRecords, ArrayReadOfThreeZeros) {
    pmArrayRead* a = pmCreateArrayRead(3, 1, 1, 1);
    EXPECT_EQ(a->iszero, 1);
    EXPECT_EQ(a->type, 1);
    EXPECT_EQ(a->n, 3);
    ASSERT_NE(a->real, nullptr);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(a->real[k], 0.0);
    // The members leave gaps: iszero takes byte 0 and type starts at 4, so bytes 1 to 3 are
    // padding; n takes bytes 8 to 11 and real starts at 16, so 12 to 15 are padding too. Looking
    // at raw bytes shows that the whole record is zeroed, not just its members.
    const auto* bytes = reinterpret_cast<const unsigned char*>(a);
    for (int k = 1; k < 4; ++k) EXPECT_EQ(bytes[k], 0) << "padding byte " << k;
    for (int k = 12; k < 16; ++k) EXPECT_EQ(bytes[k], 0) << "padding byte " << k;
    // One block is the record and the other its three values; freeing the record must give back
    // both.
    EXPECT_EQ(ut::liveBlocks(), 2);
    pmFreeArrayRead(a);
    EXPECT_EQ(ut::liveBlocks(), 0);
}

TEST(EngineRecords, EmptyArrayReadHasNoValues) {
    // 0 times 5 is no values, so real stays null and the record is the only block, as the count of
    // 1 below shows.
    pmArrayRead* a = pmCreateArrayRead(0, 5, 0, 1);
    EXPECT_EQ(a->n, 0);
    EXPECT_EQ(a->real, nullptr);
    EXPECT_EQ(ut::liveBlocks(), 1);
    pmFreeArrayRead(a);
    EXPECT_EQ(ut::liveBlocks(), 0);
}

struct Oversize {
    uint64_t rows;
    uint64_t cols;
};

class ArrayReadTooLarge : public ::testing::TestWithParam<Oversize> {};

// Counts the engine's signed 32-bit n cannot hold are refused, and nothing leaks.
TEST_P(ArrayReadTooLarge, IsAMallocErrorAndLeaksNothing) {
    // GetParam() is static, so the lambda can call it without capturing anything.
    ErrExcept* e = errorOf([] { pmCreateArrayRead(GetParam().rows, GetParam().cols, 0, 1); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getId(), CC_MallocError);
    EXPECT_STREQ(e->getMessage(), "Memory allocation error.");
    delete e;
    EXPECT_EQ(ut::liveBlocks(), 0);
}

// The cases aim at different ways a count can go wrong. Cut to 32 bits, 2^32 would look like 0 and
// 2^32 + 1 like 1. 2^31 is one more than a signed 32-bit n can hold, reached once directly and
// once as 65536 * 32768. 2^33 * 2^31 is 2^64, which wraps to 0 even in 64 bits, so the product
// can't be checked only after multiplying; the last case wraps as well.
INSTANTIATE_TEST_SUITE_P(Counts, ArrayReadTooLarge,
                         ::testing::Values(Oversize{uint64_t(1) << 32, 1},
                                           Oversize{(uint64_t(1) << 32) + 1, 1},
                                           Oversize{uint64_t(1) << 31, 1},
                                           Oversize{65536, 32768},
                                           Oversize{uint64_t(1) << 33, uint64_t(1) << 31},
                                           Oversize{~uint64_t(0), 2}));

TEST(EngineRecords, LargestCountThatFits) {
    // 2^31 - 1 = 7 * 151 * 2031317 values fit n; the memory itself is refused here, which is
    // the out-of-memory error, not the count error.
    ut::failAllocationsFrom(2);
    PMMallocError* oom = nullptr;
    try {
        pmCreateArrayRead(7 * 151, 2031317, 0, 1);
    } catch (PMMallocError* e) {
        oom = e;
    }
    ut::failAllocationsFrom(0);
    ASSERT_NE(oom, nullptr);
    delete oom;
    EXPECT_EQ(ut::liveBlocks(), 0);
}

TEST(EngineRecords, IntAndFlagArrays) {
    NameArrayRead* types = pmCreateIntArray(4);
    // A count of zero is valid and gives a record with a null array, unlike the negative count
    // below, which is refused with an error.
    IndexArrayRead* flags = pmCreateFlagArray(0);
    EXPECT_EQ(types->n, 4);
    ASSERT_NE(types->type, nullptr);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(types->type[k], 0);
    EXPECT_EQ(flags->n, 0);
    EXPECT_EQ(flags->index, nullptr);
    pmFreeIntArray(types);
    pmFreeFlagArray(flags);
    EXPECT_EQ(ut::liveBlocks(), 0);
    ErrExcept* e = errorOf([] { pmCreateFlagArray(-1); });
    ASSERT_NE(e, nullptr);
    delete e;
}

TEST(EngineRecords, AxisReadFreesItsArrays) {
    // The list is put together by hand from the ut allocator, the one whose live blocks are
    // counted. It comes to five blocks: the list, its table of pointers, two for the array of
    // three values and one for the empty array. pmFreeAxisRead() has to release them all.
    auto* list = static_cast<AxisRead*>(utCalloc(1, sizeof(AxisRead)));
    list->n = 2;
    list->subaxis = static_cast<pmArrayRead**>(utCalloc(2, sizeof(pmArrayRead*)));
    list->subaxis[0] = pmCreateArrayRead(3, 1, 0, 1);
    list->subaxis[1] = pmCreateArrayRead(0, 0, 0, 1);
    pmFreeAxisRead(list);
    EXPECT_EQ(ut::liveBlocks(), 0);
}

TEST(EngineRecords, FreeFunctionsAcceptNull) {
    pmFreeArrayRead(nullptr);
    pmFreeIntArray(nullptr);
    pmFreeFlagArray(nullptr);
    pmFreeAxisRead(nullptr);
}

TEST(EngineRecords, ServicesRecord) {
    const MechanismServices* s = getMechanismServices();
    // Repeated calls return the same record, so the pointer can be kept and compared.
    ASSERT_EQ(s, getMechanismServices());
    // A zero count or a zero size gives null rather than an empty block, so there is nothing to
    // release.
    EXPECT_EQ(s->allocate(0, 8), nullptr);
    EXPECT_EQ(s->allocate(8, 0), nullptr);
    auto* block = static_cast<unsigned char*>(s->allocate(3, 8));
    ASSERT_NE(block, nullptr);
    // 3 elements of 8 bytes make 24 bytes, and the caller may rely on their being zero.
    for (int k = 0; k < 24; ++k) EXPECT_EQ(block[k], 0);
    s->release(block);
    EXPECT_EQ(ut::liveBlocks(), 0);
    uint8_t* flag = s->exports.setFlag(7);
    EXPECT_EQ(*flag, 7);
    // setFlag() stores the value and returns the address of one shared flag. The second call
    // returns the same address, so the pointer kept from the first call now reads 0.
    EXPECT_EQ(s->exports.setFlag(0), flag);
    EXPECT_EQ(*flag, 0);
    EXPECT_EQ(s->exports.warning, &zfWarning);
    s->exports.warning(CC_DanglingJoint, "J1");
    ASSERT_EQ(corvex_standin::flowmara::warnings().size(), 1u);
    EXPECT_EQ(corvex_standin::flowmara::warnings()[0].id, CC_DanglingJoint);
    // rfind() with position 0 can match only at the start, so this tests a prefix: the argument
    // "J1" must already be filled into the message.
    EXPECT_EQ(corvex_standin::flowmara::warnings()[0].text.rfind("Joint J1 is connected", 0), 0u);
}

TEST(EngineRecords, TextOfHostArrays) {
    cxArray* text = cxCreateString("Revolute");
    cxArray* empty = cxCreateString("");
    cxArray* number = cxCreateDoubleScalar(2);
    pmu::string out;
    cxArrayToString(text, out);
    EXPECT_EQ(out, "Revolute");
    pmu::string e1, e2;
    cxArrayToString(empty, e1);
    // A number is not text, yet it is no error here: the result is an empty string, just as for
    // the empty character array.
    cxArrayToString(number, e2);
    EXPECT_TRUE(e1.empty());
    EXPECT_TRUE(e2.empty());
    cxDestroyArray(text);
    cxDestroyArray(empty);
    cxDestroyArray(number);
}

}  // namespace
