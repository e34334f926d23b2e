/* The builder interface of compiled equation libraries and what their generated code calls.
 *
 * A compiled equation library is loaded by the network engine, which calls its entry
 * "cxeFunction" once with a zero-filled NeGatewayInfo; the entry stores the library's set-up
 * function in it (ne_eqn_gateway_set_setup_fcn). For every element instance the engine builds,
 * the set-up function declares one equation group through the ne_builder_* and ne_eqn_*
 * functions, which the network engine's host library exports. The handles are opaque: the
 * library only passes back what it was given or returned. None of the functions takes
 * ownership of anything.
 *
 * Generated modules include this header for those declarations, the method-input accessors,
 * the division and math functions their code calls ("el_div", "el_exp", ...), and the
 * foundation allocator of their set-up data. */
#ifndef NE_KQI_PUB_H
#define NE_KQI_PUB_H

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Handles ------------------------------------------------------------------------ */
typedef struct NeLibraryElementBuilder NeLibraryElementBuilder; /* the element being built */
typedef struct NeEquationGroup NeEquationGroup;
typedef struct NeEquation NeEquation;
typedef struct NeVariableElement NeVariableElement;                   /* read only */
typedef struct NeElementEquationGroupInfo NeElementEquationGroupInfo; /* read only */
typedef struct NeEqMethodInput NeEqMethodInput;                       /* read only */

/* ---- Function shapes ---------------------------------------------------------------- */
/* An equation or group method: reads the method input, writes its output values. */
typedef void (*NeEqMethod)(const NeEqMethodInput* input, void* output);
/* A parameter method: reads the group's set-up data, writes one coefficient per input. */
typedef void (*NeEqParamMethod)(void* setupData, double* output);
/* A group's set-up: new set-up data of the element instance (or NULL); its clean-up frees
 * them. */
typedef void* (*NeEqGroupSetupFcn)(const NeElementEquationGroupInfo* info);
typedef void (*NeEqGroupCleanupFcn)(void* setupData);
/* The library's set-up function: declares the element's group and returns it. */
typedef NeEquationGroup* (*NeLibrarySetupFcn)(NeLibraryElementBuilder* builder);

/* Three pointer-sized words; the engine zero-fills the record before the entry runs and reads
 * word 2 only. */
typedef struct NeGatewayInfo {
    void* reserved0;
    void* reserved1;
    NeLibrarySetupFcn setup;
} NeGatewayInfo;

#ifdef __cplusplus
static_assert(sizeof(NeGatewayInfo) == 24, "NeGatewayInfo is three 8-byte words");
#else
_Static_assert(sizeof(NeGatewayInfo) == 24, "NeGatewayInfo is three 8-byte words");
#endif

/* The library's entry, called once right after loading ("_cxeFunction" is accepted too). */
typedef void (*NeLibraryEntryFcn)(NeGatewayInfo* info);

/* ---- Method ids: the values of the network engine kernel's own enumerations (its header,
 * when included first, defines them) ---------------------------------------------------- */
#ifndef NE_EQ_METHOD_IDS_H
enum {
    NE_EQ_M1 = 0,
    NE_EQ_M2 = 1,
    NE_EQ_DM2_P = 2,
    NE_EQ_DM2 = 3,
    NE_EQ_F = 4,
    NE_EQ_VMF = 5,
    NE_EQ_VMM2 = 6,
    NE_EQ_DF_P = 7,
    NE_EQ_DF = 8
};
enum { NE_EQ_GROUP_ZC = 0, NE_EQ_GROUP_MODE = 1, NE_EQ_GROUP_CACHE = 2, NE_EQ_GROUP_UPDATE = 3 };
#endif
#ifndef NE_EQUATION_METHODS_H
enum { NE_EQ_PARAM_C1 = 0 };
#endif

/* ---- The builder interface ---------------------------------------------------------- */
/* The system's time element; NULL for a NULL builder. */
const NeVariableElement* ne_builder_get_time(NeLibraryElementBuilder* builder);
/* A new equation group of the element; NULL for a NULL builder. */
NeEquationGroup* ne_builder_add_group(NeLibraryElementBuilder* builder);
/* Element index (column-major) of the element's variable at the dotted path; NULL for a NULL
 * builder or name, an unknown variable or an index at or beyond its element count. */
