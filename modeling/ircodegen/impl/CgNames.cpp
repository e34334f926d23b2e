// The names of the variables of lowered functions. A name of the model (of the IR) is kept
// where C can use it: not a name C or the module's headers reserve, not a name the module
// defines or refers to at file scope, and not taken in its function already. Every other
// variable gets a name made from its base and the next free counter of that base, which
// equals no name of the model, no name C reserves and no other made name anywhere in the
// module. The tables are hashed and each base keeps its next counter, so naming costs one
// walk of each function.
#include <string>
#include <string_view>

#include "CgLowering.hpp"

namespace pmir {

namespace {

using Names = CG::Set<std::string_view>;

// The name without its trailing decimal digits.
std::string_view baseOf(std::string_view name) {
    std::size_t n = name.size();
    while (n > 0 && name[n - 1] >= '0' && name[n - 1] <= '9') --n;
    return name.substr(0, n);
}

bool identifierCharacters(std::string_view name) {
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

bool reserved(std::string const& name) { return cg_c_name_reserved(name.c_str()) != 0; }

// The module's table of names.
class NameTable {
public:
    NameTable(CG::Ctx& ctx, MemPoolManager& pool)
        : fCtx(ctx), fFileScope(CG::poolSet<std::string_view>(pool.getPool())),
          fAll(CG::poolSet<std::string_view>(pool.getPool())),
          fNext(CG::poolMap<std::string_view, unsigned long>(pool.getPool())),
          fTypes(CG::poolSet<CG::Type*>(pool.getPool())) {}

    // A name the C of the module defines or refers to outside its functions' bodies.
    void addFileScope(char const* name) {
        if (!name) return;
        std::string_view n(name);
        while (!n.empty() && n.back() == ' ') n.remove_suffix(1);  // records of the headers end in blanks
        fFileScope.insert(n);
        fAll.insert(n);
    }
    // The names of the type and of the types it is made of.
    void addType(CG::Type* type) {
        for (; type && fTypes.insert(type).second; type = type->base()) {
            if (type->typeKind() == CG::TypeKind::Named || type->typeKind() == CG::TypeKind::Opaque ||
                type->typeKind() == CG::TypeKind::Record) {
                addFileScope(type->name());
                addFileScope(type->tag());
            }
            if (type->typeKind() == CG::TypeKind::Function) {
                for (std::size_t i = 0; i < type->numParams(); ++i) addType(type->param(i));
                for (std::size_t i = 0; i < type->numResults(); ++i) addType(type->result(i));
            }
            if (type->typeKind() == CG::TypeKind::Record)
                for (std::size_t i = 0; i < type->numFields(); ++i) addType(type->fieldType(i));
        }
    }
    // A name of the model, which no made name may equal.
    void addModelName(char const* name) {
        if (name) fAll.insert(name);
    }
    // Whether a variable may keep this name of the model.
    bool usable(char const* name) const {
        return name && !fFileScope.count(name) && cg_c_name_reserved(name) == 0;
    }
    // A new name from the base; own, the variable's present name, is taken when the counter
    // comes to it and the function has no other variable of that name.
    char const* make(std::string_view base, char const* own, Names const& function) {
        std::string b(base);
        if (b.empty() || !identifierCharacters(b)) b = "t";
        // A base that no counter can free (a reserved prefix) is given one that can.
        if (reserved(b + "0")) b = "v" + b;
        if (!fAll.count(b) && !reserved(b)) return take(b);
        auto counter = fNext.find(b);
        if (counter == fNext.end()) counter = fNext.emplace(fCtx.string(b.c_str()), 0).first;
        unsigned long& next = counter->second;
        for (;; ++next) {
            std::string const candidate = b + std::to_string(next);
            bool const mine = own && candidate == own && !function.count(own) && usable(own);
            if (mine || (!fAll.count(candidate) && !reserved(candidate))) {
                ++next;
                return mine ? own : take(candidate);
            }
        }
    }

private:
    char const* take(std::string const& name) {
        char const* kept = fCtx.string(name.c_str());
        fAll.insert(kept);
        return kept;
    }

    CG::Ctx& fCtx;
    Names fFileScope;  // names the module defines or refers to outside function bodies
    Names fAll;        // those, every name of the model and every name made
    CG::Map<std::string_view, unsigned long> fNext;  // the next counter of each base
    CG::Set<CG::Type*> fTypes;                        // types whose names are in
};

// The names the module's symbols, nested modules, imported scopes and the context's global
// scope (the lowering's external functions) define.
void addScopeNames(CG::Scope& scope, NameTable& names) {
    names.addFileScope(scope.name());
    for (std::size_t i = 0; i < scope.numSymbols(); ++i) names.addFileScope(scope.symbol(i)->name());
    for (std::size_t i = 0; i < scope.numChildren(); ++i) {
        CG::Scope* child = scope.child(i);
        if (child->usage()) names.addFileScope(child->name());
        else addScopeNames(*child, names);
    }
}

}  // namespace

namespace {

// Names the variables of the scope's functions; with fromBase, a local whose name ends in
// digits takes a name from its base, as the pipelines' naming does.
void nameVariables(CG::Scope& scope, bool fromBase) {
    MemPoolManager pool(*scope.ctx().handle());
    CG::Ctx& ctx = scope.ctx();
    CG::List<CG::Fcn*> fcns = scratch<CG::Fcn*>(pool);
    functionsOf(scope, fcns);

    // The temporaries, named "t..." by the library, take made names.
    CG::Set<CG::Symbol*> made = CG::poolSet<CG::Symbol*>(pool.getPool());
    for (CG::Fcn* f : fcns)
        for (CG::Scope* s : {&f->ioScope(), &f->localScope()})
            for (std::size_t i = 0; i < s->numSymbols(); ++i)
                if (!s->symbol(i)->name()) made.insert(s->symbol(i));
    for (CG::Fcn* f : fcns) cg_fcn_name_temp_vars(f, "t");

    NameTable names(ctx, pool);
    addScopeNames(scope, names);
    CG::Scope& global = ctx.globalScope();
    for (std::size_t i = 0; i < global.numSymbols(); ++i) names.addFileScope(global.symbol(i)->name());
    for (CG::Fcn* f : fcns) {
        forEachNode(*f, [&](CG::Node& n) {
            names.addType(n.type());
            if (CG::ConstExpr::isa(&n))
                if (CG::Const* c = static_cast<CG::ConstExpr&>(n).constant()) names.addFileScope(c->name());
        });
        names.addType(f->type());
        for (CG::Scope* s : {&f->ioScope(), &f->localScope()})
            for (std::size_t i = 0; i < s->numSymbols(); ++i) {
                CG::Symbol* v = s->symbol(i);
                if (auto* var = dynamic_cast<CG::Var*>(v)) names.addType(var->type());
                if (!made.count(v)) names.addModelName(v->name());
            }
    }

    for (CG::Fcn* f : fcns) {
        Names function = CG::poolSet<std::string_view>(pool.getPool());
        // Inputs and outputs keep their names, digits and all, where C can use them.
        CG::Scope& io = f->ioScope();
        for (std::size_t i = 0; i < io.numSymbols(); ++i) {
            CG::Symbol* v = io.symbol(i);
            char const* name = v->name();
            if (made.count(v) || !names.usable(name) || function.count(name))
                v->setName(names.make(baseOf(name ? name : ""), nullptr, function));
            function.insert(v->name());
        }
        // A local keeps a name without trailing digits; the others start from their base.
        CG::Scope& locals = f->localScope();
        for (std::size_t i = 0; i < locals.numSymbols(); ++i) {
            CG::Symbol* v = locals.symbol(i);
            char const* name = v->name() ? v->name() : "";
            std::string_view const base = baseOf(name);
            bool const keep = !made.count(v) && (!fromBase || base.size() == std::string_view(name).size()) &&
                              names.usable(name) && !function.count(name);
            if (!keep) v->setName(names.make(base, made.count(v) ? nullptr : name, function));
            function.insert(v->name());
        }
    }
}

}  // namespace

void Cg::nameLocals(CG::Scope& scope) { nameVariables(scope, true); }

void Cg::renameClashes(CG::Scope& scope) { nameVariables(scope, false); }

}  // namespace pmir
