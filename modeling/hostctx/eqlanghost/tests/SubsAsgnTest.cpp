// Subscripted assignment of matrix objects: the codes the host's "subsasgn" moves, the matrix
// built from them, member assignment through "set", the subscript reader and its records.
#include "EqLangHostTestSupport.hpp"
#include "corvex/interp.h"
#include "corvex_standin/cx.hpp"
#include "hostctx/eqlanghost/SubsAsgn.hpp"

using namespace eqlanghost_test;
namespace interp = corvex_standin::interp;

namespace {

using Level = std::pair<std::string, cxArray*>;

// The method lets the host's "subsasgn" move integer codes instead of elements and builds the new
// matrix from the answer. Code -k keeps old element k, k takes element k of the value, and 0 gives
// a zero. The fixture replaces the host function in two ways: recordCodes passes the call on and
// notes the codes, answerCodes returns codes the test has chosen.
class SubsAsgn : public EqLangHostTest {
protected:
    // Records the codes the host's own "subsasgn" gives back.
    void recordCodes() {
        // The lambda captures the fixture, so this definition must not be called once the fixture
        // is gone.
        interp::define("subsasgn", [this](int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
            // The name goes in front of the arguments because "builtin" expects the function to
            // run as its first input.
            std::vector<cxArray*> args{text("subsasgn")};
            args.insert(args.end(), prhs, prhs + nrhs);
            // Going through "builtin" reaches the host's own function; calling "subsasgn" by name
            // would enter this replacement again without end.
            inCallFcn(nlhs, plhs, nrhs + 1, args.data(), "builtin");
            // Only the name was created here; the other arguments belong to the caller and must
            // not be destroyed.
            cxDestroyArray(args[0]);
            codes.push_back(hostctx_test::valuesOf(plhs[0]));
        });
    }
    // Answers every "subsasgn" with a copy of the array given.
    void answerCodes(cxArray* answer) {
        // The lambda may be copied when it is stored, so the array is shared between the copies
        // and destroyed with the last one.
        std::shared_ptr<cxArray> kept(answer, cxDestroyArray);
        cxSetArrayScope(answer, 0);
        interp::define("subsasgn", [kept](int, cxArray** plhs, int, cxArray**) {
            // The caller owns what it receives, so each call gets a duplicate and the kept array
            // remains for the next.
            plhs[0] = cxDuplicateArray(kept.get());
        });
    }
    // target(subscripts) = value; the result object.
    OBInterface* assign(OBInterface* target, std::vector<cxArray*> subscripts, cxArray* value) {
        // The value is taken over and freed on return, so a test must not use it again after this
        // call.
        Owned S = own(interp::makeParenSubscript(subscripts));
        Owned v = own(value);
        return objectOf(call(target, "subsasgn", {S.get(), v.get()}).get());
    }
    // Takes over both arrays as well, and returns the identifier of the error the assignment
    // raises.
    std::string assignError(OBInterface* target, cxArray* S, cxArray* value) {
        Owned s = own(S), v = own(value);
        return hostErrorId([&] { call(target, "subsasgn", {s.get(), v.get()}); });
    }
    std::vector<std::vector<double>> codes;
};

// The calls of a host function, in order.
std::vector<interp::CallRecord> callsOf(std::string const& name) {
    // The records are copied out of the log, so calls made later do not change a list already
    // taken.
    std::vector<interp::CallRecord> calls;
    for (auto const& c : interp::callLog())
        if (c.name == name) calls.push_back(c);
    return calls;
}

// A cell of the given arrays in a row (taken).
cxArray* cellOf(std::vector<cxArray*> const& items) {
    cxArray* c = cxCreateCellMatrix(1, items.size());
    // The cell takes over each item, so the caller must not destroy them. An empty list gives a
    // cell without entries.
    for (std::size_t k = 0; k < items.size(); ++k) cxSetCell(c, k, items[k]);
    return c;
}

}  // namespace

