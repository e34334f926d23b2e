/* Code-generation IR library of the host: contexts, memory pools, types, scopes, constants,
 * variables, functions with control-flow graphs, passes and the C emitter.
 *
 * Every object belongs to the context it was made in and lives until cg_ctx_destroy; all of
 * the library's memory comes from the context's allocate callback and goes back through its
 * free callback. The C++ interface (corvex/cg.hpp) works on the same objects: a handle of
 * this header and the matching CG:: object convert into each other (CG::toObject,
 * CG::toHandle).
 *
 * Misuse (a wrong handle, a name that is not a C identifier at emission, an unsupported
 * construct) is reported through the fatal-error callback with one of the CG_FATAL_ codes;
 * when the callback returns, the call fails softly (a null result or a non-zero status). */
#ifndef CORVEX_CG_H
#define CORVEX_CG_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "corvex/CgExport.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CG_Ctx CG_Ctx;
typedef struct CG_Pool CG_Pool;
typedef struct CG_Type CG_Type;
typedef struct CG_Scope CG_Scope;
typedef struct CG_Symbol CG_Symbol;
typedef struct CG_Const CG_Const;
typedef struct CG_Var CG_Var;
typedef struct CG_Fcn CG_Fcn;
typedef struct CG_Cfg CG_Cfg;
typedef struct CG_Node CG_Node;
typedef struct CG_FcnBuilder CG_FcnBuilder;
typedef struct CG_TypeBuilder CG_TypeBuilder;

/* ---- Context ------------------------------------------------------------------------- */
typedef void* (*CG_AllocateFcn)(size_t size, void* data);
typedef void (*CG_FreeFcn)(void* block, void* data);
typedef void (*CG_FatalErrorFcn)(int code, void* data);
typedef void (*CG_PrintFcn)(void* data, const char* format, va_list args);
typedef void (*CG_AssertionFcn)(void* data, const char* file, int line, const char* text);

/* Bit widths of the C integer types of a machine; the library assumes x86-64 when none is
 * given. */
typedef struct CG_IntSizes {
    int charBits, shortBits, intBits, longBits;
} CG_IntSizes;

/* Codes passed to the fatal-error callback. */
enum {
    CG_FATAL_OUT_OF_MEMORY = 1,
    CG_FATAL_INVALID_ARGUMENT = 2,
    CG_FATAL_INVALID_NAME = 3,   /* a name that is not a C identifier, or is a C keyword */
    CG_FATAL_INVALID_USAGE = 4,  /* a usage text that is not a plain "file" or <file> */
    CG_FATAL_DUPLICATE_NAME = 5, /* two definitions of one C name in an emitted module */
    CG_FATAL_UNSUPPORTED = 6,    /* a construct the C emitter cannot write */
    CG_FATAL_IO = 7,             /* an output file could not be written */
    CG_FATAL_INVALID_DIRECTORY = 8
};

/* A new context: allocate, free, fatal error, print and assertion callbacks, each with its
 * client pointer, and the integer sizes of host and target (NULL for the defaults). Every
 * callback is required. */
CG_EXPORT CG_Ctx* cg_ctx_create(CG_AllocateFcn allocate, void* allocateData, CG_FreeFcn release,
                                void* releaseData, CG_FatalErrorFcn fatal, void* fatalData,
                                CG_PrintFcn print, void* printData, CG_AssertionFcn assertion,
                                void* assertionData, const CG_IntSizes* hostSizes,
                                const CG_IntSizes* targetSizes);
/* Frees the context and everything made in it; NULL is ignored. */
CG_EXPORT void cg_ctx_destroy(CG_Ctx* ctx);
/* The root scope: external functions and shared types live here; it is never emitted. */
CG_EXPORT CG_Scope* cg_ctx_global_scope(CG_Ctx* ctx);
/* Builtin types by id. */
enum {
    CG_TYPE_VOID = 0,
    CG_TYPE_UNTYPED = 1, /* an argument or result whose type the library does not check */
    CG_TYPE_BOOL = 2,
    CG_TYPE_CHAR = 3,    /* the element of a string */
    CG_TYPE_INT8 = 10,
    CG_TYPE_UINT8 = 11,
    CG_TYPE_INT16 = 12,
    CG_TYPE_UINT16 = 13,
    CG_TYPE_INT32 = 17,
    CG_TYPE_UINT32 = 18,
    CG_TYPE_INT64 = 19,
    CG_TYPE_UINT64 = 20,
    CG_TYPE_SINGLE = 21,
    CG_TYPE_DOUBLE = 22,
    CG_TYPE_COMPLEX = 23, /* a pair of doubles, 16 bytes, C's double _Complex */
    CG_TYPE_TEXT = 24     /* a pointer to a read-only NUL-terminated text */
};
/* NULL (after a fatal error) for an id that is not listed above. */
CG_EXPORT CG_Type* cg_ctx_type(CG_Ctx* ctx, int id);
/* A copy of text kept by the context until it is destroyed; NULL gives NULL. */
CG_EXPORT const char* cg_string_create(CG_Ctx* ctx, const char* text);

