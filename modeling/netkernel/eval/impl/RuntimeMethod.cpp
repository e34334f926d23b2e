/*
 * Makes the runtime methods of an evaluator by id. A registered creator builds the method; when
 * none yields one, create falls back to a stub that carries the id, so its callers need no null
 * check.
 */
#include "netkernel/eval/RuntimeMethod.hpp"

#include "netkernel/eval/DsIrBuilder.hpp"
#include "netkernel/eval/Evaluator.hpp"

namespace network_engine {

MethodOutputVisitor::~MethodOutputVisitor() = default;
MethodOutputIrInfo::~MethodOutputIrInfo() = default;

RuntimeMethod::RuntimeMethod(Evaluator& evaluator)
    : Base(evaluator.getContext()), fEvaluator(&evaluator) {}

RuntimeMethod::~RuntimeMethod() = default;

StubRuntimeMethod::StubRuntimeMethod(Evaluator& evaluator, NeDsMethodIdTag id)
    : RuntimeMethod(evaluator), fId(id) {}

StubRuntimeMethod::~StubRuntimeMethod() = default;

RuntimeMethodFactory* RuntimeMethodFactory::get() {
    // Made on first use, so registration may precede any other call, and never deleted.
    static RuntimeMethodFactory* instance = new RuntimeMethodFactory;
    return instance;
}

RuntimeMethod* RuntimeMethodFactory::create(int id, Evaluator& evaluator) const {
    RuntimeMethod* method = KindFactory::create(id, evaluator);
    return method ? method : new StubRuntimeMethod(evaluator, static_cast<NeDsMethodIdTag>(id));
}

RuntimeMethodFactory::Creator RuntimeMethodFactory::exchangeCreator(int id, Creator creator) {
    // Null also means that the entry was empty; passing a null creator empties it again.
    if (id < 0 || id >= NE_DS_NUM_METHODS) return nullptr;
    Creator old = entry(id);
    entry(id) = creator;
    return old;
}

DsIrBuilder::DsIrBuilder(Context const& context) : Base(context) {}

DsIrBuilder::~DsIrBuilder() = default;

}  // namespace network_engine