TEST_F(SubsAsgn, OneElementTakesTheValueScaledIntoTheTargetsUnit) {
    recordCodes();
    OBInterface* target = object({1, 2, 3}, 1, 3, "m");
    OBInterface* result = assign(target, {cxCreateDoubleScalar(2)},
                                 withUnit(cxCreateDoubleScalar(5), "cm"));
    ASSERT_EQ(codes.size(), 1u);
    // Elements 1 and 3 keep their old values, and element 2 takes the first element of the value:
    // 5 cm, which is 0.05 in the target's metres.
    EXPECT_EQ(codes[0], (std::vector<double>{-1, 1, -3}));
    EXPECT_NE(result, target);
    EXPECT_EQ(valuesOf(result), (std::vector<double>{1, 0.05, 3}));
    EXPECT_TRUE(matrixOf(result).getUnit() == unit("m"));
    // The target itself holds the new matrix too.
    EXPECT_EQ(valuesOf(target), (std::vector<double>{1, 0.05, 3}));
    // The host's assignment was asked for one output, which the method reads.
    std::vector<interp::CallRecord> const asked = callsOf("subsasgn");
    ASSERT_EQ(asked.size(), 1u);
    // One output is requested explicitly, since the codes come back through it; the three inputs
    // are those of any subscripted assignment.
    EXPECT_EQ(asked[0].nlhs, 1);
    EXPECT_EQ(asked[0].nrhs, 3);
}

TEST_F(SubsAsgn, GrowthFillsUnassignedPositionsWithZero) {
    recordCodes();
    OBInterface* target = object({1, 2}, 1, 2);
    OBInterface* result = assign(target, {cxCreateDoubleScalar(4)}, cxCreateDoubleScalar(7));
    ASSERT_EQ(codes.size(), 1u);
    // Assigning to position 4 of a two-element row leaves position 3 without a source. The host
    // fills it with 0, which is why 0 has to be a valid code and becomes the number zero.
    EXPECT_EQ(codes[0], (std::vector<double>{-1, -2, 0, 1}));
    EXPECT_EQ(matrixOf(result).getDimension(), pmu::Dimension(1, 4));
    EXPECT_EQ(valuesOf(result), (std::vector<double>{1, 2, 0, 7}));
}

TEST_F(SubsAsgn, SeveralPositionsTakeTheValueElementsInSubscriptOrder) {
    recordCodes();
    OBInterface* target = object({1, 2, 3}, 1, 3);
    OBInterface* result = assign(target, {row({3, 1})}, row({10, 20}));
    ASSERT_EQ(codes.size(), 1u);
    // Position 3 is named first and takes value element 1, which is 10; position 1 takes element
    // 2, which is 20. Position 2 keeps its old 2, hence the codes 2, -2, 1.
    EXPECT_EQ(codes[0], (std::vector<double>{2, -2, 1}));
    EXPECT_EQ(valuesOf(result), (std::vector<double>{20, 2, 10}));
    // obj(:) = [7 8 9] with the text subscript ':'.
    OBInterface* all = assign(target, {text(":")}, row({7, 8, 9}));
    EXPECT_EQ(valuesOf(all), (std::vector<double>{7, 8, 9}));
    // obj(2, :) = [5 6] on a 2 x 2 target.
    OBInterface* square = object({1, 2, 3, 4}, 2, 2);
    // Row 2 of a 2 x 2 matrix stored by columns is elements 2 and 4, so 1, 2, 3, 4 becomes 1, 5,
    // 3, 6.
    EXPECT_EQ(valuesOf(assign(square, {cxCreateDoubleScalar(2), text(":")}, row({5, 6}))),
              (std::vector<double>{1, 5, 3, 6}));
}

TEST_F(SubsAsgn, AffineUnitsConvertByTheirFactorOnly) {
    // 10 degC into a kelvin target stays 10 (a difference), 9 degF into degC becomes 5.
    OBInterface* kelvin = object({300}, 1, 1, "K");
    EXPECT_EQ(valuesOf(assign(kelvin, {cxCreateDoubleScalar(1)},
                              withUnit(cxCreateDoubleScalar(10), "degC"))),
              (std::vector<double>{10}));
    OBInterface* celsius = object({20, 30}, 1, 2, "degC");
    std::vector<double> const v = valuesOf(assign(celsius, {cxCreateDoubleScalar(2)},
                                                 withUnit(cxCreateDoubleScalar(9), "degF")));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], 20);
    // 9 times 5/9 is 5, while the offset would have given about -12.8. The tolerance allows for
    // rounding in the factor.
    EXPECT_NEAR(v[1], 5.0, 1e-12);
    // Units that do not convert are the unit library's error, and the target stays.
    OBInterface* metre = object({1}, 1, 1, "m");
    EXPECT_EQ(assignError(metre, interp::makeParenSubscript({cxCreateDoubleScalar(1)}),
                          withUnit(cxCreateDoubleScalar(1), "s")),
              "unit_manager:expression:InvalidUnitConversion");
    // The old value shows that the conversion fails before anything is stored in the target.
    EXPECT_EQ(valuesOf(metre), (std::vector<double>{1}));
}

