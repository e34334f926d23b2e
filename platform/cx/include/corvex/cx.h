/* Host array API. Arrays are column-major with at least two dimensions; char elements are
 * 16-bit code units, logical elements one byte. */
#ifndef CORVEX_CX_H
#define CORVEX_CX_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "corvex/cx_export.h"
#include "corvex/ut.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cxArray_tag cxArray;
typedef uint16_t cxChar;
typedef bool cxLogical;

typedef enum {
    cxUNKNOWN_CLASS = 0,
    cxCELL_CLASS = 1,
    cxSTRUCT_CLASS = 2,
    cxLOGICAL_CLASS = 3,
    cxCHAR_CLASS = 4,
    cxVOID_CLASS = 5,
    cxDOUBLE_CLASS = 6,
    cxSINGLE_CLASS = 7,
    cxINT8_CLASS = 8,
    cxUINT8_CLASS = 9,
    cxINT16_CLASS = 10,
    cxUINT16_CLASS = 11,
    cxINT32_CLASS = 12,
    cxUINT32_CLASS = 13,
    cxINT64_CLASS = 14,
    cxUINT64_CLASS = 15,
    cxFUNCTION_CLASS = 16,
    cxOPAQUE_CLASS = 17,
    cxOBJECT_CLASS = 18
} cxClassID;

typedef enum { cxREAL = 0, cxCOMPLEX = 1 } cxComplexity;

/* ---- Creation ------------------------------------------------------------------------ */
/* New arrays are zero-filled. Inside a host call they are temporaries of that call (scope 1)
 * until cxSetArrayScope(a, 0) keeps them; outside any call they are persistent. */
CX_EXPORT cxArray* cxCreateDoubleMatrix(size_t m, size_t n, cxComplexity complexity);
CX_EXPORT cxArray* cxCreateDoubleScalar(double value);
CX_EXPORT cxArray* cxCreateLogicalScalar(bool value);
CX_EXPORT cxArray* cxCreateLogicalMatrix(size_t m, size_t n);
CX_EXPORT cxArray* cxCreateNumericMatrix(size_t m, size_t n, cxClassID classid,
                                         cxComplexity complexity);
CX_EXPORT cxArray* cxCreateNumericArray(size_t ndim, const size_t* dims, cxClassID classid,
                                        cxComplexity complexity);
CX_EXPORT cxArray* cxCreateCharArray(size_t ndim, const size_t* dims);
CX_EXPORT cxArray* cxCreateString(const char* text); /* 1 x n, bytes widened as Latin-1 */
CX_EXPORT cxArray* cxCreateCellMatrix(size_t m, size_t n);
CX_EXPORT cxArray* cxCreateCellArray(size_t ndim, const size_t* dims);
CX_EXPORT cxArray* cxCreateStructMatrix(size_t m, size_t n, int nfields, const char** fieldnames);
CX_EXPORT cxArray* cxCreateStructArray(size_t ndim, const size_t* dims, int nfields,
                                       const char** fieldnames);
CX_EXPORT cxArray* cxCreateSparse(size_t m, size_t n, size_t nzmax, cxComplexity complexity);
CX_EXPORT cxArray* cxCreateSparseLogical(size_t m, size_t n, size_t nzmax);
/* m x n object array of the given class name; elements are interface pointers, null at first. */
CX_EXPORT cxArray* cxCreateObjectMatrix(size_t m, size_t n, const char* classname);

CX_EXPORT cxArray* cxDuplicateArray(const cxArray* a); /* deep copy; handles take a reference */
CX_EXPORT void cxDestroyArray(cxArray* a);             /* recursive; NULL is a no-op */

/* ---- Lifetime ------------------------------------------------------------------------ */
CX_EXPORT void cxSetArrayScope(cxArray* a, int scope); /* 0 persistent, 1 temporary of the call */
CX_EXPORT int cxGetArrayScope(const cxArray* a);
CX_EXPORT void cxFreeAllocListContext(void);

