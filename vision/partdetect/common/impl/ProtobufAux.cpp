#include "partdetect/common/ProtobufAux.hpp"

#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>

#include "common/Check.hpp"
#include "common/InputFile.hpp"
#include "common/OutputFile.hpp"
#include "common/fsaux/Filesys.hpp"

namespace protobuf_aux {

namespace {

// Keeps the parser's complaints, with the file and position they belong to, for the message
// of the stop; warnings go to standard error. The parser counts lines and columns from 0.
class FileErrorCollector : public google::protobuf::io::ErrorCollector {
public:
    explicit FileErrorCollector(const std::string& file) : file_(file) {}
    void AddError(int line, google::protobuf::io::ColumnNumber column,
                  const std::string& message) override {
        errors_ += (errors_.empty() ? "" : "; ") + file_ + ":" + std::to_string(line + 1) + ":" +
                   std::to_string(column + 1) + ": " + message;
    }
    void AddWarning(int line, google::protobuf::io::ColumnNumber column,
                    const std::string& message) override {
        std::cerr << file_ << ":" << line + 1 << ":" << column + 1 << ": warning: " << message
                  << std::endl;
    }

    // "file:line:column: reason" of every error, or the file's name when the parser gave none.
    std::string errors() const { return errors_.empty() ? file_ + ": cannot be parsed" : errors_; }

private:
    std::string file_;
    std::string errors_;
};

}  // namespace

void parse_text_file(const QString& file, google::protobuf::Message& msg) {
    const std::string name = filesys::path_bytes(file);
    std::ifstream in(name.c_str());
    google::protobuf::io::IstreamInputStream stream(&in);
    if (!filesys::check_file(file)) {
        const std::string problem = vision::input_file_problem(name);
        if (problem == "does not exist") std::cout << "file not found: " << name << std::endl;
        VISION_CHECK_BECAUSE(false, name + " " + problem);
    }
    if (!in.is_open()) VISION_CHECK_BECAUSE(false, name + ": cannot be opened for reading");

    // Parsed into a fresh message so that msg stays as it was when the file is bad.
    std::unique_ptr<google::protobuf::Message> parsed(msg.New());
    FileErrorCollector errors(name);
    google::protobuf::TextFormat::Parser parser;
    parser.RecordErrorsTo(&errors);
    const bool bRes = parser.Parse(&stream, parsed.get());
    VISION_CHECK_BECAUSE(bRes && "error while parsing protobuf file", errors.errors());
    msg.CopyFrom(*parsed);
}

void print_text_file(const QString& file, const google::protobuf::Message& msg) {
    const std::string name = filesys::path_bytes(file);
    std::string text;
    vision::OutputFile out(name);
    const bool bRes = out.ok() && google::protobuf::TextFormat::PrintToString(msg, &text) &&
                      out.write(text) && out.commit();
    VISION_CHECK_BECAUSE(bRes && "error while saving protobuf file", name + ": cannot be written");
}

}  // namespace protobuf_aux