/* ---- Memory pools: scratch storage freed as a whole ----------------------------------- */
#define cg_pool_create(ctx) cg_pool_create_((ctx), __FILE__, __LINE__)
CG_EXPORT CG_Pool* cg_pool_create_(CG_Ctx* ctx, const char* file, int line);
CG_EXPORT void cg_pool_destroy(CG_Pool* pool);
CG_EXPORT void* mempool_alloc_fast(CG_Pool* pool, size_t size);
/* Gives a block back for reuse by a later request of the same size. */
CG_EXPORT void mempool_recycle_fast(CG_Pool* pool, void* block, size_t size);

/* ---- Types --------------------------------------------------------------------------- */
CG_EXPORT CG_Type* cg_type_pointer_create(CG_Ctx* ctx, CG_Type* base);
CG_EXPORT CG_Type* cg_type_readonly_create(CG_Ctx* ctx, CG_Type* base);
/* A one-dimensional array of count elements; name and scope may be NULL. */
CG_EXPORT CG_Type* cg_type_array_create(CG_Ctx* ctx, size_t count, CG_Type* element,
                                        const char* name, CG_Scope* scope);
/* A type known by a name that the generated code's headers define: the module writes the
 * name and never defines it. base gives the library its size. */
CG_EXPORT CG_Type* cg_type_renamed_create(CG_Ctx* ctx, const char* name, CG_Type* base,
                                          CG_Scope* scope);
/* A type known by name only (no size). */
CG_EXPORT CG_Type* cg_type_opaque_create(CG_Ctx* ctx, const char* name, CG_Scope* scope);
/* Function types: start, add parameters and results, end. */
CG_EXPORT CG_TypeBuilder* cg_type_function_create_start(CG_Ctx* ctx);
CG_EXPORT void cg_type_function_add_input(CG_TypeBuilder* builder, CG_Type* type);
CG_EXPORT void cg_type_function_add_output(CG_TypeBuilder* builder, CG_Type* type);
CG_EXPORT CG_Type* cg_type_function_create_end(CG_TypeBuilder* builder, const char* name,
                                               CG_Scope* scope);
/* Byte size of a type; 0 when the library does not know it. */
CG_EXPORT size_t cg_type_fixedsize(const CG_Type* type);
/* The name of the type with pointers, arrays and qualifiers stripped: a builtin type's own
 * name ("double", "int32", ...) or the name a renamed, opaque or record type was given. */
CG_EXPORT const char* cg_type_name(const CG_Type* type);

/* ---- Scopes -------------------------------------------------------------------------- */
/* A scope inside parent; name is copied; pool may be NULL. */
CG_EXPORT CG_Scope* cg_scope_create(CG_Scope* parent, const char* name, CG_Pool* pool);
CG_EXPORT CG_Ctx* cg_scope_ctx(CG_Scope* scope);
CG_EXPORT const char* cg_scope_name(const CG_Scope* scope);
/* The text a module writes in an #include to refer to this scope: "file.h" or <file.h>. A
 * scope with a usage text is provided by that header and is never emitted itself. */
CG_EXPORT void cg_scope_set_usage(CG_Scope* scope, const char* usage);
/* Makes scope refer to imported: the emitted module includes the imported scope's usage. */
CG_EXPORT void cg_scope_import_scope(CG_Scope* scope, CG_Scope* imported);

