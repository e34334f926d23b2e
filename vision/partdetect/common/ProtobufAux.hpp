// Configuration messages as protobuf text-format files. The message classes are generated
// from proto/*.proto into libpartcommon; include "partdetect/common/proto/<Name>.pb.h" for
// the message type. A missing file, a file that does not parse and a file that cannot be
// written each stop with a vision::CheckFailure after naming the file (see below).
#ifndef PARTDETECT_COMMON_PROTOBUFAUX_HPP
#define PARTDETECT_COMMON_PROTOBUFAUX_HPP

#include <QString>

#include "partdetect/common/PartCommonExport.hpp"

namespace google {
namespace protobuf {
class Message;
}
}  // namespace google

namespace protobuf_aux {

// Replaces msg by the message in the file. A missing file prints "file not found: " + file to
// standard output and stops on "false", as does a folder or an unreadable file, the reason
// saying which; a parse error stops on `bRes && "error while parsing protobuf file"` with
// file:line:column and the parser's complaint as the reason; msg is left unchanged then.
PARTCOMMON_EXPORT void parse_text_file(const QString& file, google::protobuf::Message& msg);

// Writes msg to the file, replacing it; fields that are present are printed, also when they
// hold their default value. A file that cannot be written stops on
// `bRes && "error while saving protobuf file"`, the reason naming the file.
PARTCOMMON_EXPORT void print_text_file(const QString& file, const google::protobuf::Message& msg);

}  // namespace protobuf_aux

template <class T>
void parse_message_from_text_file(const QString& file, T& msg) {
    protobuf_aux::parse_text_file(file, msg);
}

template <class T>
void print_message_to_text_file(const QString& file, const T& msg) {
    protobuf_aux::print_text_file(file, msg);
}

#endif
