// Tables the host must refuse (and one it must accept), one module name per fault.
#include <cstdint>

#include "corvex/cxe.h"

namespace {

void row(int, cxArray**, int, const cxArray**) {}

// "unterminated": two rows announced, the third entry is a row instead of the null.
cxeGatewayFcn unterminatedRows[] = {row, row, row};
KqFcnTable unterminatedTable = {unterminatedRows, 0, 0, 2};

// "mismatch": the record points at another array than QueryKQFcns_mismatch returns.
cxeGatewayFcn mismatchRows[] = {row, nullptr};
cxeGatewayFcn mismatchOther[] = {row, nullptr};
KqFcnTable mismatchTable = {mismatchRows, 0, 0, 1};

// "nullrow": a null row before the end.
cxeGatewayFcn nullRowRows[] = {row, nullptr, nullptr};
KqFcnTable nullRowTable = {nullRowRows, 0, 0, 2};

// "highword": the first word uses its high half.
cxeGatewayFcn highWordRows[] = {row, nullptr};
KqFcnTable highWordTable = {highWordRows, uint64_t(1) << 32, 0, 1};

// "norows": no row array at all, although the count is 0.
KqFcnTable noRowsTable = {nullptr, 0, 0, 0};

// "initfails": a valid table whose KQInitialize raises a host error.
cxeGatewayFcn initFailsRows[] = {row, nullptr};
KqFcnTable initFailsTable = {initFailsRows, 0, 0, 1};

}  // namespace

#define CXE_BAD_EXPORTS(module, rows, table)                                         \
    extern "C" CXE_EXPORT cxeGatewayFcn* QueryKQFcns_##module(void) { return rows; } \
    extern "C" CXE_EXPORT KqFcnTable* QueryKQFcnTable_##module(void) { return table; }

CXE_BAD_EXPORTS(unterminated, unterminatedRows, &unterminatedTable)
CXE_BAD_EXPORTS(mismatch, mismatchOther, &mismatchTable)
CXE_BAD_EXPORTS(nullrow, nullRowRows, &nullRowTable)
CXE_BAD_EXPORTS(highword, highWordRows, &highWordTable)
CXE_BAD_EXPORTS(norows, nullptr, &noRowsTable)
CXE_BAD_EXPORTS(nullrecord, nullRowRows, nullptr)
CXE_BAD_EXPORTS(initfails, initFailsRows, &initFailsTable)

// "norecord": only the row-array export.
extern "C" CXE_EXPORT cxeGatewayFcn* QueryKQFcns_norecord(void) { return nullRowRows; }

extern "C" CXE_EXPORT int KQInitialize_initfails(void) {
    cxeErrMsgIdAndTxt("cxe_badmod:init", "initialisation refused");
}

// "empty": a valid table without rows, as a library that only contributes a class package has.
CXE_EMPTY_FUNCTION_TABLE(empty, 5u)
