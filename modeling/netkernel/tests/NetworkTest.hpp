// The fixture of the network tests: the translational library, a network, small component
// schemas made on the spot, and compilations whose builder stays inspectable after a failure.
#ifndef NETKERNEL_TESTS_NETWORKTEST_HPP
#define NETKERNEL_TESTS_NETWORKTEST_HPP

#include <functional>
#include <map>
#include <tuple>

#include "KernelTest.hpp"
#include "coreutil/Hasher.hpp"
#include "netkernel/system/impl/EquationSystemInternal.hpp"
#include "netkernel/testsupport/TranslationalLibrary.hpp"

namespace netkernel_test {

using namespace network_engine;

// Set-up code from a function.
struct SetupFunction : LibraryElementSetupInfo {
    explicit SetupFunction(std::function<void(LibraryElementBuilder&, unsigned long)> f)
        : fF(std::move(f)) {}
    void setup(LibraryElementBuilder& builder, unsigned long level) override { fF(builder, level); }
    std::function<void(LibraryElementBuilder&, unsigned long)> fF;
};

struct SetupEquationFunction : LibraryElementSetupEquation {
    explicit SetupEquationFunction(std::function<void(LibraryElementBuilder&)> f)
        : fF(std::move(f)) {}
    void setup(LibraryElementBuilder& builder) override { fF(builder); }
    std::function<void(LibraryElementBuilder&)> fF;
};

// A hasher that keeps the bytes it is given.
class RecordingHasher : public pmu::Hasher {
public:
    void hashValue(pmu::vector<unsigned int>& words) override {
        flush();
        words.assign(1, static_cast<unsigned int>(bytes.size()));
    }
    std::string const& recorded() {
        flush();
        return bytes;
    }
    std::string bytes;

protected:
    void hashBytes(unsigned char const* begin, unsigned char const* end) override {
        bytes.append(begin, end);
    }
};

// The names a visit of an assembly yields, in order.
inline std::vector<std::string> visitOrder(Assembly const& assembly) {
    struct Names : Assembly::GenericVisitor {
        std::vector<std::string> names;
        void visit(AssemblyItem const& item) override { names.push_back(item.getName().str()); }
    } names;
    assembly.visit(names);
    return names.names;
}

// The four words of the network's MD5 structural hash.
inline std::vector<unsigned int> digestOf(Network const& network) {
    pmu::MD5Hasher hasher;
    network.hash(hasher);
    pmu::vector<unsigned int> words;
    hasher.hashValue(words);
    return std::vector<unsigned int>(words.begin(), words.end());
}

// The factor r of a recorded equality a = r b between elements of two variables, or 0 when
// there is none.
inline double relation(EquationSystemInternal const& s, SolverVariable const* a,
                       SolverVariable const* b) {
    for (unsigned long i = 0; i < s.getNumEqualities(); ++i) {
        EquationSystemInternal::Equality const& e = s.getEquality(i);
        SolverVariable const* first = &s.getElement(e.first)->getSolverVariable();
        SolverVariable const* second = &s.getElement(e.second)->getSolverVariable();
        if (first == a && second == b) return e.scale;
        if (first == b && second == a) return 1.0 / e.scale;
    }
    return 0.0;
}

// One compilation driven by hand, as the network's build drives it, whose unfinished system
// can be read after a failure.
class Compilation {
public:
    explicit Compilation(Network& network)
        : fCompileData(network.getAssembly().createCompileData(nullptr)),
          fBuilder(new EquationSystemBuilderImpl(
              network.getContext(), network.getName(),
              [](AssemblyItem const* item) { return item->getPath(); },
              [](AssemblyItem const* item) { return item->getObject(); }, nullptr)) {
        failure = buildFailure([&] {
            fCompileData->build(*fBuilder);
            fCompileData->resolveData();
        });
    }
    ~Compilation() {
        fBuilder.reset();
        Base::destroy(fCompileData);
    }

