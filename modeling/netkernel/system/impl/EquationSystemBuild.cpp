// The build of an equation system: from what the network's items added (elements, groups and
// equalities) to the system the solver sees.
#include <algorithm>

#include "coreutil/pmu.h"
#include "netkernel/foundation/Context.hpp"
#include "netkernel/foundation/ObjectDescriptor.hpp"
#include "netkernel/system/Scope.hpp"
#include "netkernel/system/SolverVariable.hpp"
#include "netkernel/system/VariableElement.hpp"
#include "netkernel/system/impl/EquationSystemInternal.hpp"

namespace network_engine {

namespace {

unsigned long const kNone = ~0ul;

// Marks the differential input of every equation and the reinitializable inputs of every
// group; only state elements accept the marks.
class TagDifferentialReinitializableElements : public EquationGroupVisitor {
public:
    void visit(EquationGroup& group) override {
        for (std::size_t i = 0; i < group.getNumEquations(); ++i) {
            std::size_t input = group.getEquation(i).getDifferentialInput();
            if (input != kNone) group.getInput(input)->setDifferential();
        }
        for (std::size_t input : group.getReinitializableInputs()) {
            if (VariableElement* element = group.getInput(input))
                element->setReinitializable();
            else
                pmu_assertion("reinitializable input within the group's inputs", __FILE__,
                              __LINE__);
        }
    }
};

// Numbers the groups in creation order and their equations: an equation that defines a state
// derivative takes the row of its differential state, every other one the next free row.
class CollectEquations : public EquationGroupVisitor {
public:
    CollectEquations(pmu::vector<Equation*>& equations, pmu::vector<uint32_t>& made,
                     unsigned long numDifferential)
        : fEquations(equations), fMade(made), fNumDifferential(numDifferential) {
        fEquations.assign(numDifferential, nullptr);
        fMade.clear();
    }

    void visit(EquationGroup& group) override {
        group.setIndex(fCounter++);
        for (std::size_t i = 0; i < group.getNumEquations(); ++i) {
            Equation& equation = group.getEquation(i);
            std::size_t input = equation.getDifferentialInput();
            unsigned long row =
                input == kNone ? kNone : group.getInput(input)->getSpaceIndex(SolverVariableId::X);
            if (row == kNone || row >= fNumDifferential) {
                if (row != kNone)
                    pmu_assertion("a differential input is a differential state", __FILE__,
                                  __LINE__);
                equation.setIndex(fEquations.size());
                fMade.push_back(static_cast<uint32_t>(fEquations.size()));
                fEquations.push_back(&equation);
                continue;
            }
            // Keeping only the later claim would drop the earlier equation from the residual.
            if (fEquations[row]) reportClaimedTwice(*group.getInput(input));
            equation.setIndex(row);
            fMade.push_back(static_cast<uint32_t>(row));
            fEquations[row] = &equation;
        }
    }

private:
    static void reportClaimedTwice(VariableElement const& state) {
        pmu::string path;
        state.getSolverVariable().buildPath(path);
        state.getContext().error("network_engine:equation:DifferentialStateClaimedTwice", path,
                                 std::to_string(state.getIndex()), "", "");
    }

