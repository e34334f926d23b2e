// The part detectors' protobuf text configurations: the same bytes are parsed as each of the
// four messages (experiment, part configuration, detector parameters, window parameters), as
// the experiment object reads its files.
#include <cstddef>
#include <cstdint>

#include <QString>

#include "FuzzSupport.hpp"
#include "common/Check.hpp"
#include "partdetect/common/ProtobufAux.hpp"
#include "partdetect/common/proto/AbcDetectorParam.pb.h"
#include "partdetect/common/proto/ExpParam.pb.h"
#include "partdetect/common/proto/PartConfig.pb.h"
#include "partdetect/common/proto/PartWindowParam.pb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pmfuzz::TempFile file(data, size, "config.txt");
    const QString path = QString::fromStdString(file.path());
    ExpParam exp;
    PartConfig parts;
    AbcDetectorParam detector;
    PartWindowParam windows;
    google::protobuf::Message* const messages[] = {&exp, &parts, &detector, &windows};
    for (google::protobuf::Message* message : messages)
        pmfuzz::tolerate<vision::CheckFailure>(
            [&] { protobuf_aux::parse_text_file(path, *message); });
    return 0;
}