/* ---- Class and shape queries --------------------------------------------------------- */
CX_EXPORT cxClassID cxGetClassID(const cxArray* a);
CX_EXPORT const char* cxGetClassName(const cxArray* a);
CX_EXPORT bool cxIsClass(const cxArray* a, const char* classname);
CX_EXPORT bool cxIsA(const cxArray* a, const char* classname);
CX_EXPORT bool cxIsNumeric(const cxArray* a); /* classes 6 to 15 */
CX_EXPORT bool cxIsDouble(const cxArray* a);
CX_EXPORT bool cxIsSingle(const cxArray* a);
CX_EXPORT bool cxIsInt32(const cxArray* a);
CX_EXPORT bool cxIsUint32(const cxArray* a);
CX_EXPORT bool cxIsChar(const cxArray* a);
CX_EXPORT bool cxIsLogical(const cxArray* a);
CX_EXPORT bool cxIsCell(const cxArray* a);
CX_EXPORT bool cxIsStruct(const cxArray* a);
CX_EXPORT bool cxIsSparse(const cxArray* a);
CX_EXPORT bool cxIsComplex(const cxArray* a);
CX_EXPORT bool cxIsEmpty(const cxArray* a);
CX_EXPORT bool cxIsScalar(const cxArray* a);
CX_EXPORT bool cxIsFunctionHandle(const cxArray* a);
CX_EXPORT bool cxIsLogicalScalarTrue(const cxArray* a);
CX_EXPORT bool cxIsInf(double value);
CX_EXPORT bool cxIsNaN(double value);

CX_EXPORT size_t cxGetM(const cxArray* a);
CX_EXPORT size_t cxGetN(const cxArray* a); /* product of the dimensions after the first */
CX_EXPORT size_t cxGetNumberOfElements(const cxArray* a);
CX_EXPORT size_t cxGetNumberOfDimensions(const cxArray* a);
CX_EXPORT const size_t* cxGetDimensions(const cxArray* a);
CX_EXPORT size_t cxGetElementSize(const cxArray* a);
/* Reshape without moving data: only the 2-D form m x n is kept. */
CX_EXPORT void cxSetM(cxArray* a, size_t m);
CX_EXPORT void cxSetN(cxArray* a, size_t n);
/* Linear column-major index of a subscript (zero-based). */
CX_EXPORT size_t cxCalcSingleSubscript(const cxArray* a, size_t nsubs, const size_t* subs);

/* ---- Data ---------------------------------------------------------------------------- */
CX_EXPORT double* cxGetPr(const cxArray* a); /* real data of a numeric array; NULL when empty */
CX_EXPORT double* cxGetPi(const cxArray* a);
CX_EXPORT void* cxGetData(const cxArray* a);
CX_EXPORT void* cxGetImagData(const cxArray* a);
CX_EXPORT cxLogical* cxGetLogicals(const cxArray* a);
CX_EXPORT cxChar* cxGetChars(const cxArray* a);
/* Attaches a data block. A block that did not come from cxCalloc or from this API is
 * borrowed: the array never frees it. */
CX_EXPORT void cxSetData(cxArray* a, void* data);
CX_EXPORT void cxSetPr(cxArray* a, double* data);
CX_EXPORT double cxGetScalar(const cxArray* a); /* first element as double; 0 when empty */

CX_EXPORT size_t* cxGetJc(const cxArray* a);
CX_EXPORT size_t* cxGetIr(const cxArray* a);
CX_EXPORT size_t cxGetNzmax(const cxArray* a);

CX_EXPORT void* cxCalloc(size_t count, size_t size);
CX_EXPORT void* cxMalloc(size_t size);
CX_EXPORT void cxFree(void* block);

/* ---- Text ---------------------------------------------------------------------------- */
/* Narrows each code unit (above 255 gives '?'); at most len - 1 characters and a NUL.
 * Returns 0 on success, 1 when the text was cut or the array is not char. */
CX_EXPORT int cxGetString(const cxArray* a, char* buffer, size_t len);
CX_EXPORT char* cxArrayToString(const cxArray* a); /* cxCalloc memory; NULL for a non-char array */
CX_EXPORT char* cxArray2String(const cxArray* a);