    EquationSystemInternal& system() const { return *fBuilder->getSystem(); }
    // The variable a dotted path below the root assembly names.
    SolverVariable* variable(std::string const& path) const {
        SolverVariablePath components;
        std::string::size_type start = 0;
        for (;;) {
            std::string::size_type dot = path.find('.', start);
            components.push_back(pmu::string(path.substr(start, dot - start)));
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        return fCompileData->getAssembly().lookupSolverVariable(*fCompileData, components.begin(),
                                                                components.end());
    }
    AssemblyCompileData& compileData() const { return *fCompileData; }
    std::vector<std::string> ids() const {
        return failure ? idsOf(*failure) : std::vector<std::string>();
    }

    // Equations per (origin path, flags, kind): kind "zero" for an element set to zero, "equal"
    // for an equality of two elements, "group" for an equation of a group.
    using Key = std::tuple<std::string, uint32_t, std::string>;
    std::map<Key, int> equations() const {
        std::map<Key, int> counts;
        EquationSystemInternal& s = system();
        for (unsigned long i = 0; i < s.getNumEqualities(); ++i) {
            EquationSystemInternal::Equality const& e = s.getEquality(i);
            unsigned long const zeroId = s.getZeroElement()->getId();
            bool zero = e.first == zeroId || e.second == zeroId;
            ++counts[Key(originOf(e.info), e.flags, zero ? "zero" : "equal")];
        }
        for (unsigned long i = 0; i < s.getNumEquationGroups(); ++i) {
            EquationGroup const& g = *s.getEquationGroup(i);
            counts[Key(g.getPath().str(), g.getFlags(), "group")] +=
                static_cast<int>(g.getNumEquations());
        }
        return counts;
    }
    static std::string originOf(EquationGroupInfo const* info) {
        AssemblyItem const* item = info ? info->getAssemblyItem() : nullptr;
        return item ? item->getPath().str() : "";
    }

    BuildExceptionPtr failure;

private:
    AssemblyCompileData* fCompileData;
    std::unique_ptr<EquationSystemBuilderImpl> fBuilder;
};

class NetworkTest : public KernelTest {
protected:
    NetworkTest() : library(t), network(context().createNetwork("net")) {}

    Assembly& root() { return network->getAssembly(); }
    LibraryElement& element(ElementSchema const& schema, std::string const& name,
                            Assembly* in = nullptr) {
        return dynamic_cast<LibraryElement&>(
            *(in ? *in : root()).addItem(AssemblyItemTypeId::LIBRARY_ELEMENT, name, &schema));
    }
    InteriorNode& node(std::string const& name, DomainSchema const* domain = nullptr,
                       Assembly* in = nullptr) {
        return dynamic_cast<InteriorNode&>(*(in ? *in : root())
                                                .addItem(AssemblyItemTypeId::INTERIOR_NODE, name,
                                                         domain ? domain : &library.domain));
    }
    // An element schema whose set-up code is f.
    ElementSchema& component(std::string const& name,
                             std::function<void(LibraryElementBuilder&, unsigned long)> f = {}) {
        ElementSchema& schema = library.newElement(name, "test." + name);
        if (f) {
            setups.emplace_back(new SetupFunction(std::move(f)));
            schema.setSetupInfo(setups.back().get());
        }
        return schema;
    }
    // A setup equation that lives as long as the test.
    LibraryElementSetupEquation* equation(std::function<void(LibraryElementBuilder&)> f) {
        equations.emplace_back(new SetupEquationFunction(std::move(f)));
        return equations.back().get();
    }
    // The built system; a failure is reported as a test failure and gives null.
    SystemPtr build(Network& n) {
        EquationSystem* system = nullptr;
        BuildExceptionPtr failure = buildFailure([&] { system = n.build(); });
        EXPECT_EQ(nullptr, failure.get()) << (failure ? idsOf(*failure).front() : "");
        return SystemPtr(system);
    }
    static EquationSystemInternal& internal(EquationSystem& system) {
        return static_cast<EquationSystemInternal&>(system);
    }

    TranslationalLibrary library;
    NetworkPtr network;
    std::vector<std::unique_ptr<SetupFunction>> setups;
    std::vector<std::unique_ptr<SetupEquationFunction>> equations;
};

}  // namespace netkernel_test

#endif
