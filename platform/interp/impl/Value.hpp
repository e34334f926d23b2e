// The values of the host-language interpreter: host arrays shared by reference count among
// the variables that hold them, and among the cells and structs that hold them as elements
// (the array stand-in's shared arrays), copied only before one of them changes a shared array.
#ifndef CORVEX_INTERP_VALUE_HPP
#define CORVEX_INTERP_VALUE_HPP

#include <cstddef>
#include <string>
#include <vector>

#include "corvex/cx.h"

namespace interpi {
namespace lang {

class Value {
public:
    Value() = default;
    // Takes an array the interpreter made or was handed: it becomes persistent and is destroyed
    // with the last holder.
    static Value adopt(cxArray* a);
    // An element of owner's array (a cell's element or a struct's field), which stays the
    // container's: the container is kept alive while the value is.
    static Value element(const Value& owner, cxArray* part);
    // An array that stays its caller's (a host function's input): never changed or destroyed.
    static Value borrowedFrom(const cxArray* a);

    Value(const Value& other);
    Value(Value&& other) noexcept : fHeld(other.fHeld) { other.fHeld = nullptr; }
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value() { drop(); }

    cxArray* get() const { return fHeld ? fHeld->array : nullptr; }
    explicit operator bool() const { return fHeld != nullptr; }
    // The array, safe to change in place: copied first unless this value is its only holder.
    // The copy of a cell or struct shares its elements, each copied in its turn when changed.
    cxArray* mutate();
    // The array as an element of one of the interpreter's own cells or structs: the array
    // itself when this value was its only holder (the value is then empty), else the array
    // shared, or copied when it is a caller's.
    cxArray* share();
    // Hands the array to a caller outside the interpreter, who may change it: the array itself
    // when this value was its only holder (the value is then empty), else a copy, in either
    // case the only holder of every element below it.
    cxArray* release();
    void reset() { drop(); }
    // Whether the array is (part of) a caller's array, which lives only as long as its call.
    bool borrowed() const {
        const Held* h = fHeld;
        while (h && h->owner) h = h->owner;
        return h && h->external;
    }

private:
    struct Held {
        cxArray* array;
        long references;
        Held* owner;    // the container's record when the array is one of its elements
        bool external;  // the caller's array: never destroyed here
    };
    static Held* hold(cxArray* a, Held* owner, bool external);
    static void unhold(Held* h);
    void drop() {
        if (fHeld) unhold(fHeld);
        fHeld = nullptr;
    }
    bool exclusive() const;
    // The array, the value left empty, when this value is its only holder; else null.
    cxArray* takeIfOnlyHolder();

    Held* fHeld = nullptr;
};

// ---- Making values
Value number(double v);
Value logical(bool v);
Value text(const std::string& s);
Value emptyMatrix();
// A numeric matrix of class double, zero-filled.
Value doubleMatrix(std::size_t m, std::size_t n);

// ---- Reading values
// The characters of a char array (code units above 255 become '?'); false for other arrays.
bool textOf(const cxArray* a, std::string& out);
std::string textOrEmpty(const cxArray* a);
// Numeric, logical or char: the classes with a plain data block.
bool isPlainData(const cxArray* a);
// The elements of a plain data array as doubles.
std::vector<double> doublesOf(const cxArray* a);
// The host's test of a condition: non-empty and every element non-zero (objects answer
// through their class's "logical" method, which the evaluator calls).
bool isTrue(const cxArray* a);
// Whether the array is a real scalar of a plain data class, and its value.
bool scalarValue(const cxArray* a, double& v);
// Whether a is a 1 x 1 object array (of any object system).
bool isObject(const cxArray* a);
// "1x3 double" and the like.
std::string sizeText(const cxArray* a);

}  // namespace lang
}  // namespace interpi

#endif
