// Control of the class-system stand-in: the test dispatcher that calls methods the way the
// host does, property access by name with host arrays, and the type repository's
// conversions. Only stand-ins and tests include this header.
#ifndef CORVEX_STANDIN_QOBS_HPP
#define CORVEX_STANDIN_QOBS_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "corvex/qobs.hpp"

namespace corvex_standin {
namespace qobs {

// Puts back the built-in conversions, clears the dispatch log and any pending failure. Packages, classes and
// instances stay (libraries register their classes once).
QOBS_EXPORT void reset();

// ---- Dispatcher
struct QOBS_EXPORT InvokeResult {
    uint32_t count = 0;              // the number of outputs the method reported
    std::vector<uint64_t> outputs;   // one slot per output of the signature (at least one)
};

// Calls a method as the host does. The method is looked up by name in the class (its own
// methods, then its superclasses'). A method whose name is the class's bare name is the
// constructor: a new instance is created first and put into output slot 0 as a 1 x 1 object
// array of the class (the caller owns that array whatever count the constructor reports; the
// instance lives until destroyed). Other
// methods are first-argument dispatched unless static: the first input must be accepted by the
// signature's first input type (a class name: an object array of that class or a subclass;
// "handle scalar": a 1 x 1 object array; "any": anything). Among the accepted methods the
// first whose input count is that of the call wins, else the first accepted one (the method
// then sees the call as it is). No method of that name, or none accepted:
// "qobs:dispatch:NoSuchMethod". An unknown class: "qobs:dispatch:UnknownClass". A
// COSMsgException of the method becomes a host error with its id and text.
QOBS_EXPORT InvokeResult invoke(const std::string& className, const std::string& method,
                                const std::vector<uint64_t>& inputs);
// The calls made through invoke, as "Class.method/inputs".
QOBS_EXPORT const std::vector<std::string>& dispatchLog();

// ---- Words of invoke slots (see qobs::factory)
QOBS_EXPORT uint64_t word(double d);
QOBS_EXPORT uint64_t word(int32_t i);
QOBS_EXPORT uint64_t word(bool b);
QOBS_EXPORT uint64_t word(const cxArray* a);
QOBS_EXPORT cxArray* arrayOf(uint64_t w);

// A new 1 x 1 object array holding the instance (the caller owns the array).
QOBS_EXPORT cxArray* handleOf(::qobs::COSInterfacePtr instance);

// ---- Properties by name, as host code sets and reads them (public client)
// "qobs:property:UnknownProperty" for a name the class does not have.
QOBS_EXPORT void setProperty(::qobs::COSInterfacePtr object, const std::string& property,
                             const cxArray* value);
QOBS_EXPORT cxArray* getProperty(::qobs::COSInterfacePtr object, const std::string& property);
// The factory value as a host array, or null when the property has none.
QOBS_EXPORT cxArray* getFactoryValue(::qobs::COSClass* cls, const std::string& property);

// ---- Type repository
// Removes the conversion between the two types until the next reset.
QOBS_EXPORT void removeConversion(const std::string& from, const std::string& to);

// The next COSInterface::setProperty throws COSMsgException with this id and text (once).
QOBS_EXPORT void failNextPropertySet(const std::string& id, const std::string& text);

// ---- Instances
QOBS_EXPORT long liveInstances();  // instances of every class not yet destroyed

}  // namespace qobs
}  // namespace corvex_standin

#endif