TEST_F(SubsAsgn, CodesThatNameNoElementAreRefusedAndTheTargetStays) {
    OBInterface* target = object({1, 2, 3}, 1, 3);
    // The target has three elements and the value one, so -4 and 2 each point one past the end.
    // 0.5 is no element number and a text holds no codes. Each answer is taken over by answerCodes
    // and can therefore be used only once.
    struct Case {
        char const* what;
        cxArray* answer;
    } const cases[] = {
        {"old element past the target", numeric(1, 3, {-4, 1, -3}, cxINT32_CLASS)},
        {"value element past the value", numeric(1, 3, {-1, 2, -3}, cxINT32_CLASS)},
        {"fraction", numeric(1, 3, {-1, 0.5, -3})},
        {"text", text("abc")},
    };
    size_t const dims[] = {1, 1, 2};
    // An answer with three dimensions cannot describe a matrix. It is built apart from the table
    // because it needs its own dimension list.
    cxArray* cube = cxCreateNumericArray(3, dims, cxINT32_CLASS, cxREAL);
    for (Case const& c : cases) {
        answerCodes(c.answer);
        EXPECT_EQ(assignError(target, interp::makeParenSubscript({cxCreateDoubleScalar(2)}),
                              cxCreateDoubleScalar(9)),
                  "equation_language:subsasgn:InvalidPositionCodes")
            << c.what;
    }
    answerCodes(cube);
    EXPECT_EQ(assignError(target, interp::makeParenSubscript({cxCreateDoubleScalar(2)}),
                          cxCreateDoubleScalar(9)),
              "equation_language:subsasgn:InvalidPositionCodes");
    // All five refused assignments used the same target, so one check at the end covers them
    // together.
    EXPECT_EQ(valuesOf(target), (std::vector<double>{1, 2, 3}));
}

TEST_F(SubsAsgn, MemberAssignmentGoesToTheHostsSet) {
    OBInterface* target = object({1}, 1, 1);
    // The count is read before the call so that the reference added by the result can be seen on
    // its own.
    long const references = target->getReferenceCount();
    Owned S = own(interp::makeSubscript({{".", text("label")}}));
    Owned v = own(text("spring"));
    Owned r = call(target, "subsasgn", {S.get(), v.get()});
    // Unlike an element assignment, this changes the object in place and returns the same one. The
    // array in r is still alive and holds the one additional reference.
    EXPECT_EQ(objectOf(r.get()), target);
    EXPECT_EQ(target->getReferenceCount(), references + 1);
    EXPECT_EQ(static_cast<Held*>(target->getObject())->label, "spring");
    std::vector<interp::CallRecord> const asked = callsOf("set");
    ASSERT_EQ(asked.size(), 1u);
    // "set" is called for its effect, without an output, and its three inputs are the object, the
    // member name and the value.
    EXPECT_EQ(asked[0].nlhs, 0);
    EXPECT_EQ(asked[0].nrhs, 3);
    // An unknown member is the host's error.
    EXPECT_EQ(assignError(target, interp::makeSubscript({{".", text("mass")}}), text("x")),
              "OBD:property:UnknownProperty");
}

TEST_F(SubsAsgn, AssignmentsOtherThanOneElementOrMemberLevelAreRefused) {
    OBInterface* target = object({1, 2}, 1, 2);
    char const* const invalidAssignment = "equation_language:subsasgn:InvalidAssignment";
    // This is obj(1).label = 'x'. Each level would be accepted alone, but not the two in a row.
    EXPECT_EQ(assignError(target,
                          interp::makeSubscript({{"()", cellOf({cxCreateDoubleScalar(1)})},
                                                 {".", text("label")}}),
                          text("x")),
              invalidAssignment);
    EXPECT_EQ(assignError(target, interp::makeSubscript({{"{}", cellOf({cxCreateDoubleScalar(1)})}}),
                          cxCreateDoubleScalar(1)),
              invalidAssignment);
    // A subscript without any level names nothing to assign to.
    EXPECT_EQ(assignError(target, interp::makeSubscript({}), cxCreateDoubleScalar(1)),
              invalidAssignment);
    EXPECT_EQ(valuesOf(target), (std::vector<double>{1, 2}));
}

