// The host function table "dm_kqi": twelve rows on the library's unit context that define
// units, list the registry and answer questions about unit texts.
#include <memory>

#include "coreutil/Exception.hpp"
#include "corvex/cxe.h"
#include "hostctx/CxConversions.hpp"
#include "hostctx/FunctionTable.hpp"
#include "hostctx/datahost/HostContext.hpp"
#include "hostctx/datahost/impl/DataHostInternal.hpp"
#include "units/Parser.hpp"
#include "units/Unit.hpp"

namespace data_manager {

namespace {

using Parser = std::unique_ptr<unit_manager::Parser>;
using Expressions = pmu::vector<unit_manager::UnitExpression>;
using Texts = pmu::vector<pmu::string>;

// A parser of the unit context, for one call.
Parser makeParser() { return Parser(get_unit_context()->createParser()); }

// One parse with the parser it holds.
struct ParseFunctor {
    // Borrowed, not owned: the parser must outlive the functor, as the local one in
    // parse_unit_list does.
    unit_manager::Parser const& parser;
    unit_manager::UnitExpression operator()(pmu::string const& text) const { return parser.parse(text); }
};

// The texts of a unit list: a char array gives one, a cell array its texts in element order.
Texts textsOf(cxArray const* a) {
    Texts texts;
    pmc::cxarray_to_string_vector(a, texts);
    return texts;
}

// One parser serves the whole list, and the expressions keep the order of the texts. A text that
// does not parse throws out of the loop, so a caller never sees a partly parsed list.
Expressions parse_unit_list(cxArray const* a) {
    Texts const texts = textsOf(a);
    Parser const parser = makeParser();
    ParseFunctor const parse{*parser};
    Expressions expressions;
    for (pmu::string const& t : texts) expressions.push_back(parse(t));
    return expressions;
}

// The column count a result shaped like the list a takes.
int shapeColumns(cxArray const* a, std::size_t count) {
    // A char array is one text however many characters it has: "kg" is 1 x 2 but must give one
    // column, not two. From two texts on the list is a cell array, and its own column count keeps
    // the shape: a 1 x 3 list gives 3 columns, a 3 x 1 list gives 1.
    if (count <= 1) return 1;
    return static_cast<int>(pmc::get_cxarray_dimension(a).n());
}

// The argument k is the column count of the result: callers pass 1 for a plain column, or
// shapeColumns to follow the shape of their input.
cxArray* unit_expressions_to_cxarray(Expressions const& expressions, int k) {
    Texts texts;
    for (unit_manager::UnitExpression const& e : expressions) texts.push_back(e.convertToString());
    return pmc::string_vector_to_cxarray(texts, k);
}

// n x 2: the factors, then the offsets.
cxArray* conversions_to_double_vector(pmu::vector<unit_manager::UnitConversion> const& c) {
    pmu::vector<double> values;
    // Host matrices are stored column by column, so all factors must come before the first offset.
    // Two conversions {2, 0} and {5, 1} give the values 2, 5, 0, 1, which read as the rows (2, 0)
    // and (5, 1).
    for (auto const& x : c) values.push_back(x.factor);
    for (auto const& x : c) values.push_back(x.offset);
    return pmc::double_vector_to_cxarray(values, 2);
}

// Rows that take the unit context before they look at their inputs (so that a registry runs
// first), then check the count.
template <class Body>
void unitFrame(int min, int max, int nrhs, Body&& body) {
    // The frame gets the range 0 to nrhs, which the actual count always meets, so its own check
    // cannot fire before the unit context is taken. The real limits are tested by check_num_inputs
    // inside the body.
    pmc::gateway_frame(0, nrhs, nrhs, [&] {
        unit_manager::Context& context = *get_unit_context();
        pmc::check_num_inputs(min, max, nrhs);
        body(context);
    });
}

// Visits the units of the registry into three lists.
class UnitVisitor : public unit_manager::UnitVisitor {
public:
    // The three lists belong to the caller and must outlive the visit. Each visited unit appends
    // one entry to each of them, so the same index means the same unit in all three.
    UnitVisitor(Texts* names, pmu::vector<unit_manager::UnitConversion>* conversions, Texts* definitions)
        : fNames(names), fConversions(conversions), fDefinitions(definitions) {}
    void visit(unit_manager::Unit const& u) override {
        fNames->push_back(u.getName());
        unit_manager::UnitExpression const& e = u.getExpression();
        unit_manager::UnitConversion const fu = u.getFundamentalConversion();
        unit_manager::UnitConversion const fe = e.getFundamentalConversion();
        // Both conversions lead to the fundamental units, so dividing the factors and subtracting
        // the offsets leaves the unit relative to its own defining expression. With a unit factor
        // of 0.3048 and an expression factor of 0.0254 the entry holds 12.
        fConversions->push_back({fu.factor / fe.factor, fu.offset - fe.offset});
        fDefinitions->push_back(e.convertToString());
    }

private:
    Texts* fNames;
    pmu::vector<unit_manager::UnitConversion>* fConversions;
    Texts* fDefinitions;
};

// ---- rows 1 to 5

void unit_builtin_define_fundamental(int, cxArray**, int nrhs, cxArray const** prhs) {
    unitFrame(2, 2, nrhs, [&](unit_manager::Context& context) {
        context.defineFundamentalUnit(pmc::cxarray_to_string(prhs[0]), pmc::cxarray_to_string(prhs[1]));
    });
}

void unit_builtin_fundamental_dimensions(int nlhs, cxArray** plhs, int nrhs, cxArray const**) {
    unitFrame(0, 0, nrhs, [&](unit_manager::Context& context) {
        Texts dimensions, units;
        context.getFundamentalDimensions(dimensions, units);
        plhs[0] = pmc::string_vector_to_cxarray(dimensions, 1);
        // The second list is built just when two outputs are asked for; the dimensions are
        // returned in any case.
        if (nlhs == 2) plhs[1] = pmc::string_vector_to_cxarray(units, 1);
    });
}

void unit_builtin_define_derived(int, cxArray**, int nrhs, cxArray const** prhs) {
    unitFrame(3, 3, nrhs, [&](unit_manager::Context& context) {
        pmu::string const name = pmc::cxarray_to_string(prhs[0]);
        pmu::vector<double> c;
        pmc::cxarray_to_double_vector(c, prhs[1]);
        // All three inputs are read before any is judged, so a definition that does not parse is
        // reported ahead of a conversion vector of the wrong length.
        Expressions const definition = parse_unit_list(prhs[2]);
        if (c.size() != 1 && c.size() != 2)
            fail("data_manager:units:IncorrectSize", pmu::string(std::to_string(c.size()).c_str()));
        // This check has to come before definition.front() below, which is undefined on an empty
        // vector.
        if (definition.empty()) fail("data_manager:units:EmptyUnitDefinition", name);
        // A unit is one expression: a second one would be dropped without a word.
        if (definition.size() > 1)
            fail("data_manager:units:MultipleUnitDefinitions", name,
                 pmu::string(std::to_string(definition.size()).c_str()));
        // The offset is optional: the vector [12] gives factor 12 and offset 0, and [2 5] gives
        // factor 2 and offset 5.
        unit_manager::UnitConversion const conversion{c[0], c.size() == 2 ? c[1] : 0.0};
        context.defineDerivedUnit(definition.front(), conversion, name);
    });
}

void unit_builtin_add_expressions(int, cxArray**, int nrhs, cxArray const** prhs) {
    unitFrame(1, 1, nrhs, [&](unit_manager::Context& context) {
        // The texts go to the context one at a time. If one of them throws, those before it have
        // already been handed over and are not taken back here.
        for (pmu::string const& t : textsOf(prhs[0])) context.addUnitExpression(t);
    });
}

void unit_builtin_list_units(int nlhs, cxArray** plhs, int nrhs, cxArray const**) {
    unitFrame(0, 0, nrhs, [&](unit_manager::Context& context) {
        Texts names, definitions;
        pmu::vector<unit_manager::UnitConversion> conversions;
        UnitVisitor visitor(&names, &conversions, &definitions);
        // One visit fills all three lists, whatever number of outputs is wanted; the output count
        // decides just which of them become host arrays. Row i of the names, the conversions and
        // the definitions describes the same unit.
        context.visitUnits(visitor);
        plhs[0] = pmc::string_vector_to_cxarray(names, 1);
        if (nlhs > 1) plhs[1] = conversions_to_double_vector(conversions);
        if (nlhs > 2) plhs[2] = pmc::string_vector_to_cxarray(definitions, 1);
    });
}

// ---- rows 6 to 12

void unit_builtin_conversion(int, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(2, 3, nrhs, [&] {
        Expressions const a = parse_unit_list(prhs[0]);
        Expressions const b = parse_unit_list(prhs[1]);
        // A step of 0 keeps a single expression in place while the other list advances. With one
        // expression in a and three in b, a[0] is paired with b[0], b[1] and b[2]. Lists of equal
        // length go pair by pair, and other lengths are refused.
        std::size_t stepA = 1, stepB = 1;
        if (a.size() != b.size()) {
            if (a.size() == 1)
                stepA = 0;
            else if (b.size() == 1)
                stepB = 0;
            else
                fail("data_manager:units:InconsistentInputSizes");
        }
        pmu::vector<unit_manager::UnitConversion> conversions;
        // Testing both indexes ends the loop when the advancing list runs out, and also covers an
        // empty list: one expression against none gives no conversions and no access out of range.
        for (std::size_t i = 0, j = 0; i < a.size() && j < b.size(); i += stepA, j += stepB) {
            conversions.push_back(a[i].getConversion(b[j]));
        }
        // Without a kind the result is n x 2, factors beside offsets; with one it is a single
        // column of either.
        if (nrhs == 2) {
            plhs[0] = conversions_to_double_vector(conversions);
            return;
        }
        pmu::string const kind = pmc::cxarray_to_string(prhs[2]);
        pmu::vector<double> column;
        if (kind == "linear")
            for (auto const& c : conversions) column.push_back(c.factor);
        else if (kind == "offset")
            for (auto const& c : conversions) column.push_back(c.offset);
        else
            fail("data_manager:units:UnknownConversionType", kind);
        plhs[0] = pmc::double_vector_to_cxarray(column, 1);
    });
}

void unit_builtin_fundamental_expressions(int, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(1, 1, nrhs, [&] {
        Expressions fundamental;
        for (auto const& e : parse_unit_list(prhs[0])) fundamental.push_back(e.getFundamentalExpression());
        // The result follows the shape of the input list, so each fundamental expression stands at
        // the place of the text it came from.
        plhs[0] = unit_expressions_to_cxarray(fundamental, shapeColumns(prhs[0], fundamental.size()));
    });
}

// |A| x |B| logicals: element (i, j) is the test on A[i] and B[j].
template <class Test>
cxArray* compare_unit_lists(cxArray const* first, cxArray const* second, Test test) {
    Expressions const a = parse_unit_list(first);
    Expressions const b = parse_unit_list(second);
    cxArray* result = cxCreateLogicalMatrix(a.size(), b.size());
    cxLogical* flags = cxGetLogicals(result);
    for (std::size_t j = 0; j < b.size(); ++j)
        for (std::size_t i = 0; i < a.size(); ++i) flags[i + j * a.size()] = test(a[i], b[j]);
    return result;
}

void unit_builtin_commensurate(int, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(2, 2, nrhs, [&] {
        // The test is a template argument, so this row and the equality row share the parsing and
        // the layout of compare_unit_lists and differ just in the question asked of each pair.
        plhs[0] = compare_unit_lists(prhs[0], prhs[1], [](auto const& x, auto const& y) {
            return x.commensurate(y);
        });
    });
}

void unit_builtin_equal(int, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(2, 2, nrhs, [&] {
        plhs[0] = compare_unit_lists(prhs[0], prhs[1], [](auto const& x, auto const& y) { return x == y; });
    });
}

void unit_builtin_normalize(int, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(1, 1, nrhs, [&] {
        pmu::string const text = pmc::cxarray_to_string(prhs[0]);
        // Parsing and writing back gives the library's own spelling of the text. The temporary
        // parser lives to the end of the full expression, so it is still there while the result is
        // converted.
        plhs[0] = pmc::string_to_cxarray(makeParser()->parse(text).convertToString());
    });
}

void unit_builtin_convertible_units(int, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(1, 1, nrhs, [&] {
        pmu::string const text = pmc::cxarray_to_string(prhs[0]);
        Expressions convertible;
        get_unit_context()->getConvertibleUnitExpressions(makeParser()->parse(text), convertible);
        // The matches come from the registry rather than from a list the caller shaped, so they
        // are returned as one column.
        plhs[0] = unit_expressions_to_cxarray(convertible, 1);
    });
}

void unit_builtin_is_valid(int, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(1, 1, nrhs, [&] {
        Texts const texts = textsOf(prhs[0]);
        Parser const parser = makeParser();
        pmu::vector<bool> valid;
        for (pmu::string const& t : texts) {
            // A failed parse is an answer here, not an error: it is caught per text, so one bad
            // text yields false at its place and the rest are still tested. Just pmu::Exception
            // counts as invalid; other exceptions leave the loop and produce no result.
            try {
                parser->parse(t);
                valid.push_back(true);
            } catch (pmu::Exception const&) {
                valid.push_back(false);
            }
        }
        // One flag per text, laid out like the input: a 2 x 2 cell array gives a 2 x 2 logical, a
        // char array a single flag.
        plhs[0] = pmc::logical_vector_to_cxarray(valid, shapeColumns(prhs[0], texts.size()));
    });
}

}  // namespace

}  // namespace data_manager

// The rows are listed in the order of the section comments above, 1 to 5 and then 6 to 12.
// Inserting or moving an entry shifts the row numbers of those after it.
CXE_FUNCTION_TABLE(dm_kqi, 0x0701u, data_manager::unit_builtin_define_fundamental,
                   data_manager::unit_builtin_fundamental_dimensions,
                   data_manager::unit_builtin_define_derived,
                   data_manager::unit_builtin_add_expressions, data_manager::unit_builtin_list_units,
                   data_manager::unit_builtin_conversion,
                   data_manager::unit_builtin_fundamental_expressions,
                   data_manager::unit_builtin_commensurate, data_manager::unit_builtin_equal,
                   data_manager::unit_builtin_normalize, data_manager::unit_builtin_convertible_units,
                   data_manager::unit_builtin_is_valid)
