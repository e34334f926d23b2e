// The function family: S, F and VMF, and the row scale of function rows.
#include "netkernel/eval/impl/EquationMethods.hpp"

namespace network_engine {

double FunctionRowScale::of(EquationEntry const& e, EquationDataManager const& data) {
    return data.getRowScales()[e.index];
}

namespace {

bool registerFunctionMethods() {
    RuntimeMethodFactory* factory = RuntimeMethodFactory::get();
    factory->registerCreator(NE_DS_METHOD_S, &createMethod<SMethod>);
    factory->registerCreator(NE_DS_METHOD_F, &createMethod<FMethod>);
    factory->registerCreator(NE_DS_METHOD_VMF, &createMethod<VmfMethod>);
    return true;
}

bool const gFunctionMethodsRegistered = registerFunctionMethods();

}  // namespace

}  // namespace network_engine