TEST_F(SubsAsgn, SubscriptsAreReadLevelByLevel) {
    OBInterface* target = object({1, 2}, 1, 2);
    char const* const invalidIndex = "equation_language:indexing:InvalidIndex";
    char const* const nonStruct = "equation_language:indexing:NonStructIndex";
    // A logical subscript is refused and not treated as a mask.
    EXPECT_EQ(assignError(target, interp::makeParenSubscript({cxCreateLogicalScalar(true)}),
                          cxCreateDoubleScalar(1)),
              invalidIndex);
    // Of the texts tried between parentheses only ':' is accepted; 'a' is not read as an index.
    EXPECT_EQ(assignError(target, interp::makeParenSubscript({text("a")}), cxCreateDoubleScalar(1)),
              invalidIndex);
    // The subscripts of a "()" level must come in a cell, even when there is just one.
    EXPECT_EQ(assignError(target, interp::makeSubscript({{"()", cxCreateDoubleScalar(1)}}),
                          cxCreateDoubleScalar(1)),
              invalidIndex);
    EXPECT_EQ(assignError(target, interp::makeSubscript({{"[]", cellOf({})}}), cxCreateDoubleScalar(1)),
              invalidIndex);
    // A member level needs a text for its name.
    EXPECT_EQ(assignError(target, interp::makeSubscript({{".", cxCreateDoubleScalar(1)}}),
                          cxCreateDoubleScalar(1)),
              invalidIndex);
    EXPECT_EQ(assignError(target, cxCreateDoubleScalar(1), cxCreateDoubleScalar(1)), nonStruct);
    char const* typeOnly[] = {"type"};
    // A struct with a type field alone is treated like an array that is no struct at all, because
    // the subscripts field is missing.
    cxArray* noSubs = cxCreateStructMatrix(1, 1, 1, typeOnly);
    cxSetFieldByNumber(noSubs, 0, 0, text("()"));
    EXPECT_EQ(assignError(target, noSubs, cxCreateDoubleScalar(1)), nonStruct);
}

TEST_F(SubsAsgn, RecordsOwnDuplicatesOfTheirSubscripts) {
    Owned colon = own(text(":"));
    Owned index = own(row({2, 3}));
    // The number of live arrays before the records exist is the baseline for the ownership checks
    // that follow.
    long const before = corvex_standin::cx::liveArrays();
    {
        el::SubsIndex level(el::SubsIndex::PARENTHESES);
        level.add(colon.get());
        level.add(index.get());
        ASSERT_EQ(level.getSubscripts().size(), 2u);
        EXPECT_NE(level.getSubscripts()[1], index.get());
        EXPECT_EQ(cxGetArrayScope(level.getSubscripts()[1]), 0);
        EXPECT_TRUE(cxAreMatricesEqual(level.getSubscripts()[1], index.get()));
        el::SubsIndex copy(level);
        EXPECT_EQ(copy.getKind(), el::SubsIndex::PARENTHESES);
        EXPECT_NE(copy.getSubscripts()[0], level.getSubscripts()[0]);
        // The record and its copy hold two duplicates each, which makes four; clearing the copy
        // brings it down to two.
        EXPECT_EQ(corvex_standin::cx::liveArrays(), before + 4);
        copy.clear();
        EXPECT_TRUE(copy.getSubscripts().empty());
        EXPECT_EQ(corvex_standin::cx::liveArrays(), before + 2);
        el::SubsIndex member(el::SubsIndex::DOT);
        member.add(colon.get());
        // A member level takes exactly one name. The refused second add must not leave a duplicate
        // behind either, which the count after the block would reveal.
        EXPECT_EQ(pmtest::errorOf([&] { member.add(colon.get()); }),
                  "equation_language:indexing:InvalidIndex");
        copy = member;
        EXPECT_EQ(copy.getKind(), el::SubsIndex::DOT);
        EXPECT_EQ(copy.getSubscripts().size(), 1u);
    }
    // Leaving the block destroyed all three records, so every duplicate must be gone while the two
    // source arrays are still alive.
    EXPECT_EQ(corvex_standin::cx::liveArrays(), before);

    // This is obj([1], ':').x: the first level carries two subscripts, the second the member name,
    // and they are read from left to right.
    Owned S = own(interp::makeSubscript({{"()", cellOf({row({1}), text(":")})}, {".", text("x")}}));
    pmu::vector<el::SubsIndex> levels;
    el::parse_subscripts(*w.context, S.get(), levels);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].getKind(), el::SubsIndex::PARENTHESES);
    EXPECT_EQ(levels[0].getSubscripts().size(), 2u);
    EXPECT_EQ(levels[1].getKind(), el::SubsIndex::DOT);
    EXPECT_EQ(textOf(levels[1].getSubscripts()[0]), "x");
}
