/* Host array API. Arrays are column-major with at least two dimensions; char elements are
 * 16-bit code units, logical elements one byte. */
#ifndef CORVEX_CX_H
#define CORVEX_CX_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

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
cxArray* cxCreateDoubleMatrix(size_t m, size_t n, cxComplexity complexity);
cxArray* cxCreateDoubleScalar(double value);
cxArray* cxCreateLogicalScalar(bool value);
cxArray* cxCreateLogicalMatrix(size_t m, size_t n);
cxArray* cxCreateNumericMatrix(size_t m, size_t n, cxClassID classid, cxComplexity complexity);
cxArray* cxCreateNumericArray(size_t ndim, const size_t* dims, cxClassID classid,
                              cxComplexity complexity);
cxArray* cxCreateCharArray(size_t ndim, const size_t* dims);
cxArray* cxCreateString(const char* text);  /* 1 x n, bytes widened as Latin-1 */
cxArray* cxCreateCellMatrix(size_t m, size_t n);
cxArray* cxCreateCellArray(size_t ndim, const size_t* dims);
cxArray* cxCreateStructMatrix(size_t m, size_t n, int nfields, const char** fieldnames);
cxArray* cxCreateStructArray(size_t ndim, const size_t* dims, int nfields,
                             const char** fieldnames);
cxArray* cxCreateSparse(size_t m, size_t n, size_t nzmax, cxComplexity complexity);
cxArray* cxCreateSparseLogical(size_t m, size_t n, size_t nzmax);
/* m x n object array of the given class name; elements are interface pointers, null at first. */
cxArray* cxCreateObjectMatrix(size_t m, size_t n, const char* classname);

cxArray* cxDuplicateArray(const cxArray* a);  /* deep copy; handles take a reference */
void cxDestroyArray(cxArray* a);              /* recursive; NULL is a no-op */

/* ---- Lifetime ------------------------------------------------------------------------ */
void cxSetArrayScope(cxArray* a, int scope);  /* 0 persistent, 1 temporary of the call */
int cxGetArrayScope(const cxArray* a);
void cxFreeAllocListContext(void);

/* ---- Class and shape queries --------------------------------------------------------- */
cxClassID cxGetClassID(const cxArray* a);
const char* cxGetClassName(const cxArray* a);
bool cxIsClass(const cxArray* a, const char* classname);
bool cxIsA(const cxArray* a, const char* classname);
bool cxIsNumeric(const cxArray* a);  /* classes 6 to 15 */
bool cxIsDouble(const cxArray* a);
bool cxIsSingle(const cxArray* a);
bool cxIsInt32(const cxArray* a);
bool cxIsUint32(const cxArray* a);
bool cxIsChar(const cxArray* a);
bool cxIsLogical(const cxArray* a);
bool cxIsCell(const cxArray* a);
bool cxIsStruct(const cxArray* a);
bool cxIsSparse(const cxArray* a);
bool cxIsComplex(const cxArray* a);
bool cxIsEmpty(const cxArray* a);
bool cxIsScalar(const cxArray* a);
bool cxIsFunctionHandle(const cxArray* a);
bool cxIsLogicalScalarTrue(const cxArray* a);
bool cxIsInf(double value);
bool cxIsNaN(double value);

size_t cxGetM(const cxArray* a);
size_t cxGetN(const cxArray* a);  /* product of the dimensions after the first */
size_t cxGetNumberOfElements(const cxArray* a);
size_t cxGetNumberOfDimensions(const cxArray* a);
const size_t* cxGetDimensions(const cxArray* a);
size_t cxGetElementSize(const cxArray* a);
/* Reshape without moving data: only the 2-D form m x n is kept. */
void cxSetM(cxArray* a, size_t m);
void cxSetN(cxArray* a, size_t n);
/* Linear column-major index of a subscript (zero-based). */
size_t cxCalcSingleSubscript(const cxArray* a, size_t nsubs, const size_t* subs);

/* ---- Data ---------------------------------------------------------------------------- */
double* cxGetPr(const cxArray* a);  /* real data of a numeric array; NULL when empty */
double* cxGetPi(const cxArray* a);
void* cxGetData(const cxArray* a);
void* cxGetImagData(const cxArray* a);
cxLogical* cxGetLogicals(const cxArray* a);
cxChar* cxGetChars(const cxArray* a);
/* Attaches a data block. A block that did not come from cxCalloc or from this API is
 * borrowed: the array never frees it. */
