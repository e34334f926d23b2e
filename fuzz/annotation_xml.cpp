// Annotation lists in XML files, loaded as the detectors load their training and test lists.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.hpp"
#include "annotation/AnnotationList.hpp"
#include "common/Check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pmfuzz::TempFile file(data, size, "list.al");
    AnnotationList list;
    pmfuzz::tolerate<vision::CheckFailure>([&] { list.load(file.path()); });
    return 0;
}
