#include "coreutil/pmu.h"
#include "lang/langtrans/MStatementBuilder.hpp"
#include "ModelSections.hpp"
#include "NodeKind.hpp"

namespace dnvl {

namespace {

pmu::string const& setupName() {
    static pmu::string const name("setup");
    return name;
}

pmu::string const& equationName() {
    static pmu::string const name("equation");
    return name;
}

// Members, and the names the host reaches through the component, are fields of the
// component object in setup code.
class SetupExpressionBuilderConfig : public MExpressionBuilderConfig {
public:
    SetupExpressionBuilderConfig(pmu::string const& self, TranslationContext& context)
        : fThis(self), fContext(&context) {}
    pmu::string timeText() override {
        pmu_assertion("shouldn't get here", "model/SetupTranslator", 38);
        return pmu::string();
    }
    pmu::string identifierText(pmu::string const& text) override {
        if (fContext->isMember(text) || fContext->environment().isReservedName(text))
            return fThis + "." + text;
        return text;
    }

private:
    pmu::string const& fThis;
    TranslationContext* fContext;
};

class SetupStatementWriter : public MStatementWriter {
public:
    explicit SetupStatementWriter(BufferWriter* out) : fOut(out) {}
    void writeStatement(pmu::string const& text, unsigned long line) override {
        fOut->writeLine(text, line);
    }
    void writeEquation(pmu::string const&, pmu::string const&, unsigned long) override {
        pmu_assertion("shouldn't get here", "model/SetupTranslator", 72);
    }

private:
    BufferWriter* fOut;
};

// Members are fields of the component object, time a field of the system object.
class EquationExpressionBuilderConfig : public MExpressionBuilderConfig {
public:
    EquationExpressionBuilderConfig(pmu::string const& self, pmu::string const& sys,
                                    TranslationContext& context)
        : fThis(self), fSys(sys), fContext(&context) {}
    pmu::string timeText() override { return fSys + ".t"; }
    pmu::string identifierText(pmu::string const& text) override {
        return fContext->isMember(text) ? fThis + "." + text : text;
    }

private:
    pmu::string const& fThis;
    pmu::string const& fSys;
    TranslationContext* fContext;
};

// Every equation appends one element to the result list.
class EquationStatementWriter : public MStatementWriter {
public:
    EquationStatementWriter(pmu::string const& result, BufferWriter* out)
        : fResult(result), fOut(out) {}
    void writeStatement(pmu::string const& text, unsigned long line) override {
        fOut->writeLine(text, line);
    }
    void writeEquation(pmu::string const& left, pmu::string const& right,
                       unsigned long line) override {
        fOut->writeLine(fResult + "=[" + fResult + ";dnv_equation(" + left + "," + right + ")];",
                        line);
    }

private:
    pmu::string const& fResult;
    BufferWriter* fOut;
};

// Builds a statement list through a section's configuration and sink.
void writeStatements(MExpressionBuilderConfig& config, MStatementWriter& sink,
                     ParseTree const& statements) {
    MExpressionBuilder* expressions = MExpressionBuilder::create(config);
    try {
        MStatementBuilder builder(sink, *expressions);
        builder.visitStatements(statements);
    } catch (...) {
        delete expressions;
        throw;
    }
    delete expressions;
}

}  // namespace

void SetupTranslator::translate(TranslationContext& context, ParseTree const& model) {
    bool const setup = hasSetup(model);
    bool const equations = hasEquations(model);
    if (!setup && !equations) return;
    BufferWriter* out = context.writer();
    pmu::string const self = context.uniqueName("this");
    pmu::vector<pmu::string> bases;
    fEnvironment->setupInputArgs(bases);
    pmu::vector<pmu::string> names{self};
    pmu::vector<pmu::string> const args = uniqueNames(context, bases);
    names.insert(names.end(), args.begin(), args.end());
    out->writeLine("function " + setupName() + argumentList(names), BufferWriter::NO_LINE);
    if (setup) {
        ParseTree const& definition = setupFunction(model);
        unsigned long const line = definition.child(0).line();
        if (setupName() != definition.child(2).identifier())
            context.throwError("dnvl:setup:InvalidSetupName", line, setupName(), pmu::string());
        if (!isKind(definition.child(1), NonTerminal::FcnNoOutputs))
            context.throwError("dnvl:setup:IllegalSetupArguments", line, "outputs", pmu::string());
        if (!isKind(definition.child(3), NonTerminal::NoFcnInputs))
            context.throwError("dnvl:setup:IllegalSetupArguments", line, "inputs", pmu::string());
        SetupExpressionBuilderConfig config(self, context);
        SetupStatementWriter sink(out);
        writeStatements(config, sink, definition.child(5));
    }
    if (equations) out->writeLine(fEnvironment->equationCall(self, args), BufferWriter::NO_LINE);
    out->writeLine("end", BufferWriter::NO_LINE);
}

void EquationTranslator::translate(TranslationContext& context, ParseTree const& model) {
    if (!hasEquations(model)) return;
    ParseTree const& block = equationBlock(model);
    BufferWriter* out = context.writer();
    pmu::string const result = context.uniqueName("e");
    pmu::string const sys = context.uniqueName("sys");
    pmu::string const self = context.uniqueName("this");
    EquationExpressionBuilderConfig config(self, sys, context);
    EquationStatementWriter sink(result, out);
    out->writeLine("function " + result + "=" + equationName() + "(" + sys + "," + self + ")",
                   block.child(0).line());
    out->writeLine(result + "=[];", BufferWriter::NO_LINE);
    writeStatements(config, sink, block.child(1));
    out->writeLine("end", block.child(2).line());
}

}  // namespace dnvl
