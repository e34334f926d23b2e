/*
 * Writes an IR module as nested cell arrays and builds a module again from such a document. Types,
 * expressions, statements and scope items each have a table that ties a kind name to a write and a
 * read operation, and these call on the serializers of other families for their parts. References
 * are stored as serial numbers: reading a scope item enters its serial in a map, and reading a
 * reference looks it up there, so an item must come before its uses. The serializers of a run
 * share one depth counter. Malformed nodes are reported by exceptions.
 */
#include "hostctx/irhost/impl/CxSerializerImpl.hpp"

#include <cstring>
#include <memory>
#include <string>

#include "coreutil/Exception.hpp"
#include "hostctx/CxConversions.hpp"

namespace pmir {

namespace {

// ---- building blocks of documents

// Owns the arrays of a node under construction until they go into a cell.
class Parts {
public:
    // Finds arrays here when an exception cut the building short; after cell() the list is empty,
    // so nothing the cell owns is destroyed.
    ~Parts() {
        for (cxArray* a : fArrays) cxDestroyArray(a);
    }
    // Takes ownership even when push_back throws: the array is destroyed before the exception goes
    // on, so a caller can pass a new array straight in.
    Parts& add(cxArray* a) {
        try {
            fArrays.push_back(a);
        } catch (...) {
            cxDestroyArray(a);
            throw;
        }
        return *this;
    }
    // Takes every array of a list (the list gives them up).
    Parts& take(pmu::vector<cxArray*>& list) {
        for (cxArray*& a : list) {
            add(a);
            a = nullptr;
        }
        list.clear();
        return *this;
    }
    // A 1 x N cell of the parts, which it now owns.
    cxArray* cell() {
        // With no parts this is a 1 x 0 cell, which is how an empty scope or statement list is
        // written. Parts keep the order in which they were added, and the readers rely on these
        // positions.
        cxArray* c = cxCreateCellMatrix(1, fArrays.size());
        for (std::size_t k = 0; k < fArrays.size(); ++k) {
            cxSetCell(c, k, fArrays[k]);
            fArrays[k] = nullptr;
        }
        fArrays.clear();
        return c;
    }

private:
    pmu::vector<cxArray*> fArrays;
};

cxArray* text(char const* s) { return pmc::string_to_cxarray(pmu::string(s)); }
cxArray* text(pmu::string const& s) { return pmc::string_to_cxarray(s); }

// Without pair, b is ignored: serial 7 gives [7], while the range 2, 5 with pair gives [2 5]. The
// uint64 class keeps serials exact, where a double would lose digits beyond 2^53.
cxArray* uint64s(unsigned long long a, unsigned long long b, bool pair) {
    cxArray* v = cxCreateNumericMatrix(1, pair ? 2 : 1, cxUINT64_CLASS, cxREAL);
    auto* data = static_cast<unsigned long long*>(cxGetData(v));
    data[0] = a;
    if (pair) data[1] = b;
    return v;
}

// {kind, payload}
cxArray* tagged(char const* kind, cxArray* payload) {
    Parts p;
    p.add(text(kind)).add(payload);
    return p.cell();
}

// ---- reading checks

[[noreturn]] void invalid(char const* node, char const* problem) {
    // As this does not return, code after a failed check may take the checked condition for
    // granted.
    throw pmu::MessageException("pmir:cx:InvalidNode", node, problem, "", "");
}

pmu::string count(unsigned long n) { return pmu::string(std::to_string(n)); }

// Checks that a node is a cell array of exactly n cells (any count when n < 0), none empty.
void cells(cxArray const* node, long n, char const* what) {
    // Null is tested first, before the calls that look into the node.
    if (!node || !cxIsCell(node) || cxIsSparse(node)) invalid(what, "a cell array was expected");
    std::size_t const have = cxGetNumberOfElements(node);
    // The sign is tested before the cast, since -1 as a size_t would be a huge count instead of
    // "any".
    if (n >= 0 && have != static_cast<std::size_t>(n)) {
        std::string const problem = "a cell of " + std::to_string(n) + " was expected, not of " +
                                    std::to_string(have);
        invalid(what, problem.c_str());
    }
    // A cell that was never filled is a null pointer. Refusing it here lets the readers hand on
    // what cellOf returns without a null test of their own.
    for (std::size_t k = 0; k < have; ++k)
        if (!cxGetCell(node, k)) invalid(what, "a cell is empty");
}

// The index must lie below a count that cells() has already confirmed for this node.
cxArray const* cellOf(cxArray const* node, std::size_t k) { return cxGetCell(node, k); }

std::size_t cellCount(cxArray const* node) { return cxGetNumberOfElements(node); }

// The kind name of a tagged node of at least one cell.
pmu::string kindOf(cxArray const* node, char const* what) {
    // The count stays open here because what is right may depend on the kind, as for operators;
    // callers check the exact count once they have the name.
    cells(node, -1, what);
    if (cellCount(node) == 0) invalid(what, "the kind name is missing");
    return pmc::cxarray_to_string(cellOf(node, 0));
}

// Returns a pointer into the array itself, so it is valid only as long as the document is. Exactly
// n plain, real values are guaranteed, which lets callers index 0 to n - 1 without further checks.
unsigned long long const* uint64Values(cxArray const* a, std::size_t n, char const* what) {
    if (!a || cxGetClassID(a) != cxUINT64_CLASS || cxIsSparse(a) || cxIsComplex(a) ||
        cxGetNumberOfElements(a) != n)
        invalid(what, n == 1 ? "a 1 x 1 uint64 serial was expected"
                             : "a 1 x 2 uint64 pair was expected");
    return static_cast<unsigned long long const*>(cxGetData(a));
}

// Counts the nesting of the nodes being written or read, and refuses it beyond a limit.
class Depth {
public:
    // A constructor that throws gets no destructor call, so the count is taken back by hand first.
    // With the limit of 1000, the 1000th nested node passes; the next one raises the count to
    // 1001, puts it back to 1000 and throws.
    explicit Depth(CxWalk& walk) : fWalk(walk) {
        if (++fWalk.depth > CxWalk::kMaxDepth) {
            --fWalk.depth;
            throw pmu::MessageException("pmir:cx:TooDeep", count(CxWalk::kMaxDepth), "", "", "");
        }
    }
    ~Depth() { --fWalk.depth; }

private:
    CxWalk& fWalk;
};

[[noreturn]] void unknownKind(pmu::string const& kind, char const* family) {
    throw pmu::MessageException("pmir:cx:UnknownKind", kind, family, "", "");
}

[[noreturn]] void unresolved(unsigned long long serial, char const* what) {
    throw pmu::MessageException("pmir:cx:UnresolvedSerial", count(serial), what, "", "");
}

// Finds the item a serial stands for, and does not return null. A serial that is not in the map
// and one that names an item of another class end in the same error, for instance a variable
// reference holding the serial of a function.
template <class T>
T* resolve(CxSerialMap& map, unsigned long long serial, char const* what) {
    auto it = map.find(serial);
    T* item = it == map.end() ? nullptr : dynamic_cast<T*>(it->second);
    if (!item) unresolved(serial, what);
    return item;
}

// Position is the operator's OpId value: writing indexes by it and reading turns the position
// found back into the id. The order must follow the enumeration, and a changed name makes
// documents written with the old one unreadable.
char const* const kOperatorNames[OpId::NUM_OPERATORS] = {
    "NOT",  "AND",  "OR",  "UMINUS", "PLUS", "MINUS", "TIMES", "DIV",  "LT",   "GT",
    "LE",   "GE",   "EQ",  "NE",     "SQRT", "EXP",   "LOG",   "LOG10", "SIN", "COS",
    "TAN",  "ASIN", "ACOS", "ATAN",  "SINH", "COSH",  "TANH",  "SIGN", "ATAN2", "POW"};

// Wraps a new node (carrying its creation reference) in a handle, which keeps it alive.
Expression wrap(ExpressionData* node) {
    // The handle must exist before the creation reference is given up; the other way round, the
    // node could lose its last reference and be deleted.
    Expression e(node);
    node->releaseReference();
    return e;
}

}  // namespace

// ---- types

CxTypeSerializer::Kind const CxTypeSerializer::kKinds[3] = {
    {"BuiltinType", &CxTypeSerializer::writeBuiltin, &CxTypeSerializer::readBuiltin},
    {"FunctionSignature", &CxTypeSerializer::writeSignature, &CxTypeSerializer::readSignature},
    {"MatrixType", &CxTypeSerializer::writeMatrix, &CxTypeSerializer::readMatrix},
};

CxTypeSerializer::CxTypeSerializer(CxWalk& walk) : fWalk(walk) {}
CxTypeSerializer::~CxTypeSerializer() { delete fScopes; }

// Made on demand because type, scope and item serializers contain one another in a circle;
// building each step up front would never end.
CxScopeSerializer& CxTypeSerializer::scopes() {
    if (!fScopes) fScopes = new CxScopeSerializer(fWalk);
    return *fScopes;
}

cxArray* CxTypeSerializer::write(Type const& type) {
    Depth depth(fWalk);
    // The type id is the index, so the table must stay in id order: 0 BuiltinType, 1
    // FunctionSignature, 2 MatrixType. Reading searches by name and does not depend on the order.
    Kind const& kind = kKinds[type.getTypeId()];
    return tagged(kind.name, (this->*kind.write)(type));
}

cxArray* CxTypeSerializer::writeBuiltin(Type const& type) {
    Parts p;
    // The name comes from get_type_name, the same function readBuiltin compares against, so the
    // two sides agree without a table of their own.
    p.add(text(pmu::get_type_name(dynamic_cast<BuiltinType const&>(type).getType())));
    return p.cell();
}

cxArray* CxTypeSerializer::writeSignature(Type const& type) {
    // Scope 0 holds the inputs and scope 1 the outputs, the pairing readFunction also uses. Both
    // are written as full scopes, with names, serials and types of their variables.
    auto const& signature = dynamic_cast<FunctionSignature const&>(type);
    Parts p;
    p.add(scopes().write(signature.getScope(0))).add(scopes().write(signature.getScope(1)));
    return p.cell();
}

cxArray* CxTypeSerializer::writeMatrix(Type const& type) {
    // The payload is {[m n], element node}, so a 3 x 4 matrix type starts with [3 4]. The element
    // is a complete type node, nested one level deeper.
    pmu::Dimension const& d = type.getDimension();
    Parts p;
    p.add(uint64s(d.m(), d.n(), true));
    // Shares the walk, so that the element's nesting counts towards the same limit.
    CxTypeSerializer element(fWalk);
    p.add(element.write(type.getBaseType()));
    return p.cell();
}

Type* CxTypeSerializer::read(Context const& context, CxSerialMap& map, cxArray const* node) {
    Depth depth(fWalk);
    // The kind is read first so that the node is known to be a cell with a name; only then is the
    // exact form {kind, payload} demanded.
    pmu::string const kind = kindOf(node, "type");
    cells(node, 2, "type");
    for (Kind const& k : kKinds)
        if (kind == k.name) return (this->*k.read)(context, map, cellOf(node, 1));
    unknownKind(kind, "type");
}

Type* CxTypeSerializer::readBuiltin(Context const& context, CxSerialMap&, cxArray const* payload) {
    cells(payload, 1, "builtin type");
    pmu::string const name = pmc::cxarray_to_string(cellOf(payload, 0));
    // Reverses writeBuiltin by comparing the name with those of data type ids 0 to 4. A data type
    // with a higher id would have to widen this range to be readable.
    for (int id = 0; id <= 4; ++id) {
        auto const type = static_cast<pmu::DataTypeId::Type>(id);
        // Cloned because the caller owns and deletes the result, while the context's type is only
        // borrowed.
        if (name == pmu::get_type_name(type)) return context.getBuiltinType(type).clone();
    }
    throw pmu::MessageException("pmir:cx:UnknownElementType", name, "", "", "");
}

Type* CxTypeSerializer::readSignature(Context const& context, CxSerialMap& map,
                                      cxArray const* payload) {
    cells(payload, 2, "function signature");
    // Deletes a half-read signature if one of its scopes fails. The map entries made below point
    // at variables inside this signature and are good only while it lives, which is why
    // readVariable and readFunction pass maps of their own.
    std::unique_ptr<FunctionSignature> signature(new FunctionSignature(context));
    scopes().read(signature->getScope(0), map, cellOf(payload, 0), true);
    scopes().read(signature->getScope(1), map, cellOf(payload, 1), true);
    return signature.release();
}

Type* CxTypeSerializer::readMatrix(Context const& context, CxSerialMap& map, cxArray const* payload) {
    cells(payload, 2, "matrix type");
    // The values come back in the order writeMatrix stored them, m before n; the pointer reads
    // straight from the document.
    unsigned long long const* d = uint64Values(cellOf(payload, 0), 2, "matrix type");
    CxTypeSerializer elements(fWalk);
    // Owned here and deleted on return, also when building the matrix type throws.
    std::unique_ptr<Type> element(elements.read(context, map, cellOf(payload, 1)));
    return new MatrixType(context, *element, pmu::Dimension(d[0], d[1]));
}

// ---- expressions

CxExpressionSerializer::Kind const CxExpressionSerializer::kKinds[8] = {
    {"Constant", &CxExpressionSerializer::writeConstant, &CxExpressionSerializer::readConstant},
    {"VariableRef", &CxExpressionSerializer::writeVariableRef,
     &CxExpressionSerializer::readVariableRef},
    {"Operator", &CxExpressionSerializer::writeOperator, &CxExpressionSerializer::readOperator},
    {"FunctionRef", &CxExpressionSerializer::writeFunctionRef,
     &CxExpressionSerializer::readFunctionRef},
    {"FunctionCall", &CxExpressionSerializer::writeFunctionCall,
     &CxExpressionSerializer::readFunctionCall},
    {"MatrixRef", &CxExpressionSerializer::writeMatrixRef, &CxExpressionSerializer::readMatrixRef},
    {"SubMatrix", &CxExpressionSerializer::writeSubMatrix, &CxExpressionSerializer::readSubMatrix},
    {nullptr, nullptr, nullptr},
};

CxExpressionSerializer::CxExpressionSerializer(CxWalk& walk) : fWalk(walk) {}
CxExpressionSerializer::~CxExpressionSerializer() = default;

cxArray* CxExpressionSerializer::write(Expression const& expression) {
    Depth depth(fWalk);
    ExpressionData const* node = expression.getData();
    // An empty handle becomes kind -1 and is reported as "empty". Kind 7 is inside the table but
    // has no write operation, so it is refused with its number. The range tests come before the
    // table access and keep the index within 0 to 7.
    int const kind = node ? node->getExpressionDataType() : -1;
    if (kind < 0 || kind > 7 || !kKinds[kind].write)
        throw pmu::MessageException("pmir:cx:UnwritableExpression",
                                    node ? count(static_cast<unsigned long>(kind)) : "empty", "",
                                    "", "");
    return tagged(kKinds[kind].name, (this->*kKinds[kind].write)(*node));
}

cxArray* CxExpressionSerializer::writeConstant(ExpressionData const& node) {
    auto const& c = dynamic_cast<Constant const&>(node);
    // The array's class carries the data type, so the payload is just the value in one cell, with
    // no type name beside it.
    pmu::DataTypeId::Type const type = c.getDataType();
    cxArray* value;
    if (type == pmu::DataTypeId::STRING) {
        // A STRING constant is a single byte, stored as one cxChar. It is read as unsigned so that
        // byte 200 becomes code 200 and not a sign-extended value, which readConstant would refuse
        // as above 255.
        size_t const dims[2] = {1, 1};
        value = cxCreateCharArray(2, dims);
        cxGetChars(value)[0] = *static_cast<unsigned char const*>(c.getGenericValue());
    } else {
        value = cxCreateNumericMatrix(1, 1, pmc::type_id_to_cxclassid(type), cxREAL);
        // Copies the raw bytes of the value. This relies on the array class chosen for the type
        // having elements of exactly get_type_size(type) bytes.
        std::memcpy(cxGetData(value), c.getGenericValue(), pmu::get_type_size(type));
    }
    Parts p;
    p.add(value);
    return p.cell();
}

cxArray* CxExpressionSerializer::writeVariableRef(ExpressionData const& node) {
    Parts p;
    // Just the serial is written. The variable itself is described by its own scope item, which
    // has to be read earlier for readVariableRef to find it.
    p.add(uint64s(dynamic_cast<VariableRef const&>(node).getVariable().getSerial(), 0, false));
    return p.cell();
}

cxArray* CxExpressionSerializer::writeFunctionRef(ExpressionData const& node) {
    Parts p;
    p.add(uint64s(dynamic_cast<FunctionRef const&>(node).getFunction().getSerial(), 0, false));
    return p.cell();
}

cxArray* CxExpressionSerializer::writeOperator(ExpressionData const& node) {
    auto const& op = dynamic_cast<Operator const&>(node);
    Parts p;
    // The operator's name takes cell 0 and operand k goes to cell k + 1, so a PLUS of two operands
    // gives {PLUS, a, b}. There is no operand count in the document; reading derives it from the
    // operator.
    p.add(text(kOperatorNames[op.getOp()]));
    for (unsigned long k = 0; k < op.getNumOperands(); ++k) p.add(write(op.getOperand(k)));
    return p.cell();
}

cxArray* CxExpressionSerializer::writeFunctionCall(ExpressionData const& node) {
    auto const& call = dynamic_cast<FunctionCall const&>(node);
    Parts p;
    // The callee is itself an expression node in cell 0, followed by the arguments in order. It
    // must come first, because reading needs it to know how many arguments to expect.
    p.add(write(call.getFunction()));
    for (unsigned long k = 0; k < call.getNumOperands(); ++k) p.add(write(call.getOperand(k)));
    return p.cell();
}

cxArray* CxExpressionSerializer::writeMatrixRef(ExpressionData const& node) {
    auto const& ref = dynamic_cast<MatrixRef const&>(node);
    Parts p;
    // Three cells in fixed order: the matrix, index 0, index 1.
    p.add(write(ref.getExpression())).add(write(ref.getIndex(0))).add(write(ref.getIndex(1)));
    return p.cell();
}

cxArray* CxExpressionSerializer::writeSubMatrix(ExpressionData const& node) {
    auto const& sub = dynamic_cast<SubMatrix const&>(node);
    Parts p;
    // The range is stored as a uint64 pair instead of an expression node, so its bounds are fixed
    // numbers.
    p.add(write(sub.getExpression())).add(uint64s(sub.getFirst(), sub.getLast(), true));
    return p.cell();
}

Expression CxExpressionSerializer::read(Context const& context, CxSerialMap& map,
                                        cxArray const* node) {
    Depth depth(fWalk);
    pmu::string const kind = kindOf(node, "expression");
    cells(node, 2, "expression");
    // The nameless last entry is skipped, as comparing a string with a null pointer is not valid.
    for (Kind const& k : kKinds)
        if (k.name && kind == k.name) return (this->*k.read)(context, map, cellOf(node, 1));
    unknownKind(kind, "expression");
}

Expression CxExpressionSerializer::readConstant(Context const& context, CxSerialMap&,
                                                cxArray const* payload) {
    cells(payload, 1, "constant");
    cxArray const* value = cellOf(payload, 0);
    // A negative id stands for an array class with no matching data type. Sparse, complex and
    // non-scalar values are refused as well, so that element 0 below exists and is the whole
    // value.
    int const type = pmc::get_cxarray_type_id(value);
    if (type < 0 || cxIsSparse(value) || cxIsComplex(value) || cxGetNumberOfElements(value) != 1)
        throw pmu::MessageException("pmir:cx:InvalidConstant", cxGetClassName(value), "", "", "");
    auto const dataType = static_cast<pmu::DataTypeId::Type>(type);
    if (dataType == pmu::DataTypeId::STRING) {
        // Codes above 255 do not fit the one byte a STRING constant holds: 256 would turn into 0
        // when narrowed, so it is refused and not cut.
        cxChar const code = cxGetChars(value)[0];
        if (code > 255)
            throw pmu::MessageException("pmir:cx:InvalidConstant", "char", "", "", "");
        unsigned char const byte = static_cast<unsigned char>(code);
        return wrap(Constant::createScalarConstant(context, dataType, &byte));
    }
    return wrap(Constant::createScalarConstant(context, dataType, cxGetData(value)));
}

Expression CxExpressionSerializer::readVariableRef(Context const&, CxSerialMap& map,
                                                   cxArray const* payload) {
    cells(payload, 1, "variable reference");
    // Reading through the pointer is allowed since uint64Values has confirmed exactly one value.
    unsigned long long const serial = *uint64Values(cellOf(payload, 0), 1, "variable reference");
    return Expression(*resolve<Variable>(map, serial, "variable"));
}

Expression CxExpressionSerializer::readFunctionRef(Context const&, CxSerialMap& map,
                                                   cxArray const* payload) {
    cells(payload, 1, "function reference");
    unsigned long long const serial = *uint64Values(cellOf(payload, 0), 1, "function reference");
    // The function may still be under construction: its item is in the map before its body is
    // read, so a recursive call resolves.
    return Expression(*resolve<Function>(map, serial, "function"));
}

Expression CxExpressionSerializer::readOperator(Context const& context, CxSerialMap& map,
                                                cxArray const* payload) {
    pmu::string const name = kindOf(payload, "operator");
    // The position of the matching name is the operator id; -1 remains when no name matches.
    int id = -1;
    for (int k = 0; k < OpId::NUM_OPERATORS; ++k)
        if (name == kOperatorNames[k]) id = k;
    if (id < 0) throw pmu::MessageException("pmir:cx:UnknownOperator", name, "", "", "");
    auto const op = static_cast<OpId::Type>(id);
    unsigned const operands = OpId::getNumOperands(op);
    // The count can be checked only now that the operator is known: a name plus its operands, so 3
    // cells for a two-operand operator.
    cells(payload, 1 + operands, "operator");
    Operator* node = new Operator(context, op);
    // Wrapped before the operands are read, so that the handle frees the node if one of them
    // throws. The raw pointer stays usable because the handle keeps the node alive.
    Expression e = wrap(node);
    for (unsigned k = 0; k < operands; ++k) node->setOperand(k, read(context, map, cellOf(payload, k + 1)));
    return e;
}

Expression CxExpressionSerializer::readFunctionCall(Context const& context, CxSerialMap& map,
                                                    cxArray const* payload) {
    // Any count passes at first, since the right one depends on the callee, which has yet to be
    // read from cell 0.
    cells(payload, -1, "function call");
    if (cellCount(payload) == 0) invalid("function call", "the callee is missing");
    Expression const callee = read(context, map, cellOf(payload, 0));
    // The node takes its operand count from the callee. A function's signature must therefore be
    // set before a call to it is read, and readFunction does so before reading the body. A callee
    // with 3 parameters then demands 4 cells.
    FunctionCall* node = new FunctionCall(callee);
    Expression e = wrap(node);
    // As many arguments as the callee takes.
    cells(payload, 1 + static_cast<long>(node->getNumOperands()), "function call");
    for (unsigned long k = 0; k < node->getNumOperands(); ++k)
        node->setOperand(k, read(context, map, cellOf(payload, k + 1)));
    return e;
}

Expression CxExpressionSerializer::readMatrixRef(Context const& context, CxSerialMap& map,
                                                 cxArray const* payload) {
    cells(payload, 3, "matrix reference");
    Expression const matrix = read(context, map, cellOf(payload, 0));
    // The node is made from the matrix alone and gets its two indices afterwards, from cells 1 and
    // 2.
    MatrixRef* node = new MatrixRef(matrix);
    Expression e = wrap(node);
    node->setIndex(0, read(context, map, cellOf(payload, 1)));
    node->setIndex(1, read(context, map, cellOf(payload, 2)));
    return e;
}

Expression CxExpressionSerializer::readSubMatrix(Context const& context, CxSerialMap& map,
                                                 cxArray const* payload) {
    cells(payload, 2, "sub-matrix");
    Expression const matrix = read(context, map, cellOf(payload, 0));
    unsigned long long const* range = uint64Values(cellOf(payload, 1), 2, "sub-matrix");
    // Equal bounds are accepted, so [3 3] passes while [5 2] is refused. The values are unsigned,
    // so there is no negative bound to test for.
    if (range[1] < range[0])
        throw pmu::MessageException("pmir:cx:InvalidRange", count(range[0]), count(range[1]), "", "");
    return wrap(new SubMatrix(matrix, Colon(range[0], range[1])));
}

// ---- statements

CxStatementSerializer::Kind const CxStatementSerializer::kKinds[2] = {
    {"AssignmentStatement", &CxStatementSerializer::writeAssignment,
     &CxStatementSerializer::readAssignment},
    {"IfStatement", &CxStatementSerializer::writeIf, &CxStatementSerializer::readIf},
};

// The expression serializer can be a plain member: expressions do not contain statements, so there
// is no circle to break here.
CxStatementSerializer::CxStatementSerializer(CxWalk& walk) : fWalk(walk), fExpressions(walk) {}
CxStatementSerializer::~CxStatementSerializer() { delete fLists; }

// Statement and list serializers contain each other through the branches of an if, so the list
// serializer is made only once a branch is met.
CxCompoundStatementSerializer& CxStatementSerializer::lists() {
    if (!fLists) fLists = new CxCompoundStatementSerializer(fWalk);
    return *fLists;
}

cxArray* CxStatementSerializer::write(Statement const& statement) {
    Depth depth(fWalk);
    // Indexed by statement type, so the table must keep AssignmentStatement at 0 and IfStatement
    // at 1.
    Kind const& kind = kKinds[statement.getStatementType()];
    return tagged(kind.name, (this->*kind.write)(statement));
}

cxArray* CxStatementSerializer::writeAssignment(Statement const& statement) {
    auto const& a = dynamic_cast<AssignmentStatement const&>(statement);
    Parts p;
    // Expression 0 goes to cell 0 and expression 1 to cell 1; readAssignment puts them back by the
    // same positions.
    p.add(fExpressions.write(a.getExpression(0))).add(fExpressions.write(a.getExpression(1)));
    return p.cell();
}

cxArray* CxStatementSerializer::writeIf(Statement const& statement) {
    auto const& s = dynamic_cast<IfStatement const&>(statement);
    // The payload is {condition, statements for true, statements for false}. A branch without
    // statements is still written, as an empty cell, so the count stays at the 3 that readIf
    // demands.
    Parts p;
    p.add(fExpressions.write(s.getExpression()))
        .add(lists().write(s.getStatements(true)))
        .add(lists().write(s.getStatements(false)));
    return p.cell();
}

Statement* CxStatementSerializer::read(Function& function, CxSerialMap& map, cxArray const* node) {
    Depth depth(fWalk);
    pmu::string const kind = kindOf(node, "statement");
    cells(node, 2, "statement");
    for (Kind const& k : kKinds)
        if (kind == k.name) return (this->*k.read)(function, map, cellOf(node, 1));
    unknownKind(kind, "statement");
}

Statement* CxStatementSerializer::readAssignment(Function& function, CxSerialMap& map,
                                                 cxArray const* payload) {
    cells(payload, 2, "assignment");
    // Holds the statement until both expressions are read; if one fails, it is deleted without
    // having reached a block.
    std::unique_ptr<AssignmentStatement> s(new AssignmentStatement(function));
    Context const& context = function.getContext();
    s->setExpression(0, fExpressions.read(context, map, cellOf(payload, 0)));
    s->setExpression(1, fExpressions.read(context, map, cellOf(payload, 1)));
    return s.release();
}

Statement* CxStatementSerializer::readIf(Function& function, CxSerialMap& map,
                                         cxArray const* payload) {
    cells(payload, 3, "if statement");
    std::unique_ptr<IfStatement> s(new IfStatement(function));
    s->setExpression(fExpressions.read(function.getContext(), map, cellOf(payload, 0)));
    // The branches are filled in place: the new statement already has both blocks, and the list
    // reader appends to them.
    lists().read(s->getStatements(true), map, cellOf(payload, 1));
    lists().read(s->getStatements(false), map, cellOf(payload, 2));
    return s.release();
}

// Frees the nodes written before an exception stopped a visit. In the normal course Parts::take
// has emptied the list by then.
CxNodeList::~CxNodeList() {
    for (cxArray* a : fNodes) cxDestroyArray(a);
}

void CxNodeList::add(cxArray* node) {
    try {
        fNodes.push_back(node);
    } catch (...) {
        cxDestroyArray(node);
        throw;
    }
}

void CxStatementVisitor::visit(Statement const& statement) {
    if (!statement.isAutoGenerated()) written.add(fStatements.write(statement));
}

CxCompoundStatementSerializer::CxCompoundStatementSerializer(CxWalk& walk) : fWalk(walk) {}
CxCompoundStatementSerializer::~CxCompoundStatementSerializer() { delete fStatements; }

cxArray* CxCompoundStatementSerializer::write(CompoundStatement const& block) {
    if (!fStatements) fStatements = new CxStatementSerializer(fWalk);
    // Refers to the statement serializer, which therefore has to exist before the visitor is made.
    CxStatementVisitor visitor(*fStatements);
    block.visit(visitor);
    Parts p;
    // The nodes move from the visitor to the parts and on into the cell, in visiting order. The
    // list has no kind name; its place in the parent node tells what it is.
    return p.take(visitor.written.nodes()).cell();
}

void CxCompoundStatementSerializer::read(CompoundStatement& block, CxSerialMap& map,
                                         cxArray const* node) {
    if (!fStatements) fStatements = new CxStatementSerializer(fWalk);
    cells(node, -1, "statement list");
    for (std::size_t k = 0; k < cellCount(node); ++k) {
        // Owns the statement until it is appended. Appending one at a time keeps the document's
        // order, and when statement k fails, those before it are already in the block.
        std::unique_ptr<Statement> s(fStatements->read(block.getFunction(), map, cellOf(node, k)));
        block.appendStatement(s.release());
    }
}

// ---- scopes and items

void CxScopeVisitor::visit(ScopeItem const& item) { written.add(fItems.write(item)); }

CxScopeSerializer::CxScopeSerializer(CxWalk& walk) : fWalk(walk) {}
CxScopeSerializer::~CxScopeSerializer() { delete fItems; }

cxArray* CxScopeSerializer::write(Scope const& scope) {
    // An item serializer has a scope serializer as a member, so creating it in the constructor
    // would recurse without end. Each level of nested scopes gets one here and reuses it for all
    // items of that level.
    if (!fItems) fItems = new CxScopeItemSerializer(fWalk);
    CxScopeVisitor visitor(*fItems);
    scope.visitItems(visitor);
    Parts p;
    return p.take(visitor.written.nodes()).cell();
}

void CxScopeSerializer::read(Scope& target, CxSerialMap& map, cxArray const* node,
                             bool variablesOnly) {
    if (!fItems) fItems = new CxScopeItemSerializer(fWalk);
    // An empty scope is valid. Items are read in document order and references are resolved at
    // once, so a function body that refers to an item further on ends in UnresolvedSerial.
    cells(node, -1, "scope");
    for (std::size_t k = 0; k < cellCount(node); ++k)
        fItems->read(target, map, cellOf(node, k), variablesOnly);
}

CxScopeItemSerializer::Kind const CxScopeItemSerializer::kKinds[3] = {
    {"Module", &CxScopeItemSerializer::writeModule, &CxScopeItemSerializer::readModule},
    {"Variable", &CxScopeItemSerializer::writeVariable, &CxScopeItemSerializer::readVariable},
    {"Function", &CxScopeItemSerializer::writeFunction, &CxScopeItemSerializer::readFunction},
};

CxScopeItemSerializer::CxScopeItemSerializer(CxWalk& walk)
    : fWalk(walk), fScopes(walk), fTypes(walk), fLists(walk) {}
CxScopeItemSerializer::~CxScopeItemSerializer() = default;

cxArray* CxScopeItemSerializer::write(ScopeItem const& item) {
    Depth depth(fWalk);
    // The table must follow the ScopeItemType values, Module 0, Variable 1, Function 2, because
    // read also turns the position into the type of the item it adds.
    Kind const& kind = kKinds[item.getScopeItemType()];
    // Unlike the other tagged nodes, an item has four cells: {kind, name, serial, payload}. A
    // variable x with serial 7 becomes {Variable, x, 7, type node}.
    Parts p;
    p.add(text(kind.name))
        .add(text(item.getName()))
        .add(uint64s(item.getSerial(), 0, false))
        .add((this->*kind.write)(item));
    return p.cell();
}

cxArray* CxScopeItemSerializer::writeModule(ScopeItem const& item) {
    // The payload is the module's scope, so modules within modules recurse through here.
    return fScopes.write(dynamic_cast<Module const&>(item).getModuleScope());
}

cxArray* CxScopeItemSerializer::writeVariable(ScopeItem const& item) {
    return fTypes.write(dynamic_cast<Variable const&>(item).getType());
}

cxArray* CxScopeItemSerializer::writeFunction(ScopeItem const& item) {
    // The signature is not written as such: the input and output scopes hold what readFunction
    // needs to rebuild it. The fixed order is inputs, outputs, locals, statements.
    auto const& f = dynamic_cast<Function const&>(item);
    Parts p;
    p.add(fScopes.write(f.getConstFunctionScope(FunctionScopeType::INPUTS)))
        .add(fScopes.write(f.getConstFunctionScope(FunctionScopeType::OUTPUTS)))
        .add(fScopes.write(f.getConstFunctionScope(FunctionScopeType::LOCALS)))
        .add(fLists.write(f.getStatements()));
    return p.cell();
}

ScopeItem* CxScopeItemSerializer::read(Scope& target, CxSerialMap& map, cxArray const* node,
                                       bool variablesOnly) {
    Depth depth(fWalk);
    pmu::string const kind = kindOf(node, "scope item");
    cells(node, 4, "scope item");
    // Name and serial are read before the target is touched, so a malformed header adds nothing to
    // it.
    pmu::string const name = pmc::cxarray_to_string(cellOf(node, 1));
    unsigned long long const serial = *uint64Values(cellOf(node, 2), 1, "scope item");
    for (int id = 0; id < 3; ++id) {
        Kind const& k = kKinds[id];
        if (kind != k.name) continue;
        if (variablesOnly && id != ScopeItemType::VARIABLE)
            invalid("signature scope", "it may hold variables only");
        // The item is created bare, with its name and kind, and the read operation fills it in. If
        // a serial occurs twice in a map, the later item replaces the earlier one.
        ScopeItem& item = target.addGenericScopeItem(static_cast<ScopeItemType::Type>(id), name);
        // Entered before the payload is read, so that a function may call itself.
        map[serial] = &item;
        (this->*k.read)(item, map, cellOf(node, 3));
        return &item;
    }
    unknownKind(kind, "scope item");
}

void CxScopeItemSerializer::readModule(ScopeItem& item, CxSerialMap& map, cxArray const* payload) {
    // Passes the same map on, so that items inside the module can be referred to from what is read
    // after them, also outside the module.
    fScopes.read(dynamic_cast<Module&>(item).getModuleScope(), map, payload);
}

void CxScopeItemSerializer::readVariable(ScopeItem& item, CxSerialMap&, cxArray const* payload) {
    // A type's own items (those of a signature type) are copied into the variable with the
    // type and the read ones deleted, so their serials name nothing outside the type.
    CxSerialMap typeItems;
    std::unique_ptr<Type> type(fTypes.read(item.getContext(), typeItems, payload));
    // The type read above is deleted on return; the variable is set from it while it still exists.
    dynamic_cast<Variable&>(item).setType(*type);
}

void CxScopeItemSerializer::readFunction(ScopeItem& item, CxSerialMap& map, cxArray const* payload) {
    auto& function = dynamic_cast<Function&>(item);
    cells(payload, 4, "function");
    // A temporary signature, needed because the function's own parameters come into being through
    // setSignature. The scopes are read into separate maps, since their entries point into this
    // temporary and must not reach the shared map.
    FunctionSignature signature(function.getContext());
    CxSerialMap inputs, outputs;
    fScopes.read(signature.getScope(0), inputs, cellOf(payload, 0), true);
    fScopes.read(signature.getScope(1), outputs, cellOf(payload, 1), true);
    // Has to come before the loop below, which looks the parameters up in the function's own
    // scopes.
    function.setSignature(signature);
    // The function's own copies of the signature's variables stand for them.
    struct Side {
        CxSerialMap* read;
        FunctionScopeType::Type kind;
    } const sides[] = {{&inputs, FunctionScopeType::INPUTS}, {&outputs, FunctionScopeType::OUTPUTS}};
    // Replaces each temporary variable by the function's variable of the same name. An input x
    // with serial 5 is first inputs[5], pointing into the signature; then map[5] points to the x
    // in the function's INPUTS scope, and references in the body find that one.
    for (Side const& side : sides)
        for (auto const& entry : *side.read)
            map[entry.first] =
                function.getFunctionScope(side.kind).lookupGenericScopeItem(entry.second->getName());
    // Locals come after the parameters and the statements last, because the body may refer to both
    // and its references are resolved while it is read.
    fScopes.read(function.getFunctionScope(FunctionScopeType::LOCALS), map, cellOf(payload, 2));
    fLists.read(function.getStatements(), map, cellOf(payload, 3));
}

// ---- the serializer

CxSerializerImpl::CxSerializerImpl() : fItems(fWalk) {}
CxSerializerImpl::~CxSerializerImpl() = default;

// The document is the module's own item node, with its name and serial, and no outer wrapper.
cxArray* CxSerializerImpl::serialize(Module const& module) { return fItems.write(module); }

Module* CxSerializerImpl::deserialize(Scope& scope, CxSerialMap& map, cxArray const* document) {
    pmu::string const kind = kindOf(document, "document");
    // Refused before anything is read into the scope; otherwise a document holding a lone variable
    // or function would add that item to it.
    if (kind != "Module") throw pmu::MessageException("pmir:cx:ModuleExpected", kind, "", "", "");
    // The result points to the item just added to the given scope.
    return dynamic_cast<Module*>(fItems.read(scope, map, document));
}

namespace {

// The caller owns the result. With a new serializer for each call, the depth count starts at 0
// every time.
CxSerializer* createImpl() { return new CxSerializerImpl(); }

// The initializer is there for its effect: it registers the factory during static initialization.
// A serialize or deserialize call made before any registration throws NoSerializer.
bool const gRegistered = CxSerializer::registerFactory(&createImpl);

}  // namespace

}  // namespace pmir
