// The C emitter: a scope becomes <name>.c and <name>.h.
//
// Safety: no text or name of the IR can change what the written code does beyond what the IR
// says. Every name that is written is checked to be a C identifier and no keyword; string
// literals are fully escaped (", \, ? and every byte outside printable ASCII as a
// three-digit octal escape, so that no trigraph, line splice or escape can form); comment
// texts keep printable ASCII only and cannot open or close a comment; an include written for
// an imported scope must be a plain "file" or <file>. A refused name or construct is a fatal
// error and nothing is written.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CgInternal.hpp"
#include "corvex/ut_output_file.hpp"

using namespace CG;

namespace {

// One entry of the table of functions that need no declaration of their own in the written source,
// because a header or the language already supplies them.
struct KnownFunction {
    char const* name;
    char const* header;  // "<math.h>", "<string.h>", "\"cg_rt.h\"" or null for an operator
};
// A name listed here is written as a plain call and brings in its header, so run() writes no
// extern line for it. A function added here must really be declared by the header given.
KnownFunction const kKnown[] = {
    {"sqrt", "<math.h>"},   {"exp", "<math.h>"},    {"log", "<math.h>"},      {"log10", "<math.h>"},
    {"sin", "<math.h>"},    {"cos", "<math.h>"},    {"tan", "<math.h>"},      {"asin", "<math.h>"},
    {"acos", "<math.h>"},   {"atan", "<math.h>"},   {"sinh", "<math.h>"},     {"cosh", "<math.h>"},
    {"tanh", "<math.h>"},   {"atan2", "<math.h>"},  {"pow", "<math.h>"},      {"fabs", "<math.h>"},
    {"floor", "<math.h>"},  {"ceil", "<math.h>"},   {"fmod", "<math.h>"},     {"hypot", "<math.h>"},
    {"memset", "<string.h>"}, {"memcpy", "<string.h>"}, {"memmove", "<string.h>"},
    {"memcmp", "<string.h>"}, {"strlen", "<string.h>"}, {"strcmp", "<string.h>"},
    {"malloc", "<stdlib.h>"}, {"calloc", "<stdlib.h>"}, {"free", "<stdlib.h>"},
    {"sign", "\"cg_rt.h\""}, {"sizeof", nullptr},
};

// Looks up by name alone, with a linear scan. A null name gives null, as does a name outside the
// table, so callers can pass the name of an unnamed function.
KnownFunction const* known(char const* name) {
    if (!name) return nullptr;
    for (KnownFunction const& k : kKnown)
        if (std::strcmp(k.name, name) == 0) return &k;
    return nullptr;
}

// Whether a parameter or result of the function has no type (the lowering's math functions
// take any): C cannot declare such a function, an included header does.
bool hasUntypedParameter(Fcn* f) {
    // The scope holds the outputs as well as the inputs, so an untyped result counts too. Symbols
    // that are not variables are passed over.
    for (std::size_t i = 0; i < f->ioScope().numSymbols(); ++i) {
        Var* v = dynamic_cast<Var*>(f->ioScope().symbol(i));
        if (v && (!v->type() || v->type()->isUntyped())) return true;
    }
    return false;
}

// A string literal of the bytes, escaped so that nothing in them is read as C.
std::string literal(unsigned char const* bytes, std::size_t n) {
    // Exactly three octal digits are needed because C reads at most three: byte 0x0A followed by
    // the character 1 becomes \0121, which is still the newline and then a 1. A shorter escape
    // would swallow the digit after it.
    std::string out = "\"";
    std::size_t column = 0;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = bytes[i];
        // Long text is split into adjacent literals, which C joins again. The test comes before a
        // byte is written, so an escape is never cut in two; a line that stands at 71 columns can
        // still take a four-column escape and end at 75.
        if (column >= 72) {
            out += "\"\n        \"";
            column = 0;
        }
        if (c == '"' || c == '\\' || c == '?') {
            out += '\\';
            out += static_cast<char>(c);
            column += 2;
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            column += 1;
        } else {
            // A backslash, three digits and the terminator take 5 of the 8 bytes; the largest
            // byte, 255, gives \377.
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            out += esc;
            column += 4;
        }
    }
    return out + "\"";
}