/* ---- Cells and structs --------------------------------------------------------------- */
CX_EXPORT cxArray* cxGetCell(const cxArray* a, size_t index);       /* borrowed */
CX_EXPORT void cxSetCell(cxArray* a, size_t index, cxArray* value); /* takes ownership */
CX_EXPORT int cxGetNumberOfFields(const cxArray* a);
CX_EXPORT const char* cxGetFieldNameByNumber(const cxArray* a, int field);
CX_EXPORT int cxGetFieldNumber(const cxArray* a, const char* name); /* -1 when absent */
CX_EXPORT cxArray* cxGetField(const cxArray* a, size_t index, const char* name);  /* borrowed */
CX_EXPORT cxArray* cxGetFieldByNumber(const cxArray* a, size_t index, int field); /* borrowed */
CX_EXPORT void cxSetField(cxArray* a, size_t index, const char* name, cxArray* value);  /* owns */
CX_EXPORT void cxSetFieldByNumber(cxArray* a, size_t index, int field, cxArray* value); /* owns */
CX_EXPORT int cxAddField(cxArray* a, const char* name); /* the new field's number, or -1 */
CX_EXPORT void cxRemoveField(cxArray* a, int field);

/* ---- Objects ------------------------------------------------------------------------- */
CX_EXPORT void** cxGetObjects(const cxArray* a); /* the interface pointers of an object array */

/* ---- Opaque values ------------------------------------------------------------------- */
/* An opaque value (class 17): a payload the array does not own, of a named class, that can
 * convert itself to a plain host array. */
typedef cxArray* (*cxOpaqueConvertFcn)(const void* payload);
CX_EXPORT cxArray* cxCreateOpaque(const char* classname, const void* payload, cxOpaqueConvertFcn convert);
CX_EXPORT const void* cxGetOpaquePayload(const cxArray* a);
/* The plain array the opaque value converts itself to; the caller owns it. */
CX_EXPORT cxArray* cxOpaqueToArray(const cxArray* a);

/* ---- Conversions and comparison ------------------------------------------------------ */
/* Converts n elements between numeric, logical and char classes. Floating values going to
 * an integer class round half away from zero and saturate; NaN gives 0. */
CX_EXPORT void cxConvertBufferToType(void* dst, cxClassID dstClass, const void* src,
                                     cxClassID srcClass, size_t n);
CX_EXPORT bool cxAreMatricesEqual(const cxArray* a, const cxArray* b);

/* ---- Function handles ---------------------------------------------------------------- */
typedef void (*cxFhInvokeFcn)(void* record, int nlhs, cxArray** plhs, int nrhs,
                              cxArray** prhs);
typedef void (*cxFhAddRefFcn)(void* record);
typedef void (*cxFhReleaseFcn)(void* record);
typedef bool (*cxFhEqualFcn)(const void* a, const void* b);
typedef const char* (*cxFhNameFcn)(const void* record);
typedef cxArray* (*cxFhToStructFcn)(const void* record);

/* The callbacks of one handle kind, in the host's order. */
typedef struct cxFhCallbacks {
    cxFhAddRefFcn addRef;
    cxFhReleaseFcn release;
    cxFhEqualFcn equal;
    cxFhNameFcn name;
    cxFhToStructFcn toStruct;
} cxFhCallbacks;

/* Registers a handle kind, keyed by its (addRef, release) pair. */
CX_EXPORT void cxFunctionHandleRegistration(const cxFhCallbacks* callbacks);
CX_EXPORT cxArray* cxCreateFunctionHandle(cxFhInvokeFcn invoke, void* record, cxFhAddRefFcn addRef,
                                          cxFhReleaseFcn release);
/* Calls a handle: the kind's invoke callback with the handle's record. */
CX_EXPORT void cxInvokeFunctionHandle(const cxArray* handle, int nlhs, cxArray** plhs, int nrhs,
                                      cxArray** prhs);
CX_EXPORT void* cxGetFunctionHandleRecord(const cxArray* handle);
CX_EXPORT const char* cxFunctionHandleToString(const cxArray* handle);
CX_EXPORT cxArray* cxFunctionHandleToStruc(const cxArray* handle);

/* ---- Errors and warnings ------------------------------------------------------------- */
/* These raise a host error and do not return. */
CORVEX_NORETURN CX_EXPORT void cxErrMsgIdAndTxt(const char* id, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
CORVEX_NORETURN CX_EXPORT void cxErrMsgTxt(const char* text);
/* Numbered host error; number 73: a count does not fit in 32 bits. Raises a host error; only
 * the stand-in's record-and-return mode lets it return. */
CX_EXPORT void cxErrMsg(int number);
CX_EXPORT void cxWarningMsgIdAndTxt(const char* id, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
CX_EXPORT unsigned cxSetErrorMode(unsigned mode); /* returns the previous mode */
CX_EXPORT const char* cxGetLastErrMsg(void);

#ifdef __cplusplus
}
#endif
#endif
