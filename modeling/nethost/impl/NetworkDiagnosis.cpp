// The causes of a singular network, from its dynamic system's patterns and constant
// coefficients: potentials without a reference, and the Dulmage-Mendelsohn decomposition of
// its structure by CXSparse.
#include "nethost/NetworkDiagnosis.hpp"

#include <cs.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "netkernel/network/CompileData.hpp"
#include "nethost/SystemRecordInfos.hpp"
#include "netsolver/netutil/NeKernels.h"
#include "netsolver/netutil/NeSystemInput.h"
#include "netsolver/netutil/NeVector.h"

namespace network_engine {

namespace {

// The pattern, when it is one of rows x columns whose column starts and rows are in range.
NeSparsityPattern const* checked(NeSparsityPattern const& p, uint32_t rows, uint32_t columns) {
    if (p.mNumRow != rows || p.mNumCol != columns || !p.mJc || p.mJc[0] != 0) return nullptr;
    for (uint32_t j = 0; j < columns; ++j)
        if (p.mJc[j + 1] < p.mJc[j]) return nullptr;
    if (p.mJc[columns] > 0 && !p.mIr) return nullptr;
    for (int32_t k = 0; k < p.mJc[columns]; ++k)
        if (p.mIr[k] < 0 || static_cast<uint32_t>(p.mIr[k]) >= rows) return nullptr;
    return &p;
}

// A method's output of the dynamic system at an input, freed with it; empty when the system has
// no such method or the method fails.
class DsOutput {
public:
    DsOutput(NeDynamicSystem* ds, NeDsMethodIdTag id, NeSystemInput const* input) : fId(id) {
        if (!ds->mMakeOutput[id] || !ds->mMethods[id]) return;
        fOut = ds->mMakeOutput[id](ds, ne_default_allocator());
        if (fOut && ds->mMethods[id](ds, input, fOut) != 0) release();
    }
    ~DsOutput() { release(); }
    DsOutput(DsOutput const&) = delete;
    DsOutput& operator=(DsOutput const&) = delete;

    // The pattern, when it is one of rows x columns whose column starts and rows are in range.
    NeSparsityPattern const* pattern(uint32_t rows, uint32_t columns) const {
        return fOut ? checked(fOut->mPattern, rows, columns) : nullptr;
    }
    NeRealVector const* real() const { return fOut ? &fOut->mReal : nullptr; }

private:
    void release() {
        if (!fOut) return;
        if (ne_ds_method_output_kind(fId) == NE_DS_PATTERN_OUTPUT)
            neu_destroy_sparsity_pattern(&fOut->mPattern, ne_default_allocator());
        else neu_destroy_real_vector(&fOut->mReal, ne_default_allocator());
        fOut = nullptr;
    }
    NeDsMethodIdTag fId;
    NeDsMethodOutput* fOut = nullptr;
};

struct InputRelease {
    void operator()(NeSystemInput* input) const {
        neu_destroy_system_input(input, ne_default_allocator());
    }
};

// A pattern method's output of the DAE, made by the DAE's maker and freed with it; empty when
// the DAE has no such method or the method fails.
class DaePattern {
public:
    DaePattern(NeDae* dae, NeDaeMethodIdTag id) : fDae(dae), fId(id) {
        if (!dae->mMakeOutput[id] || !dae->mDestroyOutput[id] || !dae->mMethods[id].mValue) return;
        fOut = dae->mMakeOutput[id](dae, ne_default_allocator());
        if (fOut && dae->mMethods[id].mValue(dae, nullptr, fOut) != 0) release();
    }
    ~DaePattern() { release(); }
    DaePattern(DaePattern const&) = delete;
    DaePattern& operator=(DaePattern const&) = delete;

