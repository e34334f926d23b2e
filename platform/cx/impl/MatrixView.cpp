// What the host utility library's compact matrix printer reads of an array.
#include "CxInternal.hpp"
#include "corvex_standin/ut.hpp"

namespace {

bool viewOf(const cxArray_tag* a, corvex_standin::ut::MatrixView* view) {
    if (!cxi::isLive(a)) return false;
    view->rows = a->dims[0];
    view->columns = cxi::numberOfElements(a) / (a->dims[0] ? a->dims[0] : 1);
    if (a->dims[0] == 0) view->columns = 0;
    view->classId = a->classId;
    view->data = a->sparse ? nullptr : a->pr;
    view->className = cxi::className(a->classId);
    return true;
}

const bool installed = (corvex_standin::ut::installMatrixViewFunction(viewOf), true);

}  // namespace
