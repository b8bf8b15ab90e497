/*
 * Supplies task-memory allocation and a memory stream whose Read hands out a private copy of the
 * bytes it was made from.
 */
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "winapi/stream.h"
#include "winapi/src/webview_failures.h"

void* CoTaskMemAlloc(SIZE_T size)
{
    // A zero size still asks malloc for one byte, so success never depends on how malloc treats
    // zero.
    return std::malloc(size == 0 ? 1 : size);
}

namespace {

class MemoryStream final : public winapi::com::Implements<IStream> {
public:
    explicit MemoryStream(std::vector<BYTE> bytes) : bytes_(std::move(bytes)) {}

    HRESULT Read(void* buffer, ULONG size, ULONG* read) override
    {
        if (buffer == nullptr && size > 0) {
            return E_POINTER;
        }
        const std::size_t left = bytes_.size() - position_;
        const std::size_t count = size < left ? size : left;
        if (count > 0) {
            std::memcpy(buffer, bytes_.data() + position_, count);
        }
        position_ += count;
        if (read != nullptr) {
            *read = static_cast<ULONG>(count);
        }
        // A short read gives S_FALSE: with 10 bytes and the position at 8, asking for 4 copies 2,
        // moves the position to 10 and sets *read to 2.
        return count == size ? S_OK : S_FALSE;
    }

private:
    std::vector<BYTE> bytes_;
    std::size_t position_ = 0;
};

} // namespace

IStream* SHCreateMemStream(const BYTE* init, UINT size)
{
    if (FAILED(winapi::detail::injectedWebViewFailure(winapi::detail::WebViewCall::CreateMemStream))) {
        return nullptr;
    }
    try {
        std::vector<BYTE> bytes;
        // A null init gives an empty stream whatever size says.
        if (init != nullptr) {
            bytes.assign(init, init + size);
        }
        return new MemoryStream(std::move(bytes));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