/* ---- Symbols: constants and variables ------------------------------------------------- */
/* Flag word of every symbol. */
#define CG_FLAG_TABLE 0x00000100u   /* static storage of a table, also inside a function */
#define CG_FLAG_EXPORT1 0x01000000u /* kept even when unreferenced (module-local) */
#define CG_FLAG_EXPORT2 0x02000000u /* external linkage */
#define CG_FLAG_EXPORT 0x03000000u  /* both: an exported symbol */
#define CG_FLAG_STATIC 0x20000000u  /* a function-local variable of static storage */
CG_EXPORT uint32_t cg_symbol_flags(const CG_Symbol* symbol);
CG_EXPORT void cg_symbol_set_flags(CG_Symbol* symbol, uint32_t flags);
CG_EXPORT const char* cg_symbol_name(const CG_Symbol* symbol);
CG_EXPORT CG_Symbol* cg_const_symbol(CG_Const* constant);
CG_EXPORT CG_Symbol* cg_var_symbol(CG_Var* variable);

/* Constants: name and scope may be NULL. A named constant is written by its name. */
CG_EXPORT CG_Const* cg_const_create_from_sint32(CG_Ctx* ctx, const char* name, CG_Scope* scope,
                                                int32_t value);
CG_EXPORT CG_Const* cg_const_create_from_uint32(CG_Ctx* ctx, const char* name, CG_Scope* scope,
                                                uint32_t value);
CG_EXPORT CG_Const* cg_const_create_from_double(CG_Ctx* ctx, const char* name, CG_Scope* scope,
                                                double value);
/* A string constant: an array of the text's bytes and a terminating NUL; written as a fully
 * escaped C string literal. */
CG_EXPORT CG_Const* cg_const_create_from_string(CG_Ctx* ctx, const char* name, CG_Scope* scope,
                                                const char* text);
/* A constant of type made from cg_type_fixedsize(type) bytes at value (zeros when NULL). */
CG_EXPORT CG_Const* cg_const_create_deprecated(CG_Ctx* ctx, const char* name, CG_Scope* scope,
                                               CG_Type* type, const void* value);
/* An external function whose inputs and outputs are not typed. */
CG_EXPORT CG_Const* cg_const_untyped_external_function_create(CG_Ctx* ctx, const char* name,
                                                              CG_Scope* scope, int numInputs,
                                                              int numOutputs, int sideEffects);
CG_EXPORT int cg_const_is_function(const CG_Const* constant);
CG_EXPORT const char* cg_const_name(const CG_Const* constant);

CG_EXPORT CG_Var* cg_var_create(CG_Scope* scope, CG_Type* type, const char* name);
CG_EXPORT void cg_var_set_type(CG_Var* variable, CG_Type* type);
CG_EXPORT CG_Type* cg_var_type(const CG_Var* variable);
CG_EXPORT void cg_var_set_initial_value(CG_Var* variable, CG_Const* value);
CG_EXPORT uint32_t cg_var_flags(const CG_Var* variable);
CG_EXPORT void cg_var_set_flags(CG_Var* variable, uint32_t flags);

/* ---- Functions ----------------------------------------------------------------------- */
CG_EXPORT CG_FcnBuilder* cg_fcn_create_start(CG_Ctx* ctx);
/* A parameter or a result; name may be NULL (the variable is then named at emission). */
CG_EXPORT void cg_fcn_create_add_input(CG_FcnBuilder* builder, CG_Type* type, const char* name);
CG_EXPORT void cg_fcn_create_add_output(CG_FcnBuilder* builder, CG_Type* type,
                                        const char* name);
CG_EXPORT CG_Fcn* cg_fcn_create_end(CG_FcnBuilder* builder, const char* name, CG_Scope* scope);
CG_EXPORT CG_Const* cg_fcn_const(CG_Fcn* fcn);
CG_EXPORT CG_Fcn* cg_const_fcn(CG_Const* constant); /* NULL when not a function */
CG_EXPORT CG_Var* cg_fcn_input(CG_Fcn* fcn, int index);
CG_EXPORT CG_Var* cg_fcn_output(CG_Fcn* fcn, int index);
CG_EXPORT CG_Scope* cg_fcn_local_scope(CG_Fcn* fcn);
CG_EXPORT CG_Cfg* cg_fcn_cfg(CG_Fcn* fcn);

/* ---- Building a control-flow graph in C ---------------------------------------------- */
/* Node kinds of cg_cfg_append_new_node. Operands are node, constant or variable handles; a
 * variable stands for the variable itself (the C name), a constant for its value. */