    NeSparsityPattern const* square(uint32_t n) const {
        return fOut ? checked(fOut->mPattern, n, n) : nullptr;
    }

private:
    void release() {
        if (fOut) fDae->mDestroyOutput[fId](fOut, ne_default_allocator());
        fOut = nullptr;
    }
    NeDae* fDae;
    NeDaeMethodIdTag fId;
    NeDaeMethodOutput* fOut = nullptr;
};

std::string_view text(char const* path) {
    return path ? std::string_view(path) : std::string_view();
}

// The path below the network, whose name is its first part.
std::string_view belowNetwork(std::string_view path) {
    std::size_t const dot = path.find('.');
    return dot == std::string_view::npos ? path : path.substr(dot + 1);
}

// The scope a variable's path names it in: all but its last part.
std::string_view scopeOf(std::string_view path) {
    std::size_t const dot = path.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : path.substr(0, dot);
}

// Whether a comes before b when their runs of digits compare as numbers: "n2" before "n10".
bool naturallyBefore(std::string_view a, std::string_view b) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t const ai = i, bj = j;
            while (i < a.size() && digit(a[i])) ++i;
            while (j < b.size() && digit(b[j])) ++j;
            std::string_view x = a.substr(ai, i - ai), y = b.substr(bj, j - bj);
            x.remove_prefix(std::min(x.find_first_not_of('0'), x.size()));
            y.remove_prefix(std::min(y.find_first_not_of('0'), y.size()));
            if (x.size() != y.size()) return x.size() < y.size();
            if (x != y) return x < y;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i, ++j;
        }
    }
    return a.size() - i < b.size() - j || (a.size() - i == b.size() - j && a < b);
}

// Quoted names, sorted and each once, as a list in words: "'a'", "'a' and 'b'",
// "'a', 'b' and 'c'"; beyond eight names the rest are counted.
std::string listed(std::vector<std::string_view> names) {
    std::sort(names.begin(), names.end(), naturallyBefore);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    constexpr std::size_t kShown = 8;
    std::size_t const shown = std::min(names.size(), kShown);
    std::string out;
    for (std::size_t k = 0; k < shown; ++k) {
        if (k > 0) out += k + 1 == names.size() ? " and " : ", ";
        out += "'" + std::string(names[k]) + "'";
    }
    if (names.size() > shown) out += " and " + std::to_string(names.size() - shown) + " more";
    return out;
}