    pmu::vector<Equation*>& fEquations;
    pmu::vector<uint32_t>& fMade;
    unsigned long fNumDifferential;
    std::size_t fCounter = 0;
};

// The two-ended swap partition of [first, last): the passing elements end up in front, in an
// order this exact procedure fixes (it orders the solver's vectors).
template <class T, class Test>
T* partition(T* first, T* last, Test test) {
    for (;;) {
        while (first != last && test(*first)) ++first;
        if (first == last) break;
        --last;
        while (last != first && !test(*last)) --last;
        if (last == first) break;
        std::swap(*first, *last);
        ++first;
    }
    return first;
}

// Passes over every element read each one, its state and its variable: asked from memory
// ahead of their turn, the element first, since it says where the other two lie. A turn is
// short, and memory is a good many turns away.
void prefetchElement(pmu::vector<VariableElement*> const& elements, std::size_t at) {
    if (at + 32 < elements.size()) __builtin_prefetch(elements[at + 32]);
    if (at + 16 < elements.size()) {
        VariableElement const& ahead = *elements[at + 16];
        ahead.prefetchState();
        __builtin_prefetch(&ahead.getSolverVariable());
    }
}

// What the classification asks of an element, read once.
struct Classified {
    VariableElement* element;
    SolverVariable const* variable;
    SolverVariableId::Type kind;  // of its variable
    bool independent;
    bool differential;
    uint32_t made;  // its position among the elements, which is the order they were made in
};

}  // namespace

void EquationSystemInternal::build() {
    if (fBuilt) {
        pmu_assertion("an equation system is built once", __FILE__, __LINE__);
        return;
    }
    tagElements();
    resolveEqualities();
    createIoElements();
    classifyElements();
    makeIoRecords(NE_INPUT_IO_TYPE);
    makeIoRecords(NE_OUTPUT_IO_TYPE);
    collectEquations();
    fBuilt = true;
}

void EquationSystemInternal::tagElements() {
    TagDifferentialReinitializableElements tagger;
    visitEquationGroups(tagger);
}

// The tree order of the scope items (ScopeItem::operator<) as a number in each item: the tree
// read level by level, the children of each scope by their index, so that an item's number
// is below those of the deeper items and, among items of its depth, orders them as their
// first different ancestors.
void EquationSystemInternal::numberTreeOrder() const {
    pmu::vector<ScopeItem const*> queue{&getRootScope()};
    for (std::size_t next = 0; next < queue.size(); ++next) {
        // Children lie in memory in the order they were made, which is their order here.
        if (next + 8 < queue.size()) __builtin_prefetch(queue[next + 8]);
        ScopeItem const* item = queue[next];
        item->setTreeOrder(next);
        if (item->getScopeItemId() == 0)
            static_cast<Scope const*>(item)->getScopeData().appendChildrenInOrder(queue);
    }
}

// A weighted union-find over global indices: a factor states child = factor * parent.
void EquationSystemInternal::resolveEqualities() {
    unsigned long n = fElements.size();
    pmu::vector<unsigned long> parent(n);
    pmu::vector<double> factor(n, 1.0);
    for (unsigned long i = 0; i < n; ++i) parent[i] = i;
    // The root of j and the product of the factors on the way there.
    auto find = [&](unsigned long j, double& product) {
        product = 1.0;
        while (parent[j] != j) {
            product *= factor[j];
            j = parent[j];
        }
        return j;
    };

    // The element order (VariableElement::operator<) as keys by global index: known elements
    // first, then the tree order of the variables, then the index within the variable. Nothing
    // here changes what an element knows or where its variable stands.
    struct Key {
        unsigned long unknown, variable, index;
        bool operator<(Key const& other) const {
            if (unknown != other.unknown) return unknown < other.unknown;
            if (variable != other.variable) return variable < other.variable;
            return index < other.index;
        }
    };
    pmu::vector<Key> keys(n, Key{0, 0, 0});
    numberTreeOrder();
    for (unsigned long j = 0; j < n; ++j) {
        prefetchElement(fElements, j);
        VariableElement const& e = *fElements[j];
        keys[j] = Key{e.isKnown() ? 0ul : 1ul, e.getSolverVariable().getTreeOrder(), e.getIndex()};
    }

    // Stable, so that records equal in both keys keep the order they were stated in.
    struct Sorted {
        Key first, second;
        unsigned long position;
    };
    pmu::vector<Sorted> sorted(fEqualities.size());
    for (unsigned long k = 0; k < sorted.size(); ++k)
        sorted[k] = Sorted{keys[fEqualities[k].first], keys[fEqualities[k].second], k};
    std::sort(sorted.begin(), sorted.end(), [](Sorted const& x, Sorted const& y) {
        if (x.first < y.first) return true;
        if (y.first < x.first) return false;
        if (x.second < y.second) return true;
        if (y.second < x.second) return false;
        return x.position < y.position;
    });

    for (Sorted const& s : sorted) {
        Equality const& record = fEqualities[s.position];
        double fa, fb;
        unsigned long ra = find(record.first, fa);
        unsigned long rb = find(record.second, fb);
        double r = (record.scale * fb) / fa;  // ra = r * rb
        VariableElement& a = *fElements[ra];
        VariableElement& b = *fElements[rb];
        if (ra == rb) {
            // The record closes a cycle: it is implied when r is 1, and otherwise states
            // (1 - r) a = 0, which must not be lost.
            if (r != 1.0) addEqualGroup(a, a, record.info, record.flags, r);
        } else if (keys[ra].unknown == 0 && keys[rb].unknown == 0) {
            addEqualGroup(a, b, record.info, record.flags, r);
        } else if (keys[ra] < keys[rb]) {
            parent[rb] = ra;
            factor[rb] = fa / (fb * record.scale);
        } else {
            parent[ra] = rb;
            factor[ra] = r;
        }
    }

    for (unsigned long j = 0; j < n; ++j) {
        prefetchElement(fElements, j);
        double f;
        unsigned long r = find(j, f);
        if (r != j) fElements[j]->setEqual(*fElements[r], f);
    }
    // Resolved: the elements and the groups made here say all the records said.
    pmu::vector<Equality>().swap(fEqualities);
}

// Every element of a system input or output gets made before the elements are numbered, so
// that none of them lacks a space index.
void EquationSystemInternal::createIoElements() {
    for (VariableMap const* map : {&fInputs, &fOutputs})
        for (auto const& entry : *map)
            for (unsigned long i = 0; i < entry.second->getDimension().getNumElements(); ++i)
                entry.second->getElement(i);
}

void EquationSystemInternal::classifyElements() {
    pmu::vector<Classified> all(fElements.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        prefetchElement(fElements, i);
        VariableElement* e = fElements[i];
        SolverVariable const& variable = e->getSolverVariable();
        all[i] = Classified{e, &variable, variable.getSolverVariableId(), e->isIndependent(),
                            e->isDifferential(), static_cast<uint32_t>(i)};
    }
    Classified* begin = all.data();
    Classified* independent =
        partition(begin, begin + all.size(), [](Classified const& e) { return e.independent; });
    Classified* time = partition(begin, independent, [](Classified const& e) {
        return e.kind == SolverVariableId::T;
    });
    Classified* inputs = partition(time, independent, [](Classified const& e) {
        return e.kind == SolverVariableId::U;
    });
    Classified* differential =
        partition(inputs, independent, [](Classified const& e) { return e.differential; });
    Classified* algebraic = partition(differential, independent, [](Classified const& e) {
        return e.kind == SolverVariableId::X && !e.differential;
    });

    // Each variable once, in the order its first differential element comes; variables are
    // told apart by their tree order, which the resolution of the equalities numbered.
    pmu::vector<bool> checked;
    for (Classified* e = inputs; e != differential; ++e) {
        if (differential - e > 16) __builtin_prefetch(e[16].variable);
        SolverVariable const* variable = e->variable;
        unsigned long const order = variable->getTreeOrder();
        if (order == ~0ul) {
            variable->checkPartialDifferential();
            continue;
        }
        if (order >= checked.size()) checked.resize(order + 1, false);
        if (!checked[order]) variable->checkPartialDifferential();
        checked[order] = true;
    }
    fNumDifferentialStates = differential - inputs;

    auto assign = [](pmu::vector<VariableElement*>& list, Classified* from, Classified* to) {
        list.clear();
        list.reserve(to - from);
        for (Classified* e = from; e != to; ++e) list.push_back(e->element);
    };
    assign(fSolverElements[SolverVariableId::T], begin, time);
    assign(fSolverElements[SolverVariableId::U], time, inputs);
    assign(fSolverElements[SolverVariableId::X], inputs, algebraic);
    assign(fSolverElements[SolverVariableId::D], algebraic, independent);

    // The partitions leave the lists in an order unrelated to where the elements lie in
    // memory. Each element learns its space index, and each list records its positions, in
    // the order the elements were made, so that passes over every element of a list read
    // them as they lie rather than one cache miss each.
    Classified* const starts[] = {begin, time, inputs, algebraic, independent};
    SolverVariableId::Type const kinds[] = {SolverVariableId::T, SolverVariableId::U,
                                            SolverVariableId::X, SolverVariableId::D};
    pmu::vector<uint32_t> at(all.size());
    for (std::size_t q = 0; q < all.size(); ++q) at[all[q].made] = static_cast<uint32_t>(q);
    for (int k = 0; k < 4; ++k) fSolverOrderOfCreation[kinds[k]].reserve(starts[k + 1] - starts[k]);
    for (std::size_t made = 0; made < all.size(); ++made) {
        prefetchElement(fElements, made);
        Classified const* const e = begin + at[made];
        if (e >= independent) continue;
        int k = 0;
        while (e >= starts[k + 1]) ++k;
        auto const index = static_cast<uint32_t>(e - starts[k]);
        // The element made at that turn: its record, where the partitions left it, is not read.
        fElements[made]->setSpaceIndex(index);
        fSolverOrderOfCreation[kinds[k]].push_back(index);
    }
}

void EquationSystemInternal::makeIoRecords(int ioType) {
    VariableMap const& map = ioType == NE_INPUT_IO_TYPE ? fInputs : fOutputs;
    pmu::vector<NeDsIoInfo>& records = fIoRecords[ioType];
    records.assign(map.size(), NeDsIoInfo{});
    unsigned long i = 0;
    for (auto const& entry : map) {
        SolverVariable const& variable = *entry.second;
        pmu::Dimension const& d = variable.getDimension();
        NeDsIoInfo& record = records[i++];
        record.mName = fStrings.addString(variable.getName());
        record.mM = static_cast<uint32_t>(d.m());
        record.mN = static_cast<uint32_t>(d.n());
        record.mUnit = fStrings.addString(variable.getUnit().convertToString());
        ObjectDescriptor const* object = variable.getObject();
        record.mDescriptor = object ? fStrings.addString(object->getDescriptorText()) : nullptr;

        pmu::vector<int32_t> indices;
        for (unsigned long row = 0; row < d.m(); ++row) {
            for (unsigned long column = 0; column < d.n(); ++column) {
                VariableElement* element = variable(row, column);
                if (ioType == NE_INPUT_IO_TYPE) {
                    unsigned long index = element->getSpaceIndex(SolverVariableId::U);
                    indices.push_back(index == kNone ? -1 : static_cast<int32_t>(index));
                } else {
                    indices.push_back(static_cast<int32_t>(fOutputElements.size()));
                    fOutputElements.push_back(element);
                }
            }
        }
        if (indices.empty()) continue;
        fIndexStorage.push_back(indices);
        record.mIndex = fIndexStorage.back().data();
    }
}

void EquationSystemInternal::collectEquations() {
    CollectEquations collector(fEquations, fEquationOrderOfCreation, fNumDifferentialStates);
    visitEquationGroups(collector);
}

}  // namespace network_engine
