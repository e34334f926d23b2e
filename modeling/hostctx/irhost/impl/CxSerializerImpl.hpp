// The IR document serializer: one serializer per node family, each with a table from the
// family's kind id to the kind's name and its write and read operations.
#ifndef PMIR_CXSERIALIZERIMPL_HPP
#define PMIR_CXSERIALIZERIMPL_HPP

#include "hostctx/irhost/CxSerializer.hpp"
#include "ir/Expression.hpp"
#include "ir/ExpressionData.hpp"
#include "ir/Statement.hpp"
#include "ir/Type.hpp"

namespace pmir {

// What one serialize or deserialize call shares among its serializers: how deep the node being
// written or read is nested.
struct CxWalk {
    static constexpr unsigned kMaxDepth = 1000;
    unsigned depth = 0;
};

class CxScopeSerializer;
class CxCompoundStatementSerializer;

// The nodes a visitor has written, owned until they are taken into a cell.
class CxNodeList {
public:
    ~CxNodeList();
    void add(cxArray* node);  // owns node also when it cannot keep it
    pmu::vector<cxArray*>& nodes() { return fNodes; }

private:
    pmu::vector<cxArray*> fNodes;
};
class CxExpressionSerializer;

class CxTypeSerializer : public pmu::AllocatorBase {
public:
    explicit CxTypeSerializer(CxWalk& walk);
    virtual ~CxTypeSerializer();
    virtual cxArray* write(Type const& type);
    // A new type (the caller owns it); items of signature scopes are entered into map.
    virtual Type* read(Context const& context, CxSerialMap& map, cxArray const* node);

private:
    struct Kind {
        char const* name;
        cxArray* (CxTypeSerializer::*write)(Type const&);
        Type* (CxTypeSerializer::*read)(Context const&, CxSerialMap&, cxArray const*);
    };
    static Kind const kKinds[3];
    cxArray* writeBuiltin(Type const& type);
    cxArray* writeSignature(Type const& type);
    cxArray* writeMatrix(Type const& type);
    Type* readBuiltin(Context const& context, CxSerialMap& map, cxArray const* payload);
    Type* readSignature(Context const& context, CxSerialMap& map, cxArray const* payload);
    Type* readMatrix(Context const& context, CxSerialMap& map, cxArray const* payload);
    CxScopeSerializer& scopes();

    CxWalk& fWalk;
    CxScopeSerializer* fScopes = nullptr;  // owned, made on first use
};

class CxExpressionSerializer : public pmu::AllocatorBase {
public:
    explicit CxExpressionSerializer(CxWalk& walk);
    virtual ~CxExpressionSerializer();
    virtual cxArray* write(Expression const& expression);
    virtual Expression read(Context const& context, CxSerialMap& map, cxArray const* node);

private:
    struct Kind {
        char const* name;
        cxArray* (CxExpressionSerializer::*write)(ExpressionData const&);
        Expression (CxExpressionSerializer::*read)(Context const&, CxSerialMap&, cxArray const*);
    };
    // Indexed by expression kind; entry 7 (custom nodes) is empty.
    static Kind const kKinds[8];
    cxArray* writeConstant(ExpressionData const& node);
    cxArray* writeVariableRef(ExpressionData const& node);
    cxArray* writeOperator(ExpressionData const& node);
    cxArray* writeFunctionRef(ExpressionData const& node);
    cxArray* writeFunctionCall(ExpressionData const& node);
    cxArray* writeMatrixRef(ExpressionData const& node);
    cxArray* writeSubMatrix(ExpressionData const& node);
    Expression readConstant(Context const& context, CxSerialMap& map, cxArray const* payload);
    Expression readVariableRef(Context const& context, CxSerialMap& map, cxArray const* payload);
    Expression readOperator(Context const& context, CxSerialMap& map, cxArray const* payload);
    Expression readFunctionRef(Context const& context, CxSerialMap& map, cxArray const* payload);
    Expression readFunctionCall(Context const& context, CxSerialMap& map, cxArray const* payload);
    Expression readMatrixRef(Context const& context, CxSerialMap& map, cxArray const* payload);
    Expression readSubMatrix(Context const& context, CxSerialMap& map, cxArray const* payload);