void cxSetData(cxArray* a, void* data);
void cxSetPr(cxArray* a, double* data);
double cxGetScalar(const cxArray* a);  /* first element as double; 0 when empty */

size_t* cxGetJc(const cxArray* a);
size_t* cxGetIr(const cxArray* a);
size_t cxGetNzmax(const cxArray* a);

void* cxCalloc(size_t count, size_t size);
void* cxMalloc(size_t size);
void cxFree(void* block);

/* ---- Text ---------------------------------------------------------------------------- */
/* Narrows each code unit (above 255 gives '?'); at most len - 1 characters and a NUL.
 * Returns 0 on success, 1 when the text was cut or the array is not char. */
int cxGetString(const cxArray* a, char* buffer, size_t len);
char* cxArrayToString(const cxArray* a);  /* cxCalloc memory; NULL for a non-char array */
char* cxArray2String(const cxArray* a);

/* ---- Cells and structs --------------------------------------------------------------- */
cxArray* cxGetCell(const cxArray* a, size_t index);           /* borrowed */
void cxSetCell(cxArray* a, size_t index, cxArray* value);     /* takes ownership */
int cxGetNumberOfFields(const cxArray* a);
const char* cxGetFieldNameByNumber(const cxArray* a, int field);
int cxGetFieldNumber(const cxArray* a, const char* name);     /* -1 when absent */
cxArray* cxGetField(const cxArray* a, size_t index, const char* name);          /* borrowed */
cxArray* cxGetFieldByNumber(const cxArray* a, size_t index, int field);         /* borrowed */
void cxSetField(cxArray* a, size_t index, const char* name, cxArray* value);    /* owns */
void cxSetFieldByNumber(cxArray* a, size_t index, int field, cxArray* value);   /* owns */
int cxAddField(cxArray* a, const char* name);  /* the new field's number, or -1 */
void cxRemoveField(cxArray* a, int field);

/* ---- Objects ------------------------------------------------------------------------- */
void** cxGetObjects(const cxArray* a);  /* the interface pointers of an object array */

/* ---- Opaque values ------------------------------------------------------------------- */
/* An opaque value (class 17): a payload the array does not own, of a named class, that can
 * convert itself to a plain host array. */
typedef cxArray* (*cxOpaqueConvertFcn)(const void* payload);
cxArray* cxCreateOpaque(const char* classname, const void* payload, cxOpaqueConvertFcn convert);
const void* cxGetOpaquePayload(const cxArray* a);
/* The plain array the opaque value converts itself to; the caller owns it. */
cxArray* cxOpaqueToArray(const cxArray* a);

/* ---- Conversions and comparison ------------------------------------------------------ */
/* Converts n elements between numeric, logical and char classes. Floating values going to
 * an integer class round half away from zero and saturate; NaN gives 0. */
void cxConvertBufferToType(void* dst, cxClassID dstClass, const void* src, cxClassID srcClass,
                           size_t n);
bool cxAreMatricesEqual(const cxArray* a, const cxArray* b);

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
void cxFunctionHandleRegistration(const cxFhCallbacks* callbacks);
cxArray* cxCreateFunctionHandle(cxFhInvokeFcn invoke, void* record, cxFhAddRefFcn addRef,
                                cxFhReleaseFcn release);
/* Calls a handle: the kind's invoke callback with the handle's record. */
void cxInvokeFunctionHandle(const cxArray* handle, int nlhs, cxArray** plhs, int nrhs,
                            cxArray** prhs);
void* cxGetFunctionHandleRecord(const cxArray* handle);
const char* cxFunctionHandleToString(const cxArray* handle);
cxArray* cxFunctionHandleToStruc(const cxArray* handle);

/* ---- Errors and warnings ------------------------------------------------------------- */
/* These raise a host error and do not return. */
CORVEX_NORETURN void cxErrMsgIdAndTxt(const char* id, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
CORVEX_NORETURN void cxErrMsgTxt(const char* text);
/* Numbered host error; number 73: a count does not fit in 32 bits. Raises a host error; only
 * the stand-in's record-and-return mode lets it return. */
void cxErrMsg(int number);
void cxWarningMsgIdAndTxt(const char* id, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
unsigned cxSetErrorMode(unsigned mode);  /* returns the previous mode */
const char* cxGetLastErrMsg(void);

#ifdef __cplusplus
}
#endif
#endif