std::string counted(std::size_t n, char const* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

class UnionFind {
public:
    explicit UnionFind(std::size_t n) : fParent(n) { std::iota(fParent.begin(), fParent.end(), 0); }
    int find(int x) {
        while (fParent[x] != x) x = fParent[x] = fParent[fParent[x]];
        return x;
    }
    void unite(int a, int b) { fParent[find(a)] = find(b); }

private:
    std::vector<int> fParent;
};

// The system's patterns and names, read once.
class Diagnosis {
public:
    Diagnosis(NeDynamicSystem& ds, NeSparsityPattern const& constant, NeRealVector const& values,
              NeSparsityPattern const& varying)
        : fDs(ds), fRows(ds.mNumEquations), fColumns(ds.mNumVariables),
          fDifferential(std::min(ds.mNumDifferentialVariables, ds.mNumVariables)), fA(constant),
          fValues(values), fDxf(varying) {}

    // The groups of node potentials without a reference, one sentence part each; their
    // variables are marked in explained.
    std::vector<std::string> floatingNodes(std::vector<char>& explained) {
        std::unordered_set<std::string_view> elements;
        elements.reserve(fRows);
        // An element's equations mostly follow one another: a path like the last is not looked up.
        std::string_view last;
        for (uint32_t r = 0; fDs.mEquationData && r < fRows; ++r) {
            if (fDs.mEquationData[r].mFlags & EquationFlags::CONNECTION) continue;
            std::string_view const path = text(fDs.mEquationData[r].mFullPath);
            if (path != last) elements.insert(path);
            last = path;
        }
        std::vector<char> node(fColumns, 0);
        for (uint32_t j = 0; fDs.mVariableData && j < fColumns; ++j) {
            std::string_view const scope = scopeOf(text(fDs.mVariableData[j].mFullPath));
            node[j] = !scope.empty() && !elements.count(scope);
        }
        // Node variables that share an equation are one group.
        UnionFind groups(fColumns);
        std::vector<int> first(fRows, -1);
        auto join = [&](NeSparsityPattern const& p, uint32_t j) {
            for (int32_t k = p.mJc[j]; k < p.mJc[j + 1]; ++k) {
                int& f = first[p.mIr[k]];
                if (f < 0) f = static_cast<int>(j);
                else groups.unite(f, static_cast<int>(j));
            }
        };
        for (uint32_t j = 0; j < fColumns; ++j)
            if (node[j]) join(fA, j), join(fDxf, j);
        // A group is held when a member is differential or has a varying coefficient, or when
        // its constant coefficients in some equation do not cancel.
        std::vector<char> held(fColumns, 0);
        std::vector<double> sum(fRows, 0.0), size(fRows, 0.0);
        for (uint32_t j = 0; j < fColumns; ++j) {
            if (!node[j]) continue;
            if (j < fDifferential || fDxf.mJc[j + 1] > fDxf.mJc[j]) held[groups.find(j)] = 1;
            for (int32_t k = fA.mJc[j]; k < fA.mJc[j + 1]; ++k) {
                double const a = fValues.mX[k];
                sum[fA.mIr[k]] += a;
                size[fA.mIr[k]] += std::fabs(a);
            }
        }
        for (uint32_t r = 0; r < fRows; ++r)
            if (first[r] >= 0 && std::fabs(sum[r]) > 1e-12 * size[r])
                held[groups.find(first[r])] = 1;
        // The floating groups' nodes, a group's together.
        std::vector<std::pair<int, std::string_view>> floating;
        explained.assign(fColumns, 0);
        for (uint32_t j = 0; j < fColumns; ++j)
            if (node[j] && !held[groups.find(j)] && (explained[j] = 1))
                floating.emplace_back(groups.find(j),
                                      belowNetwork(scopeOf(text(fDs.mVariableData[j].mFullPath))));
        std::stable_sort(floating.begin(), floating.end(),
                         [](auto const& a, auto const& b) { return a.first < b.first; });
        // Each group by the first of its names, the groups in the order of those.
        std::vector<std::pair<std::string_view, std::string>> groupsByName;
        for (std::size_t k = 0; k < floating.size();) {
            std::vector<std::string_view> names;
            for (int const group = floating[k].first;
                 k < floating.size() && floating[k].first == group; ++k)
                names.push_back(floating[k].second);
            bool const one = std::all_of(names.begin(), names.end(),
                                         [&](std::string_view n) { return n == names.front(); });
            groupsByName.emplace_back(*std::min_element(names.begin(), names.end(), naturallyBefore),
                                      one ? "the potential of the node " + listed(names) + " has no reference"
                                          : "the potentials of the nodes " + listed(names) +
                                                " have no reference");
        }
        std::stable_sort(groupsByName.begin(), groupsByName.end(),
                         [](auto const& a, auto const& b) { return naturallyBefore(a.first, b.first); });
        std::vector<std::string> parts;
        for (auto& group : groupsByName) parts.push_back(std::move(group.second));
        return parts;
    }

    // From the structure's coarse Dulmage-Mendelsohn decomposition, one sentence part for each
    // connected part of its under-determined block (the variables that no equation is left to
    // determine) but those holding an explained variable, and for each of its over-determined
    // block (the equations that fix some variables more than once).
    std::vector<std::string> structure(std::vector<char> const& explained) {
        if (fRows == 0 || fColumns == 0) return {};
        // The union of the constant and the varying pattern of dF/dX and the mass matrix's
        // diagonal over the differential variables, each row once in a column.
        std::vector<int> starts(1, 0), rows;
        std::vector<uint32_t> seen(fRows, UINT32_MAX);
        for (uint32_t j = 0; j < fColumns; ++j) {
            auto add = [&](uint32_t r) {
                if (seen[r] == j) return;
                seen[r] = j;
                rows.push_back(static_cast<int>(r));
            };
            for (NeSparsityPattern const* p : {&fA, &fDxf})
                for (int32_t k = p->mJc[j]; k < p->mJc[j + 1]; ++k)
                    add(static_cast<uint32_t>(p->mIr[k]));
            if (j < fDifferential && j < fRows) add(j);
            starts.push_back(static_cast<int>(rows.size()));
        }
        cs_di matrix{};
        matrix.nzmax = std::max<int>(static_cast<int>(rows.size()), 1);
        matrix.m = static_cast<int>(fRows);
        matrix.n = static_cast<int>(fColumns);
        matrix.p = starts.data();
        matrix.i = rows.empty() ? starts.data() : rows.data();
        matrix.x = nullptr;
        matrix.nz = -1;
        std::unique_ptr<cs_did, cs_did* (*)(cs_did*)> dm(cs_di_dmperm(&matrix, 0), &cs_di_dfree);
        if (!dm) return {};
        // The under-determined block (1): the unmatched columns C0, the columns C1 and the rows
        // R1 matched to them; the over-determined block (2): the columns C3, the rows R3
        // matched to them and the unmatched rows R0. Their entries lie in their own rows and
        // columns only.
        int const* rr = dm->rr;
        int const* cc = dm->cc;
        std::vector<char> columnIn(fColumns, 0), rowIn(fRows, 0);
        for (int k = cc[0]; k < cc[2]; ++k) columnIn[dm->q[k]] = 1;
        for (int k = rr[0]; k < rr[1]; ++k) rowIn[dm->p[k]] = 1;
        for (int k = cc[3]; k < cc[4]; ++k) columnIn[dm->q[k]] = 2;
        for (int k = rr[2]; k < rr[4]; ++k) rowIn[dm->p[k]] = 2;
        // Columns and rows (after the columns) of a block that an entry joins are one part.
        UnionFind joined(std::size_t(fColumns) + fRows);
        for (uint32_t j = 0; j < fColumns; ++j)
            for (int k = starts[j]; columnIn[j] && k < starts[j + 1]; ++k)
                if (rowIn[rows[k]] == columnIn[j]) joined.unite(j, int(fColumns) + rows[k]);
        struct Member {
            int part, index;  // a column, or a row after the columns
        };
        std::vector<Member> members;
        for (uint32_t k = 0; k < fColumns + fRows; ++k)
            if (k < fColumns ? columnIn[k] : rowIn[k - fColumns])
                members.push_back({joined.find(int(k)), int(k)});
        std::stable_sort(members.begin(), members.end(),
                         [](Member const& a, Member const& b) { return a.part < b.part; });
        std::vector<std::string> under, over;
        for (std::size_t k = 0; k < members.size();) {
            std::vector<std::string_view> variables, owners;
            bool isExplained = false;
            char block = 0;
            for (int const part = members[k].part; k < members.size() && members[k].part == part;
                 ++k) {
                int const i = members[k].index;
                if (i < int(fColumns)) {
                    variables.push_back(variableName(i));
                    isExplained = isExplained || explained[i];
                    block = columnIn[i];
                } else {
                    owners.push_back(equationOwner(i - int(fColumns)));
                    block = rowIn[i - fColumns];
                }
            }
            std::string const equations = owners.empty() ? counted(0, "equation")
                                                         : counted(owners.size(), "equation") +
                                                               ", of " + listed(owners) + ",";
            if (block == 1 && !isExplained)
                under.push_back((variables.size() == 1 ? "the variable " : "the variables ") +
                                listed(variables) + (variables.size() == 1 ? " is" : " are") +
                                " not determined (" + equations + " for " +
                                counted(variables.size(), "variable") + ")");
            else if (block == 2)
                over.push_back("the equations of " + listed(owners) + " fix " +
                               (variables.empty() ? std::string("no variable")
                                                  : listed(variables) + " more than once") +
                               " (" + counted(owners.size(), "equation") + " for " +
                               counted(variables.size(), "variable") + ")");
        }
        std::vector<std::string> parts = std::move(under);
        parts.insert(parts.end(), over.begin(), over.end());
        return parts;
    }

private:
    std::string_view variableName(int j) const {
        return fDs.mVariableData ? belowNetwork(text(fDs.mVariableData[j].mFullPath))
                                 : std::string_view();
    }
    std::string_view equationOwner(int r) const {
        return fDs.mEquationData ? belowNetwork(text(fDs.mEquationData[r].mFullPath))
                                 : std::string_view();
    }

    NeDynamicSystem& fDs;
    uint32_t fRows, fColumns, fDifferential;
    NeSparsityPattern const& fA;
    NeRealVector const& fValues;
    NeSparsityPattern const& fDxf;
};

// The parts as one sentence: joined by semicolons, the first letter capitalised; empty for none.
pmu::string sentence(std::vector<std::string> const& parts) {
    // A network of many faults (thousands of floating pairs of nodes) names the first few and
    // counts the others, so that the message stays a sentence one reads.
    constexpr std::size_t kShownParts = 4;
    std::string out;
    for (std::size_t k = 0; k < parts.size() && k < kShownParts; ++k)
        out += (out.empty() ? "" : "; ") + parts[k];
    if (parts.size() > kShownParts) out += "; and " + counted(parts.size() - kShownParts, "more fault");
    if (out.empty()) return pmu::string();
    out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    out += ".";
    return pmu::string(out.c_str(), out.size());
}

// A residual is broken above this size relative to its states' (the default residual tolerance
// of the initial-condition solve).
constexpr double kBrokenResidual = 1e-9;

// The algebraic equations of a DAE that hold differential states only, from its patterns of M
// and dF/dX: those without a mass entry fix their states outright; those with one are the
// derivatives of the constraints that the index reduction found, in the constraints' order.
class StateEquations {
public:
    explicit StateEquations(NeDae& dae)
        : fDae(dae), fN(dae.NumStates), fD(std::min(dae.NumDifferentialStates, fN)) {
        DaePattern const mass(&dae, NE_DAE_METHOD_M_P), dxf(&dae, NE_DAE_METHOD_DXF_P);
        NeSparsityPattern const* m = mass.square(fN);
        NeSparsityPattern const* j = dxf.square(fN);
        if (!m || !j) return;
        uint32_t const algebraic = fN - fD;
        std::vector<std::vector<uint32_t>> massStates(algebraic), dxfStates(algebraic);
        std::vector<char> holdsAlgebraic(algebraic, 0);
        for (uint32_t c = 0; c < fN; ++c) {
            for (int32_t k = m->mJc[c]; k < m->mJc[c + 1]; ++k)
                if (static_cast<uint32_t>(m->mIr[k]) >= fD) massStates[m->mIr[k] - fD].push_back(c);
            for (int32_t k = j->mJc[c]; k < j->mJc[c + 1]; ++k) {
                if (static_cast<uint32_t>(j->mIr[k]) < fD) continue;
                if (c >= fD) holdsAlgebraic[j->mIr[k] - fD] = 1;
                else dxfStates[j->mIr[k] - fD].push_back(c);
            }
        }
        fStates.resize(algebraic);
        for (uint32_t a = 0; a < algebraic; ++a) {
            if (!massStates[a].empty()) {
                fConstraints.push_back(fD + a);
                fStates[a] = std::move(massStates[a]);
            } else if (!holdsAlgebraic[a] && !dxfStates[a].empty()) {
                fFixing.push_back(fD + a);
                fStates[a] = std::move(dxfStates[a]);
            }
        }
    }

    // The rows that fix differential states outright, and the constraints' rows.
    std::vector<uint32_t> const& fixing() const { return fFixing; }
    std::vector<uint32_t> const& constraints() const { return fConstraints; }

    // The elements that own the rows' equations and the rows' states, appended.
    void name(std::vector<uint32_t> const& rows, std::vector<std::string_view>& states,
              std::vector<std::string_view>& owners) const {
        for (uint32_t r : rows) {
            if (fDae.mEquationData)
                owners.push_back(belowNetwork(text(fDae.mEquationData[r].mFullPath)));
            for (uint32_t c : fStates[r - fD])
                if (fDae.mVariableData)
                    states.push_back(belowNetwork(text(fDae.mVariableData[c].mFullPath)));
        }
    }

    // Whether a residual of the row is broken at the states x.
    bool broken(uint32_t row, double residual, double const* x) const {
        double size = 1.0;
        for (uint32_t c : fStates[row - fD]) size = std::max(size, std::fabs(x[c]));
        return !(std::fabs(residual) <= kBrokenResidual * size);
    }

private:
    NeDae& fDae;
    uint32_t fN, fD;
    std::vector<uint32_t> fFixing, fConstraints;
    std::vector<std::vector<uint32_t>> fStates;  // by algebraic row, its differential states
};

// How many distinct names a list holds.
std::size_t distinct(std::vector<std::string_view> names) {
    std::sort(names.begin(), names.end());
    return static_cast<std::size_t>(std::unique(names.begin(), names.end()) - names.begin());
}

}  // namespace

