// The declaration of a custom equation: the run-time block's name, the parameters it reads by
// name and its inputs (element variables and time), in order. The host class that builds one
// comes separately; the record is what the equation managers compare and copy.
#ifndef NETWORK_ENGINE_CUSTOMEQUATIONINFO_HPP
#define NETWORK_ENGINE_CUSTOMEQUATIONINFO_HPP

#include <cstddef>
#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

class NETHOST_EXPORT CustomEquationInputVisitor {
public:
    virtual ~CustomEquationInputVisitor();
    virtual void visitTime() = 0;
    virtual void visitVariable(pmu::string const& name, int64_t index) = 0;
};

class NETHOST_EXPORT CustomEquationParameterVisitor {
public:
    virtual ~CustomEquationParameterVisitor();
    virtual void visit(pmu::string const& name) = 0;
};

class NETHOST_EXPORT CustomEquationInput : public pmu::AllocatorBase {
public:
    virtual ~CustomEquationInput();
    virtual void accept(CustomEquationInputVisitor& visitor) const = 0;
    // A new copy owned by the caller.
    virtual CustomEquationInput* clone() const = 0;
};

class NETHOST_EXPORT CustomEquationVariableInput : public CustomEquationInput {
public:
    CustomEquationVariableInput(pmu::string const& name, int64_t index) : fName(name), fIndex(index) {}
    void accept(CustomEquationInputVisitor& visitor) const override { visitor.visitVariable(fName, fIndex); }
    CustomEquationInput* clone() const override { return new CustomEquationVariableInput(fName, fIndex); }

private:
    pmu::string fName;
    int64_t fIndex;
};

class NETHOST_EXPORT CustomEquationTimeInput : public CustomEquationInput {
public:
    void accept(CustomEquationInputVisitor& visitor) const override { visitor.visitTime(); }
    CustomEquationInput* clone() const override { return new CustomEquationTimeInput; }
};

class NETHOST_EXPORT CustomEquationInfo : public pmu::AllocatorBase {
public:
    explicit CustomEquationInfo(pmu::string const& name) : fName(name) {}
    // Clones every input.
    CustomEquationInfo(CustomEquationInfo const& other);
    CustomEquationInfo& operator=(CustomEquationInfo const&) = delete;
    virtual ~CustomEquationInfo();

    pmu::string const& getName() const { return fName; }
    void addParameter(pmu::string const& name) { fParameters.push_back(name); }
    void addVariable(pmu::string const& name, int64_t index) {
        fInputs.push_back(new CustomEquationVariableInput(name, index));
    }
    void addTime() { fInputs.push_back(new CustomEquationTimeInput); }
    void visitParameters(CustomEquationParameterVisitor& visitor) const;
    void visitInputs(CustomEquationInputVisitor& visitor) const;
    std::size_t getNumParameters() const { return fParameters.size(); }
    std::size_t getNumInputs() const { return fInputs.size(); }

    // The same block name, parameter names and inputs, in the same order.
    bool isSameDeclaration(CustomEquationInfo const& other) const;

private:
    pmu::string fName;
    pmu::vector<pmu::string> fParameters;
    pmu::vector<CustomEquationInput*> fInputs;
};

}  // namespace network_engine

#endif