    CxWalk& fWalk;
};

class CxStatementSerializer : public pmu::AllocatorBase {
public:
    explicit CxStatementSerializer(CxWalk& walk);
    virtual ~CxStatementSerializer();
    virtual cxArray* write(Statement const& statement);
    // A new statement of function (the caller owns it until it is appended).
    virtual Statement* read(Function& function, CxSerialMap& map, cxArray const* node);

private:
    struct Kind {
        char const* name;
        cxArray* (CxStatementSerializer::*write)(Statement const&);
        Statement* (CxStatementSerializer::*read)(Function&, CxSerialMap&, cxArray const*);
    };
    static Kind const kKinds[2];
    cxArray* writeAssignment(Statement const& statement);
    cxArray* writeIf(Statement const& statement);
    Statement* readAssignment(Function& function, CxSerialMap& map, cxArray const* payload);
    Statement* readIf(Function& function, CxSerialMap& map, cxArray const* payload);
    CxCompoundStatementSerializer& lists();

    CxWalk& fWalk;
    CxExpressionSerializer fExpressions;
    CxCompoundStatementSerializer* fLists = nullptr;  // owned, made on first use
};

// Collects the nodes of the statements of a block that are not auto-generated.
class CxStatementVisitor : public StatementVisitor {
public:
    explicit CxStatementVisitor(CxStatementSerializer& statements) : fStatements(statements) {}
    void visit(Statement const& statement) override;
    CxNodeList written;

private:
    CxStatementSerializer& fStatements;
};

class CxCompoundStatementSerializer : public pmu::AllocatorBase {
public:
    explicit CxCompoundStatementSerializer(CxWalk& walk);
    virtual ~CxCompoundStatementSerializer();
    virtual cxArray* write(CompoundStatement const& block);
    // Appends the statements of the list to block.
    virtual void read(CompoundStatement& block, CxSerialMap& map, cxArray const* node);

private:
    CxWalk& fWalk;
    CxStatementSerializer* fStatements = nullptr;  // owned, made on first use
};

class CxScopeItemSerializer;

// Collects the nodes of the items of a scope.
class CxScopeVisitor : public GenericConstScopeItemVisitor {
public:
    explicit CxScopeVisitor(CxScopeItemSerializer& items) : fItems(items) {}
    void visit(ScopeItem const& item) override;
    CxNodeList written;

private:
    CxScopeItemSerializer& fItems;
};

class CxScopeSerializer : public pmu::AllocatorBase {
public:
    explicit CxScopeSerializer(CxWalk& walk);
    virtual ~CxScopeSerializer();
    virtual cxArray* write(Scope const& scope);
    // Reads every item of the scope node into target; a signature scope takes variables only.
    virtual void read(Scope& target, CxSerialMap& map, cxArray const* node,
                      bool variablesOnly = false);

private:
    CxWalk& fWalk;
    CxScopeItemSerializer* fItems = nullptr;  // owned, made on first use
};

class CxScopeItemSerializer : public pmu::AllocatorBase {
public:
    explicit CxScopeItemSerializer(CxWalk& walk);
    virtual ~CxScopeItemSerializer();
    virtual cxArray* write(ScopeItem const& item);
    // Adds the item to target; variablesOnly refuses every other kind.
    virtual ScopeItem* read(Scope& target, CxSerialMap& map, cxArray const* node,
                            bool variablesOnly = false);

private:
    struct Kind {
        char const* name;
        cxArray* (CxScopeItemSerializer::*write)(ScopeItem const&);
        void (CxScopeItemSerializer::*read)(ScopeItem&, CxSerialMap&, cxArray const*);
    };
    // Indexed by scope item kind.
    static Kind const kKinds[3];
    cxArray* writeModule(ScopeItem const& item);
    cxArray* writeVariable(ScopeItem const& item);
    cxArray* writeFunction(ScopeItem const& item);
    void readModule(ScopeItem& item, CxSerialMap& map, cxArray const* payload);
    void readVariable(ScopeItem& item, CxSerialMap& map, cxArray const* payload);
    void readFunction(ScopeItem& item, CxSerialMap& map, cxArray const* payload);

    CxWalk& fWalk;
    CxScopeSerializer fScopes;
    CxTypeSerializer fTypes;
    CxCompoundStatementSerializer fLists;
};

class CxSerializerImpl : public CxSerializer {
public:
    CxSerializerImpl();
    ~CxSerializerImpl() override;
    cxArray* serialize(Module const& module) override;
    Module* deserialize(Scope& scope, CxSerialMap& map, cxArray const* document) override;

private:
    CxWalk fWalk;
    CxScopeItemSerializer fItems;
};

}  // namespace pmir

#endif