// Comment text: printable ASCII only; "*/", "/*" and "??" are broken up.
std::string commentText(char const* text) {
    // A null text gives an empty string. Each character is compared with the last one already
    // written, inserted blanks included, so three question marks in a row come out with a blank
    // between each pair.
    std::string out;
    for (char const* p = text ? text : ""; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        // Newlines and other control bytes become blanks, which also keeps the comment on one
        // line.
        char ch = (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : ' ';
        if (!out.empty()) {
            char prev = out.back();
            if ((prev == '*' && ch == '/') || (prev == '/' && ch == '*') || (prev == '?' && ch == '?'))
                out += ' ';
        }
        out += ch;
    }
    // A text that ends in half of a comment mark gets a blank after it, so the result stays whole
    // whatever the caller puts next.
    if (!out.empty() && (out.back() == '*' || out.back() == '/')) out += ' ';
    return out;
}

// Tests the text that run() copies unchanged after #include. The delimiters must match and enclose
// at least one character, and blanks, backslashes and inner quotes are refused: <math.h> passes,
// while <> and "a b.h" do not.
bool validUsage(char const* usage) {
    if (!usage) return false;
    std::size_t n = std::strlen(usage);
    if (n < 3) return false;
    char open = usage[0], close = usage[n - 1];
    if (!((open == '"' && close == '"') || (open == '<' && close == '>'))) return false;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        char c = usage[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '.' || c == '/' || c == '-' || c == '+';
        if (!ok) return false;
    }
    return true;
}

std::string number(unsigned long long v) { return std::to_string(v); }

// Writes a double so that the compiler reads back the same value; 17 significant digits are enough
// for that. NaN and the infinities have no literal in C and use the compiler's builtins. The sign
// and payload of a NaN are not kept.
std::string doubleLiteral(double v) {
    if (std::isnan(v)) return "__builtin_nan(\"\")";
    if (std::isinf(v)) return v > 0 ? "__builtin_inf()" : "(-__builtin_inf())";
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    std::string s = text;
    // The value 3 prints as "3", which C would take for an int and divide as one, so it becomes
    // "3.0". A text with an exponent, such as 1e+20, is already floating and stays as it is.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    if (v == 0 && std::signbit(v)) s = "-0.0";
    // Negative values are bracketed so that a minus sign written in front cannot merge with theirs
    // into the decrement operator.
    if (s[0] == '-') s = "(" + s + ")";
    return s;
}

// The counterpart of doubleLiteral() for float, where 9 significant digits are enough to read back
// the same value.
std::string singleLiteral(float v) {
    if (std::isnan(v)) return "__builtin_nanf(\"\")";
    if (std::isinf(v)) return v > 0 ? "__builtin_inff()" : "(-__builtin_inff())";
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    std::string s = text;
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    if (v == 0 && std::signbit(v)) s = "-0.0";
    // The suffix must come after the ".0" has been added, since "3f" is not a valid constant while
    // "3.0f" is.
    s += "f";
    if (s[0] == '-') s = "(" + s + ")";
    return s;
}

class Emitter {
public:
    Emitter(Scope& module, char const* directory, bool verbose)
        : fModule(module), fCtx(module.ctx()), fDir(directory ? directory : ""), fVerbose(verbose) {}

    int run();

private:
    // ---- failure
    bool fail(int code, char const* what, char const* name) {
        // Only the first failure is reported; the flag then stays set for the life of the emitter.
        // Callers may go on building text after a failure, because run() tests the flag before it
        // opens any file.
        if (!fFailed)
            fCtx.fatal(code, "%s \"%s\" in module %s; nothing written", what,
                       detail::printable(name).c_str(), detail::printable(fModule.name()).c_str());
        fFailed = true;
        return false;
    }
    std::string ident(char const* name, char const* what) {
        if (!detail::isCIdentifier(name)) {
            fail(CG_FATAL_INVALID_NAME, what, name);
            // This placeholder only lets the caller finish its string. The failure is already
            // recorded, so the text does not reach a file.
            return "invalid";
        }
        return name;
    }
    // A type's name is written without trailing blanks (a record of the headers may be named
    // "T " to keep it apart from the module's own names).
    std::string typeIdent(char const* name, char const* what) {
        std::string trimmed = name ? name : "";
        while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
        return ident(trimmed.c_str(), what);
    }
    // Records the failure and hands back a dummy operand, so that expression code can return it
    // directly in place of text.
    std::string unsupported(char const* what) {
        fail(CG_FATAL_UNSUPPORTED, "cannot write", what);
        return "0";
    }

    // ---- collection
    void collect(Scope& scope);
    // The set drops repeated headers and gives the #include lines a fixed, sorted order.
    void addInclude(char const* header) { fIncludes.insert(header); }
    // Two function objects with the same name count as one external. The first one met stays, and
    // its prototype is the one written.
    void addExternal(Fcn* f) {
        for (Fcn* g : fExternals)
            if (g == f || (g->name() && f->name() && std::strcmp(g->name(), f->name()) == 0)) return;
        fExternals.push_back(f);
    }

    // ---- types
    std::string declare(Type* type, std::string const& inner);
    // Writes a type without a declarator, as casts, sizeof and parameter lists need it. A form
    // such as "*const " ends in a blank when nothing follows it, hence the trimming.
    std::string typeName(Type* type) {
        std::string s = declare(type, "");
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    void useType(Type* type);

    // ---- constants
    std::string scalarLiteral(Type* type, unsigned char const* bytes);
    // With initializer set, an aggregate is written as bare braces, valid only after "=" in a
    // definition; otherwise it becomes a compound literal that can stand in an expression.
    std::string constantValue(Const* c, bool initializer);
    std::string valueLiteral(Type* type, unsigned char const* bytes, bool initializer);

    // ---- expressions
    std::string value(Node* n);
    // Takes a node whose value is an address and writes the place at that address; value() on the
    // same node writes the address itself.
    std::string lvalue(Node* address);
    // Writes the operand to which a caller appends a subscript.
    std::string array(Node* matrix);
    std::string callText(CallExpr* call);
    std::string varName(Var* v);
    // Zero means that the type is null or no matrix, and assignment() relies on that to choose
    // between one plain store and a store per element.
    std::size_t elementCount(Type* t) {
        Type* s = t ? t->stripQualifiers() : nullptr;
        return s && s->typeKind() == TypeKind::Matrix ? s->numElements() : 0;
    }
    // Element k of a matrix place or value: the array text and the index text.
    bool elementOfPlace(Node* place, std::size_t k, std::string& text);
    // Both functions return false when the operand cannot be taken apart into elements; the caller
    // then has to report the failure, and must not use the text.
    bool elementOfValue(Node* v, std::size_t k, std::string& text);

    // ---- statements and functions
    void block(Block const& b, int depth, std::string& out);
    void statement(Stmt* s, int depth, std::string& out);
    void assignment(AssignExpr* a, int depth, std::string& out);
    std::string prototype(Fcn* f);
    void function(Fcn* f);

    Scope& fModule;
    Ctx& fCtx;
    std::string fDir;
    bool fVerbose;
    bool fFailed = false;

    std::vector<Fcn*> fFunctions;
    std::vector<Var*> fVariables;
    std::vector<Const*> fConstants;
    // Filled by run() before any body is written, since function() starts from this set when it
    // gives out names.
    std::set<std::string> fDefined;  // C names the module defines
    std::set<std::string> fIncludes;
    std::vector<std::string> fUsages;
    // Kept in definition order: useType() adds the records that a record's fields use before the
    // record itself.
    std::vector<Type*> fRecords;
    std::vector<Fcn*> fExternals;  // called, defined elsewhere, in order of first use
    // Belongs to the function being written and is rebuilt by function() for each one. A variable
    // not found here, such as a module variable, goes by its own name in varName().
    std::map<Var*, std::string> fNames;
    std::set<std::string> fLocalNames;
    Fcn* fCurrent = nullptr;

    // The bodies gather here while the functions are visited; the header and source texts are put
    // together at the end of run(), when the includes, externals and records are all known.
    std::string fHeader, fSource, fBodies;
};

// ---- Collection -----------------------------------------------------------------------

void Emitter::collect(Scope& scope) {
    for (std::size_t i = 0; i < scope.numSymbols(); ++i) {
        Symbol* s = scope.symbol(i);
        if (Var* v = dynamic_cast<Var*>(s)) {
            fVariables.push_back(v);
        } else if (Const* c = dynamic_cast<Const*>(s)) {
            // Functions are constants too, so this test has to come before the one for named
            // constants. A function defined elsewhere is only noted for a declaration, the others
            // will get a body.
            if (Fcn* f = c->asFcn()) {
                if (f->isExternal()) addExternal(f);
                else fFunctions.push_back(f);
                continue;
            }
            // An unnamed constant needs no definition, since constantValue() writes its value at
            // the place of use.
            if (c->name()) fConstants.push_back(c);
            continue;
        } else {
            continue;
        }
    }
    // Nested scopes are folded into the same lists, so their names must be unique across the whole
    // module. A child with a usage text is left out together with everything below it.
    for (std::size_t i = 0; i < scope.numChildren(); ++i)
        if (!scope.child(i)->usage()) collect(*scope.child(i));
}

// ---- Types ----------------------------------------------------------------------------

void Emitter::useType(Type* type) {
    // Follows pointers, qualifiers and matrices down to the record or function type beneath them.
    // A builtin type ends the walk with nothing added.
    for (Type* t = type; t; t = t->base()) {
        if (t->typeKind() == TypeKind::Record) {
            for (Type* r : fRecords)
                if (r == t) return;
            // Fields come first, because C must have seen a record type before another record can
            // hold one by value. If A has a field of type B, B enters the list before A.
            for (std::size_t i = 0; i < t->numFields(); ++i) useType(t->fieldType(i));
            Scope* s = t->scope();
            bool ours = false;
            // A record belongs to the module when the chain of parents from its scope reaches the
            // module's scope. Any other record gets no typedef here, though its fields have still
            // been visited.
            for (Scope* p = s; p; p = p->parent())
                if (p == &fModule) ours = true;
            if (ours) fRecords.push_back(t);
            return;
        }
        if (t->typeKind() == TypeKind::Function) {
            for (std::size_t i = 0; i < t->numParams(); ++i) useType(t->param(i));
            for (std::size_t i = 0; i < t->numResults(); ++i) useType(t->result(i));
            return;
        }
    }
}

// Builds a C declaration from the inside out: inner is the declarator so far, and each level of
// the type wraps it before passing it on. For a pointer p to a matrix of 3 doubles, "p" becomes
// "*p", then "(*p)", then "(*p)[3]", and last "double (*p)[3]". An empty inner gives just the
// type.
std::string Emitter::declare(Type* type, std::string const& inner) {
    if (!type) return unsupported("a value of no type");
    auto join = [](std::string const& spec, std::string const& in) {
        return in.empty() ? spec : spec + " " + in;
    };
    switch (type->typeKind()) {
        case TypeKind::Builtin:
            switch (type->builtinId()) {
                case CG_TYPE_VOID: return join("void", inner);
                case CG_TYPE_BOOL: return join("bool", inner);
                case CG_TYPE_CHAR: return join("char", inner);
                case CG_TYPE_INT8: return join("int8_t", inner);
                case CG_TYPE_UINT8: return join("uint8_t", inner);
                case CG_TYPE_INT16: return join("int16_t", inner);
                case CG_TYPE_UINT16: return join("uint16_t", inner);
                case CG_TYPE_INT32: return join("int32_t", inner);
                case CG_TYPE_UINT32: return join("uint32_t", inner);
                case CG_TYPE_INT64: return join("int64_t", inner);
                case CG_TYPE_UINT64: return join("uint64_t", inner);
                case CG_TYPE_SINGLE: return join("float", inner);
                case CG_TYPE_DOUBLE: return join("double", inner);
                case CG_TYPE_COMPLEX: return join("double _Complex", inner);
                case CG_TYPE_TEXT: return "const char *" + inner;
                default: return unsupported("an untyped variable or value");
            }
        case TypeKind::Pointer: {
            Type* b = type->base();
            std::string in = "*" + inner;
            // Brackets are needed because [] and () bind tighter than the star. Without them a
            // pointer to an array would be read as an array of pointers, and a pointer to a
            // function as a function that returns a pointer.
            if (b && (b->stripQualifiers()->typeKind() == TypeKind::Matrix ||
                      b->typeKind() == TypeKind::Function))
                in = "(" + in + ")";
            if (b && b->isUntyped()) return "void " + in;
            return declare(b, in);
        }
        case TypeKind::ReadOnly: {
            Type* b = type->base();
            // For a constant pointer the const has to stand to the right of the star. A leading
            // const, as in the general case below, would make the thing pointed to constant and
            // leave the pointer itself open to change.
            if (b && b->typeKind() == TypeKind::Pointer) {
                std::string in = "*const " + inner;
                Type* pb = b->base();
                if (pb && (pb->stripQualifiers()->typeKind() == TypeKind::Matrix ||
                           pb->typeKind() == TypeKind::Function))
                    in = "(" + in + ")";
                if (pb && pb->isUntyped()) return "void " + in;
                return declare(pb, in);
            }
            // A text is a pointer in C as well, so its own const also goes after the star.
            if (b && b->builtinId() == CG_TYPE_TEXT) return "const char *const " + inner;
            return "const " + declare(b, inner);
        }
        case TypeKind::Named:
        case TypeKind::Opaque:
            return join(typeIdent(type->name(), "type name"), inner);
        case TypeKind::Record:
            // Declaring a record is what enters it in fRecords, which is why run() writes the
            // record definitions only after all other declarations have been built.
            useType(type);
            return join(typeIdent(type->name(), "record name"), inner);
        case TypeKind::Matrix:
            // The dimension is added to the right of the declarator before the element type is
            // handled. A matrix of 2 matrices of 3 int32 named a therefore gives "int32_t
            // a[2][3]".
            return declare(type->base(), inner + "[" + number(type->numElements()) + "]");
        case TypeKind::Function: {
            std::string params;
            for (std::size_t i = 0; i < type->numParams(); ++i) {
                if (i) params += ", ";
                Type* p = type->param(i);
                params += p && p->isUntyped() ? unsupported("an untyped parameter") : typeName(p);
            }
            // Older C reads empty parentheses as unspecified parameters, so a function without any
            // must say void.
            if (params.empty()) params = "void";
            Type* result = type->numResults() ? type->result(0) : nullptr;
            // The parameter list joins the declarator and the result type wraps around the whole,
            // so that a pointer f to a function reads "double (*f)(int32_t)".
            std::string in = inner + "(" + params + ")";
            return result ? declare(result, in) : "void " + in;
        }
    }
    return unsupported("a type");
}

// ---- Constants ------------------------------------------------------------------------

std::string Emitter::scalarLiteral(Type* type, unsigned char const* b) {
    // Names and qualifiers are removed only to choose the form of the literal. The original type
    // is kept for the cast of a null pointer, which therefore shows the declared name.
    Type* t = type ? type->stripNamesAndQualifiers() : nullptr;
    if (!t) return unsupported("a constant of no type");
    // The argument only supplies the type to read. Copying the bytes avoids any demand on their
    // alignment; they are taken in the byte order of the machine that runs the emitter.
    auto load = [&](auto v) {
        std::memcpy(&v, b, sizeof v);
        return v;
    };
    if (t->typeKind() == TypeKind::Pointer) {
        // An address of this process would mean nothing in the written program, so null is the
        // only pointer value accepted.
        if (load(std::uint64_t()) != 0) return unsupported("a non-null pointer constant");
        return "((" + typeName(type) + ")0)";
    }
    switch (t->builtinId()) {
        // A flag byte other than 0 or 1 keeps its value (it may be stored in a byte field).
        case CG_TYPE_BOOL: return *b == 0 ? "false" : *b == 1 ? "true" : std::to_string(*b);
        // Going through signed char makes the text independent of whether char is signed on this
        // machine: byte 0xFF is written as ((char)-1).
        case CG_TYPE_CHAR: return "((char)" + std::to_string(static_cast<signed char>(*b)) + ")";
        case CG_TYPE_INT8: return "((int8_t)" + std::to_string(static_cast<signed char>(*b)) + ")";
        case CG_TYPE_UINT8: return "((uint8_t)" + std::to_string(*b) + "U)";
        case CG_TYPE_INT16: return "((int16_t)" + std::to_string(load(std::int16_t())) + ")";
        case CG_TYPE_UINT16: return "((uint16_t)" + std::to_string(load(std::uint16_t())) + "U)";
        case CG_TYPE_INT32: {
            std::int32_t v = load(std::int32_t());
            // C has no negative constants, only a minus applied to a positive one, and 2147483648
            // does not fit in an int. Writing the value as a difference keeps the type int.
            if (v == INT32_MIN) return "(-2147483647 - 1)";
            return v < 0 ? "(" + std::to_string(v) + ")" : std::to_string(v);
        }
        case CG_TYPE_UINT32: return std::to_string(load(std::uint32_t())) + "U";
        case CG_TYPE_INT64: {
            std::int64_t v = load(std::int64_t());
            // As for 32 bits: 9223372036854775808 does not fit in a long long, so the smallest
            // value is written as a difference.
            if (v == INT64_MIN) return "(-9223372036854775807LL - 1)";
            return v < 0 ? "(" + std::to_string(v) + "LL)" : std::to_string(v) + "LL";
        }
        case CG_TYPE_UINT64: return std::to_string(load(std::uint64_t())) + "ULL";
        case CG_TYPE_SINGLE: return singleLiteral(load(float()));
        case CG_TYPE_DOUBLE: return doubleLiteral(load(double()));
        case CG_TYPE_COMPLEX: {
            double re, im;
            std::memcpy(&re, b, 8);
            std::memcpy(&im, b + 8, 8);
            return "__builtin_complex(" + doubleLiteral(re) + ", " + doubleLiteral(im) + ")";
        }
        case CG_TYPE_TEXT: {
            // A text of the context (cg_string_create) is written as its literal; any other
            // address is refused.
            char const* text = load(static_cast<char const*>(nullptr));
            if (!text) return "((const char *)0)";
            if (!fCtx.isString(text)) return unsupported("a text pointer that is no text of the context");
            // The length comes from the terminator, so the text is written up to its first zero
            // byte.
            return literal(reinterpret_cast<unsigned char const*>(text), std::strlen(text));
        }
        default: return unsupported("a constant of this type");
    }
}

// Descends through matrices and records to the scalars, reading each one at its offset in the
// bytes. Nested levels are always written as bare braces, since only the outermost one can need
// the cast of a compound literal.
std::string Emitter::valueLiteral(Type* type, unsigned char const* bytes, bool initializer) {
    Type* t = type ? type->stripNamesAndQualifiers() : nullptr;
    if (!t) return unsupported("a constant of no type");
    if (t->typeKind() == TypeKind::Matrix) {
        Type* e = t->base();
        std::size_t n = t->numElements(), size = e ? e->fixedSize() : 0;
        if (e && e->stripNamesAndQualifiers()->builtinId() == CG_TYPE_CHAR) {
            std::size_t len = n;
            // One closing zero is dropped because the literal supplies its own: the 3 bytes a, b,
            // 0 give "ab", and a, 0, 0 give "a\000". Without a closing zero all n characters are
            // written, which C allows as the initializer of an array of exactly n.
            if (len > 0 && bytes[len - 1] == 0) --len;
            return literal(bytes, len);
        }
        std::string list = "{";
        for (std::size_t i = 0; i < n; ++i) {
            list += i ? ", " : " ";
            list += valueLiteral(e, bytes + i * size, true);
        }
        // An empty matrix is written as {0}, as standard C before C23 has no empty braces.
        list += n ? " }" : "0}";
        return initializer ? list : "((" + typeName(type) + ")" + list + ")";
    }
    if (t->typeKind() == TypeKind::Record) {
        std::string list = "{";
        std::size_t offset = 0;
        for (std::size_t i = 0; i < t->numFields(); ++i) {
            Type* f = t->fieldType(i);
            std::size_t a = f->alignment();
            // Rounds the offset up to the field's alignment, as a C compiler lays out a struct.
            // After a one-byte field a double starts at (1 + 7) / 8 * 8 = 8. The bytes of the
            // constant must follow this same layout.
            offset = (offset + a - 1) / a * a;
            list += i ? ", " : " ";
            list += valueLiteral(f, bytes + offset, true);
            offset += f->fixedSize();
        }
        list += " }";
        return initializer ? list : "((" + typeName(type) + ")" + list + ")";
    }
    return scalarLiteral(type, bytes);
}

// A named constant is written as its name, an unnamed one as its value. Because function names
// pass through here as well, this is also where the headers and externals that the bodies need are
// found.
std::string Emitter::constantValue(Const* c, bool initializer) {
    if (!c) return unsupported("a missing constant");
    if (c->name()) {
        if (Fcn* f = c->asFcn()) {
            // A listed function without a header, as sizeof is, takes the other branch into the
            // externals, where run() passes over it. A function in fFunctions needs nothing more,
            // since run() declares it itself.
            if (known(f->name()) && known(f->name())->header) addInclude(known(f->name())->header);
            else if (std::find(fFunctions.begin(), fFunctions.end(), f) == fFunctions.end())
                addExternal(f);
        }
        return ident(c->name(), "constant name");
    }
    if (c->isFunction()) return unsupported("an unnamed function");
    if (!c->value()) return unsupported("a constant without a value");
    return valueLiteral(c->type(), c->value()->data(), initializer);
}

// ---- Expressions ----------------------------------------------------------------------

std::string Emitter::varName(Var* v) {
    // The map comes first because function() may have given the variable a made-up name. An
    // unnamed variable that is not in the map has no name that could be written.
    auto it = fNames.find(v);
    if (it != fNames.end()) return it->second;
    if (v->name()) return ident(v->name(), "variable name");
    return unsupported("a variable of another function");
}

// The nodes for which lvalue() can write the place directly, as a name, a subscript or a member,
// with no star in front.
bool isAddressNode(Node* n) {
    return VarExpr::isa(n) || ElementPlaceExpr::isa(n) || MemberExpr::isa(n) || PointerOffsetExpr::isa(n);
}

// Tells an address of a whole matrix from an address of its first element. The first has to be
// turned into the array before it is subscripted, the second can take a subscript as it is.
bool pointsToMatrix(Node* address) {
    Type* t = address && address->type() ? address->type()->pointee() : nullptr;
    return t && t->isMatrix();
}

// An unnamed matrix constant used as a subscript selects several elements at once, and its indices
// are known while the code is being written.
bool isIndexVector(Node* n) {
    if (!ConstExpr::isa(n)) return false;
    Const* c = static_cast<ConstExpr*>(n)->constant();
    return c && !c->name() && c->type() && c->type()->isMatrix();
}

// Undoes the address: a variable gives its name rather than "*&x". An address of no known form is
// written as a value with a star in front.
std::string Emitter::lvalue(Node* a) {
    if (!a) return unsupported("a missing place");
    switch (a->nodeKind()) {
        case NodeKind::Var: return varName(static_cast<VarExpr*>(a)->var());
        case NodeKind::ElementPlace: {
            // An index vector may select many elements, which no single C place can express;
            // elementOfPlace() handles it one element at a time.
            if (isIndexVector(a->inData(1))) return unsupported("a matrix place as one element");
            Node* base = a->inData(0);
            std::string b = pointsToMatrix(base) ? lvalue(base) : value(base);
            return b + "[" + value(a->inData(1)) + "]";
        }
        case NodeKind::Member: {
            MemberExpr* m = static_cast<MemberExpr*>(a);
            std::string field = ident(m->field(), "field name");
            Node* base = a->inData(0);
            // If the base is itself a place, the field is reached with a dot. A pointer offset or
            // any other computed pointer is written as a value and followed with an arrow.
            if (isAddressNode(base) && !PointerOffsetExpr::isa(base)) return lvalue(base) + "." + field;
            return "(" + value(base) + ")->" + field;
        }
        case NodeKind::Binary:
            // p + i used as a place is written p[i], which means the same as *(p + i) in C.
            if (PointerOffsetExpr::isa(a)) return value(a->inData(0)) + "[" + value(a->inData(1)) + "]";
            break;
        default: break;
    }
    return "(*" + value(a) + ")";
}

std::string Emitter::array(Node* m) {
    if (DerefExpr::isa(m)) {
        Node* a = m->inData(0);
        // An address of a matrix is turned into the array itself; a pointer to the first element
        // already takes a subscript.
        return pointsToMatrix(a) ? lvalue(a) : value(a);
    }
    if (ConstExpr::isa(m) && static_cast<ConstExpr*>(m)->constant()->name()) return value(m);
    return "(" + value(m) + ")";
}

std::string Emitter::callText(CallExpr* call) {
    if (call->isMultiOutput()) return unsupported("a call with several outputs (inline it first)");
    Fcn* f = call->function();
    std::string args;
    // sizeof is an operator in C, so its operand may be a type, which value() could not write. The
    // name counts only for an external function; one with a body is called like any other.
    if (f && f->name() && std::strcmp(f->name(), "sizeof") == 0 && f->isExternal()) {
        if (call->numArgs() != 1) return unsupported("sizeof with other than one operand");
        Node* arg = call->arg(0);
        if (ConstExpr::isa(arg) && static_cast<ConstExpr*>(arg)->constant()->name() &&
            !static_cast<ConstExpr*>(arg)->constant()->isFunction()) {
            // A named constant stands for the type of its name: a C type name or one of the
            // spellings of the builtin types.
            char const* type = static_cast<ConstExpr*>(arg)->constant()->name();
            // These spellings are accepted before the check for identifiers, which refuses
            // keywords.
            for (char const* builtin : {"bool", "char", "double", "float"})
                if (std::strcmp(type, builtin) == 0) return std::string("sizeof(") + builtin + ")";
            return "sizeof(" + typeIdent(type, "type name") + ")";
        }
        // A matrix written by value() may come out as a pointer to its first element, and sizeof
        // would then give the size of the pointer. Writing the operand as a place avoids that.
        return "sizeof(" + (DerefExpr::isa(arg) ? lvalue(arg->inData(0)) : value(arg)) + ")";
    }
    for (std::size_t i = 0; i < call->numArgs(); ++i) {
        if (i) args += ", ";
        args += value(call->arg(i));
    }
    // Writing the callee through value() also registers its header or external declaration. A
    // callee that is computed is bracketed, as a call binds tighter than most operators.
    std::string callee = f ? value(call->inData(0)) : "(" + value(call->inData(0)) + ")";
    return callee + "(" + args + ")";
}

// Writes the C expression for a node. Casts, operators, assignments and addresses come out in
// brackets, so the grouping of the tree holds whatever expression they are put into.
std::string Emitter::value(Node* n) {
    if (!n) return unsupported("a missing operand");
    switch (n->nodeKind()) {
        case NodeKind::Const: return constantValue(static_cast<ConstExpr*>(n)->constant(), false);
        case NodeKind::Var: {
            Var* v = static_cast<VarExpr*>(n)->var();
            // A variable node stands for the variable's address. The name of an array already
            // turns into the address of its first element, so a matrix is written without the
            // ampersand.
            if (v->type() && v->type()->isMatrix()) return varName(v);
            return "(&" + varName(v) + ")";
        }
        case NodeKind::Deref: {
            Node* a = n->inData(0);
            // A matrix value stands for its first element's address, as an array does in C.
            if (n->type() && n->type()->isMatrix() &&
                (!pointsToMatrix(a) || (ElementPlaceExpr::isa(a) && isIndexVector(a->inData(1)))))
                return value(a);
            return lvalue(a);
        }
        case NodeKind::Cast: {
            Type* t = n->type();
            if (t && t->isVoid()) return "((void)" + value(n->inData(0)) + ")";
            return "((" + typeName(t) + ")" + value(n->inData(0)) + ")";
        }
        case NodeKind::Unary:
            return std::string(static_cast<UnaryExpr*>(n)->op() == UnaryOp::Not ? "(!" : "(-") +
                   value(n->inData(0)) + ")";
        case NodeKind::Binary: {
            // Indexed by the numeric value of BinaryOp, so the order must match that enum, and an
            // operator added there needs its entry here.
            static char const* const kOps[] = {"&&", "||", "+", "-", "*", "/", "<",
                                               ">",  "<=", ">=", "==", "!=", "+"};
            BinaryOp op = static_cast<BinaryExpr*>(n)->op();
            return "(" + value(n->inData(0)) + " " + kOps[static_cast<int>(op)] + " " +
                   value(n->inData(1)) + ")";
        }
        case NodeKind::Assign: {
            // C cannot assign arrays. As a statement of its own such a node is split up by
            // assignment(), but within an expression there is no place for several stores.
            if (elementCount(n->type())) return unsupported("a matrix assignment inside an expression");
            return "(" + lvalue(n->inData(0)) + " = " + value(n->inData(1)) + ")";
        }
        case NodeKind::Call: return callText(static_cast<CallExpr*>(n));
        case NodeKind::Element:
            if (n->numInData() != 2) return unsupported("an element with other than one subscript");
            return array(n->inData(0)) + "[" + value(n->inData(1)) + "]";
        case NodeKind::ElementPlace: {
            if (!isIndexVector(n->inData(1))) return "(&" + lvalue(n) + ")";
            // The address of the first selected element, when they are consecutive.
            Const* idx = static_cast<ConstExpr*>(n->inData(1))->constant();
            std::size_t count = idx->type()->numElements();
            Type* et = idx->type()->element();
            // The indices are read as 32-bit numbers below, so any other element size is refused.
            if (!et || et->fixedSize() != 4) return unsupported("an index vector");
            std::uint32_t first = 0;
            // One address can stand for the selection only if the indices rise by one: 4, 5, 6
            // gives (&b[4]), while 4, 6 is refused because 6 is not 4 + 1.
            for (std::size_t k = 0; k < count; ++k) {
                std::uint32_t v;
                std::memcpy(&v, idx->value()->element(k), 4);
                if (k == 0) first = v;
                else if (v != first + k) return unsupported("a matrix place of scattered elements");
            }
            Node* base = n->inData(0);
            std::string b = pointsToMatrix(base) ? lvalue(base) : value(base);
            return "(&" + b + "[" + number(first) + "])";
        }
        case NodeKind::Member: return "(&" + lvalue(n) + ")";
        default: break;
    }
    return unsupported("a statement as a value");
}

// Tries three forms of address in turn: a place with an index vector, an address of a whole
// matrix, and a pointer to the first element. With indices 2 and 5, element 1 is b[5]; in the
// other two forms k is itself the subscript.
bool Emitter::elementOfPlace(Node* a, std::size_t k, std::string& text) {
    if (ElementPlaceExpr::isa(a) && isIndexVector(a->inData(1))) {
        Const* idx = static_cast<ConstExpr*>(a->inData(1))->constant();
        // A selection shorter than the matrix being stored is refused here, and assignment() then
        // reports it.
        if (k >= idx->type()->numElements()) return false;
        std::uint32_t i;
        std::memcpy(&i, idx->value()->element(k), 4);
        Node* base = a->inData(0);
        text = (pointsToMatrix(base) ? lvalue(base) : value(base)) + "[" + number(i) + "]";
        return true;
    }
    if (pointsToMatrix(a)) {
        text = lvalue(a) + "[" + number(k) + "]";
        return true;
    }
    if (a && a->type() && a->type()->isPointer()) {  // a pointer to the first element
        text = value(a) + "[" + number(k) + "]";
        return true;
    }
    return false;
}

// Takes a matrix value apart so that assignment() can store it without a temporary array. Casts
// are followed inward; a value of another kind, such as a call, gives false.
bool Emitter::elementOfValue(Node* v, std::size_t k, std::string& text) {
    if (DerefExpr::isa(v)) return elementOfPlace(v->inData(0), k, text);
    if (ConstExpr::isa(v)) {
        Const* c = static_cast<ConstExpr*>(v)->constant();
        if (c->name()) {
            text = ident(c->name(), "constant name") + "[" + number(k) + "]";
            return true;
        }
        Type* t = c->type();
        Type* e = t ? t->element() : nullptr;
        if (!e || !c->value() || k >= t->numElements()) return false;
        // The element is written in its expression form, so that one which is itself an aggregate
        // gets its cast.
        text = valueLiteral(e, static_cast<unsigned char const*>(c->value()->element(k)), false);
        return true;
    }
    if (CastExpr::isa(v)) {
        Type* e = v->type() ? v->type()->element() : nullptr;
        std::string inner;
        if (!e || !elementOfValue(v->inData(0), k, inner)) return false;
        // A cast of a whole matrix is applied to each element on its own, with the element type.
        text = "((" + typeName(e) + ")" + inner + ")";
        return true;
    }
    return false;
}

// ---- Statements -----------------------------------------------------------------------

void Emitter::assignment(AssignExpr* a, int depth, std::string& out) {
    std::string pad(static_cast<std::size_t>(depth) * 4, ' ');
    std::size_t n = elementCount(a->type());
    if (!n) {
        out += pad + lvalue(a->inData(0)) + " = " + value(a->inData(1)) + ";\n";
        return;
    }
    // A matrix is stored element by element; a scalar fills a place of one element.
    Node* rhs = a->inData(1);
    // With n equal to 1 the loop below runs once, so the text of the scalar, and any call in it,
    // is written a single time.
    bool const scalar = n == 1 && rhs && rhs->type() && !rhs->type()->isMatrix();
    for (std::size_t k = 0; k < n; ++k) {
        std::string l, r;
        if (scalar) r = value(rhs);
        // Lines already added for earlier elements stay in the buffer on failure, which does no
        // harm because run() then writes no file.
        if (!elementOfPlace(a->inData(0), k, l) || (!scalar && !elementOfValue(rhs, k, r))) {
            unsupported("a matrix assignment of these operands");
            return;
        }
        // The stores follow one another in rising order of k, each as a statement of its own.
        out += pad + l + " = " + r + ";\n";
    }
}

void Emitter::statement(Stmt* s, int depth, std::string& out) {
    std::string pad(static_cast<std::size_t>(depth) * 4, ' ');
    switch (s->nodeKind()) {
        case NodeKind::ExprStmt: {
            Node* e = s->inData(0);
            // A statement without an expression writes nothing at all.
            if (!e) return;
            // Assignments are caught before value() sees them, since only assignment() can spread
            // a matrix over several statements.
            if (AssignExpr::isa(e)) return assignment(static_cast<AssignExpr*>(e), depth, out);
            out += pad + value(e) + ";\n";
            return;
        }
        case NodeKind::Comment:
            out += pad + "/* " + commentText(static_cast<CommentStmt*>(s)->text()) + " */\n";
            return;
        case NodeKind::If: {
            auto* is = static_cast<IfStmt*>(s);
            out += pad + "if (" + value(is->condition()) + ") {\n";
            block(is->thenBlock(), depth + 1, out);
            if (!is->elseBlock().empty()) {
                out += pad + "} else {\n";
                block(is->elseBlock(), depth + 1, out);
            }
            out += pad + "}\n";
            return;
        }
        default: unsupported("a statement");
    }
}

void Emitter::block(Block const& b, int depth, std::string& out) {
    for (std::size_t i = 0; i < b.size(); ++i) statement(b.at(i), depth, out);
}

// Used for the definition as well as for the static and extern declarations, so these agree. The
// single output becomes the C result, and the other variables become parameters in the order of
// the scope.
std::string Emitter::prototype(Fcn* f) {
    std::string params;
    Var* result = nullptr;
    Scope& io = f->ioScope();
    for (std::size_t i = 0; i < io.numSymbols(); ++i) {
        Var* v = static_cast<Var*>(io.symbol(i));
        if (f->isOutputVar(v)) {
            if (result) return unsupported("a function with several outputs (move them to inputs)");
            result = v;
            continue;
        }
        if (!params.empty()) params += ", ";
        params += declare(v->type(), varName(v));
    }
    if (params.empty()) params = "void";
    // The name with its parameters is handed to declare() as the declarator, so a result that is a
    // pointer to an array still wraps correctly, as in "double (*f(void))[3]".
    std::string head = ident(f->name(), "function name") + "(" + params + ")";
    // C functions cannot return arrays.
    if (result && result->type() && result->type()->isMatrix())
        return unsupported("a function whose output is a matrix (move it to the inputs)");
    return result ? declare(result->type(), head) : "void " + head;
}

void Emitter::function(Fcn* f) {
    // Appends one complete definition to fBodies. Names are settled first, because the prototype,
    // the declarations and the body all look them up through varName().
    fCurrent = f;
    fNames.clear();
    fLocalNames.clear();
    // Names of parameters and locals: their own, checked and unique; unnamed ones get free
    // names "t", "t0", ...
    std::set<std::string> taken = fDefined;
    // Unnamed variables wait until all named ones are entered, so that a made-up name cannot take
    // one that a later variable has of its own.
    std::vector<Var*> unnamed;
    for (Scope* s : {&f->ioScope(), &f->localScope()})
        for (std::size_t i = 0; i < s->numSymbols(); ++i) {
            Var* v = dynamic_cast<Var*>(s->symbol(i));
            if (!v) continue;
            if (!v->name()) {
                unnamed.push_back(v);
                continue;
            }
            std::string name = ident(v->name(), "variable name");
            // The set starts with the module's names, so a local variable may not repeat one of
            // those either; hiding it would change what the body refers to.
            if (!taken.insert(name).second) {
                fail(CG_FATAL_DUPLICATE_NAME, "a second definition of", v->name());
                return;
            }
            fNames[v] = name;
        }
    long counter = -1;
    for (Var* v : unnamed) {
        std::string name;
        // The counter goes up after each try, before the loop's test, so the candidates are t, t0,
        // t1 and so on. It is not reset between variables, so names already tried are not tried
        // again.
        do name = counter < 0 ? "t" : "t" + std::to_string(counter); while (++counter, taken.count(name));
        taken.insert(name);
        fNames[v] = name;
    }

    std::string text = prototype(f);
    bool exported = f->isExported();
    fBodies += (exported ? "" : "static ") + text + "\n{\n";
    Var* result = nullptr;
    for (Scope* s : {&f->ioScope(), &f->localScope()})
        for (std::size_t i = 0; i < s->numSymbols(); ++i) {
            Var* v = dynamic_cast<Var*>(s->symbol(i));
            // Inputs are declared by the parameter list. The output is not, so it becomes an
            // ordinary local here and is returned at the end of the body.
            if (!v || (s == &f->ioScope() && !f->isOutputVar(v))) continue;
            if (s == &f->ioScope()) result = v;
            bool isStatic = v->flags() & (CG_FLAG_STATIC | CG_FLAG_TABLE);
            // Each variable starts with a defined value: its own if it has one, otherwise {0} for
            // a matrix or record and 0 for a scalar or pointer.
            std::string init = v->initialValue() ? constantValue(v->initialValue(), true)
                               : (elementCount(v->type()) ||
                                  (v->type() && v->type()->stripNamesAndQualifiers()->typeKind() == TypeKind::Record))
                                   ? "{0}"
                                   : "0";
            Type* vt = v->type() ? v->type()->stripNamesAndQualifiers() : nullptr;
            // Nothing is known of how an opaque type is built, so it gets no initializer.
            if (vt && (vt->typeKind() == TypeKind::Opaque)) init.clear();
            // A named type may hide a scalar or an aggregate, and C accepts {0} for both. This
            // comes after the opaque test and so also decides for a name that stands for an opaque
            // type.
            if (v->type() && v->type()->typeKind() == TypeKind::Named && !v->initialValue())
                init = "{0}";
            fBodies += std::string("    ") + (isStatic ? "static " : "") + declare(v->type(), fNames[v]) +
                       (init.empty() ? "" : " = " + init) + ";\n";
        }
    block(f->cfg().body(), 1, fBodies);
    // The body has no return of its own; the result travels in the output variable to this one
    // exit.
    if (result) fBodies += "    return " + fNames[result] + ";\n";
    fBodies += "}\n\n";
    fCurrent = nullptr;
}

// ---- Module ---------------------------------------------------------------------------

int Emitter::run() {
    // The paths are made by plain joining, so without the slash the last folder's name would run
    // into the file name. A null directory has become an empty string and is refused here too.
    if (fDir.empty() || fDir.back() != '/') {
        fCtx.fatal(CG_FATAL_INVALID_DIRECTORY, "the output folder \"%s\" does not end in \"/\"",
                   detail::printable(fDir.c_str()).c_str());
        return 1;
    }
    // This name goes into the file paths, the include guard and the #include line, so it must be a
    // plain identifier before it is used for any of them.
    std::string module = ident(fModule.name(), "module name");
    if (fFailed) return 1;
    collect(fModule);

    // Names the module defines: each once.
    for (Fcn* f : fFunctions)
        if (!fDefined.insert(ident(f->name(), "function name")).second)
            fail(CG_FATAL_DUPLICATE_NAME, "a second definition of", f->name());
    // Functions, variables and constants share one set of names because they share one name space
    // in C at file scope. The checks continue after a failure, though only the first is reported.
    for (Var* v : fVariables) {
        if (!v->name()) {
            fail(CG_FATAL_INVALID_NAME, "an unnamed module variable", "");
            continue;
        }
        if (!fDefined.insert(ident(v->name(), "variable name")).second)
            fail(CG_FATAL_DUPLICATE_NAME, "a second definition of", v->name());
    }
    for (Const* c : fConstants)
        if (!fDefined.insert(ident(c->name(), "constant name")).second)
            fail(CG_FATAL_DUPLICATE_NAME, "a second definition of", c->name());
    for (std::size_t i = 0; i < fModule.numImports(); ++i) {
        Scope* s = fModule.import(i);
        // An import without a usage text adds no #include.
        if (!s->usage()) continue;
        if (!validUsage(s->usage())) {
            fail(CG_FATAL_INVALID_USAGE, "the usage text", s->usage());
            continue;
        }
        fUsages.push_back(s->usage());
    }
    // The bodies are built on the assumption that the module's names are valid and distinct.
    if (fFailed) return 1;

    // Bodies first: they tell which headers, externals and records are needed.
    for (Fcn* f : fFunctions) function(f);
    std::string variables, exportedDecls, prototypes;
    for (Var* v : fVariables) {
        std::string decl = declare(v->type(), varName(v));
        // A variable without a value needs no initializer, since C sets objects of static storage
        // duration to zero.
        std::string init = v->initialValue() ? " = " + constantValue(v->initialValue(), true) : "";
        if (v->isExported()) {
            // The header only declares an exported variable; its one definition goes to the
            // source.
            exportedDecls += "extern " + decl + ";\n";
            variables += decl + init + ";\n";
        } else {
            variables += "static " + decl + init + ";\n";
        }
    }
    for (Const* c : fConstants) {
        // The type is wrapped as read-only so that the declaration carries const in the right
        // position, also when the constant is a pointer.
        std::string decl = declare(TypeFactory(*fCtx.handle()).readOnlyType(c->type()),
                                   ident(c->name(), "constant name"));
        std::string init = c->value() ? valueLiteral(c->type(), c->value()->data(), true) : "{0}";
        if (c->isExported()) {
            exportedDecls += "extern " + decl + ";\n";
            variables += decl + " = " + init + ";\n";
        } else {
            variables += "static " + decl + " = " + init + ";\n";
        }
    }
    for (Fcn* f : fFunctions) {
        // Static functions are declared ahead of the bodies, so that they can call each other
        // whatever order they are defined in.
        if (f->isExported()) exportedDecls += "extern " + prototype(f) + ";\n";
        else prototypes += "static " + prototype(f) + ";\n";
    }
    std::string externs;
    for (Fcn* f : fExternals) {
        KnownFunction const* k = known(f->name());
        if (k) {
            // The set of includes is still open at this point, as the #include lines are written
            // further down.
            if (k->header) addInclude(k->header);
            continue;
        }
        if (f->isUntyped() || !f->isExternal()) {
            // A function that is not external but got into this list has its definition outside
            // the functions collected here, so it needs an extern prototype.
            if (!f->isExternal()) externs += "extern " + prototype(f) + ";\n";
            continue;  // declared by an included header
        }
        if (hasUntypedParameter(f)) continue;
        externs += "extern " + prototype(f) + ";\n";
    }
    std::string records;
    // The list does not grow during this loop: useType() has already entered the module's records
    // that the fields use, so declaring the fields finds them present.
    for (Type* r : fRecords) {
        std::string fields;
        for (std::size_t i = 0; i < r->numFields(); ++i)
            fields += "    " + declare(r->fieldType(i), ident(r->fieldName(i), "field name")) + ";\n";
        // A record without a tag of its own gets its type name with "_tag" added, so a record T
        // becomes "typedef struct T_tag { ... } T;".
        std::string tag = r->tag() ? ident(r->tag(), "record tag") : typeIdent(r->name(), "record name") + "_tag";
        records += "typedef struct " + tag + " {\n" + fields + "} " + typeIdent(r->name(), "record name") + ";\n\n";
    }
    // The last test of the flag. What follows only joins texts already checked, so a refused name
    // or construct ends here before any file is touched.
    if (fFailed) return 1;

    std::string guard = "CG_MODULE_" + module + "_H";
    fHeader = "/* " + module + ".h: generated code. */\n#ifndef " + guard + "\n#define " + guard +
              "\n\n#include <stdbool.h>\n#include <stdint.h>\n";
    // The usage includes go into the header rather than the source, because the records and
    // exported declarations below may use their types.
    for (std::string const& u : fUsages) fHeader += "#include " + u + "\n";
    fHeader += "\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n" + records + exportedDecls +
               "\n#ifdef __cplusplus\n}\n#endif\n\n#endif\n";
    fSource = "/* " + module + ".c: generated code. */\n#include \"" + module + ".h\"\n#include <stddef.h>\n";
    for (std::string const& inc : fIncludes) fSource += "#include " + inc + "\n";
    // The order follows the needs of C: prototypes come before the variables, whose initializers
    // may name a function, and the bodies come last because they can use everything above.
    fSource += "\n" + externs + (externs.empty() ? "" : "\n") + prototypes + (prototypes.empty() ? "" : "\n") +
               variables + (variables.empty() ? "" : "\n") + fBodies;

    // Written only now, whole, and the two together: an earlier module's files stay as they
    // were unless both new ones were written.
    std::string paths[2] = {fDir + module + ".h", fDir + module + ".c"};
    std::string const* texts[2] = {&fHeader, &fSource};
    utio::OutputFile header(paths[0]), source(paths[1]);
    utio::OutputFile* files[2] = {&header, &source};
    // Both files are written and finished in this loop before the next one commits either, so a
    // failed write returns with neither committed.
    for (int i = 0; i < 2; ++i)
        if (!files[i]->write(*texts[i]) || !files[i]->finish()) {
            fCtx.fatal(CG_FATAL_IO, "%s", detail::printable(files[i]->error().c_str()).c_str());
            return 1;
        }
    for (int i = 0; i < 2; ++i) {
        if (!files[i]->commit()) {
            fCtx.fatal(CG_FATAL_IO, "%s", detail::printable(files[i]->error().c_str()).c_str());
            return 1;
        }
        if (fVerbose) fCtx.print("wrote %s\n", detail::printable(paths[i].c_str()).c_str());
    }
    return 0;
}

}  // namespace

// Returns 0 on success and 1 on failure; a null scope gives 1 without a message. Each call builds
// a new Emitter, as the collected names and the failure flag serve one run only.
int cg_c_emit_module(Scope* scope, char const* directory, bool verbose) {
    if (!scope) return 1;
    detail::logPass("cg_c_emit_module(%s)", detail::logName(scope));
    return Emitter(*scope, directory, verbose).run();
}

// The C entry point, which turns the handle into a Scope and any nonzero verbose into true. It
// overloads the function above by its parameter types.
extern "C" int cg_c_emit_module(CG_Scope* scope, const char* directory, int verbose) {
    return cg_c_emit_module(Scope::fromHandle(scope), directory, verbose != 0);
}