const NeVariableElement* ne_builder_get_element_variable(NeLibraryElementBuilder* builder,
                                                         const char* name, uint64_t index);
/* Appends an input to the group (inputs are numbered from 0 in call order); a NULL element
 * adds the time element. */
void ne_eqn_group_add_input(NeEquationGroup* group, const NeVariableElement* element);
void ne_eqn_group_set_setup_cleanup_fcn(NeEquationGroup* group, NeEqGroupSetupFcn setup,
                                        NeEqGroupCleanupFcn cleanup);
void ne_eqn_group_set_method(NeEquationGroup* group, int32_t id, NeEqMethod method);
void ne_eqn_group_set_method_size(NeEquationGroup* group, int32_t id, uint32_t size);
/* A new equation of the group, numbered from 0 in call order; NULL for a NULL group. */
NeEquation* ne_eqn_group_add_equation(NeEquationGroup* group);
/* The group input whose time derivative the equation defines; an index at or beyond the
 * group's current input count stores none, so inputs come first. */
void ne_eqn_set_m(NeEquation* equation, uint32_t m);
void ne_eqn_set_param_method(NeEquation* equation, int32_t id, NeEqParamMethod method);
void ne_eqn_set_method(NeEquation* equation, int32_t id, NeEqMethod method);
/* The element data of the instance's parameter of that name, in the parameter's own element
 * type; NULL for NULL arguments or an unknown name. */
const void* ne_eqn_get_real_parameter(const NeElementEquationGroupInfo* info, const char* name);
/* The parameter's number of elements; 0 for NULL arguments or an unknown name. */
uint64_t ne_eqn_get_parameter_length(const NeElementEquationGroupInfo* info, const char* name);
/* Raises the error that fails the set-up when the instance's parameter of that name cannot be
 * copied into the set-up data: the instance has no such parameter, or it has another number of
 * elements than the length the library was generated for. It does not return. */
void ne_eqn_warn_unset_parameter(const NeElementEquationGroupInfo* info, const char* name, uint32_t length);

/* ---- Run-time support of generated modules ------------------------------------------ */
/* Stores the library's set-up function in word 2 of the record. */
static inline void ne_eqn_gateway_set_setup_fcn(NeGatewayInfo* info, NeLibrarySetupFcn setup) {
    if (info) info->setup = setup;
}

/* The three words of a method input: the group's input values (one double per input element),
 * its mode values and its set-up data. */
static inline void* ne_eq_input_word_(const NeEqMethodInput* input, size_t word) {
    void* value;
    memcpy(&value, (const char*)input + word * sizeof(void*), sizeof value);
    return value;
}
static inline const double* ne_eq_input_get_input_vector(const NeEqMethodInput* input) {
    return (const double*)ne_eq_input_word_(input, 0);
}
static inline const int32_t* ne_eq_input_get_mode_vector(const NeEqMethodInput* input) {
    return (const int32_t*)ne_eq_input_word_(input, 1);
}
static inline void* ne_eq_input_get_data(const NeEqMethodInput* input) {
    return ne_eq_input_word_(input, 2);
}

/* Generated code divides only through el_div, in double; an integer division's result is cast
 * back to its type, which truncates as C's integer division does. */
static inline double el_div(double a, double b) { return a / b; }
static inline double el_exp(double x) { return exp(x); }
static inline double el_sin(double x) { return sin(x); }
static inline double el_cos(double x) { return cos(x); }
static inline double el_tan(double x) { return tan(x); }
static inline double el_atan(double x) { return atan(x); }
static inline double el_atan2(double y, double x) { return atan2(y, x); }
static inline double el_sqrt(double x) { return sqrt(x); }
static inline double el_asin(double x) { return asin(x); }
static inline double el_acos(double x) { return acos(x); }
static inline double el_log(double x) { return log(x); }
static inline double el_log10(double x) { return log10(x); }
static inline double el_pow(double x, double y) { return pow(x, y); }
/* 1 for a positive, -1 for a negative argument; a zero (of either sign) or NaN as it is. */
static inline double el_sign(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : x); }

/* The foundation allocator of the network engine: set-up data are allocated and freed with
 * it. pmu_calloc does not return NULL (it raises the host's out-of-memory error). */
void* pmu_calloc(size_t count, size_t size);
void pmu_free(void* block);

#ifdef __cplusplus
}
#endif

#endif