enum {
    CG_NODE_CONST = 0xF000001,      /* (constant) */
    CG_NODE_CAST = 0xF000002,       /* (operand): to the type given */
    CG_NODE_CALL = 0xF000003,       /* (function constant, arguments...) */
    CG_NODE_COMMENT = 0xF000004,    /* (string constant): a comment statement */
    CG_NODE_NOT = 0xF000005,
    CG_NODE_NEGATE = 0xF000006,
    CG_NODE_AND = 0xF000007,
    CG_NODE_OR = 0xF000008,
    CG_NODE_ASSIGN = 0xF00000B,     /* (target, value) */
    CG_NODE_ADD = 0xF000010,        /* also an address: table + index */
    CG_NODE_SUBTRACT = 0xF000011,
    CG_NODE_MULTIPLY = 0xF000012,
    CG_NODE_DIVIDE = 0xF000013,
    CG_NODE_LESS = 0xF00001C,
    CG_NODE_GREATER = 0xF00001D,
    CG_NODE_LESS_EQUAL = 0xF00001E,
    CG_NODE_GREATER_EQUAL = 0xF00001F,
    CG_NODE_NOT_EQUAL = 0xF000020,
    CG_NODE_EQUAL = 0xF000021,
    CG_NODE_INDEX = 0xF00003A,      /* (array or pointer, index) */
    CG_NODE_DEREF = 0xF00003B,      /* (pointer) */
    CG_NODE_ADDRESS = 0xF00003C,    /* (variable or place) */
    CG_NODE_VAR = 0xF00003D,        /* (variable): its value */
    CG_NODE_MEMBER = 0xF00003F      /* (record or pointer to record, string constant) */
};
/* Starts (or restarts) appending at the end of the graph's body; object is unused. */
CG_EXPORT void cg_cfg_start_construction(CG_Cfg* cfg, void* object);
/* A new node of kind on count operands (each a CG_Node*, CG_Const* or CG_Var*), appended to
 * the block under construction. A node that a later node takes as its operand stops being a
 * statement of its own. type may be NULL (the default type of the kind); for CG_NODE_CAST it
 * is the target type. */
CG_EXPORT CG_Node* cg_cfg_append_new_node(CG_Cfg* cfg, int kind, CG_Type* type, int count, ...);
/* A comment statement with the text (made safe at emission). */
CG_EXPORT CG_Node* cg_cfg_append_comment(CG_Cfg* cfg, const char* text);
/* Opens an if on condition: appending continues in its then-branch. */
CG_EXPORT void cg_cfg_begin_if(CG_Cfg* cfg, CG_Node* condition);
/* Moves appending to the else-branch of the innermost open if. */
CG_EXPORT void cg_cfg_begin_else(CG_Cfg* cfg);
/* Closes the innermost open if. */
CG_EXPORT void cg_cfg_end_if(CG_Cfg* cfg);
/* Ends the construction; node and flags are unused. */
CG_EXPORT void cg_cfg_end_construction(CG_Cfg* cfg, CG_Node* node, int flags);

/* ---- Passes over a scope (see corvex/cg.hpp for the C++ forms) ------------------------ */
CG_EXPORT void cg_fcn_move_outputs_to_inputs(CG_Fcn* fcn);
CG_EXPORT void cg_fcn_name_temp_vars(CG_Fcn* fcn, const char* prefix);
CG_EXPORT void cg_dead_code_elimination_scope(CG_Scope* scope, int aggressive);

/* ---- Emission ------------------------------------------------------------------------ */
/* Non-zero when the written C may not name a variable or function of its own so: not a C
 * identifier, a keyword of C or C++, "main", a name the C library headers that generated code
 * includes declare (<math.h>, <stdbool.h>, <stddef.h>, <stdint.h>, <stdlib.h>, <string.h>),
 * a form C reserves ("__...", "_" and a capital), or a macro name of the run-time headers or
 * of the emitter's include guards ("NE_...", "CG_..."). */
CG_EXPORT int cg_c_name_reserved(const char* name);
/* Turns the core IR of the scope into the form the C emitter writes (nothing to do here). */
CG_EXPORT void cg_scope_core2classic(CG_Scope* scope);
/* Writes <directory><scope name>.c and .h. directory must end in "/". Symbols of the scope
 * with both export bits have external linkage and are declared in the header; all others
 * are static. External functions the C library's headers do not declare are declared
 * "extern", except those with an untyped input or result, which C cannot declare: a header
 * the module includes does. Nested scopes without a usage text are written into the same files. Returns 0
 * on success; on any refused name or construct nothing is written and the result is
 * non-zero. With verbose set the written paths are printed. */
CG_EXPORT int cg_c_emit_module(CG_Scope* scope, const char* directory, int verbose);

#ifdef __cplusplus
}
#endif

#endif
