/*
 * Hashes host arrays by content and offers this as a builtin that takes a hash name or a function
 * handle. CxHasher::addValue adds the class name and then calls the function registered for the
 * class id, which feeds the contents to the same hasher. Containers call addValue again for their
 * parts, so nested data is followed by recursion. After the last value, hashValue returns the
 * words as a uint32 column. For a function handle, FunctionHandleHasher passes the bytes on in
 * chunks and then asks the handle for the result.
 */
#include "hostctx/CxHasher.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "coreutil/Exception.hpp"
#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxCleaner.hpp"
#include "hostctx/CxConversions.hpp"
#include "hostctx/FunctionTable.hpp"
#include "hostctx/impl/HostCtxInternal.hpp"

namespace pmc {

namespace {

// The registered class hash functions, folded into a vector indexed by class id whenever a
// registration came after the last fold. Made on first use and never freed.
struct ClassHashTable {
    pmu::vector<std::pair<int, CxHasher::ClassHashFcn>> pairs;
    pmu::vector<CxHasher::ClassHashFcn> dense;
    std::size_t folded = 0;

    CxHasher::ClassHashFcn lookup(int classId) {
        // The list of pairs only grows, so comparing counts is enough to see a new registration.
        if (folded < pairs.size()) {
            int largest = -1;
            for (auto const& p : pairs) largest = std::max(largest, p.first);
            dense.assign(static_cast<std::size_t>(largest + 1 > 0 ? largest + 1 : 1), nullptr);
            // Pairs are applied in the order of registration, so the latest function for a class
            // id wins. Ids 1 and 4 alone give five slots, with null in 0, 2 and 3.
            for (auto const& p : pairs) dense[p.first] = p.second;
            folded = pairs.size();
        }
        if (classId < 0 || static_cast<std::size_t>(classId) >= dense.size()) return nullptr;
        return dense[classId];
    }
};

ClassHashTable& classHashTable() {
    // Registration runs during static initialization, possibly from another file first. A
    // function-local static exists as soon as it is asked for, where a namespace variable might
    // not yet.
    static auto* table = new ClassHashTable();
    return *table;
}

// The empty 0 x 0 double that stands for a null array.
cxArray const* sharedEmpty() {
    static cxArray* const empty = [] {
        cxArray* a = cxCreateDoubleMatrix(0, 0, cxREAL);
        cxSetArrayScope(a, 0);
        return a;
    }();
    return empty;
}

// How many values a data array stores: its elements, or the non-zeros of a sparse array.
std::size_t storedCount(cxArray const* a) {
    if (!cxIsSparse(a)) return cxGetNumberOfElements(a);
    // The last column start equals the number of stored values, which can be smaller than the room
    // allocated for them.
    return cxGetJc(a)[cxGetN(a)];
}

void addShape(pmu::Hasher& h, cxArray const* a) {
    if (!cxIsSparse(a)) {
        // This leading flag keeps the full and the sparse layout apart. A full 2 x 3 array adds
        // false, 2, 2, 3.
        h.addValue(false);
        std::size_t const n = cxGetNumberOfDimensions(a);
        size_t const* dims = cxGetDimensions(a);
        h.addValue(static_cast<unsigned long>(n));
        for (std::size_t k = 0; k < n; ++k) h.addValue(static_cast<unsigned long>(dims[k]));
        return;
    }
    // A sparse array has one column start more than columns, and as many row indices as it
    // stores values.
    std::size_t const cols = cxGetN(a);
    size_t const* jc = cxGetJc(a);
    size_t const* ir = cxGetIr(a);
    h.addValue(true);
    h.addValue(static_cast<unsigned long>(cxGetM(a)));
    // For a 3 x 2 array with a single value in row 2 of column 1, counted from 0, the starts are
    // 0, 0, 1 and the row index is 2.
    for (std::size_t k = 0; k <= cols; ++k) h.addValue(static_cast<long>(jc[k]));
    for (std::size_t k = 0; k < jc[cols]; ++k) h.addValue(static_cast<long>(ir[k]));
}

template <class T>
void addElements(pmu::Hasher& h, void const* data, std::size_t n) {
    T const* values = static_cast<T const*>(data);
    for (std::size_t k = 0; k < n; ++k) h.addValue(values[k]);
}

// The data pointer is cast without conversion, so T must have the size and representation of the
// class it is registered for.
template <class T>
void hashNumeric(CxHasher&, pmu::Hasher& h, cxArray const* a) {
    addShape(h, a);
    std::size_t const n = storedCount(a);
    addElements<T>(h, cxGetData(a), n);
    bool const complex = cxIsNumeric(a) && cxGetImagData(a) != nullptr;
    // The flag goes in for real arrays as well, and tells whether a second run of n values
    // follows.
    h.addValue(complex);
    if (complex) addElements<T>(h, cxGetImagData(a), n);
}

void hashLogical(CxHasher&, pmu::Hasher& h, cxArray const* a) {
    addShape(h, a);
    cxLogical const* values = static_cast<cxLogical const*>(cxGetData(a));
    std::size_t const n = storedCount(a);
    for (std::size_t k = 0; k < n; ++k) h.addValue(static_cast<bool>(values[k]));
}

void hashChar(CxHasher&, pmu::Hasher& h, cxArray const* a) {
    addElements<unsigned short>(h, cxGetChars(a), cxGetNumberOfElements(a));
}

void hashCell(CxHasher& c, pmu::Hasher& h, cxArray const* a) {
    addShape(h, a);
    std::size_t const n = cxGetNumberOfElements(a);
    // Goes through c and not h, so that each part is handled by the function for its own class.
    // Both lead to the same hasher, which keeps the input in order.
    for (std::size_t k = 0; k < n; ++k) c.addValue(cxGetCell(a, k));
}

void hashStruct(CxHasher& c, pmu::Hasher& h, cxArray const* a) {
    // Sorted by name, so that the order of the fields does not matter.
    pmu::vector<std::pair<pmu::string, int>> fields;
    int const count = cxGetNumberOfFields(a);
    // The field number is kept beside the name, because sorting loses it: fields b, a become (a,
    // 1), (b, 0).
    for (int f = 0; f < count; ++f) fields.emplace_back(pmu::string(cxGetFieldNameByNumber(a, f)), f);
    std::sort(fields.begin(), fields.end());
    addShape(h, a);
    for (auto const& f : fields) h.addValue(f.first);
    std::size_t const n = cxGetNumberOfElements(a);
    // Values follow element by element, and within an element in the sorted order of the names
    // above.
    for (std::size_t k = 0; k < n; ++k)
        for (auto const& f : fields) c.addValue(cxGetFieldByNumber(a, k, f.second));
}

void hashFunctionHandle(CxHasher&, pmu::Hasher& h, cxArray const* a) {
    h.addValue(cxFunctionHandleToString(a));
}

void hashObject(CxHasher& c, pmu::Hasher&, cxArray const* a) {
    // The array made by the call is temporary. The cleaner keeps it until the nested addValue has
    // read it, and destroys it also when that throws.
    CxCleaner cleaner;
    cxArray* out = nullptr;
    cxArray* args[] = {const_cast<cxArray*>(a)};
    call_corvex(1, &out, 1, args, "saveobj");
    c.addValue(cleaner.addCxArray(out));
}

void hashOpaque(CxHasher& c, pmu::Hasher&, cxArray const* a) {
    CxCleaner cleaner;
    c.addValue(cleaner.addCxArray(cxOpaqueToArray(a)));
}

// The variable exists for its initializer, which fills the table when the program or library is
// loaded. Another class is supported by registering a function for its id.
bool const registered = [] {
    CxHasher::registerClassHash(cxCELL_CLASS, hashCell);
    CxHasher::registerClassHash(cxSTRUCT_CLASS, hashStruct);
    CxHasher::registerClassHash(cxLOGICAL_CLASS, hashLogical);
    CxHasher::registerClassHash(cxCHAR_CLASS, hashChar);
    CxHasher::registerClassHash(cxDOUBLE_CLASS, hashNumeric<double>);
    CxHasher::registerClassHash(cxSINGLE_CLASS, hashNumeric<float>);
    CxHasher::registerClassHash(cxINT8_CLASS, hashNumeric<char>);
    CxHasher::registerClassHash(cxUINT8_CLASS, hashNumeric<unsigned char>);
    CxHasher::registerClassHash(cxINT16_CLASS, hashNumeric<short>);
    CxHasher::registerClassHash(cxUINT16_CLASS, hashNumeric<unsigned short>);
    CxHasher::registerClassHash(cxINT32_CLASS, hashNumeric<int>);
    CxHasher::registerClassHash(cxUINT32_CLASS, hashNumeric<unsigned int>);
    // Needs a long of 64 bits, as on 64-bit Linux; with a 32-bit long the elements would be
    // misread.
    CxHasher::registerClassHash(cxINT64_CLASS, hashNumeric<long>);
    CxHasher::registerClassHash(cxUINT64_CLASS, hashNumeric<unsigned long>);
    CxHasher::registerClassHash(cxFUNCTION_CLASS, hashFunctionHandle);
    CxHasher::registerClassHash(cxOBJECT_CLASS, hashObject);
    CxHasher::registerClassHash(cxOPAQUE_CLASS, hashOpaque);
    return true;
}();

}  // namespace

void CxHasher::registerClassHash(int classId, ClassHashFcn fn) {
    // Negative ids are dropped here, which lets lookup use each id as an index.
    if (classId >= 0) classHashTable().pairs.emplace_back(classId, fn);
}

void CxHasher::addValue(cxArray const* a) {
    // Replaced first, because the class id and name are read from the array next. A null therefore
    // hashes like a 0 x 0 double.
    if (cxAreMatricesEqual(a, nullptr)) a = sharedEmpty();
    ClassHashFcn const fn = classHashTable().lookup(cxGetClassID(a));
    // The name separates equal data of different classes, such as int32 and uint32 arrays that
    // both hold 1. A class without a registered function adds nothing more.
    fHasher.addValue(cxGetClassName(a));
    if (fn) fn(*this, fHasher, a);
}

cxArray* CxHasher::hashValue() {
    pmu::vector<unsigned int> words;
    fHasher.hashValue(words);
    // A column count of 1 gives one row per word.
    pmu::Dimension const d = compute_matrix_dimension(words.size(), 1);
    cxArray* a = cxCreateNumericMatrix(d.m(), d.n(), cxUINT32_CLASS, cxREAL);
    std::size_t const cells = cxGetNumberOfElements(a);
    if (cells) std::memset(cxGetData(a), 0, cells * sizeof(unsigned int));
    std::size_t const n = std::min(cells, words.size());
    if (n) cxConvertBufferToType(cxGetData(a), cxUINT32_CLASS, words.data(), cxUINT32_CLASS, n);
    return a;
}

// ---- FunctionHandleHasher

FunctionHandleHasher::FunctionHandleHasher(cxArray const* handle)
    : fHandle(cxDuplicateArray(handle)) {
    // The duplicate belongs to this object until the destructor frees it, so the handle passed in
    // need not outlive the constructor.
    cxSetArrayScope(fHandle, 0);
}

FunctionHandleHasher::~FunctionHandleHasher() { cxDestroyArray(fHandle); }

void FunctionHandleHasher::hashBytes(unsigned char const* begin, unsigned char const* end) {
    // Each chunk in an array of its own, which the host function may keep.
    std::size_t const n = static_cast<std::size_t>(end - begin);
    ArrayHolder chunk(cxCreateNumericMatrix(n, 1, cxUINT8_CLASS, cxREAL));
    // An empty range skips the copy but still calls the handle, with a 0 x 1 array.
    if (n) std::memcpy(cxGetData(chunk.get()), begin, n);
    // A call with a chunk delivers data, and a call with the handle alone, as in hashValue, asks
    // for the result. The function behind the handle has to keep its state between these calls.
    cxArray* args[] = {fHandle, chunk.get()};
    call_corvex(0, nullptr, 2, args, "feval");
}

void FunctionHandleHasher::hashValue(pmu::vector<unsigned int>& words) {
    // Bytes still waiting must reach the handle before it is asked for the result.
    flush();
    cxArray* out = nullptr;
    cxArray* args[] = {fHandle};
    call_corvex(1, &out, 1, args, "feval");
    // Takes over the array before its class is tested, so that every way out destroys it, the
    // throw at the end included.
    ArrayHolder r(out);
    if (out && cxIsNumeric(out) && !cxIsSparse(out)) {
        words.assign(cxGetNumberOfElements(out), 0u);
        if (!words.empty())
            cxConvertBufferToType(words.data(), cxUINT32_CLASS, cxGetData(out), cxGetClassID(out),
                                  words.size());
    } else if (out && cxIsNumeric(out)) {
        // The stored values of a sparse result do not show where its zeros are. Expanding it first
        // gives each element a word, zeros included.
        pmu::vector<double> const values = dense_values(out);
        words.assign(values.size(), 0u);
        if (!words.empty())
            cxConvertBufferToType(words.data(), cxUINT32_CLASS, values.data(), cxDOUBLE_CLASS,
                                  values.size());
    } else if (out && cxIsLogical(out)) {
        pmu::vector<double> const values = dense_values(out);
        words.assign(values.size(), 0u);
        for (std::size_t k = 0; k < values.size(); ++k) words[k] = values[k] != 0.0 ? 1u : 0u;
    } else if (out && cxIsChar(out)) {
        // One word per character code.
        std::size_t const n = cxGetNumberOfElements(out);
        cxChar const* chars = cxGetChars(out);
        words.assign(n, 0u);
        for (std::size_t k = 0; k < n; ++k) words[k] = chars[k];
    } else {
        throw pmu::MessageException("pmc:hash:InvalidTypeReturned",
                                    pmu::string(cxFunctionHandleToString(fHandle)), "", "", "");
    }
}

// ---- the hash builtin (row 5 of the function table)

void hash_builtin(int, cxArray** plhs, int nrhs, cxArray const** prhs) {
    gateway_frame(2, nrhs, nrhs, [&] {
        using Creator = pmu::Hasher* (*)();
        static pmu::map<pmu::string, Creator> creators;
        // Filled on the first call that gets here. Names are looked up as written, so "MD5" is not
        // found.
        if (creators.empty()) {
            creators.emplace("crc", []() -> pmu::Hasher* { return new pmu::CrcHasher(0); });
            creators.emplace("md5", []() -> pmu::Hasher* { return new pmu::MD5Hasher(); });
        }
        cxArray const* spec = prhs[0];
        // Declared before cx, which works on it, so that it is destroyed after cx.
        std::unique_ptr<pmu::Hasher> hasher;
        if (cxIsChar(spec)) {
            pmu::string const name = cxarray_to_string(spec);
            auto it = creators.find(name);
            if (it == creators.end())
                throw pmu::MessageException("pmc:hash:InvalidHashType", name, "", "", "");
            hasher.reset(it->second());
        } else if (cxGetClassID(spec) == cxFUNCTION_CLASS) {
            hasher.reset(new FunctionHandleHasher(spec));
        } else {
            throw pmu::MessageException("pmc:hash:InvalidHashSpecifier", "", "", "", "");
        }
        CxHasher cx(*hasher);
        // Starts at 1 because prhs[0] selects the hash. All the values go into one hasher, so
        // their order matters and there is a single result.
        for (int i = 1; i < nrhs; ++i) cx.addValue(prhs[i]);
        plhs[0] = cx.hashValue();
    });
}

}  // namespace pmc
