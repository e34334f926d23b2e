/* Patterns and sparse matrices assembled from entries given by position. */
#include <stdbool.h>
#include <stdlib.h>
#include <string.h>

#include "NePatternAssembly.h"

/* Merges entries of several compressed-column patterns, each cut to a window and optionally with
   its rows renumbered, into one sorted pattern without duplicates. It can also return, for each
   source, a map from its entry positions to the merged ones. With those maps nes_scatter_add adds
   source values into the merged value array, so one assembly can serve many sets of values. A
   separate path builds a sparse matrix directly from row, column and value triples, summing
   repeated positions. */
NeEntrySource nes_entry_source(const NeSparsityPattern* pattern) {
    return nes_entry_window(pattern, 0, pattern->mNumRow, 0, pattern->mNumCol);
}

/* The window is half open: r0 = 1 and r1 = 3 keep rows 1 and 2. The source only borrows the
   pattern and starts without a row map. */
NeEntrySource nes_entry_window(const NeSparsityPattern* pattern, uint32_t r0, uint32_t r1,
                               uint32_t c0, uint32_t c1) {
    NeEntrySource s = {pattern, NULL, r0, r1, c0, c1};
    return s;
}

/* Tests the row of the source pattern, before mRowMap is applied. */
static bool inside(const NeEntrySource* s, uint32_t row, uint32_t col) {
    return row >= s->mRow0 && row < s->mRow1 && col >= s->mCol0 && col < s->mCol1;
}

/* mRowMap is indexed by source row, so it needs a value for each row inside the window. Columns
   are not renumbered. */
static uint32_t target_row(const NeEntrySource* s, int32_t k) {
    const uint32_t row = (uint32_t)s->mPattern->mIr[k];
    return s->mRowMap ? (uint32_t)s->mRowMap[row] : row;
}

/* Compares instead of subtracting, since a 64-bit difference does not fit the int that qsort
   expects. */
static int compare_keys(const void* a, const void* b) {
    const uint64_t x = *(const uint64_t*)a, y = *(const uint64_t*)b;
    return x < y ? -1 : (x > y ? 1 : 0);
}

int32_t nes_find_entry(const NeSparsityPattern* pattern, uint32_t row, uint32_t col) {
    /* A column past the end would read beyond mJc. */
    if (col >= pattern->mNumCol) return -1;
    int32_t lo = pattern->mJc[col], hi = pattern->mJc[col + 1];
    /* Searches the half-open range lo to hi. For rows 1, 4, 6 and wanted row 6, mid is 1 and row 4
       is too small, so lo becomes 2 and the next probe returns 2. */
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const uint32_t r = (uint32_t)pattern->mIr[mid];
        if (r == row) return mid;
        if (r < row) lo = mid + 1;
        else hi = mid;
    }
    /* Row indices may not be ascending in a pattern that came from outside. */
    for (int32_t k = pattern->mJc[col]; k < pattern->mJc[col + 1]; ++k)
        if ((uint32_t)pattern->mIr[k] == row) return k;
    return -1;
}

static void free_maps(int32_t** maps, uint32_t count, NeAllocator* allocator) {
    for (uint32_t s = 0; s < count; ++s) {
        if (maps[s]) allocator->mFreeFcn(allocator, maps[s]);
        maps[s] = NULL;
    }
}

/* Source columns must be below numCol and mapped rows below numRow. On success the caller owns the
   pattern and the map arrays; maps may be NULL if they are not wanted. */