pmu::string diagnose_singular_network(NeDynamicSystem* ds) {
    if (!ds || ds->mNumVariables == 0) return pmu::string();
    std::unique_ptr<NeSystemInput, InputRelease> input(
        neu_create_system_input(ne_default_allocator(), get_dynamic_system_input_sizes(ds)));
    if (!input) return pmu::string();
    DsOutput const a(ds, NE_DS_METHOD_A, input.get());
    DsOutput const aPattern(ds, NE_DS_METHOD_A_P, input.get());
    DsOutput const dxfPattern(ds, NE_DS_METHOD_DXF_P, input.get());
    NeSparsityPattern const* constant = aPattern.pattern(ds->mNumEquations, ds->mNumVariables);
    NeSparsityPattern const* varying = dxfPattern.pattern(ds->mNumEquations, ds->mNumVariables);
    // Without its patterns and a value for each constant entry the structure cannot be read:
    // nothing to say.
    if (!constant || !varying || !a.real() ||
        a.real()->mN < static_cast<uint32_t>(constant->mJc[ds->mNumVariables]))
        return pmu::string();

    Diagnosis diagnosis(*ds, *constant, *a.real(), *varying);
    std::vector<char> floating;
    std::vector<std::string> parts = diagnosis.floatingNodes(floating);
    // Potentials without a reference explain the variables they leave undetermined.
    for (std::string& part : diagnosis.structure(floating)) parts.push_back(std::move(part));
    return sentence(parts);
}

