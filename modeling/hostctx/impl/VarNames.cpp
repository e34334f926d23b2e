/*
 * Turns block names and other texts into variable names by calling host functions with two lists,
 * the names and the others. All the public functions end in convert, which makes one host call for
 * a whole list; the single-name forms wrap their name in a list of one. The "full" forms first cut
 * off everything up to the first slash and then use the same host function as the plain block
 * forms.
 */
#include "hostctx/VarNames.hpp"

#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxCleaner.hpp"
#include "hostctx/CxConversions.hpp"

namespace pmc {

namespace {

// The host function with the names and the others as columns; its texts appended to result.
void convert(char const* function, pmu::vector<pmu::string>& result,
             pmu::vector<pmu::string> const& names, pmu::vector<pmu::string> const& others) {
    // Owns both input columns and, once the call is back, the output, so they are freed even if
    // reading the texts throws.
    CxCleaner cleaner;
    cxArray* args[] = {cleaner.addCxArray(string_vector_to_cxarray(names, 1)),
                       cleaner.addCxArray(string_vector_to_cxarray(others, 1))};
    cxArray* out = nullptr;
    call_corvex(1, &out, 2, args, function);
    cxarray_to_string_vector(cleaner.addCxArray(out), result);
}

pmu::string convertOne(char const* function, pmu::string const& name,
                       pmu::vector<pmu::string> const& others) {
    pmu::vector<pmu::string> result;
    convert(function, result, pmu::vector<pmu::string>{name}, others);
    // A helper that gives no name back gives no name.
    return result.empty() ? pmu::string() : result.front();
}

// Works on its own copy, so the caller's names stay as they were. "model/sub/gain" becomes
// "sub/gain", and a name without a slash is unchanged.
pmu::vector<pmu::string> withoutModel(pmu::vector<pmu::string> names) {
    for (pmu::string& n : names) {
        std::size_t const slash = n.find('/');
        if (slash != pmu::string::npos) n.erase(0, slash + 1);
    }
    return names;
}

}  // namespace

void blocknametovarname(pmu::vector<pmu::string>& result, pmu::vector<pmu::string> const& names,
                        pmu::vector<pmu::string> const& others) {
    convert("pmzf_blocknametovarname", result, names, others);
}

pmu::string blocknametovarname(pmu::string name, pmu::vector<pmu::string> const& others) {
    return convertOne("pmzf_blocknametovarname", name, others);
}

void fullblocknametovarname(pmu::vector<pmu::string>& result,
                            pmu::vector<pmu::string> const& names,
                            pmu::vector<pmu::string> const& others) {
    // Only the names are cut; the others are passed as given.
    convert("pmzf_blocknametovarname", result, withoutModel(names), others);
}

pmu::string fullblocknametovarname(pmu::string name, pmu::vector<pmu::string> const& others) {
    // A list of one comes back as a list of one, so front() always has an element.
    return convertOne("pmzf_blocknametovarname", withoutModel({name}).front(), others);
}

void genvarname(pmu::vector<pmu::string>& result, pmu::vector<pmu::string> const& names,
                pmu::vector<pmu::string> const& others) {
    convert("pm_genvarname", result, names, others);
}

pmu::string genvarname(pmu::string name, pmu::vector<pmu::string> const& others) {
    return convertOne("pm_genvarname", name, others);
}

}  // namespace pmc