NeSparsityPattern* nes_assemble_pattern(uint32_t numRow, uint32_t numCol,
                                        const NeEntrySource* sources, uint32_t count,
                                        int32_t** maps, NeAllocator* allocator) {
    /* An upper bound, counted before windows and duplicates take entries away. */
    size_t total = 0;
    for (uint32_t s = 0; s < count; ++s) total += nes_nnz(sources[s].mPattern);
    uint64_t* keys =
        total ? (uint64_t*)allocator->mCallocFcn(allocator, total, sizeof(uint64_t)) : NULL;
    if (total && !keys) return NULL;
    size_t used = 0;
    for (uint32_t s = 0; s < count; ++s) {
        const NeSparsityPattern* p = sources[s].mPattern;
        /* The column fills the high 32 bits and the row the low ones, so integer order is column
           order, then row order. Row 2 of column 1 becomes 4294967296 + 2 = 4294967298. */
        for (uint32_t j = 0; j < p->mNumCol; ++j)
            for (int32_t k = p->mJc[j]; k < p->mJc[j + 1]; ++k)
                if (inside(&sources[s], (uint32_t)p->mIr[k], j))
                    keys[used++] = ((uint64_t)j << 32) | target_row(&sources[s], k);
    }
    if (used) qsort(keys, used, sizeof(uint64_t), compare_keys);
    size_t unique = 0;
    /* Equal keys are neighbours after sorting, so comparing with the last one kept is enough. The
       write position never passes the read position. */
    for (size_t i = 0; i < used; ++i)
        if (unique == 0 || keys[unique - 1] != keys[i]) keys[unique++] = keys[i];

    NeSparsityPattern* result =
        neu_create_sparsity_pattern((uint32_t)unique, numRow, numCol, allocator);
    if (!result) {
        if (keys) allocator->mFreeFcn(allocator, keys);
        return NULL;
    }
    /* e runs on across columns, so an empty column starts where the next one does. Sorted columns
       0, 0, 2 with numCol 3 give mJc = 0, 2, 2, 3. */
    size_t e = 0;
    for (uint32_t j = 0; j < numCol; ++j) {
        result->mJc[j] = (int32_t)e;
        while (e < unique && (uint32_t)(keys[e] >> 32) == j) {
            result->mIr[e] = (int32_t)(keys[e] & 0xffffffffu);
            ++e;
        }
    }
    result->mJc[numCol] = (int32_t)unique;
    if (keys) allocator->mFreeFcn(allocator, keys);

    if (maps) {
        /* All maps are cleared before the first allocation, so free_maps can run after a failure
           at any source. */
        for (uint32_t s = 0; s < count; ++s) maps[s] = NULL;
        for (uint32_t s = 0; s < count; ++s) {
            const NeSparsityPattern* p = sources[s].mPattern;
            const uint32_t nnz = nes_nnz(p);
            /* A source without entries keeps a NULL map. */
            if (nnz == 0) continue;
            maps[s] = (int32_t*)allocator->mCallocFcn(allocator, nnz, sizeof(int32_t));
            if (!maps[s]) {
                free_maps(maps, count, allocator);
                neu_destroy_sparsity_pattern(result, allocator);
                return NULL;
            }
            /* Positions outside the window map to -1, which nes_scatter_add skips. */
            for (uint32_t j = 0; j < p->mNumCol; ++j)
                for (int32_t k = p->mJc[j]; k < p->mJc[j + 1]; ++k)
                    maps[s][k] = inside(&sources[s], (uint32_t)p->mIr[k], j)
                                     ? nes_find_entry(result, target_row(&sources[s], k), j)
                                     : -1;
        }
    }
    return result;
}

/* Adds to target without clearing it, so several sources can contribute to the same entry. With
   map {2, -1, 2}, values {1, 5, 3} and scale 2, target[2] grows by 2 + 6 = 8. */
void nes_scatter_add(double* target, const int32_t* map, const double* values, uint32_t count,
                     double scale) {
    for (uint32_t k = 0; k < count; ++k)
        if (map[k] >= 0) target[map[k]] += scale * values[k];
}

typedef struct Entry {
    uint32_t mCol, mRow;
    double mValue;
} Entry;

static int compare_entries(const void* a, const void* b) {
    const Entry* x = (const Entry*)a;
    const Entry* y = (const Entry*)b;
    if (x->mCol != y->mCol) return x->mCol < y->mCol ? -1 : 1;
    if (x->mRow != y->mRow) return x->mRow < y->mRow ? -1 : 1;
    return 0;
}

/* Entries may come in any order and positions may repeat. Columns must be below numCol; the
   caller's arrays are copied and left unsorted. */
NeSparseMatrix* nes_sparse_matrix_from_entries(uint32_t numRow, uint32_t numCol, uint32_t count,
                                               const uint32_t* rows, const uint32_t* cols,
                                               const double* values, NeAllocator* allocator) {
    Entry* entries =
        count ? (Entry*)allocator->mCallocFcn(allocator, count, sizeof(Entry)) : NULL;
    if (count && !entries) return NULL;
    for (uint32_t k = 0; k < count; ++k) entries[k] = (Entry){cols[k], rows[k], values[k]};
    if (count) qsort(entries, count, sizeof(Entry), compare_entries);
    uint32_t unique = 0;
    /* Merges in place: values 2 and 3 at one position become a single entry of 5. A sum that
       cancels to zero still keeps its entry. */
    for (uint32_t k = 0; k < count; ++k) {
        if (unique > 0 && entries[unique - 1].mCol == entries[k].mCol &&
            entries[unique - 1].mRow == entries[k].mRow)
            entries[unique - 1].mValue += entries[k].mValue;
        else
            entries[unique++] = entries[k];
    }
    NeSparseMatrix* a = neu_create_sparse_matrix(unique, numRow, numCol, allocator);
    /* If the matrix could not be made, the sorted entries are still freed below and NULL is
       returned. */
    if (a) {
        uint32_t e = 0;
        for (uint32_t j = 0; j < numCol; ++j) {
            a->mPattern->mJc[j] = (int32_t)e;
            while (e < unique && entries[e].mCol == j) {
                a->mPattern->mIr[e] = (int32_t)entries[e].mRow;
                a->mValues->mX[e] = entries[e].mValue;
                ++e;
            }
        }
        a->mPattern->mJc[numCol] = (int32_t)unique;
    }
    if (entries) allocator->mFreeFcn(allocator, entries);
    return a;
}
