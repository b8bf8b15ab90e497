#pragma once

// An HTTP answer that never ends, for tests of size limits: zeros sent as they are, or as a gzip
// stream (a small body that inflates without bound), chunk after chunk until the client goes.

#include <atomic>
#include <cstdint>
#include <memory>

namespace httplib {
struct Response;
}

namespace vx7::testing {

class EndlessBody {
public:
    enum class Encoding { identity, gzip };

    explicit EndlessBody(Encoding encoding) : encoding_(encoding) {}

    // Makes the response this body; may be called from any server thread, once per request.
    void answer(httplib::Response& response);
    // The bytes put on the wire so far (compressed ones for gzip), over every answer.
    uint64_t sent() const { return *sent_; }
    // The bytes a client would have after decoding.
    uint64_t decoded() const { return *decoded_; }

private:
    Encoding encoding_;
    std::shared_ptr<std::atomic<uint64_t>> sent_ = std::make_shared<std::atomic<uint64_t>>(0);
    std::shared_ptr<std::atomic<uint64_t>> decoded_ = std::make_shared<std::atomic<uint64_t>>(0);
};

} // namespace vx7::testing