pmu::string diagnose_higher_index(NeDae* dae) {
    if (!dae || dae->NumStates == 0) return pmu::string();
    StateEquations const equations(*dae);
    if (equations.fixing().empty()) return pmu::string();
    std::vector<std::string_view> states, owners;
    equations.name(equations.fixing(), states, owners);
    bool const one = distinct(states) == 1;
    return sentence({"the equations of " + listed(owners) + " fix the differential state" +
                     (one ? " " : "s ") + listed(states) +
                     " outright, which raises the network's index above 1"});
}

pmu::string diagnose_inconsistent_start(NeDae* dae, NeSystemInput const& start) {
    if (!dae || dae->NumStates == 0 || !dae->mTrimResiduals || !dae->mVariableData)
        return pmu::string();
    StateEquations const equations(*dae);
    // The constraints' residuals follow the algebraic ones in the constraints' order.
    bool const constraints =
        !equations.constraints().empty() && equations.constraints().size() == dae->NumConstraints;
    if (equations.fixing().empty() && !constraints) return pmu::string();
    NeAllocator* allocator = ne_default_allocator();
    std::unique_ptr<NeSystemInput, InputRelease> input(
        neu_create_system_input(allocator, get_dae_input_sizes(dae)));
    std::unique_ptr<NeRealVector, void (*)(NeRealVector*)> residuals(
        neu_create_real_vector(dae->NumTrimResiduals, allocator),
        [](NeRealVector* v) { neu_destroy_real_vector(v, ne_default_allocator()); });
    if (!input || !residuals || input->mX.mN != dae->NumStates || start.mU.mN != input->mU.mN ||
        start.mT.mN != input->mT.mN)
        return pmu::string();
    // The states the initial-condition solve starts from, with the inputs and the time of the start.
    neu_rv_equals_rv(&input->mU, &start.mU);
    neu_rv_equals_rv(&input->mT, &start.mT);
    double* x = input->mX.mX;
    for (uint32_t i = 0; i < dae->NumStates; ++i) x[i] = dae->mVariableData[i].mICValue;
    for (uint32_t i = 0; dae->mDiscreteData && i < input->mD.mN; ++i)
        input->mD.mX[i] = dae->mDiscreteData[i].mICValue;
    if (dae->mTrimResiduals(dae, input.get(), residuals.get()) != nullptr) return pmu::string();
    double const* r = residuals->mX;
    uint32_t const d = dae->NumDifferentialStates;
    std::vector<uint32_t> fixing, constrained;
    for (uint32_t row : equations.fixing())
        if (equations.broken(row, r[row - d], x)) fixing.push_back(row);
    for (std::size_t k = 0; constraints && k < equations.constraints().size(); ++k) {
        uint32_t const row = equations.constraints()[k];
        if (equations.broken(row, r[dae->NumStates - d + k], x)) constrained.push_back(row);
    }
    std::vector<std::string> parts;
    // "the initial value(s) of <states> break(s) <what> the equations of <owners> ..."
    auto clause = [&](std::vector<uint32_t> const& rows, bool constraint) {
        if (rows.empty()) return;
        std::vector<std::string_view> states, owners;
        equations.name(rows, states, owners);
        bool const single = distinct(states) == 1;
        std::string text =
            std::string(single ? "the initial value of " : "the initial values of ") +
            listed(states) + (single ? " breaks " : " break ");
        if (constraint)
            text += std::string(rows.size() == 1 ? "the constraint" : "the constraints") +
                    " that the equations of " + listed(owners) + " place on " +
                    (single ? "it" : "them");
        else
            text +=
                "the equations of " + listed(owners) + ", which fix " + (single ? "it" : "them");
        parts.push_back(std::move(text));
    };
    clause(fixing, false);
    clause(constrained, true);
    return sentence(parts);
}

pmu::MessageException with_diagnosis(pmu::Exception const& error, pmu::string const& diagnosis) {
    if (diagnosis.empty()) return pmu::MessageException(error, error.stack());
    pmu::string text = diagnosis;
    text += " ";
    text += error.message();
    pmu::MessageException out(pmu::string(error.id()), text, error.stack());
    for (unsigned long k = 0; k < error.numCauses(); ++k) out.addCause(error.cause(k));
    return out;
}

}  // namespace network_engine
