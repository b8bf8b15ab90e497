#include "src/app/varnel/error.h"

#include "src/app/varnel/jsonrpc_response.h"
#include "src/util/hidden_from_log.h"

namespace vx7::app::varnel {

namespace {

std::map<std::string, std::vector<ValidationError>> readValidationErrors(const nlohmann::json& errorMember)
{
    std::map<std::string, std::vector<ValidationError>> result;
    const auto& fields = errorMember.at("data").at("validationErrors");
    for (const auto& field : fields.items()) {
        const auto& rules = field.value();
        // A field without any rule carries no message: it is skipped.
        if ((rules.is_object() || rules.is_array()) && rules.empty()) {
            continue;
        }
        // Only the first rule is read; on null this raises the library's invalid-iterator error.
        auto first = rules.items().begin();
        auto message = first.value().get<std::string>();
        result[field.key()].push_back(ValidationError{first.key(), std::move(message)});
    }
    return result;
}

} // namespace

Error::Error(const platform::HttpResponse& response)
    : category_(Network), code_(response.statusCode()), message_(response.reason()), messageFromService_(true)
{
}

// Only the layer's own rejections come without the service's error member.
Error::Error(const jsonrpc::Error& error)
    : category_(Varnel), code_(error.code()), message_(error.message()), messageFromService_(!error.data().is_null())
{
    if (code_ == validationErrorCode) {
        validationErrors_ = readValidationErrors(error.data());
    }
}

std::string Error::loggableMessage() const
{
    return messageFromService_ ? util::loggableOutsideText(message_) : message_;
}

} // namespace vx7::app::varnel
